/*
 * Tests for the page-organizing operations: merge, split by page or by range, extract, delete,
 * insert PDFs or blank pages, and rotate. Each test builds small PDFs with the fixture builder,
 * runs one operation, and reads back the result's page texts, outline, links, annotations, form
 * fields and metadata. Outline entries and page selections for delete, insert and rotate count
 * pages from 1. Link pages and targets, annotation and link counts, and page_size count pages from
 * 0. Operations that take a progress callback are given the recorder's callback, and each captured
 * report is a four-field tuple that is compared exactly.
 */
#include "services/ops/organize_internal.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/preserve.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/organize_fixtures.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/whole_fixtures.h"

using namespace vellora;
using namespace vellora::fixtures;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Report = fixtures::ProgressReport;
using Recorder = fixtures::ProgressRecorder;
// Pages "A1".."An" with one bookmark per page ("A row k" on page k).
Bytes lettered(const std::string& letter, int n, bool outline = true) {
  PdfBuilder b;
  Outline rows;
  for (int i = 1; i <= n; ++i) {
    b.text_page({letter + std::to_string(i)});
    // Each outline row is {level, title, page}, with the page counted from 1, so "A row k" points
    // at page k.
    rows.push_back({1, letter + " row " + std::to_string(i), i});
  }
  // With outline set to false the file has no bookmarks at all, which lets a merge be checked with
  // a source that contributes none.
  if (outline) b.outline(rows);
  return b.build();
}

// Returns the width and height of the page's bounds in points, for the 0-based page index.
std::pair<float, float> page_size(const Bytes& pdf, int index) {
  fz_rect r = page_bounds(pdf, index);
  return {r.x1 - r.x0, r.y1 - r.y0};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Merge

TEST(Merge, OrderPutsSecondFileFirstWithItsBookmarksFirst) {
  Recorder rec;
  // Order {1, 0} takes the second input first. The progress messages still name each file by its
  // 1-based input position, so the first file merged is reported as "file 2".
  Bytes out = merge_pdfs({lettered("A", 2), lettered("B", 3)}, std::vector<int>{1, 0}, rec.cb());
  EXPECT_THAT(trimmed_texts(out), ElementsAre("B1", "B2", "B3", "A1", "A2"));
  // B's bookmarks keep pages 1 to 3. A's bookmarks shift by B's three pages, so "A row 1" moves
  // from page 1 to page 4.
  EXPECT_EQ(toc_of(out), (Outline{{1, "B row 1", 1}, {1, "B row 2", 2}, {1, "B row 3", 3}, {1, "A row 1", 4},
                                  {1, "A row 2", 5}}));
  // One starting report, then one report per file counted 1 and 2 out of 2, then a done report
  // that repeats the final step and total.
  EXPECT_EQ(rec.reports, (std::vector<Report>{{0, 2, "starting", "Merging 2 file(s)\u2026"},
                                              {1, 2, "file", "File 1/2: file 2"},
                                              {2, 2, "file", "File 2/2: file 1"},
                                              {2, 2, "done", "Merged 2 file(s)"}}));
}

TEST(Merge, WithoutOrderKeepsInputOrderAndAFileMayRepeat) {
  // b is built without an outline, so only A can contribute a bookmark.
  Bytes a = lettered("A", 1), b = lettered("B", 1, false);
  EXPECT_THAT(trimmed_texts(merge_pdfs({a, b})), ElementsAre("A1", "B1"));
  // An empty order vector gives the same result as passing no order.
  EXPECT_THAT(trimmed_texts(merge_pdfs({a, b}, std::vector<int>{})), ElementsAre("A1", "B1"));
  // Order {0, 0} copies A twice. Its single bookmark then appears twice, the second copy pointing
  // at page 2.
  Bytes twice = merge_pdfs({a, b}, std::vector<int>{0, 0});
  EXPECT_THAT(trimmed_texts(twice), ElementsAre("A1", "A1"));
  EXPECT_EQ(toc_of(twice), (Outline{{1, "A row 1", 1}, {1, "A row 1", 2}}));
}

TEST(Merge, LinksFollowTheirPagesAndAnnotationsStay) {
  Bytes a = text_pdf({"X1", "X2"});
  Bytes b = PdfBuilder()
                .text_page({"L1"})
                .text_page({"L2"})
                .link({0, 1, ""})
                .link({1, -1, "https://example.org/judgment"})
                .annotation({1, "reviewed"})
                .build();
  // a has two pages, so b's pages land at 0-based positions 2 and 3 in the merged file.
  Bytes out = merge_pdfs({a, b});
  auto l = links(out);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].page, 2);
  // b's internal link from its page 0 to its page 1 becomes a link from page 2 to page 3 after the
  // offset of 2.
  EXPECT_EQ(l[0].target, 3);
  EXPECT_EQ(l[1].page, 3);
  EXPECT_EQ(l[1].uri, "https://example.org/judgment");
  // The annotation on b's page 1 now sits on merged page 3.
  EXPECT_EQ(annotation_count(out, 3), 1);
}

