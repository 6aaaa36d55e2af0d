/*
 * Tests the OCR service through its internal helpers and its public entry points. These cover
 * finding the Tesseract program through PATH and fixed or environment-based places, and choosing
 * per page whether to skip, recognise image regions or recognise the whole page. They also cover
 * writing invisible words and spans, flattening pages, and running ocr_pdf over whole documents
 * with progress reports and metadata. The search tests rely on EnvGuard, which snapshots the
 * variables the search touches and clears the fixed-place override on exit. Its isolate call
 * points the search at an empty temporary tree, so only programs a test creates can be found.
 * Document tests run real recognition on generated scans and read the results back through MuPDF,
 * rendering and poppler's pdftotext.
 */
#include "services/ops/ocr_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "services/core/text.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "services/pdf/preserve.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/ocr_fixtures.h"
#include "tests/support/progress_recorder.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using fixtures::OcrPageDef;
using fixtures::PictureDef;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Saves and restores the variables the Tesseract search reads and writes.
class EnvGuard {
 public:
  // An unset variable is stored as nullopt, so the destructor unsets it instead of setting it to
  // an empty string.
  EnvGuard() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  // Every saved variable is put back and the fixed-place override is cleared, so later tests see
  // the normal search again.
  ~EnvGuard() {
    for (auto& [n, v] : saved_) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
    set_tesseract_fixed_candidates(std::nullopt);
  }
  // A machine whose only places are the ones a test creates below `root`.
  void isolate(const fs::path& root) {
    // PATH points only at this empty folder, and the fixed-place list is set to empty, so nothing
    // outside `root` can be found.
    fs::create_directories(root / "empty");
    setenv("PATH", (root / "empty").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    for (const char* n : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA", "TESSDATA_PREFIX"}) unsetenv(n);
    set_tesseract_fixed_candidates(std::vector<std::string>{});
  }

 private:
  // The variables the search reads or writes. The constructor snapshots all six, and isolate
  // unsets the four that name install places or tessdata.
  static constexpr const char* kNames[] = {"PATH", "HOME", "ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA",
                                           "TESSDATA_PREFIX"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Writes a shell-script stub. Mode 0755 or 0644 decides whether the search treats it as a program,
// as NonExecutableFileOnPathIsNoProgram checks.
fs::path make_program(const fs::path& path, bool executable = true) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), executable ? 0755 : 0644);
  return path;
}

// "<unset>" lets one string comparison tell an absent variable from an empty one.
std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "<unset>";
}

// ---------------------------------------------------------------------------------------------------
// Locating Tesseract

TEST(TesseractSearch, PathHitIsUsedAndPathIsLeftAlone) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  fs::path bin = tmp.path() / "bin";
  make_program(bin / "tesseract");
  // A second copy under ProgramFiles shows that a PATH hit wins over the other places.
  make_program(tmp.path() / "pf" / "Tesseract-OCR" / "tesseract");
  setenv("ProgramFiles", (tmp.path() / "pf").c_str(), 1);
  std::string path = (tmp.path() / "empty").string() + ":" + bin.string();
  setenv("PATH", path.c_str(), 1);

  auto found = ensure_tesseract_env();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (bin / "tesseract").string());
  // A program found through PATH needs no folder prepended, and with no tessdata folder beside it
  // TESSDATA_PREFIX stays unset.
  EXPECT_EQ(env("PATH"), path);
  EXPECT_EQ(env("TESSDATA_PREFIX"), "<unset>");
}

TEST(TesseractSearch, NonExecutableFileOnPathIsNoProgram) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  // The file sits in the PATH folder itself but has mode 0644, so the search must reject it and
  // find nothing.
  make_program(tmp.path() / "empty" / "tesseract", false);
  EXPECT_FALSE(ensure_tesseract_env());
}

TEST(TesseractSearch, CandidatesInOrderWhenPathHasNone) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // relative to the temporary root
    const char* expected;
  };
  // Each row creates two programs, and the expected one comes first in the search order: fixed
  // places, then ProgramFiles, ProgramFiles(x86), LOCALAPPDATA, and LOCALAPPDATA/Programs. The
  // first fixed place never exists, so the search has to move past a miss.
  const std::vector<Case> cases = {
      {"fixed before environment", {"fixed/tesseract", "pf/Tesseract-OCR/tesseract"}, "fixed/tesseract"},
      {"ProgramFiles", {"pf/Tesseract-OCR/tesseract", "pf86/Tesseract-OCR/tesseract"}, "pf/Tesseract-OCR/tesseract"},
      {"ProgramFiles(x86)", {"pf86/Tesseract-OCR/tesseract", "local/Tesseract-OCR/tesseract"},
       "pf86/Tesseract-OCR/tesseract"},
      {"LOCALAPPDATA before its Programs folder",
       {"local/Tesseract-OCR/tesseract", "local/Programs/Tesseract-OCR/tesseract"}, "local/Tesseract-OCR/tesseract"},
      {"LOCALAPPDATA Programs", {"local/Programs/Tesseract-OCR/tesseract"}, "local/Programs/Tesseract-OCR/tesseract"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard guard;
    fixtures::TempDir tmp;
    guard.isolate(tmp.path());
    set_tesseract_fixed_candidates(std::vector<std::string>{(tmp.path() / "nowhere/tesseract").string(),
                                                            (tmp.path() / "fixed/tesseract").string()});
    setenv("ProgramFiles", (tmp.path() / "pf").c_str(), 1);
    setenv("ProgramFiles(x86)", (tmp.path() / "pf86").c_str(), 1);
    setenv("LOCALAPPDATA", (tmp.path() / "local").c_str(), 1);
    for (const auto& p : c.present) make_program(tmp.path() / p);

    auto found = ensure_tesseract_env();
    ASSERT_TRUE(found);
    fs::path program = tmp.path() / c.expected;
    EXPECT_EQ(*found, program.string());
    // A program found outside PATH has its folder put in front of PATH, joined with a colon.
    EXPECT_EQ(env("PATH"), program.parent_path().string() + ":" + (tmp.path() / "empty").string());
  }
}

TEST(TesseractSearch, TessdataBesideTheProgramIsUsedAndRepeatedCallsChangeNothingMore) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  fs::path program = make_program(tmp.path() / "pf" / "Tesseract-OCR" / "tesseract");
  fs::create_directories(program.parent_path() / "tessdata");
  setenv("ProgramFiles", (tmp.path() / "pf").c_str(), 1);
  // This value must be replaced, because a tessdata folder beside the program takes precedence
  // over an existing TESSDATA_PREFIX.
  setenv("TESSDATA_PREFIX", "/somewhere/else", 1);

  ASSERT_EQ(ensure_tesseract_env(), program.string());
  std::string path = env("PATH");
  EXPECT_EQ(env("TESSDATA_PREFIX"), (program.parent_path() / "tessdata").string());
  // A second call finds the folder already at the front of PATH and leaves PATH as it was.
  ASSERT_EQ(ensure_tesseract_env(), program.string());
  EXPECT_EQ(env("PATH"), path);  // the folder is not put in front a second time
}

