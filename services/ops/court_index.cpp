// Court-index parsing: page cells, serials, column headings, tabular and free index lines.
#include "services/ops/court_index_internal.h"

#include "services/core/text.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace vellora {

using text::Regex;

namespace {

// Building blocks of the patterns below.
const std::string LETTER = R"([A-Za-z\x{0900}-\x{097F}])";
const std::string DASH = R"([\-\x{2013}\x{2014}])";
const std::string JOINER = R"(\s*[\-\x{2013}\x{2014}tToO]+\s*)";

// True when `s` contains an ASCII letter or a character from the Devanagari block U+0900–U+097F;
// the parsers below use it to reject titles made only of numbers and punctuation.
bool has_letter(const std::string& s) {
  static const Regex letter(LETTER);
  return letter.search(s);
}

// Zero-pads to at least two digits: 5 gives "05", 123 stays "123".
std::string pad2(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", n);
  return buf;
}

// Turns both CRLF and a lone CR into LF, so "a\r\nb\rc" becomes "a\nb\nc" and the line splitter in
// parse_index_text only has to look for '\n'.
std::string lines_to_lf(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "sno" heading: an "s", optional ".", optional white space and "no" in a row, or "serial".
bool is_serial_heading(const std::string& norm) {
  static const Regex sno(R"(s\.?\s*no|serial)");
  return sno.search(norm);
}

// The page text at the end of a line as printed: a closing range, else the closing digits.
std::string trailing_page_label(const std::string& trimmed) {
  // The range pattern is tried first so "Affidavit 6-9" yields "6-9" rather than only the closing
  // "9".
  static const Regex range("(\\d+" + JOINER + "\\d+)\\s*$");
  static const Regex digits(R"((\d+)\s*$)");
  Regex::Match m;
  if (range.search(trimmed, &m)) return text::trim(m.str(1));
  if (digits.search(trimmed, &m)) return text::trim(m.str(1));
  return "";
}

}  // namespace

// Builds "title - label". An empty title becomes "Page N". A printed label has each dash and its
// surrounding spaces reduced to "-", so "6 – 9" becomes "6-9". Without a label the pages are
// padded: start 3 and end 7 give "Title - 03-07", and end equal to start gives "Title - 03".
std::string IndexEntry::display_title(bool range_suffix) const {
  std::string name = text::collapse_ws(title);
  if (name.empty()) name = "Page " + std::to_string(start);
  if (!range_suffix) return name;
  std::string label = text::trim(page_label.value_or(""));
  if (label.empty()) {
    label = (end && *end != start) ? pad2(start) + "-" + pad2(*end) : pad2(start);
  } else {
    static const Regex dash("\\s*" + DASH + "\\s*");
    label = text::collapse_ws(dash.replace(label, "-"));
  }
  return name + " - " + label;
}

long long IndexEntry::pdf_page(long long page_offset) const { return start + page_offset; }

OutlineRow IndexEntry::to_toc_row(bool range_suffix, long long page_offset) const {
  // The page is clamped into int range before the narrowing cast, so an extreme start or offset
  // saturates instead of wrapping. The level is raised to at least 1.
  long long p = std::clamp<long long>(pdf_page(page_offset), INT_MIN, INT_MAX);
  return {std::max(1, level), display_title(range_suffix), static_cast<int>(p)};
}

// The counts come from applied_count (the size of toc) and skipped. At most `max_lines` skipped
// entries are listed, and a negative value lists none. Any remainder is reported as one "and N
// more" line.
std::string IndexMapResult::report(int max_lines) const {
  std::string out = "PDF pages: " + std::to_string(page_count) + "  \u00b7  offset: " + std::to_string(page_offset) +
                    "\nApplied: " + std::to_string(applied_count()) +
                    "  \u00b7  Skipped (not in PDF / invalid): " + std::to_string(skipped_count());
  if (!skipped.empty()) {
    out += "\n\nSkipped entries (will NOT become bookmarks):";
    size_t limit = static_cast<size_t>(std::max(0, max_lines));
    for (size_t i = 0; i < skipped.size() && i < limit; ++i) {
      const auto& [e, reason] = skipped[i];
      out += "\n  \u2022 ";
      if (e.serial) out += std::to_string(*e.serial) + ". ";
      out += e.display_title(true) + " \u2014 " + reason;
    }
    if (skipped.size() > limit) out += "\n  \u2026 and " + std::to_string(skipped.size() - limit) + " more";
  }
  return out;
}

// A blank cell or a placeholder such as "-", "—", "nil" or "N/A" returns a PageCell with no start,
// which callers treat as "no page". A leading "page", "pp." or "p." is dropped. A whole-cell range
// stores start and end in ascending order but keeps the label as printed, so "9 to 6" gives start
// 6, end 9 and label "9-6". Any other text takes its first two digit runs: "4, 5 and 6" gives
// start 4, end 5 and label "4-5".
PageCell _parse_page_cell(const std::string& cell) {
  PageCell r;
  std::string t = text::collapse_ws(text::sanitize_utf8(cell));
  std::string low = text::to_lower(t);
  if (t.empty() || low == "-" || low == "\u2014" || low == "\u2013" || low == "nil" || low == "n/a" || low == "na")
    return r;
  static const Regex lead(R"(^(?:pages|page|pp\.?|p\.?)\s*)", true);
  Regex::Match m;
  if (lead.search(t, &m)) t = t.substr(m.end());
  static const Regex range("(\\d+)" + JOINER + "(\\d+)\\s*");
  static const Regex lone(R"((\d+)\s*)");
  if (range.full(t, &m)) {
    long long a = text::digits_value(m.str(1)), b = text::digits_value(m.str(2));
    r.label = m.str(1) + "-" + m.str(2);
    r.start = std::min(a, b);
    r.end = std::max(a, b);
    return r;
  }
  if (lone.full(t, &m)) {
    r.start = text::digits_value(m.str(1));
    r.label = m.str(1);
    return r;
  }
  static const Regex digits(R"(\d+)");
  auto runs = digits.find_all(t);
  if (runs.empty()) return r;
  r.start = text::digits_value(runs[0].str(0));
  r.label = runs[0].str(0);
  if (runs.size() > 1) {
    r.end = text::digits_value(runs[1].str(0));
    r.label += "-" + runs[1].str(0);
  }
  return r;
}

// Only digits at the very start of the trimmed cell count, so "12." gives 12 and "A-1" gives none.
std::optional<long long> _parse_serial_cell(const std::string& cell) {
  static const Regex lead(R"(^(\d+))");
  Regex::Match m;
  std::string t = text::trim(text::sanitize_utf8(cell));
  if (lead.search(t, &m)) return text::digits_value(m.str(1));
  return std::nullopt;
}

// Removes one leading "N." numbering, so "3. Affidavit" becomes "Affidavit"; "3 Affidavit" is left
// as it is.
std::string _clean_particulars(const std::string& text) {
  static const Regex lead(R"(^\d+\.\s*)");
  std::string t = text::collapse_ws(text::sanitize_utf8(text));
  Regex::Match m;
  if (lead.search(t, &m)) t = t.substr(m.end());
  return text::trim(t);
}

static std::string _normalize_header(const std::string& text) {
  return text::to_lower(text::collapse_ws(text::sanitize_utf8(text)));
}

// Each non-empty normalized heading is tested in a fixed order: serial, then particulars words,
// then "page" without "fee", then "fee". The first column to match a key keeps it. If no page and
// particulars pair is found, two fixed positional layouts are tried, chosen from the first and
// last headings. A map with only a page column is the last resort.
std::optional<ColumnMap> _find_column_map(const IndexRow& header) {
  std::vector<std::string> h;
  for (const auto& c : header) h.push_back(_normalize_header(c.value_or("")));
  auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
  ColumnMap map;
  for (size_t i = 0; i < h.size(); ++i) {
    const std::string& s = h[i];
    if (s.empty()) continue;
    std::optional<int>* key = nullptr;
    if (is_serial_heading(s))
      key = &map.sno;
    else if (has(s, "particular") || has(s, "description") || has(s, "document") || has(s, "annexure") ||
             has(s, "content") || has(s, "title"))
      key = &map.particulars;
    else if (has(s, "page") && !has(s, "fee"))
      key = &map.page;
    else if (has(s, "fee"))
      key = &map.fee;
    if (key && !*key) *key = static_cast<int>(i);
  }
  if (map.page && map.particulars) return map;
  // At least four headings, where the first contains any "s" and the last contains "page", select
  // a fixed four-column layout regardless of what the loop matched.
  if (h.size() >= 4 && !h.front().empty() && has(h.front(), "s") && has(h.back(), "page"))
    return ColumnMap{0, 1, 3, 2};
  if (h.size() >= 3 && is_serial_heading(h.front()))
    return ColumnMap{0, 1, static_cast<int>(h.size()) - 1, std::nullopt};
  // Here particulars may be unset; parse_index_table_rows then reads particulars from column 1.
  if (map.page) return map;
  return std::nullopt;
}

bool is_index_heading_row(const IndexRow& row) {
  std::optional<ColumnMap> map = _find_column_map(row);
  return map && map->page;
}

void sort_index_entries(std::vector<IndexEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
    auto key = [](const IndexEntry& e) { return std::make_tuple(e.serial ? 0 : 1, e.serial.value_or(0), e.start); };
    return key(a) < key(b);
  });
}

