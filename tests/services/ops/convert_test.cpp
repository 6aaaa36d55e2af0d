/*
 * Exercises the conversions (PDF to images, images to PDF, PDF to Word, HTML or plain text to PDF,
 * and the archival rebuild), both as direct calls and by tool name through process_tool and
 * run_tool. The ConvertTest fixture points TMPDIR at a fresh scratch folder before each test and
 * afterwards requires that folder to be empty, so a conversion must remove its temporary files
 * even when it throws. Progress callbacks are captured by a Recorder and compared report by
 * report. Outputs are decoded with fixtures to check page sizes, pixels, text order and archive
 * contents.
 */
#include "services/ops/convert.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "services/core/files.h"
#include "services/core/leptonica.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/preserve.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/whole_fixtures.h"

namespace vellora {
namespace {

using fixtures::page_texts;

using Report = fixtures::ProgressReport;
using Recorder = fixtures::ProgressRecorder;
// Every conversion runs with a temporary folder of its own; whatever it leaves there is a fault.
class ConvertTest : public ::testing::Test {
 protected:
  // The scratch folder lives inside a TempDir owned by the fixture. ScopedEnv keeps TMPDIR pointed
  // at it for the whole test, so any temporary file a conversion makes lands where TearDown can
  // see it.
  void SetUp() override {
    root_ = std::make_unique<fixtures::TempDir>();
    scratch_ = root_->path() / "tmp";
    std::filesystem::create_directories(scratch_);
    env_ = std::make_unique<fixtures::ScopedEnv>("TMPDIR", scratch_.string());
  }
  void TearDown() override {
    // The emptiness check runs before env_ is reset, while scratch_ still names the folder this
    // test used.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_)) << "a conversion left files behind";
    env_.reset();
  }
  // Wraps process_tool: the options go into ToolOptions::values and, only when a Recorder is
  // passed, its callback becomes the progress hook.
  ToolResult run(const std::string& tool, const std::vector<Bytes>& files, const std::vector<std::string>& names,
                 Value options = Value::object(), Recorder* rec = nullptr) {
    ToolOptions opts;
    opts.values = std::move(options);
    if (rec) opts.progress = rec->cb();
    return process_tool(tool, files, names, opts);
  }
  // The one output of a run, which must carry `name`.
  static const Bytes& only_output(const ToolResult& r, const std::string& name) {
    // A static empty Bytes gives a reference that stays valid when the output count is wrong. The
    // caller keeps running with empty data and the EXPECT failures are recorded, instead of
    // indexing past the end.
    static const Bytes none;
    EXPECT_EQ(r.outputs.size(), 1u);
    if (r.outputs.size() != 1) return none;
    EXPECT_EQ(r.outputs[0].first, name);
    return r.outputs[0].second;
  }

  std::unique_ptr<fixtures::TempDir> root_;
  std::filesystem::path scratch_;
  std::unique_ptr<fixtures::ScopedEnv> env_;
};

// ---- PDF to images ----------------------------------------------------------------------------------

TEST_F(ConvertTest, PagesOutsideTheDocumentArePassedOverButCountInTheTotal) {
  Recorder rec;
  // Page 9 lies outside the three pages. It still counts in the total of 2 used by the start and
  // done reports, but it gets no page report and no image, so the done message says 1 image.
  FileMap images = pdf_to_images(fixtures::text_pdf({"one", "two", "three"}), "jpeg", 150, std::vector<int>{2, 9},
                                 rec.cb());
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].first, "page_002.jpg");
  std::vector<Report> expected = {{0, 2, "starting", "Exporting 2 page(s)\u2026"},
                                  {1, 2, "page", "Rendering page 2"},
                                  {2, 2, "done", "Exported 1 image(s)"}};
  EXPECT_EQ(rec.reports, expected);
}

TEST_F(ConvertTest, JpegAndPngPagesHaveTheRequestedResolutionAndContent) {
  Bytes pdf = fixtures::PdfBuilder().text_page({"Exhibit A"}).build();
  for (const char* fmt : {"jpeg", "png"}) {
    SCOPED_TRACE(fmt);
    // A letter page is 612 x 792 pt; at 150 dpi that is 612/72*150 = 1275 by 792/72*150 = 1650
    // pixels, and the stored resolution must also read 150.
    FileMap images = pdf_to_images(pdf, fmt, 150);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first, std::string("page_001.") + (std::string(fmt) == "jpeg" ? "jpg" : "png"));
    auto pic = fixtures::decode_picture(images[0].second);
    EXPECT_EQ(pic.width, 1275);  // 612 pt at 150 dpi
    EXPECT_EQ(pic.height, 1650);
    EXPECT_EQ(pic.xres, 150);
  }
  // The text is really drawn: the JPEG is not a blank page.
  Bytes jpg = pdf_to_images(pdf, "jpeg", 72)[0].second;
  // The export must begin with the JPEG marker bytes.
  EXPECT_EQ(jpg.compare(0, 3, "\xFF\xD8\xFF"), 0);
  Bytes blank_jpg = pdf_to_images(fixtures::PdfBuilder().blank_page().build(), "jpeg", 72)[0].second;
  // At the same size and dpi, a page with drawn text encodes to more JPEG bytes than a blank one.
  EXPECT_LT(blank_jpg.size(), jpg.size());
}

