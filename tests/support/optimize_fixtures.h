// Documents the compressor meets in practice: OCR'd scans, reports set in embedded TrueType fonts,
// pages with photographs, and files with a broken cross-reference table.
#pragma once

#include <string>
#include <vector>

#include "services/pdf/preserve.h"

namespace vellora::fixtures {

using PageLines = std::vector<std::vector<std::string>>;

// `pages` pages of plausible legal prose, `lines` lines each; page k mentions its number.
PageLines legal_text(int pages, int lines = 24);

// One top-level bookmark per page, with a child on every second page.
Outline page_outline(int pages);

// Letter pages scanned at `dpi` (grey, paper noise) with the lines as an invisible OCR text layer.
Bytes scanned_ocr_pdf(const PageLines& pages, int dpi = 300, const Outline& outline = {});

// Text pages set in an embedded TrueType font: CID-keyed (Identity-H), or a simple font when
// `simple` is set.
Bytes truetype_pdf(const PageLines& pages, const std::string& font_path, bool simple = false,
                   const Outline& outline = {});
std::string liberation_serif_path();

// Pages with a heading, a paragraph and a colour photograph of w x h pixels placed at 4 x 3 inches.
Bytes photo_pdf(int pages, int w = 1200, int h = 900, const Outline& outline = {});

struct ImageSpec {
  enum Kind { PHOTO, FLAT, BITONAL_BOX } kind = PHOTO;
  int w = 600, h = 600;
  int n = 3;              // 1 grey, 3 RGB (ignored for BITONAL_BOX, which is 1 bit grey)
  bool alpha = false;     // a soft mask, fading left to right
  float placed_w = 144;   // placement in points on a 612 x 792 page, at (72, 72)
  float placed_h = 144;
  float second_scale = 0;  // when set, the image is shown a second time at this multiple of the placement
};
// One page showing one image as described.
Bytes image_pdf(const ImageSpec& wanted);

// The same document with every offset of its cross-reference table pointing at the wrong place.
Bytes damage_xref(const Bytes& pdf);

// Object numbers of the images on a page and facts of one image object.
struct ImageFacts {
  int width = 0, height = 0, bpc = 0;
  std::string filter;      // the single filter name, or "" when absent
  std::string colorspace;  // a name, or "ICCBased"/"Indexed"/... for arrays
  int smask = 0;           // object number of the soft mask, 0 when none
  size_t stream_length = 0;
};
ImageFacts image_facts(const Bytes& pdf, int page = 0);

// Decoded length of each embedded FontFile2 stream, by object number.
std::vector<std::pair<int, size_t>> font_file_sizes(const Bytes& pdf);

// Mean absolute difference of two pages rendered at 72 dpi in grey (0 = identical).
double render_difference(const Bytes& a, const Bytes& b, int page = 0);

}  // namespace vellora::fixtures
