/*
 * Tests the index-to-bookmark import. It covers reading the typed page offset, the preview that
 * maps each index row through the offset to a PDF page and writes a summary, offset detection, the
 * rule for inserting the index file's pages, and the build step that applies a preview. The build
 * tests share a four-page document and a three-page index PDF written to a temporary directory.
 * They call preview_index_import before build_index_import with the same options, because the
 * build works from the preview's result.
 */
#include "services/editors/bookmark_import.h"

#include <gtest/gtest.h>

#include "services/core/files.h"
#include "services/ops/bookmarks.h"
#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;
using namespace vellora::editors;
namespace fx = vellora::fixtures;

namespace {

// Builds one index row. serial and end are optional, and a row without an end prints a single page
// number instead of a range.
IndexEntry entry(const std::string& title, long long start, std::optional<long long> serial = std::nullopt,
                 std::optional<long long> end = std::nullopt) {
  IndexEntry e;
  e.title = title;
  e.start = start;
  e.end = end;
  e.serial = serial;
  return e;
}

// Turns offset detection off so the typed offset is used exactly as given.
IndexImportOptions typed(long long offset) {
  IndexImportOptions o;
  o.auto_offset = false;
  o.typed_offset = offset;
  return o;
}

// Renders rows as [level,title,page] so whole outlines compare as one string.
std::string show(const Outline& rows) {
  std::string out;
  for (const auto& r : rows) out += "[" + std::to_string(r.level) + "," + r.title + "," + std::to_string(r.page) + "]";
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Restarting one past each match also counts overlapping occurrences.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PageOffsetField, WholeNumbersOnlyElseZero) {
  struct C {
    std::string field;
    long long value;
  };
  // Accepts a whole number with an optional sign and surrounding spaces. Any other text, a space
  // between sign and digits, or a value too large to read gives 0.
  for (const auto& c : std::vector<C>{{"", 0},
                                      {"  3 ", 3},
                                      {"-2", -2},
                                      {"+4", 4},
                                      {"abc", 0},
                                      {"3a", 0},
                                      {"1.5", 0},
                                      {"- 2", 0},
                                      {"99999999999999999999999", 0}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(page_offset_from_field(c.field), c.value);
  }
}

TEST(IndexImportPreview, SummaryNamesWhatAppliesAndWhatIsSkipped) {
  Bytes doc = fx::numbered_pdf(6);
  // At offset 2, Synopsis at index page 1 lands on PDF page 3. Petition at index page 5 would be
  // page 7 of a six-page file, so it is skipped.
  auto p = preview_index_import({entry("Synopsis", 1, 1, 3), entry("Petition", 5, 2)}, std::nullopt, doc, 6, typed(2));
  EXPECT_EQ(p.offset, 2);
  EXPECT_FALSE(p.offset_detected);
  EXPECT_FALSE(p.nothing_to_bookmark());
  // Titles take the form "Particulars - Page No.", with pages zero-padded to two digits and the
  // end page added as a range.
  EXPECT_EQ(p.summary,
            "Parsed 2 index row(s).\nWill bookmark: 1  \u00b7  Skipped (missing/invalid): 1\n"
            "This PDF has 6 page(s); offset=2\n\nWill apply:\n"
            "  \u2713 1. Synopsis - 01-03  \u2192  PDF p.3\n\nSKIPPED (not in this PDF):\n"
            "  \u2717 2. Petition - 05 \u2014 index p.5 \u2192 PDF p.7, but PDF only has 6 page(s) \u2014 missing / not "
            "in file\n\nTitle format Particulars - Page No.: ON\n");

  IndexImportOptions plain = typed(0);
  plain.range_suffix = false;
  // With range_suffix off the summary reports the format as OFF, and an empty apply list gets a
  // placeholder line.
  auto none = preview_index_import({entry("Far", 40)}, std::nullopt, doc, 6, plain);
  EXPECT_TRUE(none.nothing_to_bookmark());
  EXPECT_NE(none.summary.find("Will apply:\n  (none \u2014 every row is out of range or invalid)\n\nSKIPPED"),
            std::string::npos);
  EXPECT_NE(none.summary.find("Page No.: OFF\n"), std::string::npos);
}

TEST(IndexImportPreview, PrintedPageMapsThroughTheOffset) {
  // Printed page 5 at offset 2 is PDF page 7: bookmarked in a 7-page file, skipped in a 6-page one.
  struct C {
    int pages;
    size_t applied;
    std::string line;
  };
  for (const auto& c : std::vector<C>{{7, 1, "  \u2713 Reply - 05  \u2192  PDF p.7"},
                                      {6, 0, "  \u2717 Reply - 05 \u2014 index p.5 \u2192 PDF p.7"}}) {
    SCOPED_TRACE(c.pages);
    auto p = preview_index_import({entry("Reply", 5)}, std::nullopt, fx::numbered_pdf(c.pages), c.pages, typed(2));
    EXPECT_EQ(p.mapped.applied_count(), c.applied);
    EXPECT_NE(p.summary.find(c.line), std::string::npos) << p.summary;
    if (c.applied) {
      EXPECT_EQ(show(p.mapped.toc), "[1,Reply - 05,7]");
    }
  }
}

TEST(IndexImportPreview, LongListsAreCut) {
  std::vector<IndexEntry> entries;
  for (int i = 1; i <= 12; ++i) entries.push_back(entry("In " + std::to_string(i), i));
  for (int i = 1; i <= 9; ++i) entries.push_back(entry("Out " + std::to_string(i), 100 + i));
  // From 12 in-range and 9 out-of-range rows, the summary lists 10 applied and 8 skipped lines and
  // counts the rest in "and N more" lines. The totals line still counts every row.
  auto p = preview_index_import(entries, std::nullopt, fx::numbered_pdf(12), 12, typed(0));
  EXPECT_EQ(count_of(p.summary, "\u2713 "), 10u);
  EXPECT_EQ(count_of(p.summary, "\u2717 "), 8u);
  EXPECT_NE(p.summary.find("\n  \u2026 and 2 more will apply\n"), std::string::npos);
  EXPECT_NE(p.summary.find("\n  \u2026 and 1 more skipped\n"), std::string::npos);
  EXPECT_NE(p.summary.find("Will bookmark: 12  \u00b7  Skipped (missing/invalid): 9"), std::string::npos);
}

TEST(IndexImportPreview, OffsetDetectedOrTyped) {
  Bytes two_front = fx::printed_numbers_pdf(2, 5);  // printed page 1 is PDF page 3
  struct C {
    const char* what;
    Bytes doc;
    bool auto_offset;
    long long typed;
    long long offset;
    bool detected;
  };
  // A successful detection overrides the typed value, so two front pages give offset 2, not 9. The
  // typed value is used when detection is off or the bytes are not a PDF.
  const std::vector<C> cases = {
      {"detected", two_front, true, 9, 2, true},
      {"typed when detection is off", two_front, false, 1, 1, false},
      {"typed when detection fails", "not a pdf", true, 3, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IndexImportOptions o;
    o.auto_offset = c.auto_offset;
    o.typed_offset = c.typed;
    auto p = preview_index_import({entry("Body", 1)}, std::nullopt, c.doc, 7, o);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(p.offset_detected, c.detected);
    EXPECT_EQ(p.mapped.page_offset, c.offset);
  }
}

TEST(IndexImportPreview, PagesAreInsertedOnlyFromAPdfIndex) {
  struct C {
    std::optional<std::filesystem::path> source;
    bool ticked;
    bool insert;
    bool refused;
  };
  // Pages are inserted only when the box is ticked and the source ends in .pdf, in either case. A
  // .docx, .txt or .md source with the box ticked is refused, while a .csv or pasted text is
  // quietly not inserted.
  const std::vector<C> cases = {
      {"/x/index.pdf", true, true, false},   {"/x/INDEX.PDF", true, true, false},
      {"/x/index.pdf", false, false, false}, {"/x/index.docx", true, false, true},
      {"/x/index.TXT", true, false, true},   {"/x/index.md", true, false, true},
      {"/x/index.csv", true, false, false},  {std::nullopt, true, false, false},
  };
  Bytes doc = fx::numbered_pdf(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source ? c.source->string() : "pasted");
    IndexImportOptions o = typed(0);
    o.insert_pages = c.ticked;
    auto p = preview_index_import({entry("A", 1)}, c.source, doc, 3, o);
    EXPECT_EQ(p.insert_pages, c.insert);
    EXPECT_EQ(p.insert_refused, c.refused);
    EXPECT_EQ(p.summary.find("inserted at the start") != std::string::npos, c.insert);
  }
}

class IndexImportBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = fx::PdfBuilder()
              .text_page({"Body one"})
              .text_page({"Body two"})
              .text_page({"Body three"})
              .text_page({"Body four"})
              .build();
    index_pdf = dir.path() / "index.pdf";
    write_file_bytes(index_pdf, fx::text_pdf({"INDEX page A", "INDEX page B", "INDEX page C"}));
  }
  IndexImportOptions options(bool insert, bool keep) {
    IndexImportOptions o = typed(0);
    o.insert_pages = insert;
    o.keep_existing = keep;
    return o;
  }
  fx::TempDir dir;
  Bytes doc;
  std::filesystem::path index_pdf;
  const Outline existing = {{1, "Old", 1}, {2, "Older", 4}, {1, "Dangling", -1}};
};

