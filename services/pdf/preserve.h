// Outlines, the page copy that keeps links and annotations, and the text-layer check that keeps a
// rewrite from destroying bookmarks or an OCR layer.
#pragma once

#include <optional>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Rows of a Value outline ([[level, title, page], ...]); rows with fewer than three values are skipped,
// a level or page that is not a number is an error.
Outline outline_from_value(const Value& rows);
Value outline_to_value(const Outline& rows);

Outline read_toc(const fz::Doc& doc);
Outline normalize_toc(const Outline& toc, int page_count);
int write_toc(const fz::Doc& doc, const Outline& toc);
Outline filter_toc_for_pages(const Outline& toc, int from_page, int to_page);
Outline merge_tocs_sequential(const std::vector<std::pair<Outline, int>>& sources);

Check ocr_text_intact(const Bytes& original, const Bytes& result, double min_ratio = 0.85);
Check ocr_text_intact(const fz::Doc& original, const fz::Doc& result, double min_ratio = 0.85);

// Copies pages from_page..to_page (0-based, -1 = first / last) of src into dest before start_at
// (-1 = at the end), keeping annotations; internal links point at the copied pages or are dropped.
void insert_pdf_preserving(const fz::Doc& dest, const fz::Doc& src, int from_page = -1, int to_page = -1,
                           int start_at = -1);
// Copies the listed pages (0-based, in list order) of src into dest before start_at (-1 = at the end);
// links between any two listed pages are kept.
void insert_pdf_preserving(const fz::Doc& dest, const fz::Doc& src, const std::vector<int>& pages,
                           int start_at = -1);

struct FinalizeResult {
  Bytes bytes;
  Value facts = Value::object();
};

FinalizeResult finalize_pdf_result(const Bytes& original, const Bytes& result,
                                   const std::optional<Outline>& toc = std::nullopt,
                                   bool require_same_pages = false, double min_text_ratio = 0.85);

}  // namespace vellora
