#include "services/ai/text_prep.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "services/core/text.h"

using namespace vellora;
using namespace vellora::ai;

TEST(TextRepair, GlueTableAndPassesGiveTheseTexts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"heard inthe Court", "heard in the Court"},
      {"it didnotfigure there", "it did not figure there"},
      {"he didnot come", "he did not come"},
      {"Out of the total", "out of the total"},            // rows that only lower-case still change the text
      {"see i.e. the order", "see i. e. the order"},       // the dot after the abbreviation belongs to it
      {"see ie the order", "see i. e. the order"},
      {"see i.e the order", "see i. e. the order"},
      {"U/S 420/406/120B IPC", "U/S 420/406/120 B IPC"},   // the digit-letter pass splits 120B
      {"his iPhone", "his i Phone"},
      {"ABCDef", "ABC Def"},
      {"Rs.5 crou seized", "Rs.5 crore seized"},
      {"the hon'ble highcourt", "the Hon'ble high court"},
      {"filed by m/s Alpha pvtltd", "filed by M/s Alpha Pvt Ltd"},
      {"case u/s 302", "case U/S 302"},
      {"w.p.(crl.) 12/2021", "W. P.(Crl.) 12/2021"},      // no boundary after "crl"; the mark pass follows
      {"govt of nct", "Govt. of NCT"},
      {"wasbeen filed", "has been filed"},
      {"The petitioner has filed\nthe present petition", "The petitioner has filed the present petition"},
      {"Facts are as under:\nthe petitioner", "Facts are as under:\nthe petitioner"},  // ":" ends a line
      {"A long first line that is a complete sentence here.\nand the next", "A long first line that is a complete "
                                                                             "sentence here.\nand the next"},
      {"word ( inner )  , next", "word (inner), next"},
      {"one\n\n\n\ntwo", "one\n\ntwo"},
      {"soft\u00ADhyphen and a\u00B7s bullet\u2022here", "softhyphen and a's bullet here"},
      {"   ", "   "},  // whitespace only comes back unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(_repair_ocr_text(c.in), c.want) << c.in;
}

TEST(TextRepair, TableHasItsRowsInOrder) {
  const auto& rows = _GLUE_PHRASES();
  ASSERT_EQ(rows.size(), 110u);
  EXPECT_STREQ(rows.front().pattern, "inthe");
  EXPECT_STREQ(rows.back().replacement, "PS Economic");
  // "didnot" comes before "didnotfigure": the longer row only joins what the shorter one left.
  EXPECT_EQ(_repair_ocr_text("didnotfigure"), "did not figure");
}

TEST(TextRepair, AsciiClassesDoNotMatchLookAlikeLetters) {
  // Caseless UCP matching folds U+212A (Kelvin sign) onto "k" and U+017F (long s) onto "s": the passes
  // that put blanks between ASCII letters and digits must leave them alone.
  EXPECT_EQ(_repair_ocr_text("\u212A9 \u017F9"), "\u212A9 \u017F9");
  // A Hindi word is one word: no glue row fires inside it and \b does not split it at a vowel sign.
  std::string hindi = "\u092e\u093e\u092e\u0932\u0947 \u0915\u0940 \u091c\u093e\u0902\u091a";
  EXPECT_EQ(_repair_ocr_text(hindi), hindi);
  EXPECT_EQ(_repair_ocr_text("\u0915cr\u0940"), "\u0915cr\u0940");  // "cr" inside a Hindi word is no word
}

TEST(TextRepair, GluedRunsSplitOnlyIntoLexiconWords) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"thepetitionerfiledtheapplication", "the petitioner filed the application"},
      {"TheAccusedWasArrested", "The Accused Was Arrested"},  // the case pass splits it first
      {"investorsdepositedfunds", "investors deposited funds"},  // plural of a lexicon word counts
      {"thepetitionerqwxzfiled", "thepetitionerqwxzfiled"},  // a piece outside the lexicon: unchanged
      {"custodybails", "custody bails"},
      {"bailcustody", "bailcustody"},  // 11 letters: never split by the repair
  };
  for (const auto& c : cases) EXPECT_EQ(_repair_ocr_text(c.in), c.want) << c.in;
  EXPECT_EQ(_segment_glued_token("petitioner"), "petitioner");   // a lexicon word stays whole
  EXPECT_EQ(_segment_glued_token("bailcustody"), "bail custody");  // 10+ letters split when asked directly
  EXPECT_EQ(_segment_glued_token("bailcusto"), "bailcusto");      // under 10
  EXPECT_EQ(_segment_glued_token("bail2custody"), "bail2custody");  // not all letters
  EXPECT_EQ(_segment_glued_token("InTheCourtOf"), "In The Court Of");  // letter case kept
}

