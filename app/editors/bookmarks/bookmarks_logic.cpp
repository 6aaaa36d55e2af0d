/*
 * Builds the bookmark editor's fixed screen texts: the index dialog's file patterns in both letter
 * cases, the page label, the status lines for adding, removing, unsaved rows and a detected
 * offset, and a badge text with the bookmark sign swapped for a flag. Each function is pure except
 * the file-type table, which is built once on first use and then shared.
 */
#include "app/editors/bookmarks/bookmarks_logic.h"

#include "services/core/text.h"

namespace vellora::app {

std::vector<std::string> any_case_patterns(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const auto& e : extensions) {
    // Lowering first makes "PDF" and "pdf" give the same pair; the upper copy shifts only ASCII
    // letters, so other bytes stay as they are.
    std::string lower = text::to_lower_ascii(e), upper = lower;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back("*." + lower);
    // An extension with no letters, such as "123", gives only "*.123", since both cases are equal
    // and a second pattern would repeat it.
    if (upper != lower) out.push_back("*." + upper);
  }
  return out;
}

const IndexFileTypes& INDEX_FILE_TYPES() {
  static const IndexFileTypes types = {
      {"Index files", any_case_patterns({"pdf", "docx", "txt", "text", "md"})},
      {"PDF", any_case_patterns({"pdf"})},
      {"Word", any_case_patterns({"docx"})},
      {"Text", any_case_patterns({"txt", "text", "md"})},
      // "*.*" would hide files without an extension here.
      {"All files", {"*"}},
  };
  return types;
}

std::string page_label_text(int page, int page_count) {
  return "Page " + std::to_string(page) + " of " + std::to_string(page_count);
}

std::string page_status_text(int page, int rows_on_page) {
  std::string s = "Page " + std::to_string(page) + ": click to add a bookmark";
  // Nothing is added for zero rows; page 3 with 2 rows gives "Page 3: click to add a bookmark · 2
  // already on this page".
  if (rows_on_page > 0) s += " \u00b7 " + std::to_string(rows_on_page) + " already on this page";
  return s;
}

std::string unsaved_status_text(size_t rows) {
  return "Unsaved changes \u00b7 " + std::to_string(rows) + " bookmark(s)";
}

std::string added_status_text(const std::string& name, int page) {
  return "Added \u201c" + name + "\u201d \u2192 page " + std::to_string(page);
}

std::string removed_status_text(const std::string& title) { return "Removed \u201c" + title + "\u201d"; }

std::string detected_status_text(long long offset) {
  std::string off = std::to_string(offset);
  return "Detected page offset = " + off + "  (PDF page = index page + " + off + ")";
}

std::string badge_for_screen(const std::string& badge) {
  const std::string sign = "\U0001F516", flag = "\u2691";
  std::string out = badge;
  // The search resumes just past the inserted flag, so replaced text is never scanned again; the
  // sign is four bytes in UTF-8 and the flag three, so the offsets shift with each replacement.
  for (size_t at = out.find(sign); at != std::string::npos; at = out.find(sign, at + flag.size()))
    out.replace(at, sign.size(), flag);
  return out;
}

}  // namespace vellora::app
