/*
 * Checks page labels, built from an index plus a start value in a named style, and short byte-size
 * texts.
 */
#include "services/core/number_text.h"

#include <gtest/gtest.h>

using namespace vellora;

TEST(NumberText, PageNumberTexts) {
  struct Case {
    long long index;
    const char* fmt;
    long long start;
    const char* want;
  } cases[] = {{0, "roman", 4, "iv"},    {2, "alpha", 25, "a"}, {25, "alpha", 1, "z"}, {0, "alpha", 0, "z"},
               {0, "numeric", 1, "1"},   {9, "other", 1, "10"}, {0, "roman", 4000, "mmmm"},
               {0, "roman", 0, ""},      {0, "roman", 1994, "mcmxciv"}};
  // Alpha cycles every 26 (2 + 25 = 27 gives "a"), unknown styles print plain digits, and roman
  // zero is empty.
  for (const auto& c : cases) EXPECT_EQ(format_page_number(c.index, c.fmt, c.start), c.want) << c.fmt << c.start;
  EXPECT_EQ(roman_numeral(-5), "");
}

TEST(NumberText, FormatSize) {
  struct Case {
    long long n;
    const char* want;
  } cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {1048576, "1.00 MB"}, {2097152, "2.00 MB"},
               {1084000, "1.03 MB"}};
  // Kilobytes show one decimal and megabytes two: 1084000 / 1048576 ≈ 1.034 gives "1.03 MB".
  for (const auto& c : cases) EXPECT_EQ(format_size(c.n), c.want);
}
