// Reading number input boxes: no display needed.
#include <gtest/gtest.h>

#include "widgets/dialogs.h"

using namespace vellora::tk;

namespace {
// One table row: the typed text, the limits it is read against, and the value and error text the
// reader must answer. An empty error means the text was accepted.
struct Case {
  std::string text;
  NumberLimits limits;
  std::optional<double> value;
  std::string error;
};

// Runs each row through the given reader (read_integer_input or read_float_input) and streams the
// typed text into every failure, so a broken row can be found in the output.
void check(const std::vector<Case>& cases, NumberInput (*read)(const std::string&, NumberLimits)) {
  for (const auto& c : cases) {
    auto r = read(c.text, c.limits);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}
}  // namespace

// The twenty-digit row is refused as "not a whole number" rather than as too large, because the
// reader accepts at most 15 digits after an optional sign.
TEST(NumberInput, WholeNumbersWithinLimits) {
  check({
      {" 12 ", {}, 12, ""},
      {"-3", {}, -3, ""},
      {"+7", {1, 10}, 7, ""},
      {"0", {1, 10}, std::nullopt, "The value must be at least 1."},
      {"11", {1, 10}, std::nullopt, "The value must be at most 10."},
      {"1.5", {}, std::nullopt, "Please enter a whole number."},
      {"", {}, std::nullopt, "Please enter a whole number."},
      {"12abc", {}, std::nullopt, "Please enter a whole number."},
      {"99999999999999999999", {}, std::nullopt, "Please enter a whole number."},
        },
        read_integer_input);
}

// "1e2" passes because exponents are read; "1,5" fails because reading stops at the comma and
// leftover text is refused.
TEST(NumberInput, DecimalsWithinLimits) {
  check({
      {"0.75", {0, 1}, 0.75, ""},
      {"1e2", {}, 100, ""},
      {"1.5", {0, 1}, std::nullopt, "The value must be at most 1."},
      {"-0.1", {0, 1}, std::nullopt, "The value must be at least 0."},
      {"nan", {}, std::nullopt, "Please enter a number."},
      {"inf", {}, std::nullopt, "Please enter a number."},
      {"1,5", {}, std::nullopt, "Please enter a number."},
      {"  ", {}, std::nullopt, "Please enter a number."},
        },
        read_float_input);
}
