// Reading a court index from PDF, Word or text, and placing it on the PDF being bookmarked.
#include "services/ops/court_index_sources.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <tuple>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/core/text.h"
#include "services/pdf/preserve.h"
#include "services/pdf/table_finder.h"

namespace vellora {

using text::Regex;

namespace {

const char* LEGACY_DOC = "Legacy .doc is not supported for index import. Save as .docx, .txt, or PDF.";

// Lower-cased extension of the last path component, dot included: "Index.PDF" gives ".pdf". A name
// without a dot, or whose only dot leads (".txt"), gives "", so the name is not read as having an
// extension.
std::string last_suffix(const std::string& name) {
  std::string leaf = std::filesystem::path(name).filename().string();
  size_t dot = leaf.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return text::to_lower(leaf.substr(dot));
}

// ---- Word documents -------------------------------------------------------------------------------

const char* W_MAIN = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// is_w accepts this namespace as well as W_MAIN, so documents that bind w to either URI are read
// alike.
const char* W_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// The namespace an element's name is bound to, looked up through the xmlns declarations in scope.
std::string namespace_of(const pugi::xml_node& node) {
  std::string name = node.name();
  size_t colon = name.find(':');
  // An unprefixed name is bound by the default xmlns declaration, and a prefixed one such as "w:p"
  // by xmlns:w.
  std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  // Walks from the element up towards the root, so a declaration on any ancestor applies and the
  // nearest one wins, as XML scoping requires.
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return "";
}

// Matches by local name and by resolved namespace, not by prefix, so a document that binds
// WordprocessingML to a prefix other than w still matches.
bool is_w(const pugi::xml_node& node, const char* local) {
  if (node.type() != pugi::node_element) return false;
  const char* name = node.name();
  const char* colon = std::strchr(name, ':');
  if (std::strcmp(colon ? colon + 1 : name, local) != 0) return false;
  std::string ns = namespace_of(node);
  return ns == W_MAIN || ns == W_STRICT;
}

// Appends the character data of every w:t below node, in document order. Other elements are
// descended into, but text lying directly under them, such as whitespace between elements, is not
// taken.
void collect_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (is_w(c, "t")) {
      for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) out += t.value();
    } else {
      collect_text(c, out);
    }
  }
}

// Text of a paragraph with invalid UTF-8 repaired and runs of whitespace collapsed, so a sentence
// split over many w:t runs reads as one string.
std::string element_text(const pugi::xml_node& node) {
  std::string raw;
  collect_text(node, raw);
  return text::collapse_ws(text::sanitize_utf8(raw));
}

// Pulls word/document.xml out of the zip held in memory. The buffer source is created with freep
// 0, so libzip never frees docx's bytes, and those bytes must outlive the archive. Every failure
// is thrown as a runtime_error that starts "Could not read Word document: ".
std::string read_document_part(const Bytes& docx) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(docx.data(), docx.size(), 0, &err);
  if (!src) {
    std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw std::runtime_error("Could not read Word document: " + msg);
  }
  // If opening fails, the source has not been taken over by an archive and is freed here; on
  // success the archive owns it and zip_discard releases it.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw std::runtime_error("Could not read Word document: " + msg);
  }
  zip_error_fini(&err);
  std::string failure;
  std::string part;
  zip_int64_t idx = zip_name_locate(za, "word/document.xml", 0);
  if (idx < 0) {
    failure = "There is no item named 'word/document.xml' in the archive";
  } else if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0)) {
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      // The limit is tested before appending, so part never grows past DOCX_PART_LIMIT. With the
      // 64 MB limit, a read that would bring part to 64 MB plus one byte ends the loop with an
      // error.
      if (part.size() + static_cast<size_t>(n) > DOCX_PART_LIMIT) {
        failure = "word/document.xml is larger than " + std::to_string(DOCX_PART_LIMIT / (1024 * 1024)) + " MB";
        break;
      }
      part.append(buf, static_cast<size_t>(n));
    }
    // A negative n is a read error, and it is reported only when the size check has not already
    // set a message.
    if (n < 0 && failure.empty()) failure = zip_file_strerror(f);
    zip_fclose(f);
  } else {
    failure = zip_strerror(za);
  }
  zip_discard(za);
  if (!failure.empty()) throw std::runtime_error("Could not read Word document: " + failure);
  return part;
}

