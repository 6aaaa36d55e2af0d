// Court-index fixtures: PDF pages drawn from raw content (ruled and rule-less tables), Word .docx
// packages built from body XML, and documents whose printed page numbers start after front pages.
#pragma once

#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

using Grid = std::vector<std::vector<std::string>>;

// One page per content stream; /F1 is Helvetica.
Bytes content_pdf(const std::vector<std::string>& contents, float width = 612, float height = 792);
std::string text_at(float x, float y, const std::string& text, float size = 10);

enum class Rules { Stroked, Filled, None };
// Draws rows at the given column x positions from `top` downwards; a cell may hold several lines
// separated by '\n' (drawn inside one row).
std::string table_content(const Grid& rows, const std::vector<float>& col_x, float right, float top, float row_h,
                          Rules rules);

// A .docx package holding body XML in word/document.xml; `prefix` is the prefix bound to the
// WordprocessingML namespace.
Bytes docx_package(const std::string& body_xml, const std::string& prefix = "w");
std::string docx_table(const Grid& rows, const std::string& prefix = "w");
std::string docx_paragraph(const std::string& text, const std::string& prefix = "w");

// `front` unnumbered pages, then `numbered` pages whose text starts with their printed number.
Bytes printed_numbers_pdf(int front, int numbered);

}  // namespace vellora::fixtures
