/*
 * Checks that the theme is one shared read-only record with fixed colour values, and that
 * darken_hex scales each colour channel by a factor, clamping the result and passing most
 * malformed input through unchanged.
 */
#include "services/desktop/ui_theme.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace vellora;

TEST(UiTheme, ProductPaletteIsTheOneRecord) {
  const Theme& t = get_theme();
  // Two calls give the same address, so every caller reads one record rather than a copy.
  EXPECT_EQ(&t, &get_theme());
  EXPECT_EQ(t.name, "vellora_nimbrel_light");
  EXPECT_EQ(t.accent, "#D4A84B");
  EXPECT_EQ(accent(), "#D4A84B");
  EXPECT_EQ(t.bg, "#FFFFFF");
  EXPECT_EQ(t.bg_elevated, "#F7F7F7");
  EXPECT_EQ(t.border, "#E6E8EC");
  EXPECT_EQ(t.text, "#0F1419");
  EXPECT_EQ(t.text_muted, "#5B6573");
  EXPECT_EQ(t.danger, "#C74440");
  EXPECT_EQ(t.success, "#27865B");
}

// Fields cannot be assigned once the record exists.
static_assert(!std::is_copy_assignable_v<Theme>);
// The parenthesised member access yields an lvalue reference, so this asserts that the accent
// field itself rejects assignment.
static_assert(!std::is_assignable_v<decltype((std::declval<Theme&>().accent)), std::string>);

TEST(UiTheme, DarkenHex) {
  struct Case {
    std::string in;
    double factor;
    std::string want;
  } cases[] = {
      {"#FFFFFF", 0.85, "#d8d8d8"}, {"", 0.85, "#2b2b2b"},     {"abc", 0.85, "abc"},
      {"#12345", 0.85, "#12345"},   {"#GG0000", 0.85, "#GG0000"}, {"#808080", 3.0, "#ffffff"},
      {"#808080", -1.0, "#000000"}, {"##D4A84B", 0.5, "#6a5425"}, {"D4A84B", 1.0, "#d4a84b"},
  };
  // Channels are scaled and truncated. With the doubled hash, D4 (212) halves to 106, written 6a,
  // and 4B (75) halves to 37.5, written 25. A factor of 3.0 clamps 128×3 to ff, and a negative
  // factor clamps to 00.
  for (const auto& c : cases) EXPECT_EQ(darken_hex(c.in, c.factor), c.want) << c.in << " x " << c.factor;
  // With no factor the result matches the 0.85 case, where 255×0.85 = 216.75 is truncated to d8.
  EXPECT_EQ(darken_hex("#FFFFFF"), "#d8d8d8");
}