void parse_document_part(const Bytes& docx, pugi::xml_document& xml) {
  std::string part = read_document_part(docx);
  // parse_ws_pcdata keeps whitespace-only text nodes. Without it, a w:t holding only a space would
  // be dropped and the words on either side would run together.
  pugi::xml_parse_result ok = xml.load_buffer(part.data(), part.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!ok) throw std::runtime_error(std::string("Could not read Word document: ") + ok.description());
}

// Depth-first and pre-order, and it keeps recursing into a found table, so a nested table is
// listed separately, after the table that holds it.
void find_tables(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (is_w(c, "tbl")) out.push_back(c);
    find_tables(c, out);
  }
}

// Returns the first w:body found depth-first, or a null node when there is none.
pugi::xml_node find_body(const pugi::xml_node& node) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (is_w(c, "body")) return c;
    if (pugi::xml_node b = find_body(c)) return b;
  }
  return {};
}

// Collects the non-empty text of each w:p wherever it sits, without looking for paragraphs inside
// a paragraph.
void all_paragraphs(const pugi::xml_node& node, std::vector<std::string>& lines) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (is_w(c, "p")) {
      std::string t = element_text(c);
      if (!t.empty()) lines.push_back(t);
    } else {
      all_paragraphs(c, lines);
    }
  }
}

// A row counts only when at least one cell is present and is not entirely whitespace.
bool row_has_text(const IndexRow& row) {
  for (const auto& c : row)
    if (c && !text::trim(*c).empty()) return true;
  return false;
}

// ---- mapping ----------------------------------------------------------------------------------------

std::optional<long long> first_word_number(const std::string& page_text) {
  static const Regex word(R"(\S+)");
  static const Regex edges(R"(^[.\x{00A0}]+|[.\x{00A0}]+$)");
  static const Regex digits(R"(\d+)");
  Regex::Match m;
  std::string text = text::trim(text::sanitize_utf8(page_text));
  if (text.empty() || !word.search(text, &m)) return std::nullopt;
  std::string w = edges.replace(m.str(0), "");
  if (!digits.full(w)) return std::nullopt;
  return text::digits_value(w);
}

}  // namespace

// Each w:tbl becomes a table, and each w:tc a cell whose non-empty paragraph texts are joined with
// one space. Only direct tr, tc and p children are read, so the text of a table nested in a cell
// appears only in that nested table's own entry. Rows without text and tables left empty are
// dropped, and parse failures propagate to the caller.
std::vector<IndexTable> extract_docx_tables(const Bytes& docx) {
  pugi::xml_document xml;
  parse_document_part(docx, xml);
  std::vector<pugi::xml_node> tbls;
  find_tables(xml, tbls);
  std::vector<IndexTable> out;
  for (const auto& tbl : tbls) {
    IndexTable table;
    for (pugi::xml_node tr = tbl.first_child(); tr; tr = tr.next_sibling()) {
      if (!is_w(tr, "tr")) continue;
      IndexRow row;
      for (pugi::xml_node tc = tr.first_child(); tc; tc = tc.next_sibling()) {
        if (!is_w(tc, "tc")) continue;
        std::string cell;
        for (pugi::xml_node p = tc.first_child(); p; p = p.next_sibling()) {
          if (!is_w(p, "p")) continue;
          std::string t = element_text(p);
          if (t.empty()) continue;
          if (!cell.empty()) cell += ' ';
          cell += t;
        }
        row.push_back(cell);
      }
      if (row_has_text(row)) table.push_back(std::move(row));
    }
    if (!table.empty()) out.push_back(std::move(table));
  }
  return out;
}

// Any read or parse failure yields an empty result, which lets load_index_entries fall back to the
// text path.
std::vector<IndexEntry> extract_index_entries_from_docx(const Bytes& docx) {
  std::vector<IndexTable> tables;
  try {
    tables = extract_docx_tables(docx);
  } catch (const std::exception&) {
    return {};
  }
  std::vector<IndexEntry> all;
  for (const auto& t : tables) {
    // A table that yields nothing with the flag set is parsed again with it cleared, but only when
    // it has at least two rows.
    std::vector<IndexEntry> found = parse_index_table_rows(t, true);
    if (found.empty() && t.size() >= 2) found = parse_index_table_rows(t, false);
    all.insert(all.end(), found.begin(), found.end());
  }
  // Entries are deduplicated on serial, start, end and lower-cased title, and the first one seen
  // is kept, so a row repeated across tables counts once.
  std::set<std::tuple<std::optional<long long>, long long, std::optional<long long>, std::string>> seen;
  std::vector<IndexEntry> out;
  for (auto& e : all)
    if (seen.insert({e.serial, e.start, e.end, text::to_lower(e.title)}).second) out.push_back(std::move(e));
  sort_index_entries(out);
  return out;
}

