/*
 * Tests the OCR engine on pages that fixtures build from typed text and pictures of text.
 * recognize_page reads a whole page, recognize_region reads a rectangle of it and
 * recognize_page_images reads only its pictures. Each returns an OcrTextPage whose words carry a
 * rectangle in page coordinates measured from the top, their text and a confidence. lines(),
 * text() and group_lines order words into lines, and the language checks depend on the tessdata
 * folder, which follows TESSDATA_PREFIX.
 */
#include "services/pdf/ocr_engine.h"

#include <gtest/gtest.h>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"
#include "tests/support/ocr_fixtures.h"

namespace vellora {
namespace {

using fixtures::OcrPageDef;
using fixtures::PictureDef;

// Returns the first word with exactly this text, or null.
const OcrWord* find_word(const std::vector<OcrWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

std::string all_text(const std::vector<OcrWord>& words) {
  std::string s;
  for (const auto& w : words) s += w.text + " ";
  return s;
}

TEST(OcrEngine, ScannedPageGivesWordsAtTheirPlaceInPageCoordinates) {
  Bytes pdf = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"AFFIDAVIT OF SERVICE", "Bombay High Court"})});
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(0);
  OcrTextPage res = recognize_page(page.get(), 150, "eng");

  for (const char* w : {"AFFIDAVIT", "SERVICE", "Bombay", "High", "Court"})
    EXPECT_NE(find_word(res.words, w), nullptr) << w << " missing from: " << all_text(res.words);
  // The first line is drawn 72 pt from the left with its baseline 92 pt from the top, 20 pt type.
  const OcrWord* first = find_word(res.words, "AFFIDAVIT");
  ASSERT_NE(first, nullptr);
  // The 4 pt tolerance allows for slack in recognition boxes; the box bottom sits on the baseline
  // because no letter of AFFIDAVIT descends.
  EXPECT_NEAR(first->rect.x0, 72, 4);
  EXPECT_NEAR(first->rect.y1, 92, 4);
  // For 20 pt type the height must fall between 10 and 22 pt.
  EXPECT_GT(first->rect.y1 - first->rect.y0, 10);
  EXPECT_LT(first->rect.y1 - first->rect.y0, 22);
  const OcrWord* court = find_word(res.words, "Court");
  ASSERT_NE(court, nullptr);
  // The second line's baseline is 28 pt lower, at 120.
  EXPECT_NEAR(court->rect.y1, 92 + 28, 4);
  EXPECT_GT(first->confidence, 50);

  auto lines = res.lines();
  ASSERT_EQ(lines.size(), 2u) << res.text();
  EXPECT_EQ(lines[0].text, "AFFIDAVIT OF SERVICE");
  EXPECT_EQ(lines[1].text, "Bombay High Court");
  EXPECT_EQ(res.text(), "AFFIDAVIT OF SERVICE\nBombay High Court");
}

TEST(OcrEngine, RegionLimitsRecognitionToThatArea) {
  OcrPageDef def;
  // Picture positions count from the bottom of the page. The picture placed at 500 spans 0 to 292
  // from the top, so PLAINTIFF is seen at the top; DEFENDANT, placed at 0, is seen from 500 to
  // 792.
  def.pictures.push_back(PictureDef{{"PLAINTIFF"}, 0, 500, 612, 292, 24});
  def.pictures.push_back(PictureDef{{"DEFENDANT"}, 0, 0, 612, 292, 24});
  fz::Doc doc = open_pdf(fixtures::ocr_pdf_fixture({def}));
  fz::Page page = doc.load_page(0);

  OcrTextPage top = recognize_region(page.get(), fz_make_rect(0, 0, 612, 300), 150, "eng");
  EXPECT_NE(find_word(top.words, "PLAINTIFF"), nullptr) << all_text(top.words);
  EXPECT_EQ(find_word(top.words, "DEFENDANT"), nullptr);
  // No word may reach past the region's bottom edge, with half a point of slack.
  for (const auto& w : top.words) EXPECT_LE(w.rect.y1, 300.5f);

  OcrTextPage bottom = recognize_region(page.get(), fz_make_rect(0, 500, 612, 792), 150, "eng");
  const OcrWord* d = find_word(bottom.words, "DEFENDANT");
  ASSERT_NE(d, nullptr) << all_text(bottom.words);
  EXPECT_NEAR(d->rect.y1, 500 + 24 * 0.6 + 24, 4);  // inset of 0.6 em, then the 24 pt line's baseline
  EXPECT_EQ(find_word(bottom.words, "PLAINTIFF"), nullptr);

  // A region lying wholly off the 612 pt wide page gives an empty result, not an error.
  EXPECT_TRUE(recognize_region(page.get(), fz_make_rect(700, 0, 800, 100), 150, "eng").empty());
}

