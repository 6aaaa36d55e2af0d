/*
 * Tests OptionReader and the free option helpers on raw option values. Each case builds a
 * ToolOptions from a Value and reads it through whole, number, text or truth. It then checks
 * either the parsed result or the std::invalid_argument message, which names the option in curly
 * quotes and echoes the offending value. Later tests turn command-line text into values with
 * typed_option_value. The last test drives process_tool on real PDF bytes, so the same range
 * checks are seen to fire inside the handlers and not only in the reader.
 */
#include "services/tools/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/tools/processor.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;
using ::testing::HasSubstr;

namespace {

// Puts a Value in as the whole option set, so each case starts from exactly the keys it lists and
// nothing else.
ToolOptions with(Value values) {
  ToolOptions o;
  o.values = std::move(values);
  return o;
}

// Runs f and returns the what() text of any std::exception it throws, or an empty string when it
// returns normally. HasSubstr against that empty string fails, so a call that should have thrown
// shows up as a mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// whole accepts integers, doubles with no fraction and digit strings, including the non-ASCII
// digits in one row. It refuses fractions, booleans, words and arrays, and echoes the value as it
// prints, so 1e30 shows as '1e+30'.
TEST(OptionReader, WholeNumbersAre64BitAndKeptWithinLimits) {
  struct Case {
    const char* tool;
    const char* key;
    Value value;  // null: the key is absent
    // Empty::Default turns a blank or zero value into the default: the dpi rows give 150 for "", "
    // 0 " and 0. Empty::Read reads such a value as typed, so "" and 0 for start are errors.
    Empty empty;
    long long want;      // when error is empty
    std::string error;   // a part of the message
  } cases[] = {
      {"pdf_to_image", "dpi", nullptr, Empty::Default, 150, ""},
      {"pdf_to_image", "dpi", "", Empty::Default, 150, ""},
      {"pdf_to_image", "dpi", " 0 ", Empty::Default, 150, ""},
      {"pdf_to_image", "dpi", 0, Empty::Default, 150, ""},
      {"pdf_to_image", "dpi", "300", Empty::Default, 300, ""},
      {"pdf_to_image", "dpi", 100.0, Empty::Default, 100, ""},
      {"pdf_to_image", "dpi", "\u0967\u0968\u0966", Empty::Default, 120, ""},  // Devanagari 120
      {"pdf_to_image", "dpi", 301, Empty::Default, 0, "\u201cdpi\u201d must be a whole number from 72 to 300, not '301'."},
      {"pdf_to_image", "dpi", 1e30, Empty::Default, 0, "\u201cdpi\u201d must be a whole number from 72 to 300, not '1e+30'."},
      {"pdf_to_image", "dpi", 100.5, Empty::Default, 0, "not '100.5'"},
      {"pdf_to_image", "dpi", "fine", Empty::Default, 0, "not 'fine'"},
      {"pdf_to_image", "dpi", true, Empty::Default, 0, "not 'true'"},
      {"pdf_to_image", "dpi", Value::array({150}), Empty::Default, 0, "\u201cdpi\u201d"},
      {"page_numbers", "start", 9223372036854775807LL, Empty::Read, 0, "\u201cstart\u201d must be a whole number from 1 to 9999"},
      {"page_numbers", "start", "9223372036854775807", Empty::Read, 0, "from 1 to 9999"},
      {"page_numbers", "start", Value::parse("18446744073709551615"), Empty::Read, 0, "not '18446744073709551615'"},
      {"page_numbers", "start", "", Empty::Read, 0, "\u201cstart\u201d must be a whole number"},
      {"page_numbers", "start", 0, Empty::Read, 0, "from 1 to 9999, not '0'"},
      {"page_numbers", "start", "7", Empty::Read, 7, ""},
      {"rotate", "angle", 4294967386LL, Empty::Default, 0, "\u201cangle\u201d must be a whole number"},
      {"rotate", "angle", "180", Empty::Default, 180, ""},
      {"rotate", "angle", -90, Empty::Default, -90, ""},
  };
  for (const auto& c : cases) {
    // Tags every failure with the tool, key and dumped value, since the table rows carry no names
    // of their own.
    SCOPED_TRACE(std::string(c.tool) + " " + c.key + "=" + c.value.dump());
    // A null case value stands for an absent key, so it becomes an empty object rather than a key
    // holding null.
    ToolOptions o = with(c.value.is_null() ? Value::object() : Value{{c.key, c.value}});
    // The tool name selects the limits, as the messages show: dpi 72 to 300 for pdf_to_image,
    // start 1 to 9999 for page_numbers.
    OptionReader in(o, c.tool);
    // Default per key: 150 for dpi, 90 for angle and 1 otherwise. Only absent or blank values
    // under Empty::Default return it; for example, the absent dpi row expects 150.
    long long dflt = std::string(c.key) == "dpi" ? 150 : std::string(c.key) == "angle" ? 90 : 1;
    if (c.error.empty()) {
      EXPECT_EQ(in.whole(c.key, dflt, c.empty), c.want);
    } else {
      // Calls whole twice: once to match part of the message, once to pin the exception type to
      // std::invalid_argument.
      EXPECT_THAT(error_of([&] { in.whole(c.key, dflt, c.empty); }), HasSubstr(c.error));
      EXPECT_THROW(in.whole(c.key, dflt, c.empty), std::invalid_argument);
    }
  }
}

TEST(OptionReader, NumbersTruthValuesAndText) {
  // One option set serves every check below. Read through the crop tool, the margins get a 0 to
  // 100 range, so 1e308, the string inf and a null margin are all refused with the value echoed.
  ToolOptions o = with({{"margin_top", "12.5"},
                        {"margin_left", 1e308},
                        {"margin_right", "inf"},
                        {"margin_bottom", nullptr},
                        {"x", "wide"},
                        {"sig_width", nullptr},
                        {"password", "1.50"},
                        {"number_text", 1.5},
                        {"flag", true},
                        {"off", "0"},
                        {"on", "off"},
                        {"none", nullptr}});
  OptionReader crop(o, "crop");
  EXPECT_DOUBLE_EQ(crop.number("margin_top", 36), 12.5);
  EXPECT_DOUBLE_EQ(crop.number("absent", 36), 36);
  EXPECT_THAT(error_of([&] { crop.number("margin_left", 36); }),
              HasSubstr("\u201cmargin_left\u201d must be a number from 0 to 100, not '1e+308'."));
  EXPECT_THAT(error_of([&] { crop.number("margin_right", 36); }), HasSubstr("not 'inf'"));
  EXPECT_THAT(error_of([&] { crop.number("margin_bottom", 36); }), HasSubstr("not 'null'"));
  EXPECT_THAT(error_of([&] { crop.number("x", 72); }), HasSubstr("\u201cx\u201d must be a number"));
  // With Empty::Default, a null sig_width yields the default 140. margin_bottom, also null but
  // read without that argument, is an error instead.
  EXPECT_DOUBLE_EQ(crop.number("sig_width", 140, Empty::Default), 140);

  // text returns strings exactly as typed and renders numbers and booleans as text, so "1.50"
  // keeps its trailing zero while the number 1.5 prints as "1.5".
  EXPECT_EQ(crop.text("password"), "1.50");
  EXPECT_EQ(crop.text("number_text"), "1.5");
  EXPECT_EQ(crop.text("flag"), "true");
  // A null value and an absent key both fall back to the given default.
  EXPECT_EQ(crop.text("none", "dflt"), "dflt");
  EXPECT_EQ(crop.text("absent", "dflt"), "dflt");

  // truth reads the string "0" as off, but the word "off" as on. An absent key takes the default,
  // while a null value throws instead.
  EXPECT_TRUE(crop.truth("flag", false));
  EXPECT_FALSE(crop.truth("off", true));
  EXPECT_TRUE(crop.truth("on", false));
  EXPECT_TRUE(crop.truth("absent", true));
  EXPECT_THAT(error_of([&] { crop.truth("none", true); }), HasSubstr("\u201cnone\u201d must be on or off"));
}

TEST(OptionReader, ListsAndTerms) {
  // whole_number_list accepts only an array of JSON integers. A string element or a range string
  // gives nullopt, while integers too large for a page throw with the option's name.
  EXPECT_EQ(whole_number_list(Value::parse("[3, 1]"), "pages"), (std::vector<int>{3, 1}));
  EXPECT_EQ(whole_number_list(Value::parse("[3, \"1\"]"), "pages"), std::nullopt);
  EXPECT_EQ(whole_number_list("1-3", "pages"), std::nullopt);
  for (const char* big : {"[4294967297]", "[18446744073709551615]", "[-4294967295]"})
    EXPECT_THAT(error_of([&] { whole_number_list(Value::parse(big), "pages"); }), HasSubstr("\u201cpages\u201d")) << big;

  // option_terms splits a comma string or takes array elements, trims each one, drops blanks and
  // renders numbers as text. A lone number gives an empty list.
  EXPECT_EQ(option_terms(" secret , , Aadhaar "), (std::vector<std::string>{"secret", "Aadhaar"}));
  EXPECT_EQ(option_terms(Value::parse(R"([" a ", "", 7])")), (std::vector<std::string>{"a", "7"}));
  EXPECT_TRUE(option_terms(5).empty());
}

TEST(OptionReader, CommandLineValuesKeepTextOptionsAsTyped) {
  struct Case {
    const char* tool;
    const char* key;
    const char* typed;
    Value want;
  } cases[] = {
      {"protect", "password", "1.50", "1.50"},
      {"protect", "password", "true", "true"},
      {"unlock", "password", "[1]", "[1]"},
      {"redact", "terms", "1e3, 2", "1e3, 2"},
      {"watermark", "text", "007", "007"},
      {"extract_pages", "prefix", "1.50", "1.50"},
      {"digital_sign", "enrolment_number", "12", "12"},
      {"rotate", "angle", "180", 180},
      {"merge", "order", "[1, 0]", Value::parse("[1, 0]")},
      {"ocr", "force", "true", true},
      {"rotate", "pages", "2-4", "2-4"},
      {"nope", "x", "1.50", 1.5},
  };
  // Options a tool treats as text (passwords, terms, prefixes, page specs) stay as typed. The rest
  // are parsed as JSON, so under an unknown tool "1.50" becomes 1.5.
  for (const auto& c : cases) EXPECT_EQ(typed_option_value(c.tool, c.key, c.typed), c.want) << c.tool << " " << c.key;
}

// Values that once wrapped or were truncated into a valid page, angle or position are refused by name,
// before any page is touched.
TEST(OptionReader, HandlersRefuseValuesOutsideTheirRange) {
  // The false argument gives the fixture no outline, as the outline test in the processor tests
  // shows. Every handler gets two copies of it, so a two-input tool such as merge also reaches its
  // option checks.
  Bytes four = fx::numbered_pdf(4, false);
  struct Case {
    const char* tool;
    Value opts;
    std::string error;
  } cases[] = {
      {"rotate", {{"pages", Value::parse("[4294967297]")}}, "\u201cpages\u201d"},
      {"rotate", {{"angle", 4294967386LL}}, "\u201cangle\u201d must be a whole number from -360 to 360"},
      {"remove_pages", {{"pages", Value::parse("[4294967297]")}}, "\u201cpages\u201d"},
      {"merge", {{"order", Value::parse("[4294967296]")}}, "The merge order must list file positions"},
      {"page_numbers", {{"start", 9223372036854775807LL}}, "\u201cstart\u201d"},
      {"page_numbers", {{"font_size", 1e9}}, "\u201cfont_size\u201d must be a whole number from 8 to 36"},
      {"pdf_to_image", {{"dpi", 1e30}}, "\u201cdpi\u201d must be a whole number from 72 to 300, not '1e+30'."},
      {"pdf_to_image", {{"pages", Value::parse("[4294967297]")}}, "\u201cpages\u201d"},
      {"crop", {{"margin_top", 10000}}, "\u201cmargin_top\u201d must be a number from 0 to 100"},
      {"manage_pages", {{"mode", "blank"}, {"at_page", Value::parse("18446744073709551615")}}, "\u201cat_page\u201d"},
      {"bookmarks", {{"level", 1e12}}, "\u201clevel\u201d"},
  };
  for (const auto& c : cases) {
    ToolOptions o = with(c.opts);
    std::vector<Bytes> files = {four, four};
    // Only the message is matched, usually the quoted option name; the exception type each handler
    // throws is not asserted here.
    EXPECT_THAT(error_of([&] { process_tool(c.tool, files, {"a.pdf", "b.pdf"}, o); }), HasSubstr(c.error))
        << c.tool << " " << c.opts.dump();
  }
}
