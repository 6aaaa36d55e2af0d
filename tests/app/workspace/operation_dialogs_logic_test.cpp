// What the workspace's operation dialogs accept: no display needed.
#include "app/workspace/operation_dialogs_logic.h"

#include <gtest/gtest.h>

using namespace vellora;
using namespace vellora::app;

// Each row gives the dialog fields, the current page and the page total. An empty page list means
// the row expects a warning with that title and a null value.
TEST(DeleteDialog, ChoicesWarningsAndConfirmation) {
  struct Case {
    DeleteFields f;
    int cur, total;
    std::vector<int> pages;  // empty: a warning
    std::string warning;
  } cases[] = {
      {{"current", "", "", ""}, 4, 10, {4}, ""},
      {{"range", "5", "2", ""}, 1, 10, {2, 3, 4, 5}, ""},      // reversed pair swapped
      {{"range", "", "", ""}, 3, 10, {1}, ""},                 // From empty = 1, To empty = From
      {{"range", "8", "40", ""}, 1, 10, {8, 9, 10}, ""},       // clamped to the document
      {{"range", "x", "3", ""}, 1, 10, {}, "Invalid range"},
      {{"range", "1", "10", ""}, 1, 10, {}, "Cannot delete all"},
      {{"custom", "", "", "3, 1-2,2"}, 1, 10, {1, 2, 3}, ""},
      {{"custom", "", "", "abc"}, 1, 10, {}, "Invalid pages"},
      {{"custom", "", "", "12-20"}, 1, 10, {}, "Invalid pages"},
  };
  for (const auto& c : cases) {
    DialogVerdict v = check_delete_pages(c.f, c.cur, c.total);
    if (c.pages.empty()) {
      EXPECT_EQ(v.warn_title, c.warning) << c.f.choice << " " << c.f.from << " " << c.f.custom;
      EXPECT_TRUE(v.value.is_null());
      continue;
    }
    // An accepted choice gives its pages sorted without repeats ("3, 1-2,2" gives 1, 2, 3) and
    // always asks for confirmation.
    ASSERT_FALSE(v.warned()) << v.warn_text;
    EXPECT_EQ(v.value.get<std::vector<int>>(), c.pages);
    EXPECT_EQ(v.confirm_title, "Confirm delete");
  }
  EXPECT_EQ(check_delete_pages({"range", "5", "2", ""}, 1, 10).confirm_text, "Delete 4 page(s):\n2, 3, 4, 5?");
  std::vector<int> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  // The list stops after 16 pages and ends with an ellipsis, while the count still says 20.
  EXPECT_EQ(delete_confirmation_text(twenty),
            "Delete 20 page(s):\n1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16\u2026?");
  EXPECT_EQ(check_delete_pages({"range", "1", "10", ""}, 1, 10).warn_text, "Keep at least one page.");
}

TEST(InsertDialog, PositionsCountsAndSourcePages) {
  InsertFields custom;
  custom.choice = "custom";
  custom.custom_page = "99";
  custom.for_blank = true;
  // A custom page past the end becomes "before" page total + 1: 99 in a 10-page document gives 11.
  Value v = check_insert_options(custom, 3, 10).value;
  EXPECT_EQ(v["position"], "before");
  EXPECT_EQ(v["at_page"], 11);
  for (auto [choice, pos, at] : std::vector<std::tuple<std::string, std::string, int>>{
           {"before", "before", 3}, {"after", "after", 3}, {"start", "start", 1}, {"end", "end", 10}}) {
    InsertFields f;
    f.choice = choice;
    f.for_blank = true;
    Value r = check_insert_options(f, 3, 10).value;
    EXPECT_EQ(r["position"], pos) << choice;
    EXPECT_EQ(r["at_page"], at) << choice;
    EXPECT_EQ(r["count"], 1) << choice;
  }
  InsertFields f;
  f.for_blank = true;
  f.count = "0";
  EXPECT_EQ(check_insert_options(f, 1, 5).warn_text, "Count must be at least 1.");
  f.count = "two";
  EXPECT_EQ(check_insert_options(f, 1, 5).warn_text, "Enter a valid page count.");
  // Counts above 100 are allowed but need a confirmation first.
  f.count = "101";
  DialogVerdict many = check_insert_options(f, 1, 5);
  EXPECT_EQ(many.confirm_title, "Many blank pages");
  EXPECT_EQ(many.confirm_text, "Insert 101 blank pages?");
  f.choice = "custom";
  f.custom_page = "x";
  EXPECT_EQ(check_insert_options(f, 1, 5).warn_title, "Invalid page");

  // With for_blank unset the fields describe inserting a PDF: there is no count, and empty
  // source_pages gives null, meaning every source page.
  InsertFields pdf;
  pdf.source_page_count = 3;
  pdf.keep_source_bookmarks = false;
  Value all = check_insert_options(pdf, 1, 5).value;
  EXPECT_TRUE(all["source_pages"].is_null());
  EXPECT_EQ(all["keep_source_bookmarks"], false);
  EXPECT_FALSE(all.contains("count"));
  pdf.source_pages = "3,1";
  // Source pages come back sorted; page 9 of a 3-page source leaves none valid, which gives a
  // warning.
  EXPECT_EQ(check_insert_options(pdf, 1, 5).value["source_pages"], (std::vector<int>{1, 3}));
  pdf.source_pages = "9";
  EXPECT_EQ(check_insert_options(pdf, 1, 5).warn_text, "No valid source pages selected.\nExamples: 1-3  \u00b7  2,5  \u00b7  1");
}

