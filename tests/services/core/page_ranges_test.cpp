/*
 * Checks how page selections given as text, numbers or lists are parsed into ranges, expanded to
 * sorted distinct pages under an optional count, and shown as a short preview.
 */
#include "services/core/page_ranges.h"

#include <gtest/gtest.h>

using namespace vellora;

namespace {
std::vector<PageRange> P(std::initializer_list<PageRange> l) { return l; }
}  // namespace

TEST(PageRanges, ParseTextForms) {
  struct Case {
    Value wanted;
    std::vector<PageRange> want;
  } cases[] = {
      {"1-3, 5, 8-10", P({{1, 3}, {5, 5}, {8, 10}})},
      {"5-2", P({{2, 5}})},
      {"2-2", P({{2, 2}})},
      {"1 2", P({{12, 12}})},            // blanks go before items are read
      {" 3 - 5 ", P({{3, 5}})},
      {"-3,3-,a-b", P({})},               // unreadable items are dropped
      {"1--3", P({{-3, 1}})},
      {"", P({{1, 1}})},
      {"   ", P({{1, 1}})},
      {nullptr, P({{1, 1}})},
      {0, P({{1, 1}})},
      {"0", P({{0, 0}})},
      {"1,,2", P({{1, 1}, {2, 2}})},
      {"3.0", P({})},
      {"1_0", P({{10, 10}})},
      {"1__0", P({})},
      {"\u0967-\u0969", P({{1, 3}})},     // Devanagari digits
      {Value::array({Value::array({4, 2}), 7}), P({{4, 2}, {7, 7}})},  // lists are not swapped
  };
  // Backwards text ranges are swapped but list pairs are not; empty, blank, null and 0 all mean
  // page 1, and "1--3" reads as 1 to -3.
  for (const auto& c : cases) EXPECT_EQ(parse_page_ranges(c.wanted), c.want) << c.wanted.dump();
}

TEST(PageRanges, Expand) {
  struct Case {
    Value wanted;
    std::optional<long long> count;
    std::vector<int> want;
  } cases[] = {
      {"1-3, 5, 8-10", std::nullopt, {1, 2, 3, 5, 8, 9, 10}},
      {"", std::nullopt, {}},
      {"0", std::nullopt, {}},
      {"7", 5, {}},
      {"7", 0, {7}},
      {"1--3", std::nullopt, {1}},
      {Value::array({3, 1, 3}), std::nullopt, {1, 3}},
      {Value::array({Value::array({4, 2}), 7}), std::nullopt, {2, 3, 4, 7}},
      {Value::array({"2"}), std::nullopt, {}},
      {Value::array(), std::nullopt, {}},
      {"4-2, 3", 10, {2, 3, 4}},
      {nullptr, std::nullopt, {}},
  };
  // Expansion sorts, drops duplicates and pages below 1, drops pages past a positive count but
  // keeps them when the count is 0, and ignores strings inside lists.
  for (const auto& c : cases) EXPECT_EQ(expand_pages(c.wanted, c.count), c.want) << c.wanted.dump();
}

TEST(PageRanges, EnormousRangeStaysBounded) {
  auto with_count = expand_pages("1-999999999", 12);
  EXPECT_EQ(with_count.size(), 12u);
  auto without = expand_pages("1-999999999");
  // Without a count the output is capped at MAX_EXPANDED_PAGE pages.
  EXPECT_EQ(without.size(), static_cast<size_t>(MAX_EXPANDED_PAGE));
  EXPECT_EQ(without.back(), MAX_EXPANDED_PAGE);
  // A start too long for any integer still yields a range reaching down to 3.
  auto huge_digits = expand_pages("99999999999999999999999999-3");
  EXPECT_EQ(huge_digits.front(), 3);
}

TEST(PageRanges, Preview) {
  EXPECT_EQ(format_pages_preview({}), "(none)");
  EXPECT_EQ(format_pages_preview({10, 9, 8, 5, 3, 2, 1, 2}), "1-3, 5, 8-10");
  std::vector<int> thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back(i * 3 + 1);
  std::string p = format_pages_preview(thirteen);
  // Thirteen pages 1, 4, …, 37 form no runs, so the preview lists twelve, up to 34, then counts
  // the one left over.
  EXPECT_EQ(p.substr(p.size() - std::string(", \u2026 (+1 more)").size()), ", \u2026 (+1 more)");
  EXPECT_EQ(p.rfind("34, \u2026", 0), std::string::npos);
  EXPECT_NE(p.find("34, \u2026 (+1 more)"), std::string::npos);
}