TEST_F(ConvertTest, EveryImageShowsItsOwnPage) {
  // Several pages are exported side by side; each must still land under its own name.
  Bytes pdf = fixtures::numbered_pdf(7);
  // Page 5 is asked for twice. The result holds 7 files, one per distinct page, in the order the
  // pages were first asked for, so page_005 comes first and page_001 second.
  std::vector<int> pages = {5, 1, 7, 3, 2, 6, 4, 5};
  FileMap all = pdf_to_images(pdf, "jpeg", 40, pages);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[0].first, "page_005.jpg");
  EXPECT_EQ(all[1].first, "page_001.jpg");
  EXPECT_NE(*all.find("page_001.jpg"), *all.find("page_002.jpg"));
  // Each name in the batch must hold exactly the bytes of a single-page export of that page at the
  // same dpi, which shows that no image landed under another page's name.
  for (int p = 1; p <= 7; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "page_%03d.jpg", p);
    FileMap one = pdf_to_images(pdf, "jpeg", 40, std::vector<int>{p});
    ASSERT_TRUE(all.contains(name)) << name;
    EXPECT_EQ(*all.find(name), one[0].second) << name;
  }
}

TEST_F(ConvertTest, UnknownImageFormatIsRefused) {
  // An unrecognised format name raises std::invalid_argument.
  EXPECT_THROW(pdf_to_images(fixtures::text_pdf({"x"}), "bogus", 72), std::invalid_argument);
}

TEST_F(ConvertTest, PdfToImageHandlerNamesAndArchives) {
  Bytes one = fixtures::text_pdf({"only"});
  Bytes three = fixtures::text_pdf({"a", "b", "c"});
  struct Case {
    Bytes pdf;
    Value opts;
    std::string name;
    int entries;  // -1: a single image, not an archive
  };
  // A lone picture is saved bare as <stem>_page_NNN.<ext> with no count in meta. Several pictures
  // go into <stem>_images.zip with their count in meta. With no pages option all pages are taken,
  // and an explicit single page such as [3] also gives a bare file.
  std::vector<Case> cases = {
      {one, Value::object(), "Brief_page_001.jpg", -1},
      {one, {{"format", "png"}}, "Brief_page_001.png", -1},
      {three, Value::object(), "Brief_images.zip", 3},
      {three, {{"pages", "2-3"}}, "Brief_images.zip", 2},
      {three, {{"pages", "all"}}, "Brief_images.zip", 3},
      {three, {{"pages", Value::array({3})}}, "Brief_page_003.jpg", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opts.dump());
    ToolResult r = run("pdf_to_image", {c.pdf}, {"Brief.pdf"}, c.opts);
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(r.outputs[0].first, c.name);
    if (c.entries < 0) {
      EXPECT_FALSE(r.meta.contains("count"));
      EXPECT_GT(fixtures::decode_picture(r.outputs[0].second).width, 0);
    } else {
      FileMap zip = fixtures::read_zip(r.outputs[0].second);
      EXPECT_EQ(static_cast<int>(zip.size()), c.entries);
      EXPECT_EQ(r.meta["count"], c.entries);
      // Entries inside the archive are named after the input's stem as well.
      for (const auto& [name, data] : zip) EXPECT_EQ(name.rfind("Brief_page_", 0), 0u) << name;
    }
  }
  // Pages the file does not have give no pictures: the run fails by the file's name instead of
  // saving an empty archive.
  try {
    run("pdf_to_image", {three}, {"Brief.pdf"}, {{"pages", "7-9"}});
    ADD_FAILURE() << "an empty archive passed as done";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"Brief.pdf\""), std::string::npos) << e.what();
  }
}

TEST_F(ConvertTest, PdfToImageDpiOption) {
  Bytes pdf = fixtures::text_pdf({"x"});
  // Renders the one-page letter PDF through the handler and returns the pixel width, which is 612
  // / 72 * dpi.
  auto width_for = [&](Value dpi) {
    ToolResult r = run("pdf_to_image", {pdf}, {"a.pdf"}, {{"dpi", dpi}});
    return fixtures::decode_picture(r.outputs[0].second).width;
  };
  // 72 dpi gives 612 px, and the string "100" is read as a number: 612/72*100 = 850. Both 0 and
  // the empty string fall back to 150 dpi (1275 px), and text that is not a number raises
  // invalid_argument.
  EXPECT_EQ(width_for(72), 612);
  EXPECT_EQ(width_for("100"), 850);
  EXPECT_EQ(width_for(0), 1275);
  EXPECT_EQ(width_for(""), 1275);
  EXPECT_THROW(width_for("fine"), std::invalid_argument);
}

