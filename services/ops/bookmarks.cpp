// Outline operations and the bookmarks tool.
#include "services/ops/bookmarks.h"

#include <algorithm>
#include <stdexcept>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/core/text.h"
#include "services/ops/court_index_sources.h"
#include "services/pdf/preserve.h"

namespace vellora {

using text::Regex;

namespace {

const char* NO_VALID_BOOKMARKS =
    "No valid bookmarks to add.\n\nEnter one or more entries, for example:\n  1: Cover\n  2: Index\n"
    "  5: Chapter 1\n  2>10: Nested section\n\nSeparate entries with commas, semicolons, or new lines.";

const char* NO_INDEX_ENTRIES =
    "No index entries found.\n\nFor court indexes use a PDF table with columns:\n"
    "  S.No.  |  Particulars  |  Page No.\n\nOr plain lines such as:\n"
    "  Chapter One ........................ 5\n  Chapter Two 12-20\n";

std::string entries_word(size_t n) { return n == 1 ? "entry" : "entries"; }

// Left-pads s with spaces to the given width, measured by text::length rather than bytes; for
// example "7" at width 4 becomes "   7", and a string already at least that wide comes back
// unchanged.
std::string right(const std::string& s, size_t width) {
  size_t len = text::length(s);
  return len >= width ? s : std::string(width - len, ' ') + s;
}

// The next search starts just past the inserted text, so a replacement that itself contains the
// search string is not scanned again.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

}  // namespace

// Turns a typed bookmark list into outline rows and silently drops any entry it cannot read. When
// page_count is given, entries past the last page are dropped too. Blank input yields an empty
// list, not an error.
Outline parse_bookmark_spec(const std::string& wanted, std::optional<int> page_count) {
  Outline rows;
  std::string text = text::sanitize_utf8(wanted);
  if (text::trim(text).empty()) return rows;
  // Lone carriage returns become newlines so that they also separate entries, since the split
  // pattern below only knows newlines and semicolons.
  text = replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n");
  static const Regex pieces_sep(R"([\n;]+)");
  // A comma counts as a separator only when a page number and a separator mark follow it. So "1:
  // Cover, 2: Index" splits into two entries, while "5: Smith, Jones" stays as one title.
  static const Regex comma_entry(R"(,\s*\d+\s*[|:\-\x{2013}>])");
  static const Regex comma(",");
  // Matches "level>page: title", such as "2>10: Nested section", which gives level 2 and page 10.
  static const Regex nested(R"((\d+)\s*>\s*(\d+)\s*[:|\-\x{2013}]\s*(.*))");
  static const Regex plain(R"((\d+)\s*[:|\-\x{2013}]\s*(.*))");
  // A bare number becomes a bookmark titled "Page N" for that page.
  static const Regex alone(R"((\d+))");
  std::vector<std::string> entries;
  for (const auto& raw : pieces_sep.split(text)) {
    std::string piece = text::trim(raw);
    if (piece.empty()) continue;
    if (!comma_entry.search(piece)) {
      entries.push_back(piece);
      continue;
    }
    // Once the piece holds one entry-like comma, every comma in it splits. In "1: A, B, 2: C" the
    // fragment "B" matches no pattern and is dropped.
    for (const auto& part : comma.split(piece)) {
      std::string p = text::trim(part);
      if (!p.empty()) entries.push_back(p);
    }
  }
  for (const auto& e : entries) {
    Regex::Match m;
    OutlineRow row;
    long long page = 0;
    if (nested.full(e, &m)) {
      // Level is clamped to 1..1000, so "0>5: X" becomes level 1. Rows from the other patterns
      // keep OutlineRow's default level.
      row.level = static_cast<int>(std::clamp<long long>(text::digits_value(m.str(1)), 1, 1000));
      page = text::digits_value(m.str(2));
      row.title = text::trim(m.str(3));
    } else if (plain.full(e, &m)) {
      page = text::digits_value(m.str(1));
      row.title = text::trim(m.str(2));
    } else if (alone.full(e, &m)) {
      page = text::digits_value(m.str(1));
      row.title = "Page " + std::to_string(page);
    } else {
      continue;
    }
    // Page 0 and entries with an empty title are dropped here.
    if (row.title.empty() || page < 1) continue;
    if (page_count && page > *page_count) continue;
    // The cap keeps the cast to int below in range for very long digit strings.
    if (page > 1000000000LL) continue;
    row.page = static_cast<int>(page);
    rows.push_back(row);
  }
  return rows;
}

Outline get_toc(const Bytes& data) {
  fz::Doc doc = open_pdf(data);
  // Loaded once here so that a broken outline is an error, not an empty list.
  fz::Outline probe = fz::load_outline(doc);
  return read_toc(doc);
}

// Builds a plain-text table of the outline. A row at level 3 on page 12 prints as "    3 |   12 |
// Title", with a 4-space indent for two levels of nesting.
std::string format_toc_report(const Outline& rows, const std::string& source_name) {
  std::string out = "PDF Bookmarks / Outline\nSource: " + source_name + "\nCount: " + std::to_string(rows.size()) +
                    "\n\nLevel | Page | Title\n" + std::string(48, '-') + "\n";
  if (rows.empty()) out += "(no bookmarks)\n";
  // The indent shows nesting up to a depth a reader can follow; the Level column says the rest. A
  // hostile outline 20,000 levels deep would otherwise indent its way to hundreds of megabytes.
  constexpr int kDeepestIndent = 16;
  for (const auto& r : rows) {
    out += right(std::to_string(r.level), 5) + " | " + right(std::to_string(r.page), 4) + " | " +
           std::string(2 * std::clamp(r.level - 1, 0, kDeepestIndent), ' ') + r.title + "\n";
  }
  out += "\nTip: re-import with format  page: Title  or  level>page: Title\n";
  return out;
}

// Merges the document's current outline, when kept, ahead of the new rows and writes the result.
// Old rows face the same filter as new ones. Pages outside 1..page_count are dropped, titles are
// trimmed or become "Page N", and levels below 1 are raised to 1.
OutlineResult apply_toc(const Bytes& data, const Outline& rows, bool keep_existing) {
  fz::Doc doc = open_pdf(data);
  int page_count = doc.page_count();
  Outline candidates = keep_existing ? read_toc(doc) : Outline{};
  candidates.insert(candidates.end(), rows.begin(), rows.end());
  Outline clean;
  for (const auto& r : candidates) {
    if (r.page < 1 || r.page > page_count) continue;
    std::string title = text::trim_ascii(r.title);
    if (title.empty()) title = "Page " + std::to_string(r.page);
    clean.push_back({std::max(1, r.level), title, r.page});
  }
  // Rows that start deeper than level 1 or skip levels are nested under the nearest shallower row.
  // write_toc swallows the library's error and leaves no outline: that must not pass as saved.
  if (write_toc(doc, clean) == 0 && !clean.empty())
    throw std::runtime_error(
        "Could not write the bookmarks: the PDF's page tree is damaged. Run Repair PDF on it first, then add the "
        "bookmarks again.");
  // The count and note report the filtered rows, not the number passed in.
  OutlineResult res;
  res.bytes = save_pdf(doc);
  res.meta["bookmark_count"] = clean.size();
  res.meta["page_count"] = page_count;
  res.meta["kept_existing"] = keep_existing;
  res.meta["note"] = "Saved " + std::to_string(clean.size()) + " bookmark(s) for " + std::to_string(page_count) +
                     " page(s).";
  return res;
}

// Counts the outline before erasing it so that the note can say how many were removed.
OutlineResult clear_toc(const Bytes& data) {
  fz::Doc doc = open_pdf(data);
  size_t removed = read_toc(doc).size();
  write_toc(doc, {});
  OutlineResult res;
  res.bytes = save_pdf(doc);
  res.meta["bookmark_count"] = 0;
  res.meta["removed"] = removed;
  res.meta["note"] = "Removed " + std::to_string(removed) + " bookmark(s).";
  return res;
}

// Makes one bookmark per page from the template, replacing both {n} and {page} with the page
// number. "Section {n}" gives "Section 3" on page 3. The document is opened only to count pages,
// and apply_toc opens the original bytes again.
OutlineResult auto_page_toc(const Bytes& data, const std::string& title_template, int level, bool keep_existing) {
  int pages = open_pdf(data).page_count();
  level = std::max(1, level);
  Outline rows;
  for (int n = 1; n <= pages; ++n) {
    std::string num = std::to_string(n);
    rows.push_back({level, replace_all(replace_all(title_template, "{n}", num), "{page}", num), n});
  }
  return apply_toc(data, rows, keep_existing);
}

// Titles each page with its first non-blank line of extracted text, with whitespace collapsed.
// max_chars is never below 10.
OutlineResult auto_text_toc(const Bytes& data, int max_chars, int level, bool keep_existing) {
  level = std::max(1, level);
  max_chars = std::max(10, max_chars);
  Outline rows;
  {
    fz::Doc doc = open_pdf(data);
    int pages = doc.page_count();
    for (int n = 1; n <= pages; ++n) {
      std::string text = text::sanitize_utf8(fz::page_text(doc, n - 1));
      std::string title;
      size_t pos = 0;
      // Scanning while pos <= size lets the text after the last newline count as a line. Setting
      // pos to size+1 ends the loop.
      while (pos <= text.size() && title.empty()) {
        size_t nl = text.find('\n', pos);
        title = text::collapse_ws(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
      }
      if (title.empty()) {
        title = "Page " + std::to_string(n);
      } else if (text::length(title) > static_cast<size_t>(max_chars)) {
        title = text::prefix(title, max_chars - 1);
        while (!title.empty() && title.back() == ' ') title.pop_back();
        title += "\u2026";
      }
      rows.push_back({level, title, n});
    }
  }
  OutlineResult res = apply_toc(data, rows, keep_existing);
  res.meta["mode"] = "auto_text";
  return res;
}

// Builds bookmarks from a court-style index. Entries passed in directly win over index_text, and
// the call fails when neither yields any entries.
OutlineResult apply_index_bookmarks(const Bytes& data, const std::string& index_text,
                                    const std::optional<std::vector<IndexEntry>>& given, bool keep_existing,
                                    bool range_suffix, std::optional<long long> page_offset, bool auto_offset) {
  std::vector<IndexEntry> entries;
  if (given && !given->empty())
    entries = *given;
  else if (!index_text.empty())
    entries = parse_index_text(index_text);
  if (entries.empty()) throw std::runtime_error(NO_INDEX_ENTRIES);

  int page_count = open_pdf(data).page_count();
  // An explicit offset overrides auto-detection, and with neither the offset is 0. With offset 2,
  // index page 5 lands on PDF page 7.
  long long offset = page_offset ? *page_offset : (auto_offset ? detect_page_offset(data) : 0);
  IndexMapResult mapped = map_index_entries_to_pdf(entries, page_count, range_suffix, offset);
  // When nothing maps, the error carries the mapping report so the user can adjust the offset.
  if (mapped.toc.empty()) {
    throw std::runtime_error("Index had " + std::to_string(entries.size()) + " " + entries_word(entries.size()) +
                             ", but none map to pages 1\u2013" + std::to_string(page_count) +
                             " (page offset=" + std::to_string(offset) +
                             ").\nAdjust page offset: PDF page = index page + offset.\n\n" + mapped.report());
  }
  OutlineResult res = apply_toc(data, mapped.toc, keep_existing);
  Value& meta = res.meta;
  meta["mode"] = "index";
  meta["index_entries"] = entries.size();
  meta["applied"] = mapped.toc.size();
  meta["skipped"] = mapped.skipped.size();
  Value detail = Value::array();
  // Only the first 30 skipped entries are listed and the first 5 titles sampled, which keeps the
  // metadata small for long indexes.
  for (size_t i = 0; i < mapped.skipped.size() && i < 30; ++i)
    detail.push_back(mapped.skipped[i].first.display_title(true) + ": " + mapped.skipped[i].second);
  meta["skipped_detail"] = detail;
  meta["range_suffix"] = range_suffix;
  meta["page_offset"] = offset;
  Value samples = Value::array();
  for (size_t i = 0; i < mapped.toc.size() && i < 5; ++i) samples.push_back(mapped.toc[i].title);
  meta["sample_titles"] = samples;
  meta["note"] = "Applied " + std::to_string(mapped.toc.size()) + " bookmark(s) from index (" +
                 std::to_string(entries.size()) + " " + entries_word(entries.size()) + "; skipped " +
                 std::to_string(mapped.skipped.size()) + "; offset=" + std::to_string(offset) +
                 "; title format Particulars - Page No.).";
  return res;
}

// Dispatches on the lower-cased, trimmed mode. An empty or unrecognised mode falls through to
// parsing the bookmarks text as an "add". Export returns only a text report. Every other mode
// returns the rewritten PDF along with its metadata.
BookmarksToolResult process_bookmarks(const Bytes& data, const std::string& mode_in, const std::string& bookmarks,
                                      bool keep_existing, const std::string& title_template, int level,
                                      const std::string& source_name, const std::string& index_text,
                                      bool range_suffix, std::optional<long long> page_offset, bool auto_offset,
                                      const std::optional<std::vector<IndexEntry>>& entries) {
  std::string mode = text::to_lower(text::trim(text::sanitize_utf8(mode_in)));
  if (mode.empty()) mode = "add";
  BookmarksToolResult out;
  if (mode == "export") {
    Outline rows = get_toc(data);
    out.outputs.put("report", format_toc_report(rows, source_name));
    out.meta["bookmark_count"] = rows.size();
    out.meta["note"] = "Exported " + std::to_string(rows.size()) + " bookmark(s).";
    return out;
  }
  OutlineResult r;
  if (mode == "clear") {
    r = clear_toc(data);
  } else if (mode == "auto_pages") {
    r = auto_page_toc(data, title_template.empty() ? "Page {n}" : title_template, level, keep_existing);
  } else if (mode == "auto_text") {
    r = auto_text_toc(data, 80, level, keep_existing);
  } else if (mode == "index" || mode == "from_index" || mode == "court_index") {
    // Index mode reads index_text when it is set and otherwise reuses the bookmarks field.
    r = apply_index_bookmarks(data, index_text.empty() ? bookmarks : index_text, entries, keep_existing,
                              range_suffix, page_offset, auto_offset);
  } else {
    // The page count is passed to the parser, so a list whose every entry lies past the last page
    // ends in the "no valid bookmarks" error.
    int pages = open_pdf(data).page_count();
    Outline rows = parse_bookmark_spec(bookmarks, pages);
    if (rows.empty()) throw std::runtime_error(NO_VALID_BOOKMARKS);
    r = apply_toc(data, rows, keep_existing);
    r.meta["mode"] = "add";
  }
  out.outputs.put("pdf", std::move(r.bytes));
  out.meta = std::move(r.meta);
  return out;
}

}  // namespace vellora