// The first row is consumed as a header only if it maps to columns. Otherwise the layout is
// guessed from its width: four or more cells or exactly three cells get fixed layouts, and fewer
// cells give no entries. A row is dropped when it has no page, has empty particulars, or its
// particulars are just a heading word, as in a repeated heading row.
std::vector<IndexEntry> parse_index_table_rows(const std::vector<IndexRow>& rows, bool has_header) {
  std::vector<IndexEntry> out;
  if (rows.empty()) return out;
  std::optional<ColumnMap> map;
  size_t first = 0;
  if (has_header) {
    map = _find_column_map(rows[0]);
    if (map) first = 1;
  }
  if (!map) {
    size_t n = rows[0].size();
    if (n >= 4)
      map = ColumnMap{0, 1, 3, 2};
    else if (n == 3)
      map = ColumnMap{0, 1, 2, std::nullopt};
    else
      return out;
  }
  if (!map->page) return out;
  int page_col = *map->page, part_col = map->particulars.value_or(1);
  std::optional<int> sno_col = map->sno;
  // The highest column the map uses; shorter rows are padded with empty cells up to it so every
  // index below stays in range.
  int highest = std::max({page_col, part_col, sno_col.value_or(0), map->fee.value_or(0)});
  for (size_t r = first; r < rows.size(); ++r) {
    if (rows[r].empty()) continue;
    std::vector<std::string> cells;
    for (const auto& c : rows[r]) cells.push_back(text::sanitize_utf8(c.value_or("")));
    if (cells.size() < static_cast<size_t>(highest) + 1) cells.resize(highest + 1);
    PageCell pc = _parse_page_cell(cells[page_col]);
    if (!pc.start) continue;
    std::string part = _clean_particulars(cells[part_col]);
    if (part.empty()) continue;
    std::string norm = _normalize_header(part);
    if (norm == "particulars" || norm == "particular" || norm == "description") continue;
    IndexEntry e;
    e.title = part;
    e.start = *pc.start;
    e.end = pc.end;
    e.level = 1;
    if (!pc.label.empty()) e.page_label = pc.label;
    if (sno_col) e.serial = _parse_serial_cell(cells[*sno_col]);
    out.push_back(std::move(e));
  }
  sort_index_entries(out);
  return out;
}

