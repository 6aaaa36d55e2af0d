/*
 * Tests the bookmark operations: parsing typed specs into outline rows, formatting the text
 * report, writing an outline into a PDF, the modes of process_bookmarks, bookmarks built from an
 * index with a page offset, and refusal on a damaged page tree. Each test builds its PDF with
 * fixtures, runs one operation, and reads the outline back from the saved bytes. What is checked
 * is what was written, not just the rows that were returned.
 */
#include "services/ops/bookmarks.h"

#include <gtest/gtest.h>

#include "services/core/types.h"
#include "services/pdf/document_io.h"
#include "services/pdf/preserve.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;

namespace {

// Reopens the saved bytes, so the rows come from the written outline.
Outline toc_of(const Bytes& pdf) { return read_toc(open_pdf(pdf)); }


}  // namespace

TEST(ParseBookmarkSpec, EntriesSeparatorsAndDrops) {
  struct C {
    std::string wanted;
    std::optional<int> pages;
    Outline rows;
  };
  // Each case holds a spec, an optional page count and the expected rows, given as level, title
  // and page. A comma starts a new entry only before a page number: "5: Fee 1,000: paid" keeps
  // "Fee 1" and drops page 0. A bare "5" is titled "Page 5". A hyphen or en dash separates, an em
  // dash does not. Pages 0 and 9 fall outside five pages. Level 0 becomes 1, Devanagari digits
  // read as 12, and a blank title drops the entry.
  const std::vector<C> cases = {
      {"1: Cover, 2: Index; 5", std::nullopt, {{1, "Cover", 1}, {1, "Index", 2}, {1, "Page 5", 5}}},
      {"1: Notice, reply", std::nullopt, {{1, "Notice, reply", 1}}},
      {"5: Fee 1,000: paid", std::nullopt, {{1, "Fee 1", 5}}},
      {"3 - Reply", std::nullopt, {{1, "Reply", 3}}},
      {"3 \u2013 Reply", std::nullopt, {{1, "Reply", 3}}},
      {"3 \u2014 Reply", std::nullopt, {}},
      {"0: Cover\n9: Beyond\r\n2 | Kept", 5, {{1, "Kept", 2}}},
      {"2>10: Nested section;0>3: Level zero", std::nullopt, {{2, "Nested section", 10}, {1, "Level zero", 3}}},
      {"\u0967\u0968: Devanagari page", std::nullopt, {{1, "Devanagari page", 12}}},
      {"4:   ", std::nullopt, {}},
      {"  \n ; ", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(parse_bookmark_spec(c.wanted, c.pages), c.rows);
  }
}

TEST(TocReport, FormatWithAndWithoutRows) {
  // The empty report still prints the header, a 48-dash rule, a placeholder line and the import
  // tip.
  EXPECT_EQ(format_toc_report({}, "a.pdf"),
            "PDF Bookmarks / Outline\nSource: a.pdf\nCount: 0\n\nLevel | Page | Title\n" + std::string(48, '-') +
                "\n(no bookmarks)\n\nTip: re-import with format  page: Title  or  level>page: Title\n");
  std::string r = format_toc_report({{1, "Cover", 1}, {2, "Annex", 12}});
  EXPECT_NE(r.find("Count: 2\n"), std::string::npos);
  // Level is right-aligned in five columns and page in four. The title is indented two spaces for
  // each level past 1.
  EXPECT_NE(r.find("\n    1 |    1 | Cover\n    2 |   12 |   Annex\n"), std::string::npos);
}

TEST(ApplyToc, KeepExistingAndDropOutOfRange) {
  Bytes pdf = fixtures::PdfBuilder()
                  .text_page({"one"})
                  .text_page({"two"})
                  .text_page({"three"})
                  .outline({{1, "Old", 2}})
                  .build();
  // Keeping the existing outline puts "Old" first. Page 9 is dropped on a three-page file. A blank
  // title becomes "Page 1", which gives three saved rows.
  auto r = apply_toc(pdf, {{1, "New", 3}, {1, "Out", 9}, {1, "  ", 1}}, true);
  EXPECT_EQ(toc_of(r.bytes), (Outline{{1, "Old", 2}, {1, "New", 3}, {1, "Page 1", 1}}));
  EXPECT_EQ(r.meta["bookmark_count"], 3);
  EXPECT_EQ(r.meta["note"], "Saved 3 bookmark(s) for 3 page(s).");
  // Without the keep flag the old outline is replaced.
  EXPECT_EQ(toc_of(apply_toc(pdf, {{1, "Only", 1}}).bytes), (Outline{{1, "Only", 1}}));
  // A list that starts deeper than level 1 is nested, not refused.
  EXPECT_EQ(toc_of(apply_toc(pdf, {{3, "Deep", 2}}).bytes), (Outline{{1, "Deep", 2}}));
}

TEST(ProcessBookmarks, Modes) {
  Bytes pdf = fixtures::PdfBuilder()
                  .text_page({"", "   First   heading   here", "more"})
                  .blank_page()
                  .text_page({std::string(100, 'x')})
                  .outline({{1, "Old", 1}})
                  .build();
  // Mode " Export " still works as export and yields only a report naming the source file.
  auto exp = process_bookmarks(pdf, " Export ", "", true, "", 1, "case.pdf");
  ASSERT_TRUE(exp.outputs.contains("report"));
  EXPECT_FALSE(exp.outputs.contains("pdf"));
  EXPECT_NE(exp.outputs.find("report")->find("Source: case.pdf\nCount: 1"), std::string::npos);
  EXPECT_EQ(exp.meta["note"], "Exported 1 bookmark(s).");

  auto cleared = process_bookmarks(pdf, "clear");
  EXPECT_TRUE(toc_of(*cleared.outputs.find("pdf")).empty());
  EXPECT_EQ(cleared.meta["removed"], 1);
  EXPECT_EQ(cleared.meta["note"], "Removed 1 bookmark(s).");

  auto pages = process_bookmarks(pdf, "auto_pages", "", false, "", 1);
  EXPECT_EQ(toc_of(*pages.outputs.find("pdf")), (Outline{{1, "Page 1", 1}, {1, "Page 2", 2}, {1, "Page 3", 3}}));
  // On the third of three pages both placeholders become 3.
  auto tab = auto_page_toc(pdf, "Tab {page} of file {n}", 0);
  EXPECT_EQ(toc_of(tab.bytes)[2], (OutlineRow{1, "Tab 3 of file 3", 3}));

  // Each page's first non-blank line is used, trimmed and with inner runs of spaces collapsed. A
  // blank page falls back to "Page 2", and a 100-character line is cut to 79 characters plus an
  // ellipsis.
  auto text = process_bookmarks(pdf, "auto_text", "", false);
  Outline t = toc_of(*text.outputs.find("pdf"));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].title, "First heading here");
  EXPECT_EQ(t[1].title, "Page 2");
  EXPECT_EQ(t[2].title, std::string(79, 'x') + "\u2026");
  EXPECT_EQ(text.meta["mode"], "auto_text");

  // An unrecognised mode given a spec is reported as "add", here keeping "Old".
  auto added = process_bookmarks(pdf, "rename", "2: Two", true);
  EXPECT_EQ(toc_of(*added.outputs.find("pdf")), (Outline{{1, "Old", 1}, {1, "Two", 2}}));
  EXPECT_EQ(added.meta["mode"], "add");
  EXPECT_EQ(added.meta["kept_existing"], true);
}