TEST(PageNumberDialog, ValuesAndWarnings) {
  PageNumberFields f;
  f.size = "100";
  f.color = "b71c1c";
  Value v = check_page_number_options(f, 8).value;
  EXPECT_TRUE(v["pages"].is_null());
  // The font size is clamped to 6–72, so 100 gives 72 and 2 gives 6. A blank colour falls back to
  // a fixed default.
  EXPECT_EQ(v["font_size"], 72);
  EXPECT_EQ(v["color"], "#b71c1c");  // "#" added, letter case kept
  f.size = "2";
  f.color = "  ";
  v = check_page_number_options(f, 8).value;
  EXPECT_EQ(v["font_size"], 6);
  EXPECT_EQ(v["color"], "#262626");
  f.choice = "range";
  f.from = "6";
  f.to = "";  // empty counts as the last page
  // From 6 with an empty To in 8 pages gives pages 6 to 8.
  EXPECT_EQ(check_page_number_options(f, 8).value["pages"], (std::vector<int>{6, 7, 8}));
  f.from = "one";
  EXPECT_EQ(check_page_number_options(f, 8).warn_text, "Enter valid From / To pages.");
  f.choice = "custom";
  f.custom = "";
  EXPECT_EQ(check_page_number_options(f, 8).warn_title, "Invalid pages");
  f.choice = "all";
  f.start = "1.5";
  EXPECT_EQ(check_page_number_options(f, 8).warn_text, "Start number must be an integer.");
  f.start = "";
  f.size = "big";
  EXPECT_EQ(check_page_number_options(f, 8).warn_text, "Font size must be an integer.");
}

TEST(OperationTexts, TermsProgressAndNotes) {
  // Terms are split at commas and trimmed, and empty pieces are dropped.
  EXPECT_TRUE(redaction_terms(" , ,  ,").empty());
  EXPECT_EQ(redaction_terms("Ravi Kumar,, Sita Devi "), (std::vector<std::string>{"Ravi Kumar", "Sita Devi"}));
  // A total of 0 shows as 1, so 3 of 0 reads "(3/1)", and the fraction stops at 0.99. A detail
  // text replaces the counted label.
  EXPECT_EQ(ocr_progress_view(3, 0, "page", ""), std::make_pair(0.99, std::string("page (3/1)")));
  EXPECT_EQ(ocr_progress_view(1, 4, "page", "Reading page 1").second, "Reading page 1");
  EXPECT_DOUBLE_EQ(ocr_progress_view(1, 4, "page", "").first, 0.25);
  EXPECT_EQ(blank_insert_note(1, "after", 3), "Inserted 1 blank page(s) at after page 3");
  EXPECT_EQ(blank_insert_note(2, "end", 9), "Inserted 2 blank page(s) at end");
  EXPECT_EQ(pdf_insert_note(4, "annex.pdf", "before", 2), "Inserted 4 page(s) from annex.pdf (before page 2)");
  EXPECT_EQ(pdf_insert_note(4, "annex.pdf", "start", 1), "Inserted 4 page(s) from annex.pdf (at start)");
  EXPECT_EQ(crop_note(3, 5, 18), "Crop applied to 3 of 5 page(s)");
  // When no page changed, the crop note says so instead of giving a count.
  EXPECT_NE(crop_note(0, 5, 400).find("no page changed"), std::string::npos);
}