// Reads one text line as a table row. A line with heading words, no range and no trailing 1–4
// digit number is treated as a header and dropped. Cells are split on tabs, else on '|', else on
// runs of two or more spaces, so "Writ Petition 5" gives a single cell and is refused. Example: "1
// | Writ Petition | 500 | 1-20" gives serial 1, title "Writ Petition", pages 1–20 and label
// "1-20"; "500" is skipped as a fee.
static std::optional<IndexEntry> _parse_tabular_text_line(const std::string& raw) {
  std::string line = text::trim(text::sanitize_utf8(raw));
  if (line.empty()) return std::nullopt;
  static const Regex heading_word(R"(s\.?\s*no|particular|page\s*no)", true);
  static const Regex range_like("\\d+\\s*" + DASH + "\\s*\\d+");
  static const Regex ends_number(R"(\s\d{1,4}$)");
  static const Regex heading_strong(R"(particular|page\s*no)", true);
  if (heading_word.search(line) && !range_like.search(line) && !ends_number.search(line) &&
      heading_strong.search(line))
    return std::nullopt;

  std::vector<std::string> parts;
  if (line.find('\t') != std::string::npos) {
    static const Regex tab("\t");
    parts = tab.split(line);
  } else if (line.find('|') != std::string::npos) {
    static const Regex bar(R"(\|)");
    parts = bar.split(line);
  } else {
    static const Regex gap(R"(\s{2,})");
    parts = gap.split(line);
  }
  std::vector<std::string> cells;
  for (auto& p : parts) {
    std::string t = text::trim(p);
    if (!t.empty()) cells.push_back(t);
  }
  if (cells.size() < 2) return std::nullopt;

  int page_idx = -1;
  PageCell pc;
  // The page cell is searched from the right, and it must not be the first cell, because a title
  // has to come before it.
  for (int i = static_cast<int>(cells.size()) - 1; i >= 0; --i) {
    PageCell c = _parse_page_cell(cells[i]);
    if (c.start) {
      page_idx = i;
      pc = c;
      break;
    }
  }
  if (page_idx <= 0) return std::nullopt;

  std::optional<long long> serial;
  size_t from = 0;
  // The first cell is taken as a serial only when at least two cells come before the page, so in
  // "Title | 5" the title is never read as a serial.
  if (page_idx >= 2) {
    serial = _parse_serial_cell(cells[0]);
    if (serial) from = 1;
  }
  // Cells made only of digits, spaces, separators or the rupee sign are treated as fee amounts and
  // left out of the title.
  static const Regex fee(R"([\d\s.,/\-\x{20B9}]+)");
  std::string joined;
  for (size_t i = from; i < static_cast<size_t>(page_idx); ++i) {
    if (fee.full(cells[i])) continue;
    if (!joined.empty()) joined += ' ';
    joined += cells[i];
  }
  std::string title = _clean_particulars(joined);
  if (!has_letter(title)) return std::nullopt;
  IndexEntry e;
  e.title = title;
  e.start = *pc.start;
  e.end = pc.end;
  if (!pc.label.empty()) e.page_label = pc.label;
  e.serial = serial;
  return e;
}

