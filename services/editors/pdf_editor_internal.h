// Steps of pdf_editor, declared for its tests only.
#pragma once

#include "services/editors/pdf_editor.h"

namespace vellora {

// Every declaration here is a free function, so a test calls it directly without building an
// editor. The two std::optional results must be checked before use.
std::vector<std::string> _wrap_text_to_width(const std::string& text, fz_font* font, double font_size,
                                             double width);
bool _has_column_layout(const LineInfo& line);
bool _prefer_line_edit_unit(const LineInfo& line);
double _signature_left_limit(const LineInfo& line, const fz_rect& page_rect);
bool _page_looks_scanned(const fz::Doc& doc, int page_index);
std::optional<Rgb> _sample_background_rgb(const fz::Doc& doc, int page_index, const fz_rect& rect);
std::optional<fz_rect> _prepare_redact_rect(const fz_rect& rect, const fz_rect& page_rect);

}  // namespace vellora