TEST(TesseractSearch, FolderAlreadyOnPathInOtherLetterCaseIsNotAddedAgain) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  fs::path program = make_program(tmp.path() / "pf" / "Tesseract-OCR" / "tesseract");
  setenv("ProgramFiles", (tmp.path() / "pf").c_str(), 1);
  // Lowering and then uppercasing gives an all-uppercase copy of the folder path. The search must
  // match it against PATH without regard to letter case.
  std::string upper = text::to_lower_ascii(program.parent_path().string());
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string path = (tmp.path() / "empty").string() + ":" + upper;
  setenv("PATH", path.c_str(), 1);

  ASSERT_EQ(ensure_tesseract_env(), program.string());
  EXPECT_EQ(env("PATH"), path);
}

TEST(TesseractSearch, NothingFoundChangesNothing) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  // LOCALAPPDATA names a folder that is never created, so this candidate misses too.
  setenv("LOCALAPPDATA", (tmp.path() / "local").c_str(), 1);
  std::string path = env("PATH");
  EXPECT_FALSE(ensure_tesseract_env());
  EXPECT_EQ(env("PATH"), path);
  EXPECT_EQ(env("TESSDATA_PREFIX"), "<unset>");
}

TEST(TesseractSearch, LinuxFixedPlacesIncludeTheHomeFolder) {
  EnvGuard guard;
  setenv("HOME", "/home/clerk", 1);
  // No override is set here, so the built-in list comes back, with HOME expanded in its last two
  // entries.
  auto places = tesseract_fixed_candidates();
  EXPECT_EQ(places, (std::vector<std::string>{"/usr/bin/tesseract", "/usr/local/bin/tesseract",
                                              "/home/clerk/.local/bin/tesseract",
                                              "/home/clerk/.local/share/Tesseract-OCR/tesseract"}));
}

// ---------------------------------------------------------------------------------------------------
// Page tests

TEST(OcrPageTests, SearchableText) {
  struct Case {
    std::string text;
    bool searchable;
  };
  // The row comments give the failing reason in each case: too few characters, too few words, or
  // too few letters. The Devanagari row shows that non-Latin letters count as letters.
  const std::vector<Case> cases = {
      {"The petitioner has filed this writ petition before the court", true},
      {"The   petitioner\n\nhas filed\tthis writ petition before us", true},
      {"The petitioner has filed this writ petition.", true},
      {"Short text of five words only here and", false},                // 39 characters
      {"1.2.3.4.5.6.7.8.9 -- ... ,,, ;;; 10.11.12.13", false},         // 45 characters, fewer than 6 words
      {"a. b. c. d. e. f. g. -- -- -- -- -- -- -- -- --", false},     // words, but too few letters
      {"", false},
      {"दिल्ली उच्च न्यायालय में याचिका दायर की गई है आज", true},
  };
  for (const auto& c : cases) EXPECT_EQ(text_is_already_searchable(c.text), c.searchable) << c.text;

  fz::Doc doc = open_pdf(fixtures::text_pdf({"The petitioner has filed this writ petition before the court", "Index"}));
  fz::Page p0 = doc.load_page(0), p1 = doc.load_page(1);
  EXPECT_TRUE(page_is_already_searchable(p0.get()));
  EXPECT_FALSE(page_is_already_searchable(p1.get()));
  // Lowering the thresholds to 5 and 1 lets the page holding only "Index" (5 characters, 1 word)
  // pass.
  EXPECT_TRUE(page_is_already_searchable(p1.get(), 5, 1));
}

TEST(OcrPageTests, BoxOverlapsImages) {
  const std::vector<fz_rect> images = {fz_make_rect(100, 100, 200, 200)};
  struct Case {
    const char* name;
    fz_rect box;
    bool overlaps;
  };
  // Image 100..200 and box 182..232 overlap in 18 of 50 pt, which is 36 %; moving the box to 184
  // gives 16 of 50, which is 32 %. The default cut therefore lies between 32 % and 36 % when the
  // box centre is outside. A centre inside counts even at 15 % (10,000 of 67,600 square points).
  const std::vector<Case> cases = {
      {"inside", fz_make_rect(120, 120, 140, 130), true},
      {"36 % inside, centre outside", fz_make_rect(182, 150, 232, 160), true},
      {"32 % inside, centre outside", fz_make_rect(184, 150, 234, 160), false},
      {"15 % inside, centre inside", fz_make_rect(40, 40, 300, 300), true},
      {"3 % inside, centre outside", fz_make_rect(150, 150, 450, 450), false},
      {"outside", fz_make_rect(300, 300, 310, 310), false},
      {"empty box", fz_make_rect(150, 150, 150, 160), false},
  };
  for (const auto& c : cases) EXPECT_EQ(_bbox_overlaps_images(c.box, images), c.overlaps) << c.name;
  // With no images there is nothing to overlap.
  EXPECT_FALSE(_bbox_overlaps_images(fz_make_rect(120, 120, 140, 130), {}));
  // Raising the required share to 0.5 rejects the 36 % box, because its centre is outside.
  EXPECT_FALSE(_bbox_overlaps_images(fz_make_rect(182, 150, 232, 160), images, 0.5));
}

TEST(OcrPageTests, ImageRectsAndCoverage) {
  OcrPageDef def;
  // Each picture is 306 x 396, a quarter of the 612 x 792 page. The second is placed diagonally
  // opposite the first.
  def.pictures.push_back(PictureDef{{"A"}, 0, 0, 306, 396});
  def.pictures.push_back(PictureDef{{"B"}, 306, 396, 306, 396});
  fz::Doc doc = open_pdf(fixtures::ocr_pdf_fixture({def, OcrPageDef{}}));
  fz::Page page = doc.load_page(0);
  auto rects = _page_image_rects(page.get());
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].x0, 0, 0.01);
  EXPECT_NEAR(rects[0].y0, 396, 0.01);  // page coordinates: the lower-left picture lies in the bottom half
  EXPECT_NEAR(rects[1].x0, 306, 0.01);
  EXPECT_NEAR(rects[1].y1, 396, 0.01);
  // Two quarters of the page give a coverage of 0.5.
  EXPECT_NEAR(_image_coverage(page.get(), rects), 0.5, 1e-6);
  std::vector<fz_rect> twice = {rects[0], rects[0], rects[1], rects[1]};
  EXPECT_DOUBLE_EQ(_image_coverage(page.get(), twice), 1.0);  // overlaps add up, capped at the page

  fz::Page blank = doc.load_page(1);
  EXPECT_TRUE(_page_image_rects(blank.get()).empty());
}

