// Turning court-index rows into the bookmark editor's rows: the preview the user confirms (offset,
// what maps and what does not, the summary) and the import itself, which works on bytes and changes
// nothing until its caller swaps the document and the rows together. Runs off the display thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/ops/court_index.h"
#include "services/core/types.h"

namespace vellora::editors {

// The message of an index that yields no rows.
extern const char* const INDEX_NO_ENTRIES_MESSAGE;
extern const char* const INDEX_INSERT_PDF_ONLY_MESSAGE;

struct IndexImportOptions {
  bool range_suffix = true;     // "Title = Particulars - Page No."
  bool keep_existing = false;   // "Keep existing bookmarks"
  bool insert_pages = false;    // "Also insert index PDF pages at start"
  bool auto_offset = true;      // "Auto-detect page offset (index before body)"
  long long typed_offset = 0;   // the page-offset field read as a number
};

// The page-offset field as a whole number: trimmed; empty or not a number counts as 0.
long long page_offset_from_field(const std::string& field);

// What the user is asked to confirm.
struct IndexImportPreview {
  std::vector<IndexEntry> entries;
  std::optional<std::filesystem::path> source;  // the index file; none for pasted text
  int page_count = 0;
  long long offset = 0;
  bool offset_detected = false;   // the offset came from detection and belongs in the offset field
  IndexMapResult mapped;
  bool insert_pages = false;      // the index file's pages go in front of the document
  bool insert_refused = false;    // insertion was ticked for a Word or text index: the user is told
  std::string summary;

  bool nothing_to_bookmark() const { return mapped.applied_count() == 0; }
};

// Offset (detected on the document when auto-detection is on, the typed one when that is off or
// fails), mapping and summary. The entries must not be empty.
IndexImportPreview preview_index_import(std::vector<IndexEntry> entries,
                                        const std::optional<std::filesystem::path>& source, const Bytes& document,
                                        int page_count, const IndexImportOptions& options);

// "  ✓ ..." lines of the rows that apply, then the skipped rows when there are any.
std::string index_preview_text(const IndexMapResult& mapped, bool range_suffix);

// The import, worked out on bytes. `applied` false means nothing maps ("Nothing applied"): the caller
// keeps its document, its pages and its rows exactly as they were.
struct IndexImportResult {
  bool applied = false;
  std::optional<Bytes> document;  // the document with the index pages in front, when they were inserted
  int inserted = 0;               // index pages inserted
  int page_count = 0;             // pages of the resulting document
  long long offset = 0;           // the offset used, grown by the inserted pages
  IndexMapResult mapped;
  int page_count_before = 0;      // pages of the document the import started from
  int first_page = 1;             // page of the first imported row
  std::string status;             // "Imported ..."
  std::string message;            // "Nothing applied" text when not applied
  std::optional<std::string> skipped_report;  // "Some index pages were not in the PDF" text
};

// Reads the index file when its pages are to be inserted, inserts them on a copy of the document's
// bytes and maps again at the grown offset. Errors of reading or inserting reach the caller; nothing
// of the caller's state changes either way.
IndexImportResult build_index_import(const IndexImportPreview& preview, const Bytes& document,
                                     const IndexImportOptions& options);

// The editor's rows after an applied import: the imported rows, after the existing ones when those
// are kept. Kept rows move down by the inserted pages; a kept row that pointed to no page of the
// document is left out rather than landing on an index page.
Outline rows_after_import(const Outline& existing, const IndexImportResult& result, bool keep_existing);

}  // namespace vellora::editors