TEST(Merge, OrderNamingAMissingFileIsRefused) {
  // The order holds 0-based indices but the message counts from 1, so index 2 is reported as "file
  // 3".
  EXPECT_EQ(error_of([] { merge_pdfs({text_pdf({"a"})}, std::vector<int>{0, 2}); }),
            "The merge order names file 3, but only 1 file(s) were given.");
}

TEST(Merge, ACutOffFileIsRefusedInsteadOfDroppedFromTheBundle) {
  // Half of a 14-page file: what MuPDF can still open of it lacks pages the file declares.
  Bytes cut = truncated_pdf(nested_tree_pdf(14, 6));
  // The cut file is the second input, and the error carries its 0-based index, 1.
  try {
    merge_pdfs({numbered_pdf(3), cut});
    FAIL() << "merged without the cut-off file";
  } catch (const InputOpenError& e) {
    EXPECT_EQ(e.index(), 1u);
    EXPECT_THAT(e.what(), HasSubstr("pages can be read"));
  }
  // A PDF with no pages at all is refused with the same error type instead of contributing
  // nothing.
  EXPECT_THROW(merge_pdfs({numbered_pdf(3), PdfBuilder().build()}), InputOpenError);
}

TEST(Merge, UnreadableInputIsReportedWithItsPosition) {
  try {
    // The second input is plain text, so the error must point at index 1, not at the valid first
    // file.
    merge_pdfs({text_pdf({"a"}), Bytes("this is a letter, not a PDF")});
    FAIL() << "no error";
  } catch (const InputOpenError& e) {
    EXPECT_EQ(e.index(), 1u);
  }
}

TEST(Merge, FormFieldsKeepNameAndValueAndJoinTheForm) {
  // The form field's widget must keep its name and value, and the field must also be listed in the
  // merged document's AcroForm.
  Bytes out = merge_pdfs({text_pdf({"cover"}), form_pdf("Asha Rao")});
  EXPECT_THAT(widget_fields(out), ElementsAre(std::make_pair(std::string("client.name"), std::string("Asha Rao"))));
  EXPECT_THAT(acroform_field_names(out), ElementsAre("client.name"));
}

// ---------------------------------------------------------------------------------------------
// Split and extract

TEST(Split, EveryPageBecomesAFileWithItsOwnBookmarks) {
  Recorder rec;
  Bytes in = PdfBuilder()
                 .text_page({"P1"})
                 .text_page({"P2"})
                 .text_page({"P3"})
                 .outline({{1, "Petition", 1}, {1, "Annexure", 2}, {2, "Annexure A1", 2}})
                 .link({1, 2, ""})
                 .link({1, -1, "https://example.org"})
                 .annotation({1, "note"})
                 .build();
  // Produces one file per page, named page_NNN.pdf in page order.
  FileMap parts = split_all_pages(in, rec.cb());
  EXPECT_THAT(names_of(parts), ElementsAre("page_001.pdf", "page_002.pdf", "page_003.pdf"));
  for (int i = 0; i < 3; ++i) EXPECT_THAT(trimmed_texts(parts[i].second), ElementsAre("P" + std::to_string(i + 1)));
  // Page 2's file keeps only the bookmarks that pointed at page 2, including the nested child,
  // renumbered to page 1.
  EXPECT_EQ(toc_of(parts[1].second), (Outline{{1, "Annexure", 1}, {2, "Annexure A1", 1}}));
  // No bookmark pointed at page 3, so its file has an empty outline.
  EXPECT_TRUE(toc_of(parts[2].second).empty());
  // The internal link's target was not copied with page 2: it goes; the web link stays.
  auto l = links(parts[1].second);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].uri, "https://example.org");
  // The raw count of 1 shows the dropped internal link is not left behind as a dangling
  // annotation.
  EXPECT_EQ(raw_link_count(parts[1].second, 0), 1);
  EXPECT_EQ(annotation_count(parts[1].second, 0), 1);
  // Five reports: starting, one per page, and done.
  ASSERT_EQ(rec.reports.size(), 5u);
  EXPECT_EQ(rec.reports.front(), (Report{0, 3, "starting", "Splitting 3 page(s)\u2026"}));
  // reports[2] is the second page's report, whose step is 2 out of 3.
  EXPECT_EQ(rec.reports[2], (Report{2, 3, "page", "Extracting page 2"}));
  EXPECT_EQ(rec.reports.back(), (Report{3, 3, "done", "Split into 3 file(s)"}));
}