TEST(ProcessBookmarks, NothingValidFailsWithTheExamples) {
  Bytes pdf = fixtures::numbered_pdf(2);
  // No entry survives: page 0, page 7 past two pages, and an em dash that is not a separator. The
  // error then lists the accepted forms.
  std::string err = fixtures::error_of([&] { process_bookmarks(pdf, "add", "0: Cover; 7: Beyond; 3 \u2014 Reply"); });
  EXPECT_EQ(err,
            "No valid bookmarks to add.\n\nEnter one or more entries, for example:\n  1: Cover\n  2: Index\n"
            "  5: Chapter 1\n  2>10: Nested section\n\nSeparate entries with commas, semicolons, or new lines.");
  // error_of returns "(no error)" only when nothing was thrown.
  EXPECT_NE(fixtures::error_of([&] { process_bookmarks("not a pdf", "export"); }), "(no error)");
}

TEST(IndexBookmarks, OffsetDetectedAndTitlesCarryPageLabels) {
  Bytes pdf = fixtures::printed_numbers_pdf(2, 8);  // printed page 1 is PDF page 3
  // Index lines come as pipe rows, a dotted leader line and a plain trailing number. A range
  // counts from its first page, so printed 1, 4 and 7 map to PDF 3, 6 and 9 with offset 2. Printed
  // 30 maps to 32, past 10 pages, and is skipped.
  auto r = process_bookmarks(pdf, "index", "1 | Plaint | 1-3\n2 | Affidavit | 4\nReply ..... 7\nAnnexure 30");
  Outline t = toc_of(*r.outputs.find("pdf"));
  EXPECT_EQ(t, (Outline{{1, "Plaint - 1-3", 3}, {1, "Affidavit - 4", 6}, {1, "Reply - 7", 9}}));
  EXPECT_EQ(r.meta["page_offset"], 2);
  EXPECT_EQ(r.meta["skipped"], 1);
  EXPECT_EQ(r.meta["skipped_detail"][0],
            "Annexure - 30: index p.30 \u2192 PDF p.32, but PDF only has 10 page(s) \u2014 missing / not in file");
  EXPECT_EQ(r.meta["note"],
            "Applied 3 bookmark(s) from index (4 entries; skipped 1; offset=2; title format Particulars - Page No.).");
  EXPECT_EQ(r.meta["sample_titles"].size(), 3u);

  // With these arguments the entry maps straight to PDF page 1 and the title carries no page
  // label.
  auto fixed = apply_index_bookmarks(pdf, "Plaint 1", std::nullopt, false, false, 0);
  EXPECT_EQ(toc_of(fixed.bytes), (Outline{{1, "Plaint", 1}}));
}