TEST(OcrPageTests, Strategy) {
  const std::string sixty = "The petitioner has filed this writ petition before the court";  // 60 characters
  auto picture = [](float w, float h) { return PictureDef{{"x"}, 300, 100, w, h}; };
  struct Case {
    const char* name;
    OcrPageDef page;
    bool force;
    std::string expected;
  };
  // 612 x 792 = 484,704 square points: 5 % is 24,235, 2 % is 9,694.
  std::vector<Case> cases = {
      {"searchable, no images", {{sixty}, {}}, false, "skip"},
      {"searchable, forced", {{sixty}, {}}, true, "full"},
      {"little text", {{"Exhibit P-1"}, {}}, false, "full"},
      {"searchable with a 5 % photograph", {{sixty}, {picture(200, 122)}}, false, "images"},
      {"searchable with a 2 % photograph", {{sixty}, {picture(100, 97)}}, false, "skip"},
      {"searchable with a 5 % photograph, forced", {{sixty}, {picture(200, 122)}}, true, "images"},
      {"punctuation only", {{"1.2.3.4.5.6.7.8.9 -- ... ,,, ;;; 10.11.12.13"}, {}}, false, "skip"},
      {"punctuation with a photograph", {{"1.2.3.4.5.6.7.8.9 -- ... ,,, ;;; 10.11.12.13"}, {picture(200, 122)}},
       false, "images"},
      {"scan without text", fixtures::scanned_lines_page({"WORDS"}), false, "full"},
      {"scan without text, forced", fixtures::scanned_lines_page({"WORDS"}), true, "full"},
  };
  // Every row becomes one page of a single document, so page index i is row i.
  std::vector<OcrPageDef> defs;
  for (const auto& c : cases) defs.push_back(c.page);
  fz::Doc doc = open_pdf(fixtures::ocr_pdf_fixture(defs, 36));
  for (size_t i = 0; i < cases.size(); ++i) {
    fz::Page page = doc.load_page(static_cast<int>(i));
    // When forced, no existing text is required and the searchable test is turned off. Otherwise
    // 12 is passed as the minimum and the searchable test is on.
    int min_existing = cases[i].force ? 0 : 12;
    // The 200 x 122 picture is 24,400 square points, just above 5 %, and gives "images". The 100 x
    // 97 one is 9,700, just above 2 %, and still gives "skip", so the image threshold lies above
    // that.
    EXPECT_EQ(_ocr_strategy(page.get(), cases[i].force, min_existing, !cases[i].force), cases[i].expected)
        << cases[i].name;
  }
  // Without the searchable test a searchable page with a photograph above the threshold is still "images".
  fz::Page page = doc.load_page(3);
  // Page 3 is the "searchable with a 5 % photograph" row.
  EXPECT_EQ(_ocr_strategy(page.get(), false, 12, false), "images");
  fz::Page plain = doc.load_page(0);
  // Page 0 is the plain searchable row, which stays "skip" with the searchable test off.
  EXPECT_EQ(_ocr_strategy(plain.get(), false, 12, false), "skip");
}

// ---------------------------------------------------------------------------------------------------
// Invisible words

TEST(InvisibleText, FontSizeForBox) {
  fz::Doc doc = fz::new_pdf_document();
  OcrFonts fonts(doc.pdf());
  auto fit = [&](fz_rect box, const std::string& text) { return _fit_fontsize_for_rect(box, text, fonts.helv()); };
  // Boxes under 1 pt high or wide, and empty text, fall back to 6 pt.
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 100, 0.9f), "word"), 6.0f);
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 0.5f, 20), "word"), 6.0f);
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 100, 20), ""), 6.0f);
  // For "i" the size is 0.92 of the box height: 10 pt gives 9.2. A 200 pt box would give 184 but
  // is capped at 72, and a 2 pt box would give 1.84 but is raised to the 3.5 floor.
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 500, 10), "i"), 9.2f);
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 500, 200), "i"), 72.0f);
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 500, 2), "i"), 3.5f);
  // "WWWW" is 3.776 em wide in Helvetica: at 18.4 pt that is 69.5 pt, too wide for 40 pt.
  float s = fit(fz_make_rect(0, 0, 40, 20), "WWWW");
  // Worked: 18.4 x (40 / 69.5) x 0.98 ≈ 10.4 pt, so the width scaling with a 2 % margin wins over
  // the height.
  EXPECT_NEAR(s, 18.4f * (40 / (3.776f * 18.4f)) * 0.98f, 0.05f);
  // Ten W's cannot fit in 4 pt, so the size stays at the 3.5 pt floor.
  EXPECT_FLOAT_EQ(fit(fz_make_rect(0, 0, 4, 20), "WWWWWWWWWW"), 3.5f);
}

// Opens the PDF, lets f edit one page and saves; the edits exist only in the returned bytes.
Bytes with_layer(const Bytes& pdf, int index, const std::function<void(fz_page*)>& f) {
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(index);
  f(page.get());
  return save_pdf(doc);
}

// PNG bytes of one page rendered at 36 dpi, compared byte for byte to prove that nothing visible
// changed.
Bytes render_png(const Bytes& pdf, int index) {
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(index);
  fz::Pixmap pix = fz::render_page(page.get(), 36);
  fz_pixmap* p = pix.get();
  fz::Buffer buf(fz::call([&] { return fz_new_buffer_from_pixmap_as_png(fz::ctx(), p, fz_default_color_params); }));
  return fz::buffer_bytes(buf.get());
}