// ---- images to PDF ----------------------------------------------------------------------------------

TEST_F(ConvertTest, EveryPictureFormatBecomesOnePageOfItsSize) {
  // WebP and GIF store no resolution: like MuPDF, such pictures count as 96 dpi.
  struct Case {
    std::string name, format;
    unsigned rgb;
    float scale;
  };
  // Widths are 100 + 10*i pixels and heights 60. Under the 96 dpi rule WebP and GIF scale by 72/96
  // = 0.75, so c.webp at 120 px becomes 90 pt and e.gif at 150 px becomes 112.5 pt; the other
  // formats map one pixel to one point.
  std::vector<Case> cases = {{"a.png", "png", 0xCC2020, 1},       {"b.jpg", "jpeg", 0x2040C0, 1},
                             {"c.webp", "webp", 0x20A040, 0.75f}, {"scan.TIF", "tiff", 0x808000, 1},
                             {"d.bmp", "bmp", 0x800080, 1},       {"e.gif", "gif", 0x008080, 0.75f}};
  std::vector<std::pair<std::string, Bytes>> files;
  for (size_t i = 0; i < cases.size(); ++i)
    files.emplace_back(cases[i].name, fixtures::picture(cases[i].format, 100 + 10 * static_cast<int>(i), 60, cases[i].rgb));
  Recorder rec;
  Bytes pdf = images_to_pdf(files, 0, rec.cb());
  ASSERT_EQ(fixtures::page_count(pdf), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto [w, h] = fixtures::page_size(pdf, static_cast<int>(i));
    EXPECT_FLOAT_EQ(w, (100 + 10 * i) * cases[i].scale);
    EXPECT_FLOAT_EQ(h, 60 * cases[i].scale);
    EXPECT_EQ(fixtures::page_image_count(pdf, static_cast<int>(i)), 1);
    // Pixel (40,20) lies inside every picture. Each channel must be within 24 of the fill colour,
    // which allows for lossy encodings.
    unsigned px = fixtures::page_pixel(pdf, static_cast<int>(i), 40, 20);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((px >> shift) & 255), static_cast<int>((cases[i].rgb >> shift) & 255), 24);
  }
  // There is one report per file plus a start and a done report, 6 + 2 = 8. reports[3] is the
  // third file because index 0 is the start report.
  ASSERT_EQ(rec.reports.size(), cases.size() + 2);
  EXPECT_EQ(rec.reports.front(), (Report{0, 6, "starting", "Building PDF from 6 image(s)\u2026"}));
  EXPECT_EQ(rec.reports[3], (Report{3, 6, "file", "File 3/6: c.webp"}));
  EXPECT_EQ(rec.reports.back(), (Report{6, 6, "done", "Created PDF with 6 page(s)"}));
}

TEST_F(ConvertTest, MarginSurroundsThePicture) {
  // An 80 x 40 picture with a margin of 20 on every side gives a 120 x 80 page. (5,5) falls in the
  // white margin, and (60,40) falls inside the picture, which spans 20..100 across and 20..60
  // down.
  Bytes pdf = images_to_pdf({{"m.png", fixtures::picture("png", 80, 40, 0x000000)}}, 20);
  auto [w, h] = fixtures::page_size(pdf, 0);
  EXPECT_FLOAT_EQ(w, 120);
  EXPECT_FLOAT_EQ(h, 80);
  EXPECT_EQ(fixtures::page_pixel(pdf, 0, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(fixtures::page_pixel(pdf, 0, 60, 40), 0x000000u);
}

TEST_F(ConvertTest, PictureResolutionSetsThePageSize) {
  // 300 pixels at 150 dpi are two inches.
  Bytes pdf = images_to_pdf({{"hi.png", fixtures::picture("png", 300, 150, 0x336699, 150)}});
  // 300 / 150 * 72 = 144 pt and 150 / 150 * 72 = 72 pt; the 0.5 tolerance allows for rounding.
  auto [w, h] = fixtures::page_size(pdf, 0);
  EXPECT_NEAR(w, 144, 0.5);
  EXPECT_NEAR(h, 72, 0.5);
}

TEST_F(ConvertTest, ImageToPdfHandlerKeepsInputOrder) {
  // The PDF is named after the first input's stem, its pages follow the input order (50 pt wide,
  // then 90 pt), and this handler adds no meta.
  ToolResult r = run("image_to_pdf",
                     {fixtures::picture("png", 50, 50, 0xFF0000), fixtures::picture("jpeg", 90, 30, 0x0000FF)},
                     {"a.png", "b.jpg"}, {{"margin", 0}});
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].first, "a_pdf.pdf");
  const Bytes& pdf = r.outputs[0].second;
  ASSERT_EQ(fixtures::page_count(pdf), 2);
  EXPECT_FLOAT_EQ(fixtures::page_size(pdf, 0).first, 50);
  EXPECT_FLOAT_EQ(fixtures::page_size(pdf, 1).first, 90);
  EXPECT_TRUE(r.meta.empty());
}