// Every two leading spaces or tabs add one level, so four spaces give level 3. A dotted number
// overrides the indentation: "2.1.3 Reply" gives 1 + 2 dots = 3. The result is clamped to 1–6, and
// the indent is capped at 100 before the cast.
static int _detect_level(const std::string& line) {
  size_t indent = 0;
  while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
  int level = 1 + static_cast<int>(std::min<size_t>(indent / 2, 100));
  static const Regex dotted(R"(^\d+(?:\.\d+)+)");
  Regex::Match m;
  std::string rest = text::sanitize_utf8(line.substr(indent));
  if (dotted.search(rest, &m)) {
    std::string num = m.str(0);
    level = 1 + static_cast<int>(std::count(num.begin(), num.end(), '.'));
  }
  return std::clamp(level, 1, 6);
}

// Example: "1. Vakalatnama ....... p." loses "1. " and the trailing '.'. The dot leader is
// removed, which leaves "Vakalatnama  p". The tail pattern then strips the standalone "p", giving
// "Vakalatnama".
static std::string _clean_index_title(const std::string& raw) {
  std::string t = text::collapse_ws(text::sanitize_utf8(raw));
  static const Regex lead_num(R"(^\d+(?:\.\d+)*(?:[.)]\s*|\s+))");
  Regex::Match m;
  if (lead_num.search(t, &m)) t = t.substr(m.end());
  static const Regex edge1(R"(^[ .\-\x{2013}\x{2014}\t:|]+|[ .\-\x{2013}\x{2014}\t:|]+$)");
  t = edge1.replace(t, "");
  static const Regex leaders(R"([.\x{2026}]{2,})");
  t = leaders.replace(t, "");
  static const Regex edge2(R"(^[ .]+|[ .]+$)");
  t = edge2.replace(t, "");
  static const Regex tail("\\s*(?:[:|]|" + DASH + R"(|(?<!\S)pp?\.?)\s*$)", true);
  if (tail.search(t, &m)) t = t.substr(0, m.begin());
  return text::trim(t);
}