TEST(IndexBookmarks, FailuresLeaveNothingWritten) {
  Bytes pdf = fixtures::numbered_pdf(3);
  // Blank text finds no entries, and the error shows both the table layout and the plain-line
  // layout.
  EXPECT_EQ(fixtures::error_of([&] { apply_index_bookmarks(pdf, "   "); }),
            "No index entries found.\n\nFor court indexes use a PDF table with columns:\n"
            "  S.No.  |  Particulars  |  Page No.\n\nOr plain lines such as:\n"
            "  Chapter One ........................ 5\n  Chapter Two 12-20\n");
  // With offset 0, pages 40 and 50 both fall past three pages, so nothing maps. The error names
  // the range and the offset rule, and lists each entry.
  std::string err = fixtures::error_of([&] { apply_index_bookmarks(pdf, "Plaint 40\nReply 50", std::nullopt, false, true, 0); });
  EXPECT_TRUE(err.starts_with("Index had 2 entries, but none map to pages 1\u20133 (page offset=0).\n"
                              "Adjust page offset: PDF page = index page + offset.\n\nPDF pages: 3"))
      << err;
  EXPECT_TRUE(err.ends_with("Reply - 50 \u2014 index p.50 \u2192 PDF p.50, but PDF only has 3 page(s) \u2014 missing / "
                            "not in file"))
      << err;
}

TEST(ApplyToc, OutlineThatCannotBeWrittenIsAnErrorNotASave) {
  // The page tree claims three pages but holds two: the library counts three and cannot find page 3.
  Bytes pdf = fixtures::PdfBuilder().text_page({"one"}).text_page({"two"}).build();
  // The replacement has the same length, so the byte offsets of later objects stay as they were.
  size_t at = pdf.find("/Count 2");
  ASSERT_NE(at, std::string::npos);
  pdf.replace(at, 8, "/Count 3");
  ASSERT_EQ(open_pdf(pdf).page_count(), 3);
  // Writing a bookmark for page 3 fails, and apply_toc must raise that failure rather than return
  // bytes.
  EXPECT_TRUE(fixtures::error_of([&] { apply_toc(pdf, {{1, "A", 1}, {1, "C", 3}}); })
                  .starts_with("Could not write the bookmarks: the PDF's page tree is damaged."));
}