TEST(InvisibleText, WordsLandOverTheirRectanglesUnseen) {
  Bytes base = fixtures::text_pdf({"Typed heading words"});
  fz_rect r1 = fz_make_rect(100, 300, 180, 314), r2 = fz_make_rect(300, 500, 380, 530);
  Bytes out = with_layer(base, 0, [&](fz_page* page) {
    InvisibleTextLayer layer(page);
    // The spaces around the word are trimmed: it is later found as "Vakalatnama".
    EXPECT_TRUE(_insert_invisible_word(layer, r1, "  Vakalatnama "));
    EXPECT_TRUE(_insert_invisible_word(layer, r2, "Café’s"));
  });
  auto words = fixtures::page_words(out, 0);
  auto find = [&](const std::string& t) { return fixtures::find_word(words, t); };
  const fixtures::Word* a = find("Vakalatnama");
  ASSERT_NE(a, nullptr);
  // The word starts about 1.2 pt left of its rectangle, within a 1 pt tolerance, and overlaps it
  // vertically.
  EXPECT_NEAR(a->box.x0, r1.x0 - 1.2, 1.0);
  EXPECT_LT(a->box.x1, r1.x1 + 3);
  EXPECT_GT(a->box.y1, r1.y0);
  EXPECT_LT(a->box.y0, r1.y1);
  EXPECT_NE(find("Café’s"), nullptr) << "WinAnsi characters keep their identity";
  EXPECT_NE(find("Typed"), nullptr);
  // Identical PNG bytes show that the added layer draws no pixels.
  EXPECT_EQ(render_png(out, 0), render_png(base, 0)) << "render mode 3 text must not show";
}

TEST(InvisibleText, RotatedPageWordsStayWhereThePageShowsThem) {
  OcrPageDef def;
  def.rotate = 90;
  Bytes base = fixtures::ocr_pdf_fixture({def});
  // With /Rotate 90 the displayed page is landscape, and the rectangle is given in those displayed
  // coordinates.
  fz_rect r = fz_make_rect(200, 100, 300, 120);  // landscape page coordinates
  Bytes out = with_layer(base, 0, [&](fz_page* page) { EXPECT_TRUE(_insert_invisible_word(page, r, "Rotated")); });
  auto words = fixtures::page_words(out, 0);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "Rotated");
  EXPECT_NEAR(words[0].box.x0, 200, 2);
  EXPECT_GT(words[0].box.y1, 100);
  EXPECT_LT(words[0].box.y0, 120);
  // A box under 40 pt tall shows that the word runs along the displayed line rather than across
  // it.
  EXPECT_LT(words[0].box.y1 - words[0].box.y0, 40) << "the text runs along the displayed line";
}

TEST(InvisibleText, RefusedAndFallbackWords) {
  Bytes base = fixtures::text_pdf({"x"});
  Bytes out = with_layer(base, 0, [&](fz_page* page) {
    InvisibleTextLayer layer(page);
    // Refused in turn: a box 0.4 pt high, a box 0.4 pt wide, blank text, and a box outside the
    // page.
    EXPECT_FALSE(_insert_invisible_word(layer, fz_make_rect(100, 100, 150, 100.4f), "flat"));
    EXPECT_FALSE(_insert_invisible_word(layer, fz_make_rect(100, 100, 100.4f, 120), "thin"));
    EXPECT_FALSE(_insert_invisible_word(layer, fz_make_rect(100, 100, 150, 120), "   "));
    EXPECT_FALSE(_insert_invisible_word(layer, fz_make_rect(700, 900, 750, 920), "offpage"));
    // Too narrow even at 2.8 pt: written as one line by the fallback.
    EXPECT_TRUE(_insert_invisible_word(layer, fz_make_rect(100, 200, 103, 212), "Respondents"));
  });
  std::string text = fixtures::page_text(out, 0);
  EXPECT_THAT(text, HasSubstr("Respondents"));
  for (const char* absent : {"flat", "thin", "offpage"}) EXPECT_THAT(text, ::testing::Not(HasSubstr(absent)));
}

TEST(InvisibleText, DevanagariWordsStaySearchable) {
  Bytes out = with_layer(fixtures::text_pdf({"x"}), 0, [&](fz_page* page) {
    EXPECT_TRUE(_insert_invisible_word(page, fz_make_rect(100, 100, 200, 120), "न्यायालय"));
  });
  EXPECT_THAT(fixtures::page_text(out, 0), HasSubstr("न्यायालय"));
}

TEST(InvisibleText, SpansAreTheFallbackWhenNoWordQualifies) {
  OcrTextPage ocr;
  OcrWord w{fz_make_rect(100, 100, 160, 112), "Annexure", 90};
  ocr.words = {w};
  // The line text "Annexure A" differs from its one word, so the output shows whether the line or
  // the word was written.
  OcrLine line{fz_make_rect(100, 100, 160, 112), "Annexure A", {w}};
  ocr.blocks = {OcrBlock{line.rect, {line}}};
  std::vector<fz_rect> images = {fz_make_rect(90, 90, 300, 300)}, elsewhere = {fz_make_rect(400, 400, 500, 500)};

  Bytes base = fixtures::text_pdf({"x"});
  int n_all = 0, n_in = 0, n_out = 0;
  Bytes out = with_layer(base, 0, [&](fz_page* page) {
    // With no image list the word is written; with images covering it, it is written; with images
    // elsewhere, nothing qualifies and the count is 0.
    n_all = _insert_ocr_spans(page, ocr, nullptr);
    n_in = _insert_ocr_spans(page, ocr, &images);
    n_out = _insert_ocr_spans(page, ocr, &elsewhere);
  });
  EXPECT_EQ(n_all, 1);
  EXPECT_EQ(n_in, 1);
  EXPECT_EQ(n_out, 0);

  OcrTextPage spans_only = ocr;
  spans_only.words.clear();
  // With no words at all, the line is written as a span, and its full text appears.
  Bytes out2 = with_layer(base, 0, [&](fz_page* page) { EXPECT_EQ(_insert_ocr_spans(page, spans_only), 1); });
  EXPECT_THAT(fixtures::page_text(out2, 0), HasSubstr("Annexure A"));
}

TEST(Flatten, PageBecomesOnePictureAndNothingElse) {
  Bytes base = fixtures::PdfBuilder().text_page({"Flatten me"}).build();
  // 0 as the resolution argument gives a picture 1,870 pixels wide, which is 612 pt at 220 dpi.
  Bytes out = with_layer(base, 0, [&](fz_page* page) { _flatten_page_to_image(page, 0); });
  fz::Doc doc = open_pdf(out);
  fz::Page page = doc.load_page(0);
  auto rects = _page_image_rects(page.get());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].x1 - rects[0].x0, 612, 0.01);
  EXPECT_NEAR(rects[0].y1 - rects[0].y0, 792, 0.01);
  // The old content is replaced, not kept beneath: its text is gone.
  EXPECT_THAT(fixtures::page_text(out, 0), ::testing::Not(HasSubstr("Flatten")));
  // Exactly one image object is left on the page, and its Width is read straight from the object.
  auto images = page_image_xrefs(doc, 0);
  ASSERT_EQ(images.size(), 1u);
  int w = fz::call([&] {
    pdf_obj* o = pdf_load_object(fz::ctx(), doc.pdf(), images[0]);
    int width = pdf_dict_get_int(fz::ctx(), o, PDF_NAME(Width));
    pdf_drop_obj(fz::ctx(), o);
    return width;
  });
  EXPECT_EQ(w, 1870);  // 612 pt at 220 dpi
}

