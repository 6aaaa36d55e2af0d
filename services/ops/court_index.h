// Court-index rows (serial, particulars, printed pages) read from text and table cells, and the
// record of their placement on a PDF. Pure text work: nothing here opens a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"

struct pcre2_real_code_8;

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

// Steps of the parsers, exposed for their tests.
struct PageCell {
  std::optional<long long> start, end;
  std::string label;
};
PageCell _parse_page_cell(const std::string& cell);
std::optional<long long> _parse_serial_cell(const std::string& cell);
std::string _clean_particulars(const std::string& text);
std::string _normalize_header(const std::string& text);

struct ColumnMap {
  std::optional<int> sno, particulars, page, fee;
  bool operator==(const ColumnMap&) const = default;
};
std::optional<ColumnMap> _find_column_map(const IndexRow& header);
std::optional<IndexEntry> _parse_tabular_text_line(const std::string& line);
int _detect_level(const std::string& line);
std::optional<IndexEntry> _parse_index_line(const std::string& line, int level);
std::string _clean_index_title(const std::string& title);

// Stable sort: entries with a serial first (by serial, then start), then the rest by start.
void sort_index_entries(std::vector<IndexEntry>& entries);

// Unicode text helpers shared by the outline and index modules. Every pattern runs in PCRE2's UTF+UCP
// mode, so \d is any script's decimal digit and \s any Unicode white space.
namespace utext {

// Valid UTF-8: each invalid byte sequence becomes U+FFFD.
std::string sanitize_utf8(const std::string& s);
size_t length(const std::string& s);                      // code points
std::string prefix(const std::string& s, size_t count);   // first `count` code points
std::string trim(const std::string& s);                   // Unicode white space
std::string collapse_ws(const std::string& s);            // runs -> one blank, trimmed
std::string to_lower(const std::string& s);
// Value of a run of decimal digits of any script, saturating far above any page number.
long long digits_value(const std::string& digits);
bool has_letter(const std::string& s);  // A-Z, a-z or Devanagari

class Regex {
 public:
  struct Match {
    std::vector<std::pair<size_t, size_t>> spans;  // (offset, length); npos offset = unset group
    const std::string* subject = nullptr;
    bool has(size_t i) const { return i < spans.size() && spans[i].first != std::string::npos; }
    std::string str(size_t i) const { return has(i) ? subject->substr(spans[i].first, spans[i].second) : std::string(); }
    size_t begin(size_t i = 0) const { return spans[i].first; }
    size_t end(size_t i = 0) const { return spans[i].first + spans[i].second; }
  };

  explicit Regex(const std::string& pattern, bool caseless = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Subjects must be valid UTF-8 (see sanitize_utf8).
  bool full(const std::string& s, Match* m = nullptr) const;
  bool search(const std::string& s, Match* m = nullptr, size_t start = 0) const;
  std::vector<Match> find_all(const std::string& s) const;
  std::string replace(const std::string& s, const std::string& literal) const;
  std::vector<std::string> split(const std::string& s) const;

 private:
  bool run(const std::string& s, size_t start, uint32_t options, Match* m) const;
  pcre2_real_code_8* code_ = nullptr;
};

}  // namespace utext

}  // namespace vellora