TEST_F(ConvertTest, UnreadablePictureFailsWithTheEnginesError) {
  std::vector<std::pair<std::string, Bytes>> files = {
      {"good.png", fixtures::picture("png", 10, 10, 0)}, {"broken.png", "\x89PNG\r\n\x1a\nthis is not a picture"}};
  // One unreadable file fails the whole call with the engine's PdfError even though the file
  // before it is valid. A WebP with a junk body fails the same way.
  EXPECT_THROW(images_to_pdf(files), fz::PdfError);
  EXPECT_THROW(images_to_pdf({{"x.webp", "RIFF0000WEBPVP8 garbage"}}), fz::PdfError);
}

TEST_F(ConvertTest, WithoutLeptonicaOnlyItsPicturesAreUnreadable) {
  Bytes png = fixtures::picture("png", 10, 10, 0x102030);
  Bytes webp = fixtures::picture("webp", 10, 10, 0x102030);
  // A library name that does not exist makes WebP undecodable while PNG still converts. The
  // Restore guard sets kLeptonicaLibrary back in its destructor, so later tests get the real
  // library even if this one exits early.
  set_leptonica_library("liblept-absent.so.5");
  struct Restore {
    ~Restore() { set_leptonica_library(kLeptonicaLibrary); }
  } restore;
  EXPECT_EQ(fixtures::page_count(images_to_pdf({{"a.png", png}})), 1);
  EXPECT_THROW(images_to_pdf({{"a.png", png}, {"c.webp", webp}}), fz::PdfError);
}

// ---- PDF to Word -------------------------------------------------------------------------------------

std::string docx_body(const Bytes& docx) {
  // Returns the main document part of a .docx, or an empty string when the archive has no
  // word/document.xml.
  FileMap parts = fixtures::read_zip(docx);
  const Bytes* body = parts.find("word/document.xml");
  return body ? *body : "";
}

size_t count_of(const std::string& hay, const std::string& needle) {
  // Restarts one character past each match, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(ConvertTest, PdfToWordKeepsTextOrderStylesPagesAndPictures) {
  Bytes pdf = fixtures::PdfBuilder()
                  .text_page({"First page heading", "Second line"})
                  .image_page({"Photo page"})
                  .page({.lines = {"Landscape page"}, .width = 842, .height = 595})
                  .build();
  Recorder rec;
  // only_output also requires exactly one output, named <stem>_word.docx.
  const Bytes docx = only_output(run("pdf_to_word", {pdf}, {"Order.pdf"}, Value::object(), &rec), "Order_word.docx");
  FileMap parts = fixtures::read_zip(docx);
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml"})
    EXPECT_TRUE(parts.contains(part)) << part;
  std::string body = docx_body(docx);
  size_t a = body.find("First page heading"), b = body.find("Second line"), c = body.find("Photo page"),
         d = body.find("Landscape page");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_TRUE(a < b && b < c && c < d);
  // One section per page, each with the page's own size.
  EXPECT_EQ(count_of(body, "<w:sectPr>"), 3u);
  // Word measures page size in twentieths of a point. The 612 x 792 pt text and image pages give
  // 12240 x 15840, and the 842 x 595 pt page gives 16840 x 11900, marked landscape.
  EXPECT_EQ(count_of(body, "w:w=\"12240\" w:h=\"15840\""), 2u);
  EXPECT_EQ(count_of(body, "w:w=\"16840\" w:h=\"11900\" w:orient=\"landscape\""), 1u);
  // The photo travels as a picture of its own.
  int media = 0;
  for (const auto& [name, data] : parts)
    if (name.rfind("word/media/", 0) == 0) {
      ++media;
      EXPECT_GT(fixtures::decode_picture(data).width, 0);
    }
  EXPECT_EQ(media, 1);
  EXPECT_EQ(count_of(body, "<w:drawing>"), 1u);
  // This conversion reports progress in percent out of 100, not per page.
  std::vector<Report> expected = {{5, 100, "percent", "Preparing PDF…"},
                                  {15, 100, "percent", "Converting PDF → Word (may take a while)…"},
                                  {100, 100, "percent", "PDF to Word complete"}};
  EXPECT_EQ(rec.reports, expected);
}