TEST(Flatten, AnnotationsStayLiveAndAreNotBakedIn) {
  Bytes base = fixtures::PdfBuilder().text_page({"Flatten me"}).annotation({0, "reviewed"}).build();
  Bytes out = with_layer(base, 0, [&](fz_page* page) { _flatten_page_to_image(page, 150); });
  EXPECT_EQ(fixtures::annotation_count(out, 0), 1);
  // The page's own drawing (annotations left out) has no trace of the square annotation's border.
  auto dark_pixels = [](const Bytes& pdf) {
    fz::Doc doc = open_pdf(pdf);
    fz::Page page = doc.load_page(0);
    fz::Pixmap pix(fz::call([&] {
      // Only the page's own contents are drawn, not its annotations, as one gray channel without
      // alpha, so samples index one byte per pixel.
      return fz_new_pixmap_from_page_contents(fz::ctx(), page.get(), fz_identity, fz_device_gray(fz::ctx()), 0);
    }));
    int n = 0;
    for (int i = 0; i < pix->w * pix->h; ++i) n += pix->samples[i] < 128;
    return n;
  };
  Bytes without_annotation = with_layer(fixtures::PdfBuilder().text_page({"Flatten me"}).build(), 0,
                                        [&](fz_page* page) { _flatten_page_to_image(page, 150); });
  // Equal dark-pixel counts with and without the annotation show that its border was not drawn
  // into the flattened picture.
  EXPECT_EQ(dark_pixels(out), dark_pixels(without_annotation));
  EXPECT_GT(dark_pixels(out), 0);
}

// ---------------------------------------------------------------------------------------------------
// The document run

using Report = fixtures::ProgressReport;
using Recorder = fixtures::ProgressRecorder;
Bytes two_scans_with_outline() {
  // Two scanned pages at 150 dpi, with an outline whose entries point at pages 1 and 2, so the
  // tests can check that the outline survives recognition.
  Bytes pdf = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"WRIT PETITION", "Supreme Court"}),
                                         fixtures::scanned_lines_page({"COUNTER AFFIDAVIT", "Union of India"})},
                                        150);
  fz::Doc doc = open_pdf(pdf);
  write_toc(doc, {{1, "Petition", 1}, {1, "Counter", 2}});
  return save_pdf(doc);
}

TEST(OcrPdf, ScannedPagesBecomeSearchable) {
  Bytes input = two_scans_with_outline();
  Recorder rec;
  // Arguments by position: language "eng", not forced, skip searchable pages, no page selection,
  // and the recorder's callback.
  auto [out, meta] = ocr_pdf(input, "eng", false, true, std::nullopt, rec.cb());

  auto texts = fixtures::page_texts(out);
  ASSERT_EQ(texts.size(), 2u);
  for (const char* w : {"WRIT", "PETITION", "Supreme", "Court"}) EXPECT_THAT(texts[0], HasSubstr(w));
  for (const char* w : {"COUNTER", "AFFIDAVIT", "Union", "India"}) EXPECT_THAT(texts[1], HasSubstr(w));
  EXPECT_EQ(read_toc(open_pdf(out)), (Outline{{1, "Petition", 1}, {1, "Counter", 2}}));
  // The recognised output must pass ocr_text_intact against its input.
  EXPECT_TRUE(ocr_text_intact(input, out).ok);

  EXPECT_EQ(meta["ocr_pages"], 2);
  EXPECT_EQ(meta["full_ocr_pages"], 2);
  EXPECT_EQ(meta["image_ocr_pages"], 0);
  EXPECT_EQ(meta["skipped_pages"], 0);
  EXPECT_EQ(meta["page_count"], 2);
  EXPECT_EQ(meta["selected_pages"], Value::array({1, 2}));
  EXPECT_EQ(meta["selected_count"], 2);
  EXPECT_EQ(meta["scope"], "all");
  EXPECT_EQ(meta["note"], "OCR applied to 2 of 2 selected page(s) (2 full-page).");
  EXPECT_EQ(meta["tesseract"], true);
  EXPECT_TRUE(meta["tesseract_path"].is_string());

  // One "starting", then two "ocr" reports per page (before and after recognition), then "done".
  EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"starting", "ocr", "ocr", "ocr", "ocr", "done"}));
  EXPECT_EQ(rec.reports[0].detail, "OCR scope: entire PDF (2 pages)");
  EXPECT_EQ(rec.reports[0].total, 2);
  EXPECT_EQ(rec.reports[1].detail, "page 1: Full-page OCR\u2026");
  EXPECT_THAT(rec.reports[2].detail, ::testing::MatchesRegex("page 1: full-page OCR OK \\([0-9]+ word\\(s\\)\\)"));
  EXPECT_EQ(rec.reports[5].detail, "Done: 2 OCR\u2019d, 0 skipped / 2 selected");
  EXPECT_EQ(rec.reports[5].current, 2);
}

// Several pages are recognised side by side; each page must still get exactly its own words.
TEST(OcrPdf, PagesRecognisedTogetherMatchPagesRecognisedAlone) {
  Bytes input = two_scans_with_outline();
  auto [together, meta] = ocr_pdf(input);
  auto [first, m1] = ocr_pdf(input, "eng", false, true, std::vector<int>{1});
  auto [second, m2] = ocr_pdf(input, "eng", false, true, std::vector<int>{2});
  // Each page recognised in the two-page run must read exactly as when it is recognised alone.
  EXPECT_EQ(fixtures::page_text(together, 0), fixtures::page_text(first, 0));
  EXPECT_EQ(fixtures::page_text(together, 1), fixtures::page_text(second, 1));
  EXPECT_THAT(fixtures::page_text(together, 0), ::testing::Not(HasSubstr("COUNTER")));
}