TEST(Split, PageNumbersPadToThreeDigitsAndGrowBeyond) {
  PdfBuilder b;
  // 1001 pages are needed to cross from three-digit to four-digit numbering.
  for (int i = 0; i < 1001; ++i) b.blank_page(100, 100);
  FileMap parts = split_all_pages(b.build());
  ASSERT_EQ(parts.size(), 1001u);
  EXPECT_EQ(parts[0].first, "page_001.pdf");
  // Index 998 is page 999, the last name that fits three digits.
  EXPECT_EQ(parts[998].first, "page_999.pdf");
  // Beyond 999 the number simply grows to four digits; it is not truncated.
  EXPECT_EQ(parts[1000].first, "page_1001.pdf");
}

TEST(Split, RangesAreClampedAndNamedByTheirNumbers) {
  Recorder rec;
  Bytes in = lettered("S", 10);
  // {0, 100} clamps to 1-10. {8, 3}, whose end lies below its start, yields only page 8. Each name
  // is part_<position>_<first>-<last> using the clamped numbers.
  FileMap parts = split_by_ranges(in, {{0, 100}, {8, 3}, {4, 5}}, rec.cb());
  EXPECT_THAT(names_of(parts), ElementsAre("part_1_1-10.pdf", "part_2_8-8.pdf", "part_3_4-5.pdf"));
  EXPECT_EQ(page_count(parts[0].second), 10);
  EXPECT_THAT(trimmed_texts(parts[1].second), ElementsAre("S8"));
  EXPECT_THAT(trimmed_texts(parts[2].second), ElementsAre("S4", "S5"));
  // Bookmarks are renumbered within the part, so "S row 4" moves from page 4 to page 1.
  EXPECT_EQ(toc_of(parts[2].second), (Outline{{1, "S row 4", 1}, {1, "S row 5", 2}}));
  EXPECT_EQ(rec.reports[0], (Report{0, 3, "starting", "Splitting into 3 range(s)\u2026"}));
  EXPECT_EQ(rec.reports[2], (Report{2, 3, "working", "Range 8-8"}));
  EXPECT_EQ(rec.reports.back(), (Report{3, 3, "done", "Split into 3 part(s)"}));
}

TEST(Extract, RangesGiveNamedFilesAndEqualRangesOneFile) {
  Bytes in = lettered("E", 6);
  // The repeated range {1, 3} produces only one file. Names are the given prefix followed by
  // _first-last.
  FileMap parts = extract_pages(in, {{1, 3}, {5, 5}, {1, 3}}, "Brief_extract");
  EXPECT_THAT(names_of(parts), ElementsAre("Brief_extract_1-3.pdf", "Brief_extract_5-5.pdf"));
  EXPECT_THAT(trimmed_texts(parts[0].second), ElementsAre("E1", "E2", "E3"));
  // parts[1] is the 5-5 file, and its single bookmark is renumbered to page 1.
  EXPECT_EQ(toc_of(parts[1].second), (Outline{{1, "E row 5", 1}}));
}

TEST(Extract, RangesBeyondTheDocument) {
  Bytes in = lettered("E", 6);
  // Partly outside: the pages that exist; wholly outside: no file at all; reversed: reversed order.
  FileMap parts = extract_pages(in, {{5, 9}, {12, 15}, {3, 1}}, "x");
  // Names keep the requested numbers (x_5-9) even though only pages 5 and 6 exist. The wholly
  // outside range 12-15 produces no entry.
  EXPECT_THAT(names_of(parts), ElementsAre("x_5-9.pdf", "x_3-1.pdf"));
  EXPECT_THAT(trimmed_texts(parts[0].second), ElementsAre("E5", "E6"));
  EXPECT_THAT(trimmed_texts(parts[1].second), ElementsAre("E3", "E2", "E1"));
  // Bookmarks keep their original order while their pages follow the reversed copy, so "E row 1"
  // ends up on page 3.
  EXPECT_EQ(toc_of(parts[1].second), (Outline{{1, "E row 1", 3}, {1, "E row 2", 2}, {1, "E row 3", 1}}));
}