TEST_F(ConvertTest, PdfToWordCarriesFontsSizesWeightAndColour) {
  std::string body = docx_body(pdf_to_word(fixtures::styled_pdf()));
  // Returns the text from the last "<w:r>" before the given words up to those words, which holds
  // that run's properties. It returns empty if either is missing.
  auto run_of = [&](const std::string& text) {
    size_t at = body.find(text);
    size_t start = body.rfind("<w:r>", at);
    return at == std::string::npos || start == std::string::npos ? std::string() : body.substr(start, at - start);
  };
  std::string bold = run_of("Bold heading"), plain = run_of("Plain Helvetica"), red = run_of("Red italic note");
  EXPECT_NE(bold.find("<w:b/>"), std::string::npos) << bold;
  // w:sz counts half-points, so 36 is 18 pt here and 24 below is 12 pt.
  EXPECT_NE(bold.find("<w:sz w:val=\"36\"/>"), std::string::npos) << bold;
  EXPECT_NE(bold.find("w:ascii=\"Arial\""), std::string::npos) << bold;
  EXPECT_EQ(plain.find("<w:b/>"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("<w:i/>"), std::string::npos) << plain;
  EXPECT_NE(plain.find("<w:sz w:val=\"24\"/>"), std::string::npos) << plain;
  EXPECT_NE(red.find("<w:i/>"), std::string::npos) << red;
  EXPECT_NE(red.find("<w:color w:val=\"FF0000\"/>"), std::string::npos) << red;
  EXPECT_NE(red.find("Times New Roman"), std::string::npos) << red;
  // Three separate paragraphs, in reading order.
  EXPECT_LT(body.find("Bold heading"), body.find("Plain Helvetica"));
  EXPECT_LT(body.find("Plain Helvetica"), body.find("Red italic note"));
  // Counting both "<w:p>" and "<w:p " catches paragraphs with and without attributes while leaving
  // out tags such as <w:pPr>.
  EXPECT_EQ(count_of(body, "<w:p>") + count_of(body, "<w:p "), 3u);
}

// The text of every w:t in document order, one paragraph a line.
std::string docx_paragraphs(const Bytes& docx) {
  // A paragraph runs from "<w:p" to the next "</w:p>". Only w:t tags written with attributes
  // ("<w:t ") are read, and a paragraph whose text is empty adds no line.
  std::string body = docx_body(docx), out;
  size_t at = 0;
  while ((at = body.find("<w:p", at)) != std::string::npos) {
    size_t end = body.find("</w:p>", at);
    if (end == std::string::npos) break;
    std::string para = body.substr(at, end - at), text;
    for (size_t t = para.find("<w:t "); t != std::string::npos; t = para.find("<w:t ", t + 1)) {
      // The text runs from just past the tag's closing '>' to the next "</w:t>".
      size_t open = para.find('>', t) + 1;
      text += para.substr(open, para.find("</w:t>", open) - open);
    }
    if (!text.empty()) out += text + "\n";
    at = end;
  }
  return out;
}

TEST_F(ConvertTest, PdfToWordReadsTablesByRowAndColumnsOneAfterTheOther) {
  std::vector<fixtures::PlacedText> lines = {{260, 740, "INDEX", 14}};
  // An index table: serial number, particulars, pages.
  const char* rows[][3] = {{"1.", "Plaint", "1-12"}, {"2.", "Written statement", "13-40"}};
  for (int r = 0; r < 2; ++r) {
    // Rows sit 24 pt apart from y = 700, with serial, particulars and pages at x 72, 150 and 470.
    float y = 700 - 24.0f * r;
    lines.push_back({72, y, rows[r][0]});
    lines.push_back({150, y, rows[r][1]});
    lines.push_back({470, y, rows[r][2]});
  }
  // Two columns below, drawn column by column, the right one starting a little higher.
  for (int k = 0; k < 5; ++k) lines.push_back({72, 560 - 13.0f * k, "Left column line " + std::to_string(k + 1)});
  for (int k = 0; k < 5; ++k) lines.push_back({330, 566 - 13.0f * k, "Right column line " + std::to_string(k + 1)});
  // All five left lines must come before any right line, although the right column starts 6 pt
  // higher. Each piece is searched for from where the last one was found, so only the order is
  // checked, not adjacency.
  std::string text = docx_paragraphs(pdf_to_word(fixtures::placed_text_pdf(lines)));
  std::vector<std::string> order = {"INDEX", "1.", "Plaint", "1-12", "2.", "Written statement", "13-40",
                                    "Left column line 1", "Left column line 5", "Right column line 1",
                                    "Right column line 5"};
  size_t prev = 0;
  for (const auto& piece : order) {
    size_t at = text.find(piece, prev);
    EXPECT_NE(at, std::string::npos) << piece << " out of order in:\n" << text;
    if (at != std::string::npos) prev = at;
  }
}

TEST_F(ConvertTest, PdfToWordOfNoPdfFailsAndCleansUp) {
  // A header with nothing after it must raise runtime_error, and TearDown then confirms that no
  // temporary files remain.
  EXPECT_THROW(pdf_to_word("%PDF-1.7 but nothing else"), std::runtime_error);
}

// ---- HTML -------------------------------------------------------------------------------------------

TEST_F(ConvertTest, HtmlBecomesOnePageWithItsText) {
  Recorder rec;
  Bytes pdf = html_to_pdf("<html><body><h1>Notice of Motion</h1><p>The applicant <b>prays</b> as follows.</p>"
                          "<ul><li>First relief</li></ul></body></html>",
                          rec.cb());
  // The HTML path lays pages out on A4, 595 x 842 pt.
  ASSERT_EQ(fixtures::page_count(pdf), 1);
  auto [w, h] = fixtures::page_size(pdf, 0);
  EXPECT_FLOAT_EQ(w, 595);
  EXPECT_FLOAT_EQ(h, 842);
  std::string text = fixtures::page_text(pdf, 0);
  for (const char* want : {"Notice of Motion", "prays", "First relief"}) EXPECT_NE(text.find(want), std::string::npos);
  std::vector<Report> expected = {{20, 100, "percent", "Rendering HTML\u2026"},
                                  {100, 100, "percent", "HTML to PDF complete"}};
  EXPECT_EQ(rec.reports, expected);
}

TEST_F(ConvertTest, LongHtmlRunsOnToAsManyPagesAsItNeedsInsideTheMargins) {
  // A notice of 25 long paragraphs: none may be cut off.
  std::string html = "<p>Opening line</p>";
  for (int i = 1; i <= 25; ++i)
    html += "<p>Paragraph " + std::to_string(i) +
            " of the public notice. The respondent is hereby informed that the matter is listed for hearing "
            "before the court, and that in default of appearance it will be heard and decided ex parte.</p>";
  // A further 300 short lines force several pages. The first text, the last long paragraph and the
  // last short line must all appear in the joined page texts.
  for (int i = 0; i < 300; ++i) html += "<p>Line " + std::to_string(i) + " of a long affidavit.</p>";
  Bytes pdf = html_to_pdf(html);
  int pages = fixtures::page_count(pdf);
  ASSERT_GT(pages, 1);
  std::string all;
  for (const auto& t : page_texts(pdf)) all += t;
  EXPECT_NE(all.find("Opening line"), std::string::npos);
  EXPECT_NE(all.find("Paragraph 25 of the public notice"), std::string::npos);
  EXPECT_NE(all.find("Line 299 of a long"), std::string::npos);
  fz::Doc doc = open_pdf(pdf);
  for (int i = 0; i < pages; ++i) {
    fz::Page page = doc.load_page(i);
    fz_page* p = page.get();
    // The structured-text page lists each text block with its bounding box in points.
    fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), p, nullptr); }));
    // Lines are laid into the box 36 points inside the edges; a glyph's ascent may reach a few points higher.
    for (fz_stext_block* b = st->first_block; b; b = b->next) {
      // 36 pt margins give x0 >= 36 and y1 <= 842 - 36 = 806, each with half a point of slack. The
      // looser y0 bound of 30 leaves room for the ascent.
      EXPECT_GE(b->bbox.x0, 35.5);
      EXPECT_GE(b->bbox.y0, 30);
      EXPECT_LE(b->bbox.y1, 806.5);
    }
  }
}

