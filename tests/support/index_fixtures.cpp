/*
 * Builds court-index test inputs as raw PDF content strings and as Word packages. text_at and
 * table_content produce content-stream text, and content_pdf hands each string to PdfBuilder as
 * one page with /F1 as Helvetica. docx_paragraph and docx_table nest escaped text into
 * WordprocessingML elements under a prefix the caller chooses, and docx_package zips that body
 * together with a content-types part. printed_numbers_pdf reuses text_pdf so that body pages begin
 * with their printed number after a run of front pages.
 */
#include "tests/support/index_fixtures.h"

#include <sstream>

#include "services/core/types.h"
#include "services/core/zip.h"
#include "tests/support/fixtures.h"

namespace vellora::fixtures {

namespace {

// Formats with the stream's default precision of six significant digits, so 12.0f becomes "12" and
// 0.4f becomes "0.4".
std::string num(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Backslash-escapes the three characters that would end or break a PDF literal string; for
// example, a(b) becomes a\(b\).
std::string escape_pdf(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

// Escapes only <, > and &, which is enough for element text, the only place the results are put.
std::string escape_xml(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else out += ch;
  }
  return out;
}

}  // namespace

Bytes content_pdf(const std::vector<std::string>& contents, float width, float height) {
  PdfBuilder b;
  for (const auto& c : contents) {
    PageDef def;
    def.width = width;
    def.height = height;
    def.content = c;
    b.page(def);
  }
  return b.build();
}

// Emits a self-contained BT/ET block, so calls can be concatenated in any order. Td starts from
// the text origin, so (x, y) is an absolute page position; for example, text_at(72, 700, "A")
// gives "BT /F1 10 Tf 72 700 Td (A) Tj ET".
std::string text_at(float x, float y, const std::string& text, float size) {
  return "BT /F1 " + num(size) + " Tf " + num(x) + " " + num(y) + " Td (" + escape_pdf(text) + ") Tj ET\n";
}

std::string table_content(const Grid& rows, const std::vector<float>& col_x, float right, float top, float row_h,
                          Rules rules) {
  std::string c;
  // The first column position is the table's left edge, so col_x must be non-empty and ascending.
  // The bottom lies one row height per row below the top; for example, 3 rows of 20 from a top of
  // 700 end at 640.
  float left = col_x.front();
  float bottom = top - row_h * rows.size();
  // Filled draws the same rule as a 0.8-high rectangle centred on y, starting 0.4 below it. None
  // emits nothing, which leaves only the text.
  auto hline = [&](float y) {
    if (rules == Rules::Stroked) c += "0.8 w " + num(left) + " " + num(y) + " m " + num(right) + " " + num(y) + " l S\n";
    if (rules == Rules::Filled) c += num(left) + " " + num(y - 0.4f) + " " + num(right - left) + " 0.8 re f\n";
  };
  auto vline = [&](float x) {
    if (rules == Rules::Stroked) c += "0.8 w " + num(x) + " " + num(bottom) + " m " + num(x) + " " + num(top) + " l S\n";
    if (rules == Rules::Filled) c += num(x - 0.4f) + " " + num(bottom) + " 0.8 " + num(top - bottom) + " re f\n";
  };
  // rows.size()+1 horizontal rules bound every row; then one vertical rule is drawn at each column
  // start and one at the right edge.
  for (size_t r = 0; r <= rows.size(); ++r) hline(top - row_h * r);
  for (float x : col_x) vline(x);
  vline(right);
  // Cells beyond the last column position are dropped. A cell's first line sits 12 below the row
  // top and 4 right of its column line, and later lines step down 11 each. Empty lines take a step
  // but draw nothing.
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t k = 0; k < rows[r].size() && k < col_x.size(); ++k) {
      std::istringstream lines(rows[r][k]);
      std::string line;
      float y = top - row_h * r - 12;
      while (std::getline(lines, line)) {
        if (!line.empty()) c += text_at(col_x[k] + 4, y, line);
        y -= 11;
      }
    }
  }
  return c;
}

// p is spliced into both the element names and the xmlns declaration, so tests can bind the
// namespace to any prefix.
Bytes docx_package(const std::string& body_xml, const std::string& p) {
  FileMap files;
  files.put("[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "</Types>");
  files.put("word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + p +
                                     ":document xmlns:" + p +
                                     "=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><" + p +
                                     ":body>" + body_xml + "</" + p + ":body></" + p + ":document>");
  return write_zip(files);
}

std::string docx_paragraph(const std::string& text, const std::string& p) {
  return "<" + p + ":p><" + p + ":r><" + p + ":t xml:space=\"preserve\">" + escape_xml(text) + "</" + p + ":t></" +
         p + ":r></" + p + ":p>";
}

// Each cell holds exactly one paragraph with its whole text in one run. Rows are not padded, so
// they may differ in cell count.
std::string docx_table(const Grid& rows, const std::string& p) {
  std::string x = "<" + p + ":tbl>";
  for (const auto& row : rows) {
    x += "<" + p + ":tr>";
    for (const auto& cell : row) x += "<" + p + ":tc>" + docx_paragraph(cell, p) + "</" + p + ":tc>";
    x += "</" + p + ":tr>";
  }
  return x + "</" + p + ":tbl>";
}

// The first front page reads "Cover sheet of the filing" and any later ones "Index of documents".
// Body page n reads "n Body page text number n", so front=2 and numbered=3 give five pages, the
// third starting with "1".
Bytes printed_numbers_pdf(int front, int numbered) {
  std::vector<std::string> texts;
  for (int i = 0; i < front; ++i) texts.push_back(i == 0 ? "Cover sheet of the filing" : "Index of documents");
  for (int n = 1; n <= numbered; ++n) texts.push_back(std::to_string(n) + " Body page text number " + std::to_string(n));
  return text_pdf(texts);
}

}  // namespace vellora::fixtures