TEST(Extract, LinksBetweenCopiedPagesPointAtTheirNewPages) {
  Bytes in = PdfBuilder()
                 .text_page({"1"})
                 .text_page({"2"})
                 .text_page({"3"})
                 .text_page({"4"})
                 .link({2, 3, ""})
                 .link({3, 0, ""})
                 .build();
  // Pages 3 and 4 become pages 0 and 1 of the copy. The link from old index 2 to old index 3
  // therefore becomes a link from 0 to 1.
  FileMap parts = extract_pages(in, {{3, 4}});
  auto l = links(parts[0].second);
  EXPECT_EQ(raw_link_count(parts[0].second, 1), 0);  // its target page was left behind
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].page, 0);
  EXPECT_EQ(l[0].target, 1);
}

TEST(Extract, FormFieldKeepsWorkingInTheCopy) {
  FileMap parts = extract_pages(form_pdf("Asha Rao"), {{1, 1}});
  EXPECT_THAT(widget_fields(parts[0].second),
              ElementsAre(std::make_pair(std::string("client.name"), std::string("Asha Rao"))));
  EXPECT_THAT(acroform_field_names(parts[0].second), ElementsAre("client.name"));
}

TEST(Extract, EveryLinkOfABusyPageSurvives) {
  PdfBuilder b;
  b.text_page({"Index"}).text_page({"Target"});
  // 4200 identical links on a single page all point at page index 1, and the copy must keep every
  // one of them.
  for (int i = 0; i < 4200; ++i) b.link({0, 1, ""});
  FileMap parts = extract_pages(b.build(), {{1, 2}});
  EXPECT_EQ(links(parts[0].second).size(), 4200u);
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST(Remove, RefusalTexts) {
  struct Case {
    Bytes doc;
    std::vector<int> pages;
    std::string text;
  };
  // Each case pairs a document and a 1-based selection with the exact invalid_argument message it
  // must raise.
  Bytes five = numbered_pdf(5), one = numbered_pdf(1), three = numbered_pdf(3);
  std::vector<Case> cases = {
      {five, {}, "No pages selected to delete. Enter page numbers or ranges (e.g. 1, 3-5, 8)."},
      {five, {7}, "None of the specified pages exist in this PDF (it has 5 pages)."},
      {one, {7, 0}, "None of the specified pages exist in this PDF (it has 1 page)."},
      {three, {3, 1, 2}, "Cannot delete every page. Keep at least one page, or use another tool if you want an "
                         "empty document."},
      {three, {2, 9, 1, 3, 3}, "Cannot delete every page. Keep at least one page, or use another tool if you want an "
                               "empty document."},
  };
  // A call that returns instead of throwing is recorded as a failure showing the message that was
  // expected.
  for (const auto& c : cases) {
    try {
      manage_pages_remove(c.doc, c.pages);
      ADD_FAILURE() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
}

TEST(Remove, DeletesOnlyExistingPagesOnceAndReportsHighestFirst) {
  Recorder rec;
  // The duplicate 2 is counted once and 9 is ignored because it does not exist, so pages 2 and 4
  // are removed from five.
  PagesResult r = manage_pages_remove(lettered("R", 5), {2, 2, 9, 4}, rec.cb());
  EXPECT_THAT(trimmed_texts(r.bytes), ElementsAre("R1", "R3", "R5"));
  EXPECT_EQ(r.meta["mode"], "remove");
  // removed_pages lists the distinct existing pages in ascending order, even though deletion runs
  // from the highest page down.
  EXPECT_EQ(r.meta["removed_pages"], Value::array({2, 4}));
  EXPECT_EQ(r.meta["removed_count"], 2);
  EXPECT_EQ(r.meta["original_pages"], 5);
  EXPECT_EQ(r.meta["result_pages"], 3);
  EXPECT_EQ(r.meta["bookmarks_before"], 5);
  EXPECT_EQ(r.meta["bookmarks_after"], 3);
  // result_size must equal the byte length of the returned PDF.
  EXPECT_EQ(r.meta["result_size"], r.bytes.size());
  EXPECT_EQ(r.meta["note"], "Removed 2 page(s); 3 page(s) remain. Bookmarks: 5 \u2192 3.");
  // Deleting page 4 before page 2 means the earlier deletion never shifts the number of the page
  // still to be deleted.
  EXPECT_EQ(rec.reports, (std::vector<Report>{{0, 2, "starting", "Deleting 2 page(s)\u2026"},
                                              {1, 2, "working", "Deleting page 4"},
                                              {2, 2, "working", "Deleting page 2"},
                                              {2, 2, "done", r.meta["note"].get<std::string>()}}));
}

TEST(Remove, BookmarksFollowTheirPages) {
  // Removing pages 2 and 5 drops their bookmarks. Later pages move down by the number of removed
  // pages before them, so row 6 goes to page 4.
  PagesResult r = manage_pages_remove(lettered("R", 8), {2, 5});
  EXPECT_EQ(toc_of(r.bytes), (Outline{{1, "R row 1", 1}, {1, "R row 3", 2}, {1, "R row 4", 3}, {1, "R row 6", 4},
                                      {1, "R row 7", 5}, {1, "R row 8", 6}}));
}

TEST(Remove, DeletedPageLeavesNoTraceAndLinksToItGo) {
  Bytes in = PdfBuilder()
                 .text_page({"Index"})
                 .text_page({"PRIVILEGED-MEMO"})
                 .text_page({"Order"})
                 .link({0, 1, ""})
                 .link({0, 2, ""})
                 .build();
  PagesResult r = manage_pages_remove(in, {2});
  EXPECT_THAT(trimmed_texts(r.bytes), ElementsAre("Index", "Order"));
  // The deleted page's text must not survive in any stream of the output, not merely vanish from
  // the page list.
  EXPECT_FALSE(any_stream_contains(r.bytes, "PRIVILEGED-MEMO"));
  // The link to the deleted page is gone from page 0 entirely, not just retargeted.
  EXPECT_EQ(raw_link_count(r.bytes, 0), 1);
  auto l = links(r.bytes);
  ASSERT_EQ(l.size(), 1u);
  // The remaining link pointed at old page index 2, which is now index 1.
  EXPECT_EQ(l[0].target, 1);
}

// ---------------------------------------------------------------------------------------------
// Insert

TEST(Remove, NestedPageTreeStaysSoundForEveryReader) {
  // 18 pages hung from three /Pages nodes of six, as pdfTeX writes them; page 2's deletion and then the
  // whole first node's leave nodes without pages behind.
  Outline toc = {{1, "One", 1}, {1, "Seven", 7}, {1, "Thirteen", 13}};
  Bytes nested = nested_tree_pdf(18, 6, toc);
  struct Case {
    std::vector<int> remove;
    int remain;
  } cases[] = {{{2}, 17}, {{1, 2, 3, 4, 5, 6}, 12}, {{1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17}, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.remove));
    PagesResult r = manage_pages_remove(nested, c.remove);
    // qpdf's structural check of the result must come back clean.
    QpdfCheck check = qpdf_check(r.bytes);
    EXPECT_TRUE(check.clean) << check.output;
    ASSERT_EQ(page_count(r.bytes), c.remain);
    // Every remaining page must render.
    EXPECT_EQ(unrenderable_pages(r.bytes), std::vector<int>{});
    std::vector<std::string> texts = trimmed_texts(r.bytes);
    std::set<int> gone(c.remove.begin(), c.remove.end());
    // k walks the output pages while p walks the original 18 pages and skips removed ones, which
    // checks that the survivors keep their order.
    size_t k = 0;
    for (int p = 1; p <= 18; ++p) {
      if (gone.count(p)) continue;
      // The trailing space stops "Nested page 1" from also matching pages 10 to 18.
      EXPECT_THAT(texts[k++], HasSubstr("Nested page " + std::to_string(p) + " "));
    }
    EXPECT_EQ(r.meta["result_pages"], c.remain);
  }
}

TEST(InsertAt, PositionWords) {
  struct Case {
    std::string position;
    long long at_page;
    int expected;
  };
  std::vector<Case> cases = {{"after", 99, 11}, {"before", 0, 1},   {"middle", 3, 11}, {"  Start ", 5, 1},
                             {"beginning", 5, 1}, {"", 5, 11},       {"append", 1, 11}, {"before", 4, 4},
                             {"AFTER", 4, 5},     {"after", -7, 2},  {"before", 50, 11}};
  // The last argument is a 10-page document. "after" 99 clamps to 11. "  Start " is trimmed and
  // matched without case. "middle", "append" and "" all give 11. "after" -7 clamps the page up to
  // 1 and gives 2. "before" 50 gives 11.
  for (const auto& c : cases)
    EXPECT_EQ(_resolve_insert_at(c.position, c.at_page, 10), c.expected) << c.position << " " << c.at_page;
}

TEST(InsertAt, RunsAndOutlineRemapping) {
  // The pages are sorted and de-duplicated, then consecutive numbers are grouped: {9, 3, 5, 4, 4}
  // gives runs 3-5 and 9-9.
  EXPECT_EQ(_contiguous_runs({9, 3, 5, 4, 4}), (std::vector<std::pair<int, int>>{{3, 5}, {9, 9}}));
  EXPECT_TRUE(_contiguous_runs({}).empty());
  Outline toc = {{1, "a", 2}, {2, "b", 5}, {1, "c", 7}};
  // Bookmarks on removed pages 2 and 5 go. "c" on page 7 has two removed pages before it, so it
  // moves to 5.
  EXPECT_EQ(_remap_toc_after_remove(toc, {2, 5}), (Outline{{1, "c", 5}}));
  // Inserting 3 pages at 5 moves entries on page 5 or later by 3 (5 to 8, 7 to 10) and leaves page
  // 2 alone.
  EXPECT_EQ(_remap_toc_after_insert(toc, 5, 3), (Outline{{1, "a", 2}, {2, "b", 8}, {1, "c", 10}}));
  // Only entries on pages 4 to 7 are kept, each moved by 20 - 4 = 16, so 5 becomes 21 and 7
  // becomes 23, with levels unchanged.
  EXPECT_EQ(_shift_source_toc(toc, 4, 7, 20), (Outline{{2, "b", 21}, {1, "c", 23}}));
}

TEST(Insert, RunsOfSelectedPagesLandInOrderWithTheirBookmarksAndLinks) {
  Bytes base = PdfBuilder()
                   .text_page({"B1"})
                   .text_page({"B2"})
                   .text_page({"B3"})
                   .outline({{1, "Base 1", 1}, {1, "Base 2", 2}})
                   .build();
  PdfBuilder ib;
  Outline rows;
  for (int i = 1; i <= 10; ++i) {
    ib.text_page({"I" + std::to_string(i)});
    rows.push_back({1, "Ins " + std::to_string(i), i});
  }
  ib.outline(rows).link({2, 8, ""}).link({2, 0, ""});  // page 3 -> page 9 (copied), page 3 -> page 1 (not)
  // Inserts the 1-based pages 3, 4, 5 and 9 of the second document before base page 2.
  PagesResult r = manage_pages_insert(base, {ib.build()}, "before", 2, std::vector<int>{3, 4, 5, 9});
  EXPECT_THAT(trimmed_texts(r.bytes), ElementsAre("B1", "I3", "I4", "I5", "I9", "B2", "B3"));
  EXPECT_EQ(toc_of(r.bytes), (Outline{{1, "Base 1", 1}, {1, "Ins 3", 2}, {1, "Ins 4", 3}, {1, "Ins 5", 4},
                                      {1, "Ins 9", 5}, {1, "Base 2", 6}}));
  auto l = links(r.bytes);
  // The link from I3 back to the uncopied I1 is removed from output page 1's raw annotations,
  // leaving only one link.
  EXPECT_EQ(raw_link_count(r.bytes, 1), 1);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].page, 1);
  // I3 now sits at output index 1 and I9 at index 4, so the kept link goes from 1 to 4.
  EXPECT_EQ(l[0].target, 4);
  EXPECT_EQ(r.meta["inserted_count"], 4);
  EXPECT_EQ(r.meta["insert_at"], 2);
  EXPECT_EQ(r.meta["position"], "before");
  // sources holds one entry per insert file, with its inserted count and its 1-based selected
  // pages.
  EXPECT_EQ(r.meta["sources"], Value::parse(R"([{"pages":4,"source_pages":[3,4,5,9]}])"));
  EXPECT_EQ(r.meta["original_size"], base.size());
  EXPECT_EQ(r.meta["note"], "Inserted 4 page(s) at position 2; now 7 page(s). Bookmarks: 2 \u2192 6.");
}