TEST_F(ConvertTest, PlainTextKeepsItsLinesAsWritten) {
  std::string text = "IN THE HIGH COURT\n\nW.P. (C) 123/2024\nPetitioner   v.   Respondent\r\n<Annexure & list>\n";
  // A .txt file sent to html_to_pdf is laid out as plain text. Runs of spaces inside a line
  // survive, the \r of a CRLF ending does not show, and < and & appear literally instead of being
  // read as markup.
  ToolResult r = run("html_to_pdf", {Bytes(text)}, {"cause list.txt"});
  ASSERT_EQ(r.outputs.size(), 1u);
  std::vector<std::string> lines;
  std::string page = fixtures::page_text(r.outputs[0].second, 0), line;
  // Splits the page text on newlines and drops empty pieces, so the blank second line leaves no
  // entry.
  for (char ch : page + "\n") {
    if (ch == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  ASSERT_GE(lines.size(), 4u) << page;
  EXPECT_EQ(lines[0], "IN THE HIGH COURT");
  EXPECT_EQ(lines[1], "W.P. (C) 123/2024");
  EXPECT_EQ(lines[2], "Petitioner   v.   Respondent");
  EXPECT_EQ(lines[3], "<Annexure & list>");
}

TEST_F(ConvertTest, EveryTiffFrameBecomesAPageAndPhotosStandUpright) {
  // Each frame of the two-frame TIFF becomes a page: the centre pixel of page 1 is red and that of
  // page 2 is blue.
  ToolResult tiff = run("image_to_pdf", {fixtures::two_frame_tiff(600, 400)}, {"scan.tif"});
  Bytes pdf = tiff.outputs[0].second;
  ASSERT_EQ(fixtures::page_count(pdf), 2);
  for (int i = 0; i < 2; ++i) {
    auto [fw, fh] = fixtures::page_size(pdf, i);
    EXPECT_EQ(fixtures::page_pixel(pdf, i, static_cast<int>(fw / 2), static_cast<int>(fh / 2)) & 0xFFFFFF,
              i == 0 ? 0xFF0000u : 0x0000FFu);
  }

  // Stored 200 x 100, left half red; EXIF orientation 6 turns it a quarter clockwise: the photo is
  // seen upright, 100 wide and 200 high, red at the top.
  ToolResult photo = run("image_to_pdf", {fixtures::exif_jpeg(200, 100, 6)}, {"phone.jpg"});
  Bytes upright = photo.outputs[0].second;
  auto [w, h] = fixtures::page_size(upright, 0);
  EXPECT_LT(w, h);
  // Each predicate wants a strong red or blue channel with a weak opposite one, and ignores green.
  auto red = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) > 200 && (rgb & 0xFF) < 60; };
  auto blue = [](unsigned rgb) { return ((rgb >> 16) & 0xFF) < 60 && (rgb & 0xFF) > 200; };
  int cx = static_cast<int>(w / 2);
  // On the upright page, which is taller than it is wide, a quarter of the way down must be red
  // and three quarters of the way down must be blue.
  EXPECT_TRUE(red(fixtures::page_pixel(upright, 0, cx, static_cast<int>(h / 4))));
  EXPECT_TRUE(blue(fixtures::page_pixel(upright, 0, cx, static_cast<int>(h * 3 / 4))));
}