TEST(OcrEngine, ImageOnlyRecognitionIgnoresTheTextLayer) {
  OcrPageDef def;
  def.text_lines = {"Typed heading words"};
  def.pictures.push_back(PictureDef{{"STAMPED EXHIBIT"}, 72, 300, 400, 120, 24});
  fz::Doc doc = open_pdf(fixtures::ocr_pdf_fixture({def}));
  fz::Page page = doc.load_page(0);

  // Only pictures are read, so the typed line must not appear among the words.
  OcrTextPage res = recognize_page_images(page.get(), 200, "eng");
  EXPECT_NE(find_word(res.words, "STAMPED"), nullptr) << all_text(res.words);
  EXPECT_NE(find_word(res.words, "EXHIBIT"), nullptr);
  EXPECT_EQ(find_word(res.words, "Typed"), nullptr);
  EXPECT_EQ(find_word(res.words, "heading"), nullptr);
  // The picture occupies 372..492 from the top.
  for (const auto& w : res.words) {
    // The picture's top is 792 - 300 - 120 = 372 and its bottom is 372 + 120 = 492, with half a
    // point of slack on each.
    EXPECT_GE(w.rect.y0, 371.5f);
    EXPECT_LE(w.rect.y1, 492.5f);
  }

  Bytes text_only = fixtures::text_pdf({"Nothing but typed words on this page"});
  fz::Doc tdoc = open_pdf(text_only);
  fz::Page tpage = tdoc.load_page(0);
  // A page without images gives an empty result.
  EXPECT_TRUE(recognize_page_images(tpage.get(), 200, "eng").empty());
}

TEST(OcrEngine, HindiLineWithHindiLanguage) {
  Bytes pdf = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"भारत सरकार अदालत"}, true, 28)});
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(0);
  OcrTextPage res = recognize_page(page.get(), 200, "hin");
  std::string text = res.text();
  EXPECT_NE(text.find("भारत"), std::string::npos) << text;
  EXPECT_NE(text.find("सरकार"), std::string::npos) << text;
}

TEST(OcrEngine, LanguagesMustBeInstalledAndWellFormed) {
  // Combined languages are joined by a single plus; empty parts, unknown codes, paths and spaces
  // are refused.
  EXPECT_TRUE(ocr_language_available("eng"));
  EXPECT_TRUE(ocr_language_available("hin"));
  EXPECT_TRUE(ocr_language_available("eng+hin"));
  for (const char* bad : {"", "xx", "eng+", "+eng", "eng++hin", "../eng", "eng hin"})
    EXPECT_FALSE(ocr_language_available(bad)) << bad;

  fz::Doc doc = open_pdf(fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"WORD"})}));
  fz::Page page = doc.load_page(0);
  // Unknown or path-like languages throw runtime_error at recognition time, and a resolution of
  // zero throws invalid_argument.
  EXPECT_THROW(recognize_page(page.get(), 100, "klingon"), std::runtime_error);
  EXPECT_THROW(recognize_page(page.get(), 100, "../../etc/eng"), std::runtime_error);
  EXPECT_THROW(recognize_page(page.get(), 0, "eng"), std::invalid_argument);
}

TEST(OcrEngine, TessdataFollowsTheEnvironment) {
  // The old value is restored at the end, so later tests see the same data folder.
  const char* old = std::getenv("TESSDATA_PREFIX");
  std::string saved = old ? old : "";
  fixtures::TempDir tmp;
  setenv("TESSDATA_PREFIX", tmp.path().c_str(), 1);
  EXPECT_EQ(tessdata_dir(), tmp.path().string());
  EXPECT_FALSE(ocr_language_available("eng"));  // an empty folder holds no language
  unsetenv("TESSDATA_PREFIX");
  // With the variable unset, the folder falls back to a default that holds eng.
  EXPECT_FALSE(tessdata_dir().empty());
  EXPECT_TRUE(ocr_language_available("eng"));
  if (old) setenv("TESSDATA_PREFIX", saved.c_str(), 1);
}

TEST(OcrEngine, GroupLinesOrdersWordsIntoLines) {
  auto w = [](float x0, float y0, float x1, float y1, const char* t) { return OcrWord{fz_make_rect(x0, y0, x1, y1), t, 90}; };
  // Out of order, a slightly raised word on the first line, a second line below.
  std::vector<OcrWord> words = {w(200, 140, 260, 152, "below"), w(150, 99, 190, 111, "second"),
                                w(72, 100, 140, 112, "first"), w(72, 140, 190, 152, "line"),
                                w(200, 101, 240, 113, "third")};
  // Words about 1 pt apart vertically share a line, while the words at 140 form a second one. Each
  // line runs left to right and its rect is the union of its words: x from 72 to 240, and top 99
  // taken from second.
  auto lines = group_lines(words);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "first second third");
  EXPECT_EQ(lines[1].text, "line below");
  EXPECT_FLOAT_EQ(lines[0].rect.x0, 72);
  EXPECT_FLOAT_EQ(lines[0].rect.x1, 240);
  EXPECT_FLOAT_EQ(lines[0].rect.y0, 99);
  // No words give no lines.
  EXPECT_TRUE(group_lines({}).empty());
}

}  // namespace
}  // namespace vellora