TEST(Insert, SeveralDocumentsFollowEachOtherAndBookmarksMayBeLeftOut) {
  // "end" appends after the last page, and the final false leaves the inserted files' bookmarks
  // out.
  PagesResult r = manage_pages_insert(lettered("B", 2), {lettered("X", 2), lettered("Y", 1)}, "end", 1,
                                      std::nullopt, false);
  EXPECT_THAT(trimmed_texts(r.bytes), ElementsAre("B1", "B2", "X1", "X2", "Y1"));
  EXPECT_EQ(toc_of(r.bytes), (Outline{{1, "B row 1", 1}, {1, "B row 2", 2}}));
  EXPECT_EQ(r.meta["sources"], Value::parse(R"([{"pages":2,"source_pages":[1,2]},{"pages":1,"source_pages":[1]}])"));
}

TEST(Insert, InsertedBookmarksNeverTakeOverTheBaseHierarchy) {
  // The base: "Part A" (page 1) holds "A.1" (page 3); "Part B" starts on page 4. Pages inserted before
  // page 2 fall inside Part A, whose child must stay its child.
  Bytes base = PdfBuilder()
                   .text_page({"B1"}).text_page({"B2"}).text_page({"B3"}).text_page({"B4"})
                   .outline({{1, "Part A", 1}, {2, "A.1", 3}, {1, "Part B", 4}})
                   .build();
  Bytes ins = PdfBuilder().text_page({"X1"}).text_page({"X2"}).outline({{1, "Exhibit", 1}, {2, "Exhibit p2", 2}}).build();
  PagesResult r = manage_pages_insert(base, {ins}, "before", 2);
  EXPECT_THAT(trimmed_texts(r.bytes), ElementsAre("B1", "X1", "X2", "B2", "B3", "B4"));
  // Inserted entries are demoted one level under "Part A", which covers the insertion point. "A.1"
  // moves from page 3 to 5, after the two inserted pages.
  EXPECT_EQ(toc_of(r.bytes), (Outline{{1, "Part A", 1},
                                      {2, "Exhibit", 2},
                                      {3, "Exhibit p2", 3},
                                      {2, "A.1", 5},
                                      {1, "Part B", 6}}));
  // Inserted at the end they follow the base outline at the top level.
  PagesResult end = manage_pages_insert(base, {ins}, "end");
  EXPECT_EQ(toc_of(end.bytes), (Outline{{1, "Part A", 1},
                                        {2, "A.1", 3},
                                        {1, "Part B", 4},
                                        {1, "Exhibit", 5},
                                        {2, "Exhibit p2", 6}}));
}