TEST(OcrPdf, MixedPageGetsImageRegionOcrOnly) {
  OcrPageDef mixed;
  mixed.text_lines = {"This affidavit is filed on behalf of the respondent company"};
  // The typed line stays as text, and the seal is the only picture to recognise.
  mixed.pictures.push_back(PictureDef{{"NOTARY SEAL"}, 72, 300, 300, 80, 24});
  Recorder rec;
  auto [out, meta] = ocr_pdf(fixtures::ocr_pdf_fixture({mixed}), "eng", false, true, std::nullopt, rec.cb());
  std::string text = fixtures::page_text(out, 0);
  EXPECT_THAT(text, HasSubstr("NOTARY"));
  EXPECT_THAT(text, HasSubstr("SEAL"));
  // The typed line is not recognised again on top of itself.
  EXPECT_EQ(text.find("affidavit"), text.rfind("affidavit"));
  EXPECT_EQ(meta["image_ocr_pages"], 1);
  EXPECT_EQ(meta["full_ocr_pages"], 0);
  EXPECT_EQ(meta["note"], "OCR applied to 1 of 1 selected page(s) (1 image-region).");
  ASSERT_GE(rec.reports.size(), 3u);
  EXPECT_EQ(rec.reports[1].detail, "page 1: OCR image regions\u2026");
  EXPECT_THAT(rec.reports[2].detail, ::testing::MatchesRegex("page 1: image OCR OK \\([0-9]+ span\\(s\\)\\)"));
  // The page is not flattened: its only picture is still the seal.
  fz::Doc doc = open_pdf(out);
  fz::Page page = doc.load_page(0);
  // One picture rectangle remains, so the page was not flattened into a scan.
  EXPECT_EQ(_page_image_rects(page.get()).size(), 1u);
}

TEST(OcrPdf, SearchablePagesAreSkippedAndForceRecognisesThem) {
  Bytes input = fixtures::text_pdf({"The petitioner has filed this writ petition before the court"});
  Recorder rec;
  auto [out, meta] = ocr_pdf(input, "eng", false, true, std::nullopt, rec.cb());
  EXPECT_EQ(meta["ocr_pages"], 0);
  EXPECT_EQ(meta["skipped_pages"], 1);
  EXPECT_EQ(meta["skipped_searchable"], 1);
  EXPECT_EQ(meta["note"],
            "All 1 selected page(s) already searchable \u2014 OCR skipped (no time wasted on digital/OCR text).");
  EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"starting", "skip", "done"}));
  EXPECT_EQ(rec.reports[1].detail, "page 1: already searchable \u2014 skipped");

  // Forced, with no progress callback.
  auto [forced, fmeta] = ocr_pdf(input, "eng", true, true, std::nullopt, nullptr);
  EXPECT_EQ(fmeta["full_ocr_pages"], 1);
  std::string text = fixtures::page_text(forced, 0);
  // The page became its picture with the recognised words over it: the text is there once, not twice.
  EXPECT_THAT(text, HasSubstr("petitioner"));
  EXPECT_EQ(text.find("petitioner"), text.rfind("petitioner")) << text;
  std::string before = fixtures::page_text(input, 0);
  // Staying under 13/10 of the original length keeps the forced page from carrying the words
  // twice.
  EXPECT_LT(text::length(text), text::length(before) * 13 / 10) << text;
  fz::Doc doc = open_pdf(forced);
  // The forced page has become one picture with the recognised words laid over it.
  EXPECT_EQ(page_image_xrefs(doc, 0).size(), 1u);
}

// A page recognised once already is recognised again (forced, or because its picture counts as an
// image region): its new words replace the earlier hidden layer, and typed text is kept.
TEST(OcrPdf, RecognisingAgainReplacesTheEarlierHiddenLayer) {
  OcrPageDef mixed;
  mixed.text_lines = {"Typed caption of the annexure"};
  mixed.pictures.push_back(PictureDef{{"WRIT PETITION", "SUPREME COURT"}, 72, 300, 400, 120, 24});
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"scan", fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"WRIT PETITION", "SUPREME COURT"})}),
       {"WRIT", "PETITION", "SUPREME", "COURT"}},
      {"typed text with a scanned picture", fixtures::ocr_pdf_fixture({mixed}),
       {"Typed", "annexure", "WRIT", "PETITION", "SUPREME", "COURT"}},
  };
  for (const Case& c : cases) {
    auto [once, m1] = ocr_pdf(c.input);
    ASSERT_EQ(m1["ocr_pages"], 1) << c.name;
    for (bool force : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (force ? ", forced" : ", not forced"));
      // The input here is already recognised output, run again both forced and not forced.
      auto [twice, m2] = ocr_pdf(once, "eng", force, true);
      EXPECT_EQ(m2["ocr_pages"], 1);
      std::string text = fixtures::page_text(twice, 0);
      for (const std::string& w : c.words) {
        ASSERT_NE(text.find(w), std::string::npos) << w << " in " << text;
        // Equal first and last positions mean each word appears no more than once, so the earlier
        // hidden layer was replaced, not added to.
        EXPECT_EQ(text.find(w), text.rfind(w)) << w << " twice in " << text;
      }
      EXPECT_TRUE(ocr_text_intact(once, twice).ok);
    }
  }
}

TEST(OcrPdf, SelectionScopeAndNote) {
  Bytes input = fixtures::ocr_pdf_fixture({OcrPageDef{{"The petitioner has filed this writ petition before the court"}, {}},
                                           fixtures::scanned_lines_page({"ORDER SHEET"}),
                                           OcrPageDef{{"The respondent has filed the reply to the petition today"}, {}}},
                                          120);
  Recorder rec;
  // The selection 3, 3, 2 becomes pages 2 and 3. Page 2 (the scan) is recognised, page 3 is
  // skipped as searchable, and page 1 is left out.
  auto [out, meta] = ocr_pdf(input, "eng", false, true, std::vector<int>{3, 3, 2}, rec.cb());
  EXPECT_EQ(meta["selected_pages"], Value::array({2, 3}));
  EXPECT_EQ(meta["selected_count"], 2);
  EXPECT_EQ(meta["scope"], "pages");
  EXPECT_EQ(meta["note"],
            "OCR applied to 1 of 2 selected page(s) (PDF has 3 total) (1 full-page). Skipped 1 already-searchable "
            "page(s). Left 1 unselected page(s) unchanged.");
  EXPECT_EQ(rec.reports[0].detail, "OCR scope: 2 selected page(s) of 3");
  EXPECT_THAT(fixtures::page_text(out, 1), HasSubstr("ORDER"));
  // The unselected first page reads exactly as before.
  EXPECT_EQ(fixtures::page_texts(out)[0], fixtures::page_texts(input)[0]);

  auto [out2, meta2] = ocr_pdf(input, "eng", false, true, std::vector<int>{1}, nullptr);
  EXPECT_EQ(meta2["note"],
            "All 1 selected page(s) already searchable \u2014 OCR skipped (no time wasted on digital/OCR text). "
            "2 other page(s) were not in scope.");

  try {
    // Neither 0 nor 99 lies in 1..10, so the selection is empty and the call throws.
    ocr_pdf(fixtures::numbered_pdf(10), "eng", false, true, std::vector<int>{0, 99});
    FAIL() << "an empty selection must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "No valid pages selected for OCR (PDF has 10 page(s)).\nExamples: 2  |  1,3,5  |  2-4  |  1-2,8-10");
  }
}

