// Index text, table rows and manual bookmark text: any bytes must parse without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/ops/bookmarks.h"
#include "services/ops/court_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& e : parse_index_text(text)) {
    (void)e.display_title(true);
    (void)e.to_toc_row(true, -3);
  }
  // The same bytes as table rows: lines are rows, tabs separate cells.
  std::vector<IndexRow> rows(1);
  std::string cell;
  for (char ch : text) {
    if (ch == '\t' || ch == '\n') {
      rows.back().push_back(cell);
      cell.clear();
      if (ch == '\n') rows.emplace_back();
    } else {
      cell += ch;
    }
  }
  rows.back().push_back(cell);
  (void)parse_index_table_rows(rows, true);
  (void)parse_index_table_rows(rows, false);
  (void)parse_bookmark_spec(text, 50);
  return 0;
}