TEST(Insert, AnInsertFileWithoutPagesOrCutOffIsRefusedByPosition) {
  Bytes no_pages = PdfBuilder().build();
  Bytes cut = truncated_pdf(nested_tree_pdf(14, 6));
  // Both a file with no pages and a cut-off file must be refused.
  for (const Bytes& bad : {no_pages, cut}) {
    try {
      manage_pages_insert(lettered("B", 2), {lettered("X", 2), bad});
      ADD_FAILURE() << "inserted without the bad file";
    } catch (const InputOpenError& e) {
      // The index counts the base as 0, so the second insert file is reported as 2.
      EXPECT_EQ(e.index(), 2u);
    }
  }
}

TEST(Insert, Refusals) {
  Bytes ten = numbered_pdf(10);
  // With no insert files the call is refused and explains the expected file order.
  EXPECT_EQ(error_of([&] { manage_pages_insert(ten, {}); }),
            "Select the base PDF plus at least one PDF whose pages you want to insert.\n"
            "File order: 1st = existing PDF, 2nd+ = pages to insert.");
  // Page 50 does not exist in the 10-page insert file, so nothing is selected and the call is
  // refused.
  EXPECT_EQ(error_of([&] { manage_pages_insert(ten, {ten}, "end", 1, std::vector<int>{50}); }),
            "No pages were inserted. Check the insert PDF(s) and page selection.");
}

