// Court-index rows (serial, particulars, printed pages) read from text and table cells, and the
// record of their placement on a PDF. Pure text work: nothing here opens a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"

namespace vellora {

struct IndexEntry {
  std::string title;
  long long start = 0;
  std::optional<long long> end;
  int level = 1;
  std::optional<std::string> page_label;
  std::optional<long long> serial;

  bool operator==(const IndexEntry&) const = default;

  std::string display_title(bool range_suffix = true) const;
  long long pdf_page(long long page_offset = 0) const;
  OutlineRow to_toc_row(bool range_suffix = true, long long page_offset = 0) const;
};

struct IndexMapResult {
  Outline toc;
  std::vector<IndexEntry> applied;
  std::vector<std::pair<IndexEntry, std::string>> skipped;
  int page_count = 0;
  long long page_offset = 0;

  size_t applied_count() const { return toc.size(); }
  size_t skipped_count() const { return skipped.size(); }
  std::string report(int max_lines = 20) const;
};

// A table cell: text, or none for a cell a PDF table left empty.
using IndexCell = std::optional<std::string>;
using IndexRow = std::vector<IndexCell>;

std::vector<IndexEntry> parse_index_text(const std::string& text);
std::vector<IndexEntry> parse_index_table_rows(const std::vector<IndexRow>& rows, bool has_header = true);
// A heading row of an index table: its cells name at least the page column.
bool is_index_heading_row(const IndexRow& row);

// Stable sort: entries with a serial first (by serial, then start), then the rest by start.
void sort_index_entries(std::vector<IndexEntry>& entries);

}  // namespace vellora
