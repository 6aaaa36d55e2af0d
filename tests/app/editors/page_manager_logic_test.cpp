// The page manager's rules: no display needed.
#include "app/editors/page_manager/page_manager_logic.h"

#include <gtest/gtest.h>

using namespace vellora::app;

TEST(PageManagerLogic, InsertPositions) {
  struct Case {
    std::string choice, custom;
    std::string position;
    long long at;
  } cases[] = {
      {"before", "", "before", 3}, {" AFTER ", "", "after", 3}, {"", "", "after", 3},  // current page 3
      {"start", "", "start", 1},   {"end", "", "end", 5},
      {"custom", "x", "before", 1},   {"custom", "0", "before", 1},  // unreadable or 0: before page 1
      {"custom", "99", "before", 6},  {"custom", "4", "before", 4},  // above the count + 1: at the end
      {"anything", "2", "before", 2},
  };
  for (const auto& c : cases) {
    // The 2 is the current page's zero-based index (page 3) and 5 the page count, so a custom page
    // above 6 is brought down to 6; the choice is trimmed and compared without case, and an empty
    // or unknown choice falls back to after the current page or to the custom number.
    InsertPosition p = resolve_insert_position(c.choice, 2, 5, c.custom);
    EXPECT_EQ(p.position, c.position) << c.choice << "/" << c.custom;
    EXPECT_EQ(p.at_page, c.at) << c.choice << "/" << c.custom;
  }
}

TEST(PageManagerLogic, CountsStayAndHistory) {
  // Empty, unreadable, zero or negative text gives one blank page.
  for (auto [text, n] : std::vector<std::pair<std::string, long long>>{{"", 1}, {"x", 1}, {"0", 1}, {"-4", 1}, {" 7 ", 7}})
    EXPECT_EQ(blank_count_from(text), n) << text;
  // The results follow the first deleted page less one, capped at the count less one: 2 gives 1, 9
  // with a count of 8 gives 7, and a count of 0 gives 0.
  EXPECT_EQ(page_after_range_delete({2, 3}, 8), 1);
  EXPECT_EQ(page_after_range_delete({9, 10}, 8), 7);  // the new last page
  EXPECT_EQ(page_after_range_delete({1}, 0), 0);
  PageHistory h;
  for (int i = 1; i <= 7; ++i) h.add("op " + std::to_string(i));
  // The empty note is not kept; of the seven others only the last six remain, so "op 1" is
  // dropped.
  h.add("");
  ASSERT_EQ(h.notes().size(), 6u);
  EXPECT_EQ(h.notes().front(), "op 2");
  // 14 bytes are "op 2", two spaces, the two-byte middle dot, two spaces and "op 3".
  EXPECT_EQ(h.line().substr(0, 14), "op 2  \u00b7  op 3");
}