TEST_F(ConvertTest, HtmlHandlerReplacesInvalidUtf8) {
  // The lone byte after "Caf" and the truncated two-byte sequence after "5" each become one
  // U+FFFD. The output is named with the stem plus _pdf.pdf.
  ToolResult r = run("html_to_pdf", {Bytes("<p>Caf\xE9 order \xF0\x9F au 5\xE2\x82 ok</p>")}, {"page.html"});
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].first, "page_pdf.pdf");
  std::string text = fixtures::page_text(r.outputs[0].second, 0);
  EXPECT_NE(text.find("Caf\uFFFD order"), std::string::npos) << text;
  EXPECT_NE(text.find("5\uFFFD ok"), std::string::npos) << text;
}

TEST(Utf8Replacing, MaximalBadSubpartsBecomeOneReplacementEach) {
  const std::string R = "\uFFFD";
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xE9z", "a" + R + "z"},
      {"\xE2\x82x", R + "x"},           // truncated sequence: one replacement
      {"\xF0\x9F\x98", R},              // truncated at the end
      {"\xC0\xAF", R + R},              // overlong: each byte
      {"\xED\xA0\x80", R + R + R},      // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\x80\xBF", R + R},
  };
  // A valid lead byte whose sequence is cut short yields one replacement for the whole prefix,
  // while bytes that can never begin or continue a valid sequence yield one replacement each.
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_replacing(c.in), c.out);
}

// ---- archival rebuild -------------------------------------------------------------------------------

TEST_F(ConvertTest, ArchivalRebuildLinearisesAndKeepsEverything) {
  Bytes pdf = fixtures::PdfBuilder()
                  .text_page({"Index of documents"})
                  .image_page({"Annexure with photo"})
                  .text_page({"Last page"})
                  .outline({{1, "Index", 1}, {2, "Photo", 2}, {1, "End", 3}})
                  .build();
  Recorder rec;
  const Bytes out = only_output(run("pdf_to_pdfa", {pdf}, {"Bundle.pdf"}, Value::object(), &rec), "Bundle_pdfa.pdf");
  // A linearised file names /Linearized in its first object, so searching the first 1024 bytes is
  // enough.
  EXPECT_NE(out.substr(0, 1024).find("/Linearized"), std::string::npos);
  EXPECT_EQ(page_texts(out), page_texts(pdf));
  // Page 2 (index 1) must still hold its one image, and the outline must keep its levels, titles
  // and target pages.
  EXPECT_EQ(fixtures::page_image_count(out, 1), 1);
  fz::Doc doc = open_pdf(out);
  EXPECT_EQ(read_toc(doc), (Outline{{1, "Index", 1}, {2, "Photo", 2}, {1, "End", 3}}));
  std::vector<Report> expected = {{20, 100, "percent", "Converting to PDF/A\u2026"},
                                  {100, 100, "done", "PDF/A conversion complete"}};
  EXPECT_EQ(rec.reports, expected);
}

