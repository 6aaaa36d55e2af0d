// The text-edit engine: one open PDF, its editable text units, and in-place replacement of a unit's text
// (erase on the paper colour, redraw in the unit's own font, size and colour).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/fz/fz.h"
#include "services/editors/pdf_editor_facade.h"  // clean_edit_text
#include "services/editors/pdf_editor_fonts.h"
#include "services/core/types.h"

namespace vellora {

// One run of a line's characters in one font, size and colour. Coordinates are page space (y down).
struct SpanRecord {
  std::string text;
  std::string font;             // the PDF font's full /BaseFont
  std::optional<double> size;   // points
  Value color = 0;              // 0xRRGGBB, or a list of components 0..1
  std::optional<fz_point> origin;  // baseline start of the first character
  std::optional<fz_rect> bbox;
};

struct LineInfo {
  std::string text;
  fz_rect bbox{};
  std::vector<SpanRecord> spans;  // the non-blank spans, in order
  fz_point dir{1, 0};             // writing direction in page space (not horizontal on turned text)
};

struct TextSpan {
  int index = 0;
  std::string text;
  fz_rect bbox{};
  SpanRecord style;
  std::optional<LineInfo> line;
};

std::string normalize_text(const std::string& text);
std::vector<TextSpan> extract_page_spans(const fz::Doc& doc, int page_index);
Rgb color_from_span(const SpanRecord& span);

// Replaces the text of one unit on one page. Either the whole edit lands or the document is left as it
// was and the error passes on.
void replace_single_span(const fz::Doc& doc, int page_index, const TextSpan& unit, const std::string& new_text);

class PDFDocument {
 public:
  static PDFDocument open(const std::filesystem::path& path);

  int page_count() const;
  Bytes get_page_image(int page_index, double max_width = 420, std::optional<double> scale = std::nullopt) const;
  // The page as an RGB pixmap at `scale` (or fitted to `max_width`), at most 6000 pixels a side.
  fz::Pixmap page_pixmap(int page_index, double max_width = 420, std::optional<double> scale = std::nullopt) const;
  std::vector<TextSpan> get_page_spans(int page_index) const;
  bool replace_span_text(int page_index, const TextSpan& span, const std::string& new_text);
  bool page_has_images(int page_index) const;
  // Recognises the whole page and lays its words over it as invisible, searchable (and editable) text.
  int ocr_page(int page_index, const std::string& language = "eng", int dpi = 200);
  // pages: 1-based numbers (none: all). Result: "ocr_pages", "skipped", "spans_added", "page_count".
  Value ocr_pages(const std::optional<std::vector<int>>& pages = std::nullopt, const std::string& language = "eng",
                  int dpi = 200, const ProgressCb& progress = nullptr);
  Bytes to_bytes() const;
  void close();

  std::optional<std::filesystem::path> path;
  fz::Doc doc;
};

}  // namespace vellora