TEST(TextRepair, LexiconHoldsTheCategoriesItNeeds) {
  const auto& lex = _WORD_LEXICON();
  EXPECT_GE(lex.size(), 500u);
  EXPECT_LE(lex.size(), 600u);
  for (const char* w : {"in", "the", "with", "shall", "would", "shri", "smt", "petitioner", "respondent", "accused",
                        "affidavit", "chargesheet", "bail", "custody", "crore", "lakh", "therefore", "wherein",
                        "capt", "wg", "cdr", "retd", "delhi", "pvt", "ltd", "kyc", "mou", "roc"})
    EXPECT_TRUE(lex.count(w)) << w;
  for (const auto& w : lex) EXPECT_EQ(w, text::to_lower(w)) << w;
}

TEST(TextSplit, Sentences) {
  auto s = _split_sentences(
      "The petitioner filed a writ petition. The respondent opposed it strongly.\n"
      "short one.\n"
      "A line without any full stop in it at all\n"
      "\u0906\u0930\u094b\u092a\u0940 \u0928\u0947 \u0927\u0928 \u090f\u0915\u0924\u094d\u0930 \u0915\u093f\u092f\u093e\u0964 "
      "\u092e\u093e\u092e\u0932\u0947 \u0915\u0940 \u091c\u093e\u0902\u091a \u091c\u093e\u0930\u0940 \u0939\u0948 \u0964");
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], "The petitioner filed a writ petition.");
  EXPECT_EQ(s[1], "The respondent opposed it strongly.");
  EXPECT_EQ(s[2], "A line without any full stop in it at all.");
  EXPECT_EQ(s[3], "\u0906\u0930\u094b\u092a\u0940 \u0928\u0947 \u0927\u0928 \u090f\u0915\u0924\u094d\u0930 "
                  "\u0915\u093f\u092f\u093e\u0964");
  EXPECT_EQ(text::length(std::string(19, 'a') + "."), 20u);
  EXPECT_TRUE(_split_sentences("abcdefghijklmnopqr.").empty());  // 19 characters
  EXPECT_EQ(_split_sentences("abcdefghijklmnopqrs").size(), 1u);  // 19 and the "." it gains: 20
  // Lengths count code points: 19 Devanagari letters are 57 bytes but still too short.
  std::string nineteen;
  for (int i = 0; i < 18; ++i) nineteen += "\u0915";
  EXPECT_TRUE(_split_sentences(nineteen).empty());
}

TEST(TextSplit, Paragraphs) {
  EXPECT_EQ(_paragraphs("one\ntwo\n  \n\nthree"), (std::vector<std::string>{"one\ntwo", "three"}));
  EXPECT_EQ(_paragraphs("one\ntwo\nthree"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(_paragraphs("  \n ").empty());
}

TEST(TextSplit, NormalizeWhitespace) {
  EXPECT_EQ(_normalize_ws("  a \t\n b\u00A0 c  "), "a b c");
  EXPECT_EQ(_normalize_ws(""), "");
}

namespace {
std::string filler(size_t n) {
  std::string s;
  while (text::length(s) < n) s += "The petitioner states the facts. ";
  return text::prefix(s, n);
}
}  // namespace

TEST(SubstantiveSections, JunkLinesGoAndTheSectionIsCut) {
  // Junk lines without a legal term are dropped; with one they stay.
  std::string body = "Annexure P-4\nAnnexure P-4: impugned order\nPage No. 12\n12\n----\nTrue copy of the record";
  EXPECT_EQ(_prefer_substantive_sections(body), "Annexure P-4: impugned order");

  std::string head = "Cause title of the paper";
  std::string section401 = "SYNOPSIS " + filler(392);
  ASSERT_EQ(text::length(section401), 401u);
  EXPECT_EQ(_prefer_substantive_sections(head + "\n" + section401), head + "\n\n" + section401);
  std::string section400 = "SYNOPSIS " + filler(391);
  EXPECT_EQ(_prefer_substantive_sections(head + "\n" + section400), head + "\n" + section400);

  // An annexure line at least 200 characters after the marker ends the section.
  std::string long_section = "SYNOPSIS " + filler(500);
  std::string text = head + "\n" + long_section + "\nAnnexure P-1 impugned order of the tribunal\nTail text after it";
  EXPECT_EQ(_prefer_substantive_sections(text), head + "\n\n" + text::trim(long_section));

  // The head before the marker is cut to 1,500 characters.
  std::string long_head = filler(2000);
  std::string out = _prefer_substantive_sections(long_head + "\n" + long_section);
  EXPECT_EQ(out, text::trim(text::prefix(long_head, 1500)) + "\n\n" + text::trim(long_section));
  // Without a marker the cleaned body comes back.
  EXPECT_EQ(_prefer_substantive_sections("plain text\nmore"), "plain text\nmore");
}

TEST(Progress, ACallbackThatThrowsIsSwallowed) {
  std::vector<int> seen;
  _progress([&](int p, const std::string&) { seen.push_back(p); throw std::runtime_error("display gone"); }, 45, "x");
  _progress(nullptr, 50, "no callback");
  EXPECT_EQ(seen, std::vector<int>{45});
}