TEST(OcrPdf, FailingPagesAreCountedAndTheRunGoesOn) {
  // The blank middle page yields no recognised text and becomes the run's one error.
  Bytes input = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"FIRST"}), OcrPageDef{},
                                           fixtures::scanned_lines_page({"THIRD"})},
                                          100);
  Recorder rec;
  auto [out, meta] = ocr_pdf(input, "eng", false, true, std::nullopt, rec.cb());
  EXPECT_EQ(meta["ocr_pages"], 2);
  EXPECT_EQ(meta["note"], "OCR applied to 2 of 3 selected page(s) (2 full-page). Errors: page 2: OCR returned no text");
  // The failing page reports "ocr" then "error", and the pages around it report "ocr" twice each.
  EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"starting", "ocr", "ocr", "ocr", "error", "ocr", "ocr", "done"}));
  EXPECT_THAT(fixtures::page_text(out, 2), HasSubstr("THIRD"));

  // An unknown language fails on both selected pages, yet the run still returns all 3 pages and
  // lists the errors in the note.
  auto [bad, bmeta] = ocr_pdf(input, "klingon", false, true, std::vector<int>{1, 3}, nullptr);
  std::string note = bmeta["note"];
  EXPECT_THAT(note, StartsWith("OCR could not extract text from scanned pages/images. Errors: page 1: "));
  EXPECT_THAT(note, HasSubstr("; page 3: "));
  EXPECT_THAT(note, HasSubstr("klingon"));
  EXPECT_EQ(fixtures::page_count(bad), 3);
}

TEST(OcrPdf, HindiPageWithHindiLanguage) {
  Bytes input = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"भारत सरकार अदालत"}, true, 28)}, 150);
  auto [out, meta] = ocr_pdf(input, "hin", false, true, std::nullopt, nullptr);
  EXPECT_EQ(meta["ocr_pages"], 1);
  std::string text = fixtures::page_text(out, 0);
  EXPECT_THAT(text, HasSubstr("भारत"));
  EXPECT_THAT(text, HasSubstr("सरकार"));
}

// Tesseract is missing when no program is found, and also when the program is there but libtesseract,
// which does the recognition, cannot be loaded.
struct WithoutTesseractCase {
  const char* name;
  bool program_installed;
  const char* library;
  friend void PrintTo(const WithoutTesseractCase& c, std::ostream* os) { *os << c.name; }
};

class OcrPdfWithoutTesseract : public ::testing::TestWithParam<WithoutTesseractCase> {};

TEST_P(OcrPdfWithoutTesseract, SearchablePagesPassAndScansFail) {
  EnvGuard guard;
  fixtures::TempDir tmp;
  guard.isolate(tmp.path());
  // In the NoProgram case nothing is installed; in NoLibrary a stub program is found but the
  // library cannot be loaded.
  if (GetParam().program_installed)
    set_tesseract_fixed_candidates(std::vector<std::string>{make_program(tmp.path() / "bin" / "tesseract").string()});
  set_recognition_library(GetParam().library);
  // The destructor puts back the real library even when an ASSERT ends the test early.
  struct Restore {
    ~Restore() { set_recognition_library(kTesseractLibrary); }
  } restore;

  Bytes searchable = fixtures::text_pdf({"The petitioner has filed this writ petition before the court"});
  // The searchable page needs no recognition, so the run succeeds without Tesseract and reports it
  // as absent.
  auto [out, meta] = ocr_pdf(searchable);
  EXPECT_EQ(meta["tesseract"], false);
  EXPECT_TRUE(meta["tesseract_path"].is_null());
  EXPECT_THAT(meta["note"].get<std::string>(), StartsWith("All 1 selected page(s) already searchable"));
  EXPECT_EQ(fixtures::page_texts(out), fixtures::page_texts(searchable));

  Recorder rec;
  Bytes scan = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"SCAN"})}, 72);
  try {
    ocr_pdf(scan, "eng", false, true, std::nullopt, rec.cb());
    FAIL() << "a page that needs OCR must fail without Tesseract";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), tesseract_missing_message());
    EXPECT_THAT(e.what(), StartsWith("Tesseract OCR was not found, so scanned pages / images cannot be made "
                                     "searchable.\n\n"));
    EXPECT_THAT(e.what(), HasSubstr("\n\nDefault Windows path:\nC:\\Program Files\\Tesseract-OCR\\tesseract.exe\n\n"));
  }
  // Only the "starting" report and the first page's error come before the throw.
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[1].status, "error");
  EXPECT_EQ(rec.reports[1].detail, "page 1: Tesseract not found");
}