// A document qpdf refuses (no /Root in its trailer) but MuPDF's repair reads.
Bytes rootless_pdf(const Bytes& good) {
  Bytes bad = good;
  size_t trailer = bad.rfind("trailer");
  size_t root = trailer == std::string::npos ? bad.rfind("/Root") : bad.find("/Root", trailer);
  if (root == std::string::npos) return {};
  // The next 'R' is the one inside "/Root" itself, so only "/R" turns into two spaces, which
  // leaves the trailer with no /Root key.
  size_t end = bad.find('R', root);
  bad.replace(root, end + 1 - root, std::string(end + 1 - root, ' '));
  size_t xref = bad.rfind("startxref");
  // "startxref" becomes "startxxxx", the same length, so a reader cannot find the cross-reference
  // table and has to repair the file.
  if (xref != std::string::npos) bad.replace(xref, 9, "startxxxx");
  return bad;
}

TEST_F(ConvertTest, ArchivalRebuildFallsBackToThePageCopy) {
  Bytes good = fixtures::PdfBuilder().text_page({"First"}).text_page({"Second"}).outline({{1, "Two", 2}}).build();
  // A plain save without object streams, so the trailer can be edited as text.
  fz::Doc d = open_pdf(good);
  Bytes plain = save_pdf(d, false);
  Bytes bad = rootless_pdf(plain);
  ASSERT_FALSE(bad.empty());
  Bytes out = pdf_to_pdfa(bad);
  // The output has no /Linearized, so it came from the page-copy fallback, yet every page's text
  // matches the original.
  EXPECT_EQ(out.substr(0, 1024).find("/Linearized"), std::string::npos) << "qpdf took it after all";
  EXPECT_EQ(page_texts(out), page_texts(good));
}

TEST_F(ConvertTest, ArchivalRebuildOfNoPdfFails) {
  EXPECT_THROW(pdf_to_pdfa("not a pdf at all"), std::runtime_error);
}

// ---- through the runner -----------------------------------------------------------------------------

TEST_F(ConvertTest, RunnerWritesEachConversionsOutput) {
  // Inputs are written under in/ and run_tool is given out/. Each tool must leave its file there
  // under the expected name, and that file must pass its check.
  std::filesystem::path in = root_->path() / "in", out = root_->path() / "out";
  std::filesystem::create_directories(in);
  auto put = [&](const std::string& name, const Bytes& data) {
    write_file_bytes(in / name, data);
    return in / name;
  };
  struct Case {
    std::string tool;
    std::vector<std::filesystem::path> files;
    std::string output;
    std::function<void(const Bytes&)> check;
  };
  Bytes three = fixtures::text_pdf({"Alpha", "Beta", "Gamma"});
  // image_to_pdf takes two inputs and names the result after the first. pdf_to_image archives the
  // three pages, since there is more than one.
  std::vector<Case> cases = {
      {"image_to_pdf",
       {put("scan.webp", fixtures::picture("webp", 64, 32, 0x00FF00)),
        put("seal.tif", fixtures::picture("tiff", 20, 20, 0))},
       "scan_pdf.pdf", [](const Bytes& b) { EXPECT_EQ(fixtures::page_count(b), 2); }},
      {"html_to_pdf", {put("notice.html", "<h2>Public notice</h2>")}, "notice_pdf.pdf",
       [](const Bytes& b) { EXPECT_NE(fixtures::page_text(b, 0).find("Public notice"), std::string::npos); }},
      {"pdf_to_image", {put("Three.pdf", three)}, "Three_images.zip",
       [](const Bytes& b) { EXPECT_EQ(fixtures::read_zip(b).size(), 3u); }},
      {"pdf_to_word", {put("Three.pdf", three)}, "Three_word.docx",
       [](const Bytes& b) { EXPECT_NE(docx_body(b).find("Gamma"), std::string::npos); }},
      {"pdf_to_pdfa", {put("Three.pdf", three)}, "Three_pdfa.pdf",
       [&](const Bytes& b) { EXPECT_EQ(page_texts(b), page_texts(three)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    ToolOptions opts;
    // The run uses default options, and the returned log must not be empty.
    std::vector<std::string> log = run_tool(c.files, out, c.tool, opts);
    ASSERT_FALSE(log.empty());
    std::filesystem::path written = out / c.output;
    ASSERT_TRUE(std::filesystem::exists(written)) << written;
    c.check(read_file_bytes(written));
  }
}

}  // namespace
}  // namespace vellora
