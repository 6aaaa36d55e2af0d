// What a document shows and whether a rewritten document is sound: visible content, the images
// a page uses, image streams MuPDF can decode, and the text and page checks every operation runs.
#pragma once

#include <cstdint>
#include <vector>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Text after trimming, or any sample darker than 240 in a 36 dpi render.
bool page_has_visible_content(fz_page* page);

// Object numbers of the images a page shows: its own resources and those of the forms it draws.
std::vector<int> page_image_xrefs(const fz::Doc& doc, int page_index);

Check image_streams_valid(const fz::Doc& doc);

// One hash per page of its decoded content streams, in order. Two documents whose pages hash alike
// draw the same operators on every page. Throws PdfError when a stream cannot be read (a locked file).
std::vector<uint64_t> page_content_hashes(const fz::Doc& doc);

Check validate_pdf_bytes(const Bytes& original, const Bytes& result, double min_text_ratio = 0.85,
                         bool check_text = true);
Check validate_pdf_bytes(const fz::Doc& original, const Bytes& result, double min_text_ratio = 0.85,
                         bool check_text = true);

}  // namespace vellora