// Tries a serial-first reading, which needs a page at the end of the rest, then three whole-line
// forms in order: page first ("12-14: Title"); title, leader or separator, then page ("Title ....
// 12", "Title: 12", "Title p. 12"); and title, whitespace, page. Ranges are put in ascending order
// and page 0 is refused. Example: "2 Affidavit 14" gives serial 2, title "Affidavit" and start 14.
static std::optional<IndexEntry> _parse_index_line(const std::string& raw, int level) {
  std::string line = text::trim(text::sanitize_utf8(raw));
  if (line.empty()) return std::nullopt;
  static const Regex page_first("(\\d+)(?:" + JOINER + "(\\d+))?\\s*[:.\\-\\x{2013}\\x{2014}]\\s+(.+)", true);
  static const Regex leader("(.*?)\\s*(?:[.\\x{2026}]{2,}|\\bpp?\\.?|[:|]\\s*)\\s*(\\d+)(?:" + JOINER +
                                "(\\d+))?\\s*",
                            true);
  static const Regex title_page("(.*?)\\s+(\\d+)(?:" + JOINER + "(\\d+))?\\s*", true);
  struct Form {
    const Regex* re;
    int title, a, b;
  };
  // "5. Writ Petition …… 6-9": a leading serial and a page at the end. The page at the end wins and the
  // number in front is the serial; the page-first form is for lines without a page at the end.
  static const Regex serial_first("(\\d{1,3})\\s*[:.)\\-\\x{2013}\\x{2014}]?\\s+(.+)", true);
  {
    Regex::Match lead;
    if (serial_first.full(line, &lead)) {
      std::string rest = lead.str(2);
      for (const Regex* re : {&leader, &title_page}) {
        Regex::Match m;
        if (!re->full(rest, &m) || !has_letter(m.str(1))) continue;
        std::string title = _clean_index_title(m.str(1));
        long long a = text::digits_value(m.str(2));
        std::optional<long long> b;
        if (m.has(3)) b = text::digits_value(m.str(3));
        if (b && *b < a) std::swap(a, *b);
        if (title.empty() || a < 1 || !has_letter(title)) continue;
        IndexEntry e;
        e.title = title;
        e.start = a;
        e.end = b;
        e.level = level;
        e.serial = text::digits_value(lead.str(1));
        return e;
      }
    }
  }
  // A numbered line with no page at the end, such as "3. Affidavit", fails the serial-first step
  // and matches page-first, which gives start 3 with no serial.
  const Form forms[] = {{&page_first, 3, 1, 2}, {&leader, 1, 2, 3}, {&title_page, 1, 2, 3}};
  for (int f = 0; f < 3; ++f) {
    Regex::Match m;
    if (!forms[f].re->full(line, &m)) continue;
    std::string raw_title = m.str(forms[f].title);
    // The first two forms need a letter in the raw title. The last form checks the whole line
    // first, then checks the cleaned title, so a title left with only numbering or punctuation is
    // refused.
    if (f < 2 && !has_letter(raw_title)) continue;
    if (f == 2 && !has_letter(line)) continue;
    std::string title = _clean_index_title(raw_title);
    long long a = text::digits_value(m.str(forms[f].a));
    std::optional<long long> b;
    if (m.has(forms[f].b)) b = text::digits_value(m.str(forms[f].b));
    if (b && *b < a) std::swap(a, *b);
    if (title.empty() || a < 1) continue;
    if (f == 2 && !has_letter(title)) continue;
    IndexEntry e;
    e.title = title;
    e.start = a;
    e.end = b;
    e.level = level;
    return e;
  }
  return std::nullopt;
}

// Each line is tried as a tabular row first and then as a free-form entry with a level taken from
// its indentation; tabular entries keep level 1. Blank lines, lines made only of digits and
// separators, and rule lines such as "-----" are skipped.
std::vector<IndexEntry> parse_index_text(const std::string& input) {
  std::vector<IndexEntry> out;
  std::string text = lines_to_lf(text::sanitize_utf8(input));
  if (text::trim(text).empty()) return out;
  static const Regex numeric(R"([\d\s\-\x{2013}\x{2014}.,]+)");
  static const Regex rule(R"([\-_=.*]{3,})");
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // When no newline remains, pos jumps past the end so the loop stops after handling the final
    // line, including a last line without a newline.
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    std::string trimmed = text::trim(line);
    if (trimmed.empty() || numeric.full(trimmed) || rule.full(trimmed)) continue;
    if (auto e = _parse_tabular_text_line(line)) {
      out.push_back(std::move(*e));
      continue;
    }
    if (auto e = _parse_index_line(line, _detect_level(line))) {
      // Free-form parses set no label, so the page text as printed at the end of the line becomes
      // the label; "Reply 6 to 9" keeps "6 to 9".
      if (!e->page_label) {
        std::string label = trailing_page_label(trimmed);
        if (!label.empty()) e->page_label = label;
      }
      out.push_back(std::move(*e));
    }
  }
  sort_index_entries(out);
  return out;
}

}  // namespace vellora