TEST(InsertBlank, CountLimits) {
  Bytes in = numbered_pdf(2);
  // A count of 0 still inserts one page, so 2 pages become 3.
  EXPECT_EQ(page_count(manage_pages_insert_blank(in, 0).bytes), 3);
  EXPECT_EQ(page_count(manage_pages_insert_blank(in, 500).bytes), 502);
  // 500 is the largest count accepted; 501 is refused.
  EXPECT_EQ(error_of([&] { manage_pages_insert_blank(in, 501); }), "Cannot insert more than 500 blank pages at once.");
}

TEST(InsertBlank, SizeMatchesTheReferencePageOrANamedSize) {
  Bytes in = PdfBuilder()
                 .text_page({"one"}, 300, 400)
                 .text_page({"two"}, 500, 600)
                 .text_page({"three"}, 700, 800)
                 .text_page({"four"}, 200, 200)
                 .outline({{1, "Three", 3}})
                 .build();
  // With "start" and no reference page, the blank page takes the size of page 1 (300 x 400).
  PagesResult start = manage_pages_insert_blank(in, 1, "start");
  EXPECT_EQ(page_size(start.bytes, 0), std::make_pair(300.f, 400.f));
  // Two blanks after page 3 go to 0-based positions 3 and 4, sized like page 3 (700 x 800), and
  // page "four" moves to index 5.
  PagesResult after = manage_pages_insert_blank(in, 2, "after", 3);
  EXPECT_EQ(page_size(after.bytes, 3), std::make_pair(700.f, 800.f));
  EXPECT_EQ(page_size(after.bytes, 4), std::make_pair(700.f, 800.f));
  EXPECT_EQ(text::trim_ascii(page_text(after.bytes, 5)), "four");
  // page_size is formatted as width x height with one decimal.
  EXPECT_EQ(after.meta["page_size"], "700.0x800.0");
  EXPECT_EQ(after.meta["insert_at"], 4);
  EXPECT_EQ(after.meta["note"], "Inserted 2 blank page(s) at position 4; now 6 page(s). Bookmarks: 1 \u2192 1.");
  // The bookmark on page 3 stays put because the blanks come after it.
  EXPECT_EQ(toc_of(after.bytes), (Outline{{1, "Three", 3}}));
  // The size name " A4 " is trimmed and gives 595.3 x 841.9 points. The bookmark on page 3 moves
  // to page 4 because one blank is inserted before page 2.
  PagesResult before = manage_pages_insert_blank(in, 1, "before", 2, " A4 ");
  EXPECT_EQ(before.meta["page_size"], "595.3x841.9");
  EXPECT_EQ(toc_of(before.bytes), (Outline{{1, "Three", 4}}));
}

