#include "services/core/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vellora;
using text::Regex;

namespace {

const std::string R = "\uFFFD";
const std::string NAMASTE = "\u0928\u092E\u0938\u094D\u0924\u0947";  // नमस्ते: 6 code points, 18 bytes
const std::string FACE = "\U0001F600";                                // 4 bytes, one code point

// Printable form of a byte string for failure messages.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

TEST(TextUtf8, DecodesAndReencodes) {
  struct Case {
    std::string in;
    std::u32string cps;
  } cases[] = {
      {"", U""},
      {"abc", U"abc"},
      {NAMASTE, U"\u0928\u092E\u0938\u094D\u0924\u0947"},
      {"a" + FACE + "b", U"a\U0001F600b"},
      {"\xC3\xA9", U"\u00E9"},
      {"\uFFFD", U"\uFFFD"},  // a real replacement character is a character
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::code_points(c.in), c.cps) << shown(c.in);
    EXPECT_EQ(text::to_utf8(c.cps), c.in) << shown(c.in);
    EXPECT_EQ(text::length(c.in), c.cps.size()) << shown(c.in);
    EXPECT_TRUE(text::is_valid_utf8(c.in)) << shown(c.in);
    EXPECT_EQ(text::sanitize_utf8(c.in), c.in) << shown(c.in);
  }
}

TEST(TextUtf8, EachIllFormedSequenceIsOneReplacement) {
  struct Case {
    std::string in, sanitized;
    size_t length;
  } cases[] = {
      {"a\xE9z", "a" + R + "z", 3},                    // Latin-1 byte
      {"\xE2\x82x", R + "x", 2},                       // truncated 3-byte sequence, then a letter
      {"\xF0\x9F\x98", R, 1},                          // truncated at the end: 3 bytes, one character
      {"\xE0\xA4", R, 1},                              // half a Devanagari letter
      {"\xE0\xA4\xA8\xE0\xA4", "\u0928" + R, 2},       // a whole letter, then half of one
      {"\xC0\xAF", R + R, 2},                          // overlong: each byte
      {"\xED\xA0\x80", R + R + R, 3},                  // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, 4},          // beyond U+10FFFF
      {"\x80\xBF", R + R, 2},                          // stray continuation bytes
      {"\xFF" + NAMASTE, R + NAMASTE, 7},              // a bad byte does not hide what follows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::sanitize_utf8(c.in), c.sanitized) << shown(c.in);
    EXPECT_EQ(text::length(c.in), c.length) << shown(c.in);
    EXPECT_EQ(text::code_points(c.in).size(), c.length) << shown(c.in);
    EXPECT_FALSE(text::is_valid_utf8(c.in)) << shown(c.in);
    EXPECT_TRUE(text::is_valid_utf8(text::sanitize_utf8(c.in))) << shown(c.in);
  }
}

TEST(TextUtf8, UnencodableCodePointsBecomeReplacement) {
  EXPECT_EQ(text::to_utf8(std::u32string{0xD800}), R);
  EXPECT_EQ(text::to_utf8(std::u32string{0x110000}), R);
  std::string out = "x";
  text::append_utf8(out, 0x10FFFF);
  EXPECT_EQ(out, "x\xF4\x8F\xBF\xBF");
}

TEST(TextCut, CountsAndCutsWholeCodePoints) {
  struct Case {
    std::string in;
    size_t start, count;
    std::string prefix, cut;  // prefix(in, count), cut(in, start, count)
  } cases[] = {
      {NAMASTE, 1, 2, "\u0928\u092E", "\u092E\u0938"},
      {NAMASTE, 5, 9, NAMASTE, "\u0947"},
      {NAMASTE, 6, 1, "\u0928", ""},
      {NAMASTE, 99, 0, "", ""},
      {"a" + FACE + "b", 1, 1, "a", FACE},
      {FACE + FACE, 1, 1, FACE, FACE},
      {"", 0, 3, "", ""},
      {"a\xE0\xA4z", 1, 1, "a", "\xE0\xA4"},  // a bad sequence is cut whole, as one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::prefix(c.in, c.count), c.prefix) << shown(c.in) << " count " << c.count;
    EXPECT_EQ(text::cut(c.in, c.start, c.count), c.cut) << shown(c.in) << " from " << c.start;
  }
  EXPECT_EQ(text::cut(NAMASTE, 2), "\u0938\u094D\u0924\u0947");  // to the end
  EXPECT_EQ(text::byte_offset(NAMASTE, 2), 6u);
  EXPECT_EQ(text::byte_offset(NAMASTE, 50), NAMASTE.size());
}