// Each case's name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(OcrPdf, OcrPdfWithoutTesseract,
                         ::testing::Values(WithoutTesseractCase{"NoProgram", false, kTesseractLibrary},
                                           WithoutTesseractCase{"NoLibrary", true, "libtesseract-absent.so.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OcrPdf, DamagedDocumentFailsWithMuPdfError) {
  // Both damaged bytes and empty input raise MuPDF's error type.
  EXPECT_THROW(ocr_pdf("%PDF-1.7\nthis is not a document"), fz::PdfError);
  EXPECT_THROW(ocr_pdf(""), fz::PdfError);
}

// ---------------------------------------------------------------------------------------------------
// Through the dispatcher and the runner

TEST(OcrHandler, DispatcherNamesTheOutputAndKeepsTheTextLayer) {
  Bytes input = two_scans_with_outline();
  ToolOptions opts;
  // Options arrive as text: "0" as off, "yes" as on, pages as "2", and an empty language.
  opts.values = {{"force", "0"}, {"skip_searchable", "yes"}, {"pages", "2"}, {"language", ""}};
  ToolResult res = process_tool("ocr", {input}, {"bundle.pdf"}, opts);
  ASSERT_EQ(res.outputs.size(), 1u);
  // The output name is the input's stem with "_ocr" added.
  EXPECT_EQ(res.outputs[0].first, "bundle_ocr.pdf");
  EXPECT_EQ(res.meta["selected_pages"], Value::array({2}));
  EXPECT_FALSE(res.meta.contains("ocr_protected"));
  EXPECT_THAT(fixtures::page_text(res.outputs[0].second, 1), HasSubstr("COUNTER"));
  EXPECT_EQ(read_toc(open_pdf(res.outputs[0].second)).size(), 2u);

  opts.values = {{"force", Value::array({1})}};  // not readable as on/off
  EXPECT_THROW(process_tool("ocr", {input}, {"bundle.pdf"}, opts), std::invalid_argument);
  opts.values = Value::object();
  // A call with no input files is rejected.
  EXPECT_THROW(process_tool("ocr", {}, {}, opts), std::invalid_argument);
}

TEST(OcrHandler, RunnerWritesTheFileAndItsSummary) {
  fixtures::TempDir tmp;
  fs::path in = tmp.path() / "scan.pdf";
  write_file_bytes(in, two_scans_with_outline());
  ToolOptions opts;
  // run_tool writes the result into the out folder and returns the summary lines checked below.
  std::vector<std::string> lines = run_tool({in}, tmp.path() / "out", "ocr", opts);
  fs::path out = tmp.path() / "out" / "scan_ocr.pdf";
  ASSERT_TRUE(fs::exists(out));
  std::string text = fixtures::page_text(read_file_bytes(out), 0) + fixtures::page_text(read_file_bytes(out), 1);
  for (const char* w : {"WRIT", "Supreme", "COUNTER", "Union"}) EXPECT_THAT(text, HasSubstr(w));
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_THAT(all, HasSubstr("OCR scope: entire PDF of 2"));
  EXPECT_THAT(all, HasSubstr("OCR: 2 page(s) processed, 0 skipped (already searchable)"));
  EXPECT_THAT(all, HasSubstr("OCR applied to 2 of 2 selected page(s) (2 full-page)."));
}

// ---------------------------------------------------------------------------------------------------
// The text layer as readers use it

// Lines of a text, trimmed, empty ones left out.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop splits on newlines and on form feeds, which separate pages in pdftotext output, and
  // stops after the last segment.
  while (start <= text.size()) {
    size_t nl = text.find_first_of("\n\f", start);
    std::string line = text::trim_ascii(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!line.empty()) out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The text poppler's pdftotext reads from the document, in its reading order.
std::string pdftotext(const Bytes& pdf) {
  fixtures::TempDir dir;
  fs::path in = dir.path() / "in.pdf", out = dir.path() / "out.txt";
  std::ofstream(in, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  // The paths are single-quoted so the shell passes them as single arguments.
  std::string cmd = "pdftotext -enc UTF-8 '" + in.string() + "' '" + out.string() + "'";
  // A failed run returns a marker string, so the comparison fails with something readable.
  if (std::system(cmd.c_str()) != 0) return "(pdftotext failed)";
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(OcrLayer, ParagraphReadsBackLineByLineWithBlanks) {
  const std::vector<std::string> lines = {"The petitioner states that the order", "dated 12 March 2024 was passed",
                                          "without hearing the respondent"};
  auto [out, meta] = ocr_pdf(fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page(lines)}, 200));
  ASSERT_EQ(meta["ocr_pages"], 1);
  EXPECT_EQ(text_lines(fixtures::page_text(out, 0)), lines);
  // Poppler must read the same lines in the same order as MuPDF.
  EXPECT_EQ(text_lines(pdftotext(out)), lines);
}

TEST(OcrLayer, WordsSpanTheirScannedWordsInBothDirections) {
  Bytes scan = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"Ramesh Kumar Sharma appeared"})}, 200);
  auto [out, meta] = ocr_pdf(scan);
  // Where each word's ink lies in the scan: dark pixels between the neighbouring words' gaps.
  fz::Doc doc = open_pdf(out);
  fz::Page page = doc.load_page(0);
  fz::Pixmap pix = fz::render_page(page.get(), 200);
  auto ink = [&](fz_rect around) {
    fz_rect box = fz_empty_rect;
    // 200 / 72 converts points to pixels at the 200 dpi render.
    float s = 200.0f / 72;
    for (int y = std::max(0, int(around.y0 * s)); y < std::min(pix->h, int(around.y1 * s)); ++y)
      for (int x = std::max(0, int(around.x0 * s)); x < std::min(pix->w, int(around.x1 * s)); ++x)
        if (pix->samples[(size_t)y * pix->stride + (size_t)x * pix->n] < 128)
          box = fz_union_rect(box, fz_make_rect(x / s, y / s, (x + 1) / s, (y + 1) / s));
    return box;
  };
  auto words = fixtures::page_words(out, 0);
  ASSERT_EQ(words.size(), 4u) << fixtures::page_text(out, 0);
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(words[i].text);
    const fz_rect w = words[i].box;
    // The search window ends halfway to the neighbouring words, so their ink is not counted. The
    // first and last words get an 8 pt margin instead.
    float left = i > 0 ? (words[i - 1].box.x1 + w.x0) / 2 : w.x0 - 8;
    float right = i + 1 < words.size() ? (w.x1 + words[i + 1].box.x0) / 2 : w.x1 + 8;
    fz_rect seen = ink(fz_make_rect(left, w.y0 - 8, right, w.y1 + 8));
    ASSERT_FALSE(fz_is_empty_rect(seen));
    // The hidden word covers its ink, with at most a point and a half to spare on any side.
    EXPECT_LE(w.x0, seen.x0 + 0.5f);
    EXPECT_GE(w.x1, seen.x1 - 0.5f);
    EXPECT_LE(w.y0, seen.y0 + 0.5f);
    EXPECT_GE(w.y1, seen.y1 - 0.5f);
    // The two checks below limit the horizontal spare to 1.5 pt, in addition to the 0.5 pt
    // containment checks above.
    EXPECT_GT(w.x0, seen.x0 - 1.5f);
    EXPECT_LT(w.x1, seen.x1 + 1.5f);
  }
}

TEST(OcrLayer, ScanKeepsItsOnePicturePerPage) {
  Bytes scan = fixtures::ocr_pdf_fixture({fixtures::scanned_lines_page({"WRIT PETITION", "Supreme Court"}),
                                          fixtures::scanned_lines_page({"COUNTER AFFIDAVIT", "Union of India"})},
                                         200);
  auto [out, meta] = ocr_pdf(scan);
  EXPECT_EQ(meta["full_ocr_pages"], 2);
  fz::Doc before = open_pdf(scan), after = open_pdf(out);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(page_image_xrefs(before, i).size(), 1u);
    ASSERT_EQ(page_image_xrefs(after, i).size(), 1u);
    fz::Page page = after.load_page(i);
    EXPECT_EQ(_page_image_rects(page.get()).size(), 1u) << "one picture drawn once";
  }
  // The text layer is all that was added.
  EXPECT_LT(out.size(), scan.size() + 20000) << scan.size() << " -> " << out.size();
}

}  // namespace
}  // namespace vellora