TEST_F(IndexImportBuild, InsertedIndexPagesShiftKeptRowsAndTheImport) {
  struct C {
    const char* what;
    bool insert, keep;
    std::string rows;
    int pages, inserted, first_page;
    std::string status;
  };
  // Inserting three index pages raises offset 0 to 3, so Reply at index page 1 lands on PDF page 4
  // and kept rows shift by 3 (Old 1→4, Older 4→7). The Dangling row at page -1 is dropped, and
  // kept rows come before imported ones.
  const std::vector<C> cases = {
      {"insert and keep", true, true, "[1,Old,4][2,Older,7][1,Reply - 01,4][1,Annex - 02,5]", 7, 3, 4,
       "Imported 2 bookmark(s) \u00b7 offset 3 \u00b7 skipped 1 missing/out-of-range \u00b7 inserted 3 index page(s) "
       "\u00b7 e.g. Reply - 01"},
      {"insert only", true, false, "[1,Reply - 01,4][1,Annex - 02,5]", 7, 3, 4,
       "Imported 2 bookmark(s) \u00b7 offset 3 \u00b7 skipped 1 missing/out-of-range \u00b7 inserted 3 index page(s) "
       "\u00b7 e.g. Reply - 01"},
      {"keep only", false, true, "[1,Old,1][2,Older,4][1,Reply - 01,1][1,Annex - 02,2]", 4, 0, 1,
       "Imported 2 bookmark(s) \u00b7 offset 0 \u00b7 skipped 1 missing/out-of-range \u00b7 e.g. Reply - 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = options(c.insert, c.keep);
    auto p = preview_index_import({entry("Reply", 1), entry("Annex", 2), entry("Missing", 90)}, index_pdf, doc, 4, o);
    // The build takes the preview, so the offset and the rows it applies are the ones
    // preview_index_import computed.
    auto r = build_index_import(p, doc, o);
    ASSERT_TRUE(r.applied);
    // rows_after_import combines the existing rows with the import according to keep, shifting
    // them when pages were inserted.
    EXPECT_EQ(show(rows_after_import(existing, r, c.keep)), c.rows);
    EXPECT_EQ(r.page_count, c.pages);
    EXPECT_EQ(r.inserted, c.inserted);
    EXPECT_EQ(r.first_page, c.first_page);
    EXPECT_EQ(r.status, c.status);
    ASSERT_TRUE(r.skipped_report);
    EXPECT_NE(r.skipped_report->find("Missing - 90"), std::string::npos);
    // The skipped report names each skipped row and ends with this fixed sentence.
    const std::string tail = "\n\nOnly pages that exist in this PDF were bookmarked.";
    ASSERT_GT(r.skipped_report->size(), tail.size());
    EXPECT_EQ(r.skipped_report->substr(r.skipped_report->size() - tail.size()), tail);
    // A new document is returned only when pages were inserted; otherwise the input bytes stand.
    EXPECT_EQ(r.document.has_value(), c.insert);
    if (r.document) {
      auto texts = fx::page_texts(*r.document);
      // The index pages come first, so the document's original first page is now at index 3.
      ASSERT_EQ(texts.size(), 7u);
      EXPECT_NE(texts[0].find("INDEX page A"), std::string::npos);
      EXPECT_NE(texts[3].find("Body one"), std::string::npos);
    }
  }
}

TEST_F(IndexImportBuild, NothingMapsLeavesPagesAndRowsAlone) {
  auto o = options(true, true);
  auto p = preview_index_import({entry("Far", 50), entry("Farther", 60)}, index_pdf, doc, 4, o);
  ASSERT_TRUE(p.insert_pages);
  ASSERT_TRUE(p.nothing_to_bookmark());
  // When nothing maps, the build applies nothing and inserts no pages, even though insert_pages is
  // set.
  auto r = build_index_import(p, doc, o);
  EXPECT_FALSE(r.applied);
  EXPECT_FALSE(r.document);
  EXPECT_EQ(r.inserted, 0);
  // The message begins with the page range and offset tried and the page count, then lists the
  // rows that did not map.
  EXPECT_EQ(r.message.rfind("No entries mapped to pages 1\u20134 with offset 0.\n"
                            "Try Detect offset, or set Page offset manually.\n\nPDF pages: 4",
                            0),
            0u)
      << r.message;
  EXPECT_NE(r.message.find("Farther - 60"), std::string::npos);
}

TEST_F(IndexImportBuild, AnIndexFileThatCannotBeInsertedFailsWithoutAResult) {
  auto o = options(true, false);
  std::filesystem::path broken = dir.path() / "broken.pdf";
  write_file_bytes(broken, "this is not a PDF");
  // A non-PDF file and a missing file both pass the preview, which looks only at the extension,
  // and both make the build throw.
  for (const auto& source : {broken, dir.path() / "gone.pdf"}) {
    SCOPED_TRACE(source.string());
    auto p = preview_index_import({entry("Reply", 1)}, source, doc, 4, o);
    ASSERT_TRUE(p.insert_pages);
    EXPECT_ANY_THROW(build_index_import(p, doc, o));
  }
}