TEST(TextSpace, TrimsAndCollapses) {
  struct Case {
    std::string in, ascii, unicode, collapsed;
  } cases[] = {
      {"  a b \t\n", "a b", "a b", "a b"},
      {"\v\fx\r", "x", "x", "x"},
      {"", "", "", ""},
      {" \t ", "", "", ""},
      // No-break, ideographic and narrow spaces are Unicode white space, not ASCII.
      {"\u00A0\u0928\u00A0", "\u00A0\u0928\u00A0", "\u0928", "\u0928"},
      {"\u3000a\u2003\u2003b\u202F", "\u3000a\u2003\u2003b\u202F", "a\u2003\u2003b", "a b"},
      // Information separators count as white space (text extraction's line breaks).
      {"\x1C" "a\x1F", "\x1C" "a\x1F", "a", "a"},
      // Zero-width space is no white space.
      {"\u200Bx", "\u200Bx", "\u200Bx", "\u200Bx"},
      {"a \n\t b\u0085c", "a \n\t b\u0085c", "a \n\t b\u0085c", "a b c"},
      {NAMASTE + "  \n " + FACE, NAMASTE + "  \n " + FACE, NAMASTE + "  \n " + FACE, NAMASTE + " " + FACE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::trim_ascii(c.in), c.ascii) << shown(c.in);
    EXPECT_EQ(text::trim(c.in), c.unicode) << shown(c.in);
    EXPECT_EQ(text::collapse_ws(c.in), c.collapsed) << shown(c.in);
  }
  for (char32_t cp : {U' ', U'\t', U'\x1C', U'\u00A0', U'\u2007', U'\u202F', U'\u3000', U'\u2028', U'\u0085'})
    EXPECT_TRUE(text::is_space_cp(cp)) << static_cast<unsigned>(cp);
  for (char32_t cp : {U'a', U'\u200B', U'\uFEFF', U'\u0928', U'\0', char32_t{0x110000}})
    EXPECT_FALSE(text::is_space_cp(cp)) << static_cast<unsigned>(cp);
}

TEST(TextCase, LowerCasesAndReadsDigits) {
  EXPECT_EQ(text::to_lower("ÉCOLE Straße ΣΑΣ"), "école straße σας");
  EXPECT_EQ(text::to_lower(NAMASTE + " ABC"), NAMASTE + " abc");  // Devanagari has no case
  EXPECT_EQ(text::to_lower("\u0130"), "i\u0307");                // full mapping, root locale
  EXPECT_EQ(text::to_lower_ascii("ÉCOLE Abc"), "École abc");      // only A-Z change
  struct Case {
    std::string in;
    long long value;
  } digits[] = {
      {"123", 123},
      {"\u0967\u0968\u0969", 123},        // Devanagari
      {"\u0661\u0660", 10},               // Arabic-Indic
      {"1a2", 12},                        // other characters are skipped
      {"", 0},
      {std::string(40, '9'), 1000000000000LL},  // saturates instead of overflowing
  };
  for (const auto& c : digits) EXPECT_EQ(text::digits_value(c.in), c.value) << shown(c.in);
}

TEST(TextRegex, UnicodeClassesAndGroups) {
  Regex page(R"((\d+)\s*-\s*(\d+)?)");
  Regex::Match m;
  ASSERT_TRUE(page.search("pp. \u0967\u0968\u2003-\u00A0\u0969\u0966", &m));
  EXPECT_EQ(m.str(1), "\u0967\u0968");
  EXPECT_EQ(m.str(2), "\u0969\u0966");
  EXPECT_EQ(text::digits_value(m.str(2)), 30);
  ASSERT_TRUE(page.search("7 -", &m));
  EXPECT_TRUE(m.has(1));
  EXPECT_FALSE(m.has(2));  // an unset group is told apart from an empty one
  EXPECT_EQ(m.str(2), "");

  Regex word(std::string(text::WORD_CHAR) + "+");
  EXPECT_TRUE(word.full(NAMASTE));  // vowel signs and the virama belong to the word
  EXPECT_FALSE(word.full(NAMASTE + " x"));
  EXPECT_EQ(Regex(R"(\w+)").find_all(NAMASTE).size(), 2u);  // what \w alone does with them

  Regex named(R"((?<serial>\d+)\.)");
  EXPECT_EQ(named.group_number("serial"), 1);
  EXPECT_EQ(named.group_number("none"), -1);

  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
  EXPECT_FALSE(word.search("\xFF" "abc"));  // invalid subject: no match
}

