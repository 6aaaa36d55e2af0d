/*
 * Tests compare_pdfs, which puts page counts, an identical flag, a difference count and a list of
 * per-page differences into a Value, and format_compare_report, which turns that Value into a text
 * report. PDFs come from fixtures, and each case checks the raw fields and, where one is given,
 * the exact report text.
 */
#include "services/ops/compare.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;

TEST(Compare, IdenticalCopies) {
  Bytes a = fixtures::text_pdf({"one", "two"});
  Value f = compare_pdfs(a, a);
  EXPECT_EQ(f["identical"], true);
  EXPECT_EQ(f["difference_count"], 0);
  EXPECT_EQ(format_compare_report(f, "a.pdf", "b.pdf"),
            "PDF COMPARISON REPORT\n=====================\nFile A: a.pdf (2 pages)\nFile B: b.pdf (2 pages)\n"
            "Identical: True\nDifferences: 0\n\nNo differences found \u2014 the PDFs match.");
}

TEST(Compare, AddedRemovedAndModifiedPages) {
  Bytes three = fixtures::text_pdf({"one", "two", "three"});
  Bytes four = fixtures::text_pdf({"one", "TWO", "three", "four"});
  Value f = compare_pdfs(three, four);
  EXPECT_EQ(f["pages_a"], 3);
  EXPECT_EQ(f["pages_b"], 4);
  EXPECT_EQ(f["identical"], false);
  ASSERT_EQ(f["difference_count"], 2);
  // Pages 1 and 3 match, page 2 changes "two" to "TWO", and page 4 exists only in B, so there are
  // two differences, listed in page order.
  EXPECT_EQ(f["differences"][0], Value({{"page", 2}, {"type", "modified"}, {"text_changed", true}}));
  EXPECT_EQ(f["differences"][1], Value({{"page", 4}, {"type", "added_in_b"}}));
  // Without names the report labels the inputs "File A" and "File B".
  EXPECT_EQ(format_compare_report(f),
            "PDF COMPARISON REPORT\n=====================\nFile A: File A (3 pages)\nFile B: File B (4 pages)\n"
            "Identical: False\nDifferences: 2\n\nPage 2: content differs (text changed: yes)\nPage 4: only in File B");
  // Swapping the inputs turns the extra page into removed_in_b, reported as only in File A.
  Value back = compare_pdfs(four, three);
  EXPECT_EQ(back["differences"][1]["type"], "removed_in_b");
  EXPECT_NE(format_compare_report(back).find("Page 4: only in File A"), std::string::npos);
}

TEST(Compare, MovedDrawingIsAVisualChangeWithoutTextChange) {
  Bytes a = fixtures::content_pdf({fixtures::text_at(72, 700, "Same words") + "0 0 1 rg 100 100 50 50 re f\n"});
  Bytes b = fixtures::content_pdf({fixtures::text_at(72, 700, "Same words") + "0 0 1 rg 300 300 50 50 re f\n"});
  Value f = compare_pdfs(a, b);
  // The text is the same and the blue square moves from 100,100 to 300,300, so one page is
  // modified with text_changed false.
  ASSERT_EQ(f["difference_count"], 1);
  EXPECT_EQ(f["differences"][0]["text_changed"], false);
  // Blank pages of different widths always differ.
  Bytes narrow = fixtures::PdfBuilder().blank_page(500, 792).build();
  Bytes wide = fixtures::PdfBuilder().blank_page(612, 792).build();
  EXPECT_EQ(compare_pdfs(narrow, wide)["differences"][0]["type"], "modified");
  EXPECT_ANY_THROW(compare_pdfs("junk", a));
}