TEST(ManagePages, ModeDispatchAndRefusals) {
  Bytes in = lettered("M", 3);
  // Mode words are trimmed and matched without case, and "Delete" selects remove. With insert_pdf
  // the first document is the base and the rest are inserted.
  EXPECT_EQ(manage_pages({in}, " Delete ", std::vector<int>{1}).meta["mode"], "remove");
  EXPECT_EQ(manage_pages({in}, "blank").meta["mode"], "insert_blank");
  EXPECT_EQ(manage_pages({in, in}, "insert_pdf").meta["mode"], "insert");
  EXPECT_EQ(error_of([&] { manage_pages({in}, "Shuffle"); }),
            "Unknown mode 'Shuffle'. Use remove, insert, or insert_blank.");
  EXPECT_EQ(error_of([&] { manage_pages({}); }), "No PDF provided.");
  // An empty mode with no pages given ends in the delete refusal for an empty selection.
  EXPECT_EQ(error_of([&] { manage_pages({in}, ""); }),
            "No pages selected to delete. Enter page numbers or ranges (e.g. 1, 3-5, 8).");
}

// ---------------------------------------------------------------------------------------------
// Rotate

TEST(Rotate, AddsToThePresentRotationOfTheChosenPages) {
  Recorder rec;
  Bytes in =
      PdfBuilder().text_page({"a"}, 612, 792, 270).text_page({"b"}).text_page({"c"}).outline({{1, "A", 1}}).build();
  // Page 99 does not exist and is skipped. Page 1 goes from 270 + 180 = 450 to 90, and page 3 from
  // 0 to 180.
  Bytes out = rotate_pdf(in, 180, std::vector<int>{1, 99, 3}, rec.cb());
  EXPECT_EQ(page_rotation(out, 0), 90);
  // Page 2 was not selected and keeps rotation 0.
  EXPECT_EQ(page_rotation(out, 1), 0);
  EXPECT_EQ(page_rotation(out, 2), 180);
  EXPECT_EQ(toc_of(out), (Outline{{1, "A", 1}}));
  // Each page report uses the page number as its step, so page 3 is reported as 3 out of 3.
  EXPECT_EQ(rec.reports, (std::vector<Report>{{0, 3, "starting", "Rotating 3 page(s)\u2026"},
                                              {1, 3, "page", "Rotating page 1"},
                                              {3, 3, "page", "Rotating page 3"},
                                              {3, 3, "done", "Rotated 3 page(s)"}}));
  // With no selection every page turns: page 1 goes to 270 + 90 = 360, stored as 0.
  Bytes all = rotate_pdf(in, 90);
  EXPECT_EQ(page_rotation(all, 0), 0);
  EXPECT_EQ(page_rotation(all, 2), 90);
  // An angle that is not a multiple of 90 is refused.
  EXPECT_THROW(rotate_pdf(in, 45), std::invalid_argument);
}