// Builds plain text for the text parser. Each table row becomes one tab-separated line, with tabs
// inside cells turned into spaces so cell boundaries stay unambiguous. Top-level body paragraphs
// then follow, one per line.
std::string extract_text_from_docx_bytes(const Bytes& docx) {
  std::vector<std::string> lines;
  try {
    for (const auto& t : extract_docx_tables(docx))
      for (const auto& row : t) {
        if (!row_has_text(row)) continue;
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
          std::string cell = row[i].value_or("");
          std::replace(cell.begin(), cell.end(), '\t', ' ');
          if (i) line += '\t';
          line += text::trim(cell);
        }
        lines.push_back(line);
      }
  } catch (const std::exception&) {
    // A failure while reading tables discards any partial lines; the paragraph pass below still
    // runs.
    lines.clear();
  }
  // When no w:body is found, paragraphs are gathered from anywhere only if the tables gave
  // nothing, because all_paragraphs would also repeat the paragraphs of table cells already
  // emitted.
  bool had_table_lines = !lines.empty();
  try {
    pugi::xml_document xml;
    parse_document_part(docx, xml);
    if (pugi::xml_node body = find_body(xml)) {
      // Only direct children of body are taken, so paragraphs inside tables are not output a
      // second time.
      for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling()) {
        if (!is_w(p, "p")) continue;
        std::string t = element_text(p);
        if (!t.empty()) lines.push_back(t);
      }
    } else if (!had_table_lines) {
      all_paragraphs(xml, lines);
    }
  } catch (const std::exception&) {
    // The exception is rethrown only when there is nothing to return; otherwise the table lines
    // are used alone.
    if (lines.empty()) throw;
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Table rows from every page are pooled before parsing, so a table that continues over pages is
// parsed as one. Pages that fail to load or scan are skipped. When the rows yield no entries, the
// text of all pages, joined by newlines, is parsed instead.
std::vector<IndexEntry> extract_index_entries_from_pdf(const Bytes& pdf) {
  fz::Doc doc = open_pdf(pdf);
  int pages = doc.page_count();
  std::vector<IndexRow> rows;
  for (int i = 0; i < pages; ++i) {
    std::vector<IndexTable> tables;
    try {
      fz::Page page = doc.load_page(i);
      tables = find_page_tables(page.get(), is_index_heading_row);
    } catch (const std::exception&) {
      continue;
    }
    for (auto& t : tables) rows.insert(rows.end(), t.begin(), t.end());
  }
  std::vector<IndexEntry> entries = parse_index_table_rows(rows, true);
  if (!entries.empty()) return entries;
  std::string text;
  for (int i = 0; i < pages; ++i) {
    if (i) text += '\n';
    text += fz::page_text(doc, i);
  }
  return parse_index_text(text);
}

// path takes precedence over data. The name (as given, else the file's name, else "index.txt") and
// the leading bytes choose the reader.
std::vector<IndexEntry> load_index_entries(const std::optional<std::filesystem::path>& path,
                                           const std::optional<Bytes>& data, const std::string& name_in) {
  Bytes bytes;
  std::string name = name_in;
  if (path) {
    bytes = read_file_bytes(*path);
    if (name.empty()) name = path->filename().string();
  } else if (data) {
    bytes = *data;
  } else {
    throw std::runtime_error("Provide a path or data for the index source.");
  }
  if (name.empty()) name = "index.txt";
  std::string suffix = last_suffix(name);
  // rfind with position 0 only matches at the start, so this is a prefix test.
  auto starts = [&](const char* magic) { return bytes.rfind(magic, 0) == 0; };
  bool text_name = suffix == ".txt" || suffix == ".text" || suffix == ".md" || suffix == ".csv";
  // PDF is tested first, by suffix or by magic, so a ".txt" name holding "%PDF" bytes is still
  // read as PDF.
  if (suffix == ".pdf" || starts("%PDF")) return extract_index_entries_from_pdf(bytes);
  // "PK" opens a zip archive, but a text-like suffix overrides it, so a text file that happens to
  // begin with "PK" is read as text. A ".doc" name holding zip bytes goes down this path before
  // the .doc check below.
  if (suffix == ".docx" || (starts("PK") && !text_name)) {
    std::vector<IndexEntry> entries = extract_index_entries_from_docx(bytes);
    if (!entries.empty()) return entries;
    return parse_index_text(extract_text_from_docx_bytes(bytes));
  }
  if (suffix == ".doc") throw std::runtime_error(LEGACY_DOC);
  // Windows editors start UTF-8 files with a byte-order mark; it is no part of the first row.
  if (starts("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return parse_index_text(text::sanitize_utf8(bytes));
}

IndexMapResult map_index_entries_to_pdf(const std::vector<IndexEntry>& entries, int page_count, bool range_suffix,
                                        long long page_offset) {
  IndexMapResult r;
  // A negative page_count is treated as 0.
  r.page_count = std::max(0, page_count);
  r.page_offset = page_offset;
  // Each entry becomes a TOC row or is skipped with the first reason that applies, tested in this
  // order: no start page, mapped page below 1, empty PDF, mapped page past the end. For example,
  // an entry mapped to page 12 of a 10-page PDF is skipped as missing.
  for (const auto& e : entries) {
    long long pdf_page = e.pdf_page(page_offset);
    std::string reason;
    if (e.start < 1)
      reason = "no valid page number in index";
    else if (pdf_page < 1)
      reason = "maps to PDF page " + std::to_string(pdf_page) + " (invalid; offset=" + std::to_string(page_offset) + ")";
    else if (r.page_count == 0)
      reason = "PDF has 0 pages";
    else if (pdf_page > r.page_count)
      reason = "index p." + std::to_string(e.start) + " \u2192 PDF p." + std::to_string(pdf_page) +
               ", but PDF only has " + std::to_string(r.page_count) + " page(s) \u2014 missing / not in file";
    if (!reason.empty()) {
      r.skipped.emplace_back(e, reason);
      continue;
    }
    r.toc.push_back(e.to_toc_row(range_suffix, page_offset));
    r.applied.push_back(e);
  }
  return r;
}

// Returns the zero-based index of a page whose first word reads printed_page, preferring one whose
// next page reads printed_page + 1. If printed_page 1 is found at indices 2 and 5 and only index 6
// reads 2, the result is 5. The result is 0 when no page matches.
int detect_page_offset(const Bytes& pdf, long long printed_page, int scan_limit) {
  fz::Doc doc = open_pdf(pdf);
  int count = doc.page_count();
  // At least one page is scanned, and never more than the document has; with 0 pages, scan is 0
  // and the result is 0.
  int scan = std::min(count, std::max(1, scan_limit));
  // A page whose text cannot be read counts as having no number.
  auto first_number = [&](int index) -> std::optional<long long> {
    try {
      return first_word_number(fz::page_text(doc, index));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  std::vector<int> candidates;
  for (int i = 0; i < scan; ++i)
    if (first_number(i) == printed_page) candidates.push_back(i);
  if (candidates.empty()) return 0;
  for (int c : candidates) {
    // The last page has no successor to confirm it, so it is accepted as it stands.
    if (c == count - 1) return c;
    if (first_number(c + 1) == printed_page + 1) return c;
  }
  // When no candidate is confirmed by its next page, the earliest one is used.
  return candidates.front();
}

// Copies every page of index_pdf into base. Any case of "start" or "beginning", or an empty
// position, gives at 0, and any other value gives at -1. Returns the saved bytes and the number of
// pages inserted.
std::pair<Bytes, int> insert_index_pages(const Bytes& base, const Bytes& index_pdf, const std::string& position) {
  fz::Doc dest = open_pdf(base);
  fz::Doc src = open_pdf(index_pdf);
  int n = src.page_count();
  if (n == 0) throw std::runtime_error("Index PDF has no pages.");
  std::string pos = text::to_lower(position);
  if (pos.empty()) pos = "start";
  int at = (pos == "start" || pos == "beginning") ? 0 : -1;
  insert_pdf_preserving(dest, src, -1, -1, at);
  return {save_pdf(dest), n};
}

}  // namespace vellora
