/*
 * Builds the preview the user confirms before an index import, performs the import on bytes, and
 * merges the imported rows with the editor's existing ones. preview_index_import chooses the
 * offset, either detected on the document or the typed one. It maps the entries through
 * map_index_entries_to_pdf, decides from the index file's ending whether page insertion goes
 * ahead, and composes the summary around index_preview_text. build_index_import starts from that
 * preview, may insert the index file's pages and map again at the grown offset, and falls back to
 * the preview's state when no row maps. rows_after_import then joins the result's rows with the
 * kept ones.
 */
#include "services/editors/bookmark_import.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "services/core/files.h"
#include "services/core/text.h"
#include "services/ops/court_index_sources.h"
#include "services/pdf/document_io.h"

namespace vellora::editors {

const char* const INDEX_NO_ENTRIES_MESSAGE =
    "Could not parse the index.\n\nUse a Word/PDF table with columns:\n  S.No.  |  Particulars  |  Page No.\n\n"
    "Or plain lines like:\n  Chapter title  12-18\nWord tables are read as real tables (not as one sample format).";
const char* const INDEX_INSERT_PDF_ONLY_MESSAGE =
    "Page insertion works with a PDF index file only.\nWord/text is used for bookmark titles & page numbers.";

namespace {

// The preview lists at most 10 applied and 8 skipped rows; the rest appear only as a count in an
// "and N more" line.
constexpr size_t PREVIEW_APPLIED = 10;
constexpr size_t PREVIEW_SKIPPED = 8;

// Only the file name is tested, lowered in ASCII first, so "Index.PDF" matches ".pdf"; a name
// shorter than an ending never matches it.
bool name_ends_with(const std::filesystem::path& path, std::initializer_list<const char*> endings) {
  std::string name = text::to_lower_ascii(path.filename().string());
  for (const char* e : endings) {
    std::string end = e;
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

// A row without a serial gets no prefix; serial 3 gives "3. ".
std::string serial_prefix(const IndexEntry& e) { return e.serial ? std::to_string(*e.serial) + ". " : ""; }

}  // namespace

// from_chars does not take a leading '+', so one is skipped by hand: "+5" gives 5 and "-2" gives
// -2. An empty field, a lone "+", trailing text such as "5a" or a number too large for long long
// all give 0.
long long page_offset_from_field(const std::string& field) {
  std::string t = text::trim(field);
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (first != last && *first == '+') ++first;
  long long value = 0;
  auto [end, err] = std::from_chars(first, last, value);
  if (err != std::errc() || end != last || first == last) return 0;
  return value;
}

std::string index_preview_text(const IndexMapResult& mapped, bool range_suffix) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < mapped.applied.size() && i < PREVIEW_APPLIED; ++i) {
    const IndexEntry& e = mapped.applied[i];
    lines.push_back("  \u2713 " + serial_prefix(e) + e.display_title(range_suffix) + "  \u2192  PDF p." +
                    std::to_string(e.pdf_page(mapped.page_offset)));
  }
  // With no applied row this line stands in for the list, so the section is never blank.
  if (mapped.applied.empty()) lines.push_back("  (none \u2014 every row is out of range or invalid)");
  // With 14 applied rows, 10 are listed and this line reads "… and 4 more will apply".
  if (mapped.applied.size() > PREVIEW_APPLIED)
    lines.push_back("  \u2026 and " + std::to_string(mapped.applied.size() - PREVIEW_APPLIED) + " more will apply");
  if (!mapped.skipped.empty()) {
    lines.push_back("");
    lines.push_back("SKIPPED (not in this PDF):");
    for (size_t i = 0; i < mapped.skipped.size() && i < PREVIEW_SKIPPED; ++i) {
      const auto& [e, reason] = mapped.skipped[i];
      // Skipped rows always show the page suffix, whatever the option says, so the user sees which
      // page number failed.
      lines.push_back("  \u2717 " + serial_prefix(e) + e.display_title(true) + " \u2014 " + reason);
    }
    if (mapped.skipped.size() > PREVIEW_SKIPPED)
      lines.push_back("  \u2026 and " + std::to_string(mapped.skipped.size() - PREVIEW_SKIPPED) + " more skipped");
  }
  std::string out;
  // Lines are joined with a newline between them and none at the end.
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

IndexImportPreview preview_index_import(std::vector<IndexEntry> entries,
                                        const std::optional<std::filesystem::path>& source, const Bytes& document,
                                        int page_count, const IndexImportOptions& options) {
  IndexImportPreview p;
  p.entries = std::move(entries);
  p.source = source;
  p.page_count = page_count;
  p.offset = options.typed_offset;
  // A detected offset replaces the typed one only when detection succeeds; offset_detected then
  // tells the caller to write it back to the field.
  if (options.auto_offset) {
    try {
      p.offset = detect_page_offset(document);
      p.offset_detected = true;
    } catch (const std::exception&) {
      // Detection is a convenience here: the offset the user typed stands.
    }
  }
  p.mapped = map_index_entries_to_pdf(p.entries, page_count, options.range_suffix, p.offset);
  // Insertion needs both the option and an index file. A .pdf index turns it on, and a Word or
  // text ending sets insert_refused so the user is told; any other ending, or pasted text, leaves
  // both flags false.
  if (options.insert_pages && source) {
    if (name_ends_with(*source, {".pdf"}))
      p.insert_pages = true;
    else if (name_ends_with(*source, {".docx", ".txt", ".text", ".md"}))
      p.insert_refused = true;
  }
  p.summary = "Parsed " + std::to_string(p.entries.size()) + " index row(s).\nWill bookmark: " +
              std::to_string(p.mapped.applied_count()) + "  \u00b7  Skipped (missing/invalid): " +
              std::to_string(p.mapped.skipped_count()) + "\nThis PDF has " + std::to_string(page_count) +
              " page(s); offset=" + std::to_string(p.offset) + "\n\nWill apply:\n" +
              index_preview_text(p.mapped, options.range_suffix) + "\n\nTitle format Particulars - Page No.: " +
              (options.range_suffix ? "ON" : "OFF") + "\n";
  if (p.insert_pages) p.summary += "Index PDF pages will be inserted at the start (offset will increase).\n";
  return p;
}

Outline rows_after_import(const Outline& existing, const IndexImportResult& result, bool keep_existing) {
  Outline rows;
  // Kept rows must have pointed at a page of the starting document and move down by the inserted
  // pages: with 2 inserted, page 5 becomes 7, while page -1 or a page past page_count_before is
  // dropped.
  if (keep_existing)
    for (const auto& r : existing)
      if (r.page >= 1 && r.page <= result.page_count_before) rows.push_back({r.level, r.title, r.page + result.inserted});
  // Imported rows are checked against the resulting document's page count, which includes any
  // inserted pages.
  for (const auto& r : result.mapped.toc)
    if (r.page >= 1 && r.page <= result.page_count) rows.push_back(r);
  return rows;
}

IndexImportResult build_index_import(const IndexImportPreview& preview, const Bytes& document,
                                     const IndexImportOptions& options) {
  IndexImportResult r;
  r.page_count = preview.page_count;
  r.page_count_before = preview.page_count;
  r.offset = preview.offset;
  r.mapped = preview.mapped;
  // Nothing maps at the confirmed offset: no page is inserted, nothing changes.
  if (preview.insert_pages && preview.source && !preview.nothing_to_bookmark()) {
    // The index file is read here, so a read or insert error leaves the function before r is
    // returned and the caller's state is untouched.
    auto [bytes, inserted] = insert_index_pages(document, read_file_bytes(*preview.source), "start");
    // The new document must open before it can stand in for the old one.
    r.page_count = open_pdf(bytes).page_count();
    r.document = std::move(bytes);
    r.inserted = inserted;
    // Inserted pages push the body back, so the offset grows by their count: offset 4 with 3
    // inserted pages becomes 7. The entries are then mapped again against the new page count.
    r.offset += inserted;
    r.mapped = map_index_entries_to_pdf(preview.entries, r.page_count, options.range_suffix, r.offset);
  }
  const Outline& imported = r.mapped.toc;
  if (imported.empty()) {
    // The inserted pages go with the rows, so a later save cannot write them; the text speaks of the
    // document as it stays.
    r.document.reset();
    r.inserted = 0;
    r.page_count = preview.page_count;
    r.offset = preview.offset;
    r.mapped = preview.mapped;
    // The message names the page range and offset of the document as it stays, using the preview's
    // values restored just above.
    r.message = "No entries mapped to pages 1\u2013" + std::to_string(r.page_count) + " with offset " +
                std::to_string(r.offset) + ".\nTry Detect offset, or set Page offset manually.\n\n" +
                r.mapped.report(20);
    return r;
  }
  r.applied = true;
  // first_page is the page of the first imported row, which the caller can use to show where the
  // import landed.
  r.first_page = imported.front().page;
  r.status = "Imported " + std::to_string(imported.size()) + " bookmark(s) \u00b7 offset " + std::to_string(r.offset);
  if (r.mapped.skipped_count())
    r.status += " \u00b7 skipped " + std::to_string(r.mapped.skipped_count()) + " missing/out-of-range";
  if (r.inserted) r.status += " \u00b7 inserted " + std::to_string(r.inserted) + " index page(s)";
  if (!imported.front().title.empty()) r.status += " \u00b7 e.g. " + imported.front().title;
  // The skipped report is produced only when rows were skipped, and it lists up to 30 rows where
  // the failure message lists 20.
  if (r.mapped.skipped_count())
    r.skipped_report = r.mapped.report(30) + "\n\nOnly pages that exist in this PDF were bookmarked.";
  return r;
}

}  // namespace vellora::editors