TEST(TextRegex, FindAllReplaceAndSplit) {
  Regex digits(R"(\d+)");
  std::string s = "Annexure \u0967\u0968, page 34 " + FACE + " 5";
  auto all = digits.find_all(s);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].str(), "\u0967\u0968");
  EXPECT_EQ(all[2].str(), "5");
  EXPECT_EQ(digits.replace(s, "#"), "Annexure #, page # " + FACE + " #");
  EXPECT_EQ(digits.replace(s, [](const Regex::Match& m) { return "<" + std::to_string(text::digits_value(m.str())) + ">"; }),
            "Annexure <12>, page <34> " + FACE + " <5>");

  // Empty matches step over whole code points, never into one.
  Regex empty("x*");
  std::string hi = NAMASTE.substr(0, 6) + FACE;
  auto empties = empty.find_all(hi);
  ASSERT_EQ(empties.size(), 4u);  // before each of 3 code points and at the end
  EXPECT_EQ(empties[1].begin(), 3u);
  EXPECT_EQ(empties[2].begin(), 6u);
  EXPECT_EQ(empty.replace(hi, "|"), "|\u0928|\u092E|" + FACE + "|");
  EXPECT_TRUE(text::is_valid_utf8(empty.replace(hi, "|")));

  Regex sep(R"(\s*[,;]\s*)");
  EXPECT_EQ(sep.split("a , b;c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sep.split(""), (std::vector<std::string>{""}));
  EXPECT_TRUE(digits.find_all("12\xFF").empty());  // invalid subject: nothing found
}

TEST(TextRegex, CaselessFollowsUnicodeFoldingUnlessScoped) {
  const std::string KELVIN = "\u212A", LONG_S = "\u017F";
  Regex lower_ci("^[a-z]$", true), upper_ci("^[A-Z]$", Regex::Options{.caseless = true});
  EXPECT_TRUE(lower_ci.search(KELVIN));  // the folding hazard the header warns of
  EXPECT_TRUE(upper_ci.search(LONG_S));
  Regex ascii("^[A-Za-z]$");  // case-sensitive: only ASCII letters
  EXPECT_FALSE(ascii.search(KELVIN));
  EXPECT_FALSE(ascii.search(LONG_S));
  EXPECT_TRUE(ascii.search("k"));
  Regex scoped("^annex(?-i:[A-Z])$", true);
  EXPECT_TRUE(scoped.search("ANNEXK"));
  EXPECT_FALSE(scoped.search("ANNEX" + KELVIN));
  EXPECT_FALSE(scoped.search("ANNEXk"));
}

TEST(TextRegex, MultilineDotallAndMove) {
  Regex line("^item$", Regex::Options{.multiline = true});
  EXPECT_EQ(line.find_all("item\nx\nitem").size(), 2u);
  EXPECT_EQ(Regex("^item$").find_all("item\nx\nitem").size(), 0u);
  Regex dot("a.b", Regex::Options{.dotall = true});
  EXPECT_TRUE(dot.search("a\nb"));
  EXPECT_FALSE(Regex("a.b").search("a\nb"));

  Regex moved = std::move(dot);
  EXPECT_TRUE(moved.search("a\nb"));
  std::vector<Regex> many;
  many.emplace_back(R"(\d)");
  many.emplace_back(R"(\s)");
  EXPECT_TRUE(many[0].search("x1"));
  EXPECT_TRUE(many[1].search("x\u3000"));
}

TEST(TextRegex, LongSubjectsDoNotExhaustTheMatcher) {
  // A court bundle's text runs to megabytes; the search must not fall over on a long backtracking run.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += NAMASTE + " " + std::to_string(i) + "\n";
  Regex numbers(R"(\d+)");
  EXPECT_EQ(numbers.find_all(big).size(), 20000u);
  // Each repetition of the group keeps a backtracking frame: far beyond PCRE2's default JIT stack.
  std::string letters;
  for (int i = 0; i < 100000; ++i) letters += (i % 3 ? "a" : "\u0928");
  Regex alternation(R"(^(?:a|\x{0928})+$)");
  EXPECT_TRUE(alternation.search(letters));
  EXPECT_TRUE(alternation.full(letters));
}
