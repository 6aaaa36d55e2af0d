/*
 * Tests the PDF page operations: page numbers, watermarks, cropping, uniform page size, text
 * placed at a point, redaction and the text drawn when signing. Each test builds a PDF with the
 * fixture builders and runs one operation. It then reads the result back through extracted text,
 * word boxes, rendered pixels or the uncompressed file bytes. Progress records every callback so
 * the reported detail strings can be checked. Unless a test sets its own size, pages are 612 by
 * 792 points, with y growing downwards as the word boxes report it.
 */
#include "services/ops/edit_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/draw.h"
#include "services/ops/ocr.h"
#include "services/ops/security_ops.h"
#include "services/pdf/fonts.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/ocr_fixtures.h"
#include "tests/support/redaction_fixtures.h"

namespace vellora {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// The Windows fonts folder of this suite: Arial Bold is Liberation Sans Bold under its Windows name.
const fs::path FONTS_ROOT = [] {
  const fs::path lib = "/usr/share/fonts/truetype/liberation2";
  return windows_fonts_folder({{"arialbd.ttf", lib / "LiberationSans-Bold.ttf"}});
}();

// Records every progress callback as its two numbers and two strings. count tallies calls whose
// detail, the fourth string, starts with the prefix.
struct Progress {
  std::vector<std::tuple<long long, long long, std::string, std::string>> calls;
  ProgressCb cb() {
    return [this](long long a, long long b, const std::string& s, const std::string& d) { calls.emplace_back(a, b, s, d); };
  }
  int count(const std::string& detail_prefix) const {
    int n = 0;
    for (auto& c : calls)
      if (std::get<3>(c).rfind(detail_prefix, 0) == 0) ++n;
    return n;
  }
};

// A missing word adds a non-fatal failure and yields the empty rectangle, so the test goes on and
// its later checks on that box fail too.
fz_rect box_of(const Bytes& pdf, int page, const std::string& word) {
  auto words = page_words(pdf, page);
  const Word* w = find_word(words, word);
  if (!w) ADD_FAILURE() << "no word " << word << " on page " << page;
  return w ? w->box : fz_empty_rect;
}

TEST(PageNumbers, StartAndSkipCountOnlyNumberedPages) {
  Progress pr;
  PageNumberOptions o;
  o.start = 5;
  o.skip_pages = {1};
  // With start 5 and page 1 skipped, pages 2 and 3 read 5 and 6, so skipped pages take no number
  // and use none up.
  Bytes out = add_page_numbers(numbered_pdf(3), o, pr.cb());
  EXPECT_EQ(page_words(out, 0).size(), 2u);  // "Page 1" only
  for (auto [page, label] : {std::pair{1, "5"}, {2, "6"}}) {
    fz_rect b = box_of(out, page, label);
    EXPECT_NEAR((b.x0 + b.x1) / 2, 306, 2);
    // With a 24-point margin and a 20-point band, the label lies between y 748 and 768, with one
    // point of slack either way.
    EXPECT_GT(b.y0, 792 - 24 - 20 - 1);
    EXPECT_LT(b.y1, 792 - 24 + 1);
  }
  EXPECT_EQ(std::get<3>(pr.calls.front()), "Numbering page(s)…");
  // Three calls, one for each page, the skipped page included.
  EXPECT_EQ(pr.count("Page number on page "), 3);
  EXPECT_EQ(std::get<3>(pr.calls.back()), "Page numbers added");
}

TEST(PageNumbers, EveryPositionPutsTheLabelInItsCorner) {
  struct Case {
    std::string position;
    float x_expect;  // left edge, centre or right edge depending on alignment
    char align;
    bool top;
  };
  const float W = 612, m = 24;
  // Left labels start at the 24-point margin and right ones end at 588. The unknown position
  // middle lands at bottom centre.
  for (const Case& c : std::vector<Case>{{"bottom-center", W / 2, 'c', false},
                                         {"bottom-left", m, 'l', false},
                                         {"bottom-right", W - m, 'r', false},
                                         {"top-center", W / 2, 'c', true},
                                         {"top-left", m, 'l', true},
                                         {"top-right", W - m, 'r', true},
                                         {"middle", W / 2, 'c', false}}) {
    SCOPED_TRACE(c.position);
    PageNumberOptions o;
    o.position = c.position;
    o.pages = {1};
    Bytes out = add_page_numbers(text_pdf({"body"}), o);
    fz_rect b = box_of(out, 0, "1");
    float x = c.align == 'l' ? b.x0 : c.align == 'r' ? b.x1 : (b.x0 + b.x1) / 2;
    EXPECT_NEAR(x, c.x_expect, 2);
    if (c.top) {
      EXPECT_GT(b.y0, m - 1);
      EXPECT_LT(b.y1, m + 20 + 1);
    } else {
      EXPECT_GT(b.y0, 792 - m - 20 - 1);
    }
  }
}

TEST(PageNumbers, FormatsFontsAndColour) {
  struct Case {
    std::string fmt;
    long long start;
    std::string label;
  };
  // Worked: roman 4 is iv, alpha 27 is a, and an unknown format prints a plain number.
  for (const Case& c : std::vector<Case>{{"roman", 4, "iv"}, {"alpha", 27, "a"}, {"numeric", 10, "10"}, {"other", 3, "3"}}) {
    PageNumberOptions o;
    o.fmt = c.fmt;
    o.start = c.start;
    EXPECT_EQ(text::trim_ascii(page_text(add_page_numbers(PdfBuilder().blank_page().build(), o), 0)), c.label) << c.fmt;
  }

  // Bold Helvetica takes Arial Bold from the fonts folder, embedded; red from its colour text.
  PageNumberOptions o;
  o.bold = true;
  o.font_size = 20;
  o.color = "#FF0000";
  Bytes out = add_page_numbers(PdfBuilder().blank_page().build(), o);
  EXPECT_EQ(text::trim_ascii(page_text(out, 0)), "1");
  EXPECT_NE(uncompressed(out).find("LiberationSans-Bold"), std::string::npos);
  EXPECT_LT(out.size(), 40000u);  // only the label's glyphs of a 400 KB font
  fz_rect b = box_of(out, 0, "1");
  Render img(out, 0, 288);
  bool red = false;
  // The label is rendered at 288 dpi and sampled every quarter point. One clearly red pixel inside
  // its box is enough.
  for (float y = b.y0; y < b.y1; y += 0.25f)
    for (float x = b.x0; x < b.x1; x += 0.25f) {
      auto p = img.at(x, y);
      red |= p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  EXPECT_TRUE(red);
}

TEST(PageNumbers, ParseRgb) {
  struct Case {
    Value in;
    RgbColor out;
  };
  const RgbColor grey{0.15, 0.15, 0.15};
  // Six hex digits, with or without #, are read, so 80 gives 128/255. Three digits, names, arrays
  // shorter than three numbers and null give the default grey. A longer array uses its first three
  // values.
  for (const Case& c : std::vector<Case>{{"#FF0000", {1, 0, 0}},
                                         {"00ff80", {0, 1, 128 / 255.0}},
                                         {"#F00", grey},
                                         {"red", grey},
                                         {Value::array({0.2, 0.4, 0.6, 1}), {0.2, 0.4, 0.6}},
                                         {Value::array({0.2, 0.4}), grey},
                                         {nullptr, grey}}) {
    RgbColor r = _parse_rgb(c.in);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], c.out[k], 1e-9) << c.in.dump();
  }
}

TEST(PageNumbers, LabelTooLargeForItsBoxIsLeftOut) {
  // 30 points of text need more than 200 points of width for "1000000000000".
  PageNumberOptions o;
  o.position = "bottom-left";
  o.start = 1000000000000LL;
  o.font_size = 30;
  Bytes out = add_page_numbers(PdfBuilder().blank_page().build(), o);
  // The label is left out entirely rather than drawn clipped.
  EXPECT_EQ(text::trim_ascii(page_text(out, 0)), "");
}

TEST(Watermark, TextOnChosenPagesCentredAndSeeThrough) {
  struct Case {
    double opacity;
    int grey;  // expected darkest level of the glyphs: the grey laid over white at the opacity
  };
  for (Case c : {Case{0.3, 242}, Case{0.95, 128}}) {
    SCOPED_TRACE(c.opacity);
    Progress pr;
    // Pages 2 and 99 are asked for on a three-page file. Only page 2 gets the mark, yet the
    // opening message counts both requested pages.
    Bytes out = add_watermark(numbered_pdf(3), "DRAFT", c.opacity, 45, 48, {2, 99}, pr.cb());
    EXPECT_EQ(page_text(out, 0).find("DRAFT"), std::string::npos);
    EXPECT_EQ(page_text(out, 2).find("DRAFT"), std::string::npos);
    fz_rect b = box_of(out, 1, "DRAFT");
    // Its middle on the page centre, rising to the right.
    EXPECT_NEAR((b.x0 + b.x1) / 2, 306, 4);
    EXPECT_NEAR((b.y0 + b.y1) / 2, 396, 4);
    // At 45 degrees the box spans more than 80 points of height, so the text is drawn rotated.
    EXPECT_LT(b.y0, 396 - 40);
    EXPECT_GT(b.y1, 396 + 40);
    Render img(out, 1, 144);
    int darkest = 255;
    for (float y = b.y0; y < b.y1; y += 0.5f)
      for (float x = b.x0; x < b.x1; x += 0.5f) darkest = std::min(darkest, img.at(x, y)[0]);
    EXPECT_NEAR(darkest, c.grey, 3);
    EXPECT_EQ(std::get<3>(pr.calls.front()), "Watermarking 2 page(s)…");
    EXPECT_EQ(pr.count("Watermark page "), 1);
  }
}

TEST(Crop, MarginsMoveTheVisibleBoxOrLeaveTooSmallPagesAlone) {
  struct Case {
    float w, h;
    int rotate;
    double top, bottom, left, right;
    float out_w, out_h;
  };
  for (Case c : {Case{100, 100, 0, 0, 0, 40, 30, 100, 100}, Case{100, 100, 0, 0, 0, 30, 30, 40, 100},
                 Case{100, 100, 0, 40, 30, 0, 0, 100, 100}, Case{100, 100, 0, 32, 32, 0, 0, 100, 36}, Case{612, 792, 90, 36, 36, 36, 36, 720, 540}}) {
    SCOPED_TRACE(c.left);
    Bytes out = crop_pdf(PdfBuilder().text_page({"x"}, c.w, c.h, c.rotate).build(), c.top, c.bottom, c.left, c.right);
    fz_rect b = page_bounds(out, 0);
    EXPECT_NEAR(b.x1 - b.x0, c.out_w, 0.01);
    EXPECT_NEAR(b.y1 - b.y0, c.out_h, 0.01);
  }
}

TEST(Crop, ContentStaysWhereTheUserSawItLessTheMargin) {
  Bytes in = PdfBuilder().text_page({"Heading"}, 612, 792, 90).build();
  fz_rect before = box_of(in, 0, "Heading");
  Progress pr;
  Bytes out = crop_pdf(in, 10, 0, 20, 0, {1, 7}, pr.cb());
  fz_rect after = box_of(out, 0, "Heading");
  // Margins apply to the page as shown. On this rotated page, cutting 20 from the left and 10 from
  // the top moves the word 20 left and 10 up.
  EXPECT_NEAR(after.x0, before.x0 - 20, 0.5);
  EXPECT_NEAR(after.y0, before.y0 - 10, 0.5);
  // Pages 1 and 7 are asked for on a one-page file, and the message counts both.
  EXPECT_EQ(std::get<3>(pr.calls.front()), "Cropping 2 page(s)…");
  EXPECT_EQ(std::get<3>(pr.calls.back()), "Crop complete");
}

TEST(UniformSize, SizeHelpers) {
  // 611 by 793 is still named LETTER, and an unmatched size is written as width×height pt.
  EXPECT_EQ(_paper_name(842, 595), "A4 (landscape)");
  EXPECT_EQ(_paper_name(600, 800), "600×800 pt");
  EXPECT_EQ(_paper_name(611, 793), "LETTER");
  // Near sizes count together. The three A4-like pages outvote the two letter pages, and the first
  // of them, 595.28 by 841.89, is returned. At one vote each, the first listed wins.
  EXPECT_EQ(_majority_size({{595.28, 841.89}, {612, 792}, {612, 792}, {595, 842}, {596, 841}}),
            (std::pair<double, double>{595.28, 841.89}));
  EXPECT_EQ(_majority_size({{612, 792}, {595.28, 841.89}}), (std::pair<double, double>{612, 792}));
  // The target is turned to the source's orientation, so a 792 by 612 source gets 841.89 by
  // 595.28.
  EXPECT_EQ(_orient_target(792, 612, 595.28, 841.89), (std::pair<double, double>{841.89, 595.28}));
  EXPECT_EQ(_orient_target(612, 792, 595.28, 841.89), (std::pair<double, double>{595.28, 841.89}));
}

std::vector<std::pair<double, double>> sizes_of(const Bytes& pdf) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < page_count(pdf); ++i) {
    fz_rect r = page_bounds(pdf, i);
    out.push_back({r.x1 - r.x0, r.y1 - r.y0});
  }
  return out;
}

void expect_sizes(const std::vector<std::pair<double, double>>& got, const std::vector<std::pair<double, double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 0.01) << "page " << i + 1;
    EXPECT_NEAR(got[i].second, want[i].second, 0.01) << "page " << i + 1;
  }
}

TEST(UniformSize, TargetsAndFitModes) {
  PdfBuilder b;
  // Page 3, at 596 by 842, counts as A4 and is left unchanged under every A4 target.
  b.text_page({"Alpha"}, 595.28f, 841.89f).text_page({"Bravo"}, 792, 612).text_page({"Charlie"}, 596, 842);
  Bytes in = b.outline({{1, "Second", 2}}).build();
  struct Case {
    std::string target;
    std::vector<std::pair<double, double>> sizes;
    std::vector<int> changed;
    std::string name;
  };
  // A named A4 target keeps page 2 landscape, whereas auto, empty and first turn it to portrait.
  // The blank after "A4 " is ignored.
  for (const Case& c : std::vector<Case>{
           {"A4 ", {{595.28, 841.89}, {841.89, 595.28}, {596, 842}}, {2}, "A4"},
           {"auto", {{595.28, 841.89}, {595.28, 841.89}, {596, 842}}, {2}, "A4"},
           {"", {{595.28, 841.89}, {595.28, 841.89}, {596, 842}}, {2}, "A4"},
           {"first", {{595.28, 841.89}, {595.28, 841.89}, {596, 842}}, {2}, "A4"},
           {"612×792", {{612, 792}, {612, 792}, {612, 792}}, {1, 2, 3}, "LETTER"},
           {"400x300", {{400, 300}, {400, 300}, {400, 300}}, {1, 2, 3}, "400×300 pt"}}) {
    SCOPED_TRACE(c.target);
    auto [out, meta] = uniform_page_size(in, c.target, "fit");
    expect_sizes(sizes_of(out), c.sizes);
    EXPECT_EQ(meta["changed_pages"].get<std::vector<int>>(), c.changed);
    EXPECT_EQ(meta["target_name"], c.name);
    EXPECT_EQ(meta["unchanged_count"].get<size_t>(), 3 - c.changed.size());
    // Every page keeps its words, inside the page; the outline stays.
    std::vector<std::string> words = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i) {
      fz_rect w = box_of(out, i, words[i]);
      EXPECT_TRUE(fz_contains_rect(page_bounds(out, i), w));
    }
    EXPECT_EQ(read_toc(open_pdf(out)), (Outline{{1, "Second", 2}}));
  }
}

TEST(UniformSize, MetaAndNote) {
  Bytes in = PdfBuilder().text_page({"x"}, 612, 792).text_page({"y"}, 792, 612).build();
  // Target and mode are trimmed or lowered, but the note repeats the mode as given. Only page 2 is
  // selected, and as landscape letter it already matches, so nothing changes.
  auto [out, meta] = uniform_page_size(in, " Letter", "Stretch", std::vector<int>{2, 9});
  EXPECT_EQ(meta["page_count"], 2);
  EXPECT_EQ(meta["target"], "letter");
  EXPECT_EQ(meta["target_name"], "LETTER");
  EXPECT_EQ(meta["target_width"], 612.0);
  EXPECT_EQ(meta["target_height"], 792.0);
  EXPECT_EQ(meta["fit_mode"], "stretch");
  EXPECT_EQ(meta["changed_count"], 0);
  EXPECT_EQ(meta["mixed_before"], true);
  EXPECT_EQ(meta["sizes_before"][1], (Value{{"page", 2}, {"width", 792.0}, {"height", 612.0}, {"name", "LETTER (landscape)"}}));
  EXPECT_EQ(meta["note"], "Converted 0 page(s) to LETTER (Stretch). All pages already matched the target size.");
  // An empty mode means fit. The selected landscape page 2 becomes landscape A5, 595.28 by 419.53.
  auto [out2, meta2] = uniform_page_size(in, "a5", "", std::vector<int>{2});
  EXPECT_EQ(meta2["note"], "Converted 1 page(s) to A5 (fit). Pages changed: 2.");
  expect_sizes(sizes_of(out2), {{612, 792}, {595.28, 419.53}});  // page 1 was not selected
}

TEST(UniformSize, FitModesPlaceTheOldPage) {
  // A 200 x 100 page with a black band 50 wide over its whole height in the middle.
  Bytes in = raw_content_pdf("0 0 0 rg 75 0 50 100 re f", {0, 0, 200, 100});
  struct Case {
    std::string mode;
    fz_point black, white;
  };
  // Worked: fit keeps scale 1 and centres, so the band spans y 50 to 150. Stretch doubles only the
  // height. Fill scales by 2 to 400 wide and cuts 100 from each side, so the band sits at x 50 to
  // 150 and x 30 is white.
  for (const Case& c : std::vector<Case>{{"fit", {100, 100}, {100, 30}},    // centred, white bands above and below
                                         {"stretch", {100, 30}, {60, 30}},  // only the height doubled
                                         {"fill", {60, 30}, {30, 30}}}) {   // doubled, left and right cut off
    SCOPED_TRACE(c.mode);
    auto [out, meta] = uniform_page_size(in, "200x200", c.mode);
    Render img(out, 0);
    EXPECT_LT(img.at(c.black.x, c.black.y)[0], 50);
    EXPECT_GT(img.at(c.white.x, c.white.y)[0], 200);
  }
}

TEST(UniformSize, Refusals) {
  Bytes in = text_pdf({"x"});
  // FAIL is reached only when nothing is thrown. The messages are checked word for word.
  try {
    uniform_page_size(in, "595x");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid custom size '595x'. Use e.g. 595x842 (points).");
  }
  try {
    uniform_page_size(in, "B5");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown target size 'B5'. Use auto, first, a4, letter, legal, a3, a5, tabloid, or WxH.");
  }
}

TEST(TextAtPoint, BaselineAtThePointOnlyOnExistingPages) {
  Bytes in = numbered_pdf(2);
  Bytes out = add_text_annotation(in, 2, "Noted", 100, 200);
  fz_rect b = box_of(out, 1, "Noted");
  // The point is the left end of the baseline. The box ends less than 0.35 times 14 points below y
  // 200 and rises less than 1.1 times 14 above it.
  EXPECT_NEAR(b.x0, 100, 1.5);
  EXPECT_GT(b.y1, 200);
  EXPECT_LT(b.y1, 200 + 14 * 0.35);
  EXPECT_GT(b.y0, 200 - 14 * 1.1);
  // Page 3 of a two-page file is out of range, so the text of every page stays as it was.
  EXPECT_EQ(page_texts(add_text_annotation(in, 3, "Noted", 100, 200)), page_texts(in));
}

TEST(Redact, TermsLeaveTextAndScanWhileOtherWordsStay) {
  PdfBuilder b;
  b.text_page({"Client Aadhaar 1234 is secret", "nothing here"});
  Bytes text = b.build();
  Bytes scan = ocr_scan_pdf({"Aadhaar SECRET stamp"});
  Progress pr;
  for (const Bytes& in : {text, scan}) {
    fz_rect secret_box = box_of(in, 0, in == text ? "secret" : "SECRET");
    // The blank term matches nothing. Both inputs share one recorder, so the page counts below add
    // up over the two runs.
    Bytes out = redact_text(in, {"secret", "  ", "Aadhaar"}, pr.cb()).first;
    std::string t = page_text(out, 0);
    EXPECT_EQ(t.find("Aadhaar"), std::string::npos) << t;
    EXPECT_EQ(text::to_lower_ascii(t).find("secret"), std::string::npos) << t;
    Bytes raw = uncompressed(out);
    EXPECT_EQ(raw.find("Aadhaar"), std::string::npos);
    // The term must also leave the raw file bytes, not only the extracted text.
    EXPECT_EQ(raw.find("ecret"), std::string::npos);
    // The blank term matched nothing: the other words are still there and readable.
    EXPECT_NE(t.find(in == text ? "Client" : "stamp"), std::string::npos) << t;
    Render img(out, 0, 144);
    // At least 95 percent of the word's former box renders dark.
    EXPECT_GT(img.dark_share(secret_box), 0.95);
    if (in == scan) {
      // The picture under the box holds no trace of the word: one uniform level.
      GrayImage pic = first_page_image(out, 0);
      float s = pic.w / 612.0f;
      int lo = 255, hi = 0;
      // Samples stay 2 pixels inside the box's edges. s converts points to image pixels for a page
      // 612 points wide.
      for (int y = static_cast<int>(secret_box.y0 * s) + 2; y < static_cast<int>(secret_box.y1 * s) - 2; ++y)
        for (int x = static_cast<int>(secret_box.x0 * s) + 2; x < static_cast<int>(secret_box.x1 * s) - 2; ++x) {
          lo = std::min(lo, pic.at(x, y));
          hi = std::max(hi, pic.at(x, y));
        }
      EXPECT_EQ(lo, hi);
      GrayImage orig = first_page_image(in, 0);
      int olo = 255, ohi = 0;
      for (int y = static_cast<int>(secret_box.y0 * s) + 2; y < static_cast<int>(secret_box.y1 * s) - 2; ++y)
        for (int x = static_cast<int>(secret_box.x0 * s) + 2; x < static_cast<int>(secret_box.x1 * s) - 2; ++x) {
          olo = std::min(olo, orig.at(x, y));
          ohi = std::max(ohi, orig.at(x, y));
        }
      EXPECT_GT(ohi - olo, 100);  // the original did show the word there
    }
  }
  EXPECT_EQ(pr.count("Marking redactions on page "), 2);
  EXPECT_EQ(pr.count("Applying redactions on page "), 2);
}

TEST(Redact, TermFoundNowhereStillResavesAndReportsEveryPageTwice) {
  Progress pr;
  Bytes in = numbered_pdf(3);
  auto [out, meta] = redact_text(in, {"absent"}, pr.cb());
  EXPECT_EQ(page_texts(out), page_texts(in));
  EXPECT_EQ(pr.count("Marking redactions on page "), 3);
  EXPECT_EQ(pr.count("Applying redactions on page "), 3);
  // With no match, both phases still run once per page and the file is saved again.
  EXPECT_EQ(std::get<3>(pr.calls.front()), "Searching 3 page(s) for redaction…");
  // Nothing found is said with a count, never as "complete".
  EXPECT_EQ(meta["note"], "No match for 'absent' on 3 page(s).");
  EXPECT_EQ(std::get<3>(pr.calls.back()), "No match for 'absent' on 3 page(s).");
  EXPECT_EQ(meta["matches"], 0);
}

// ---------------------------------------------------------------------------------------------------
// Text the program draws: in a font that has its characters, and over the page without hiding it

// The union of the boxes of every extracted word on a page.
fz_rect text_extent(const Bytes& pdf, int page) {
  fz_rect all = fz_empty_rect;
  for (const auto& w : page_words(pdf, page)) all = fz_union_rect(all, w.box);
  return all;
}

TEST(DrawnText, HindiWatermarkAndStampReadBackAndShow) {
  const std::string mark = "गोपनीय दस्तावेज़", stamp = "सत्यापित प्रति";
  Bytes in = numbered_pdf(1);
  Bytes marked = add_watermark(in, mark, 0.9);
  Bytes stamped = add_text_annotation(in, 1, stamp, 100, 200);
  struct Case {
    const Bytes* pdf;
    std::string text;
  };
  for (const Case& c : {Case{&marked, mark}, Case{&stamped, stamp}}) {
    SCOPED_TRACE(c.text);
    std::string t = page_text(*c.pdf, 0);
    EXPECT_NE(t.find(c.text), std::string::npos) << t;
    // The extracted text holds no question mark, and more than 5 percent of the first word's box
    // is darker than 250.
    EXPECT_EQ(t.find('?'), std::string::npos) << t;
    // The glyphs are drawn: the words' boxes hold ink.
    fz_rect box = box_of(*c.pdf, 0, c.text.substr(0, c.text.find(' ')));
    Render img(*c.pdf, 0, 144);
    EXPECT_GT(img.dark_share(box, 250), 0.05);
  }
}

TEST(DrawnText, HindiSignatureDetailsReadBack) {
  SignRequest req;
  req.name = "राकेश शर्मा";
  req.address = "नई दिल्ली";
  // The name and address drawn by the signing step must read back in their own script.
  auto [out, meta] = digital_sign_pdf(numbered_pdf(1), req);
  std::string t = page_text(out, 0);
  EXPECT_NE(t.find("राकेश शर्मा"), std::string::npos) << t;
  EXPECT_NE(t.find("नई दिल्ली"), std::string::npos) << t;
  EXPECT_EQ(t.find('?'), std::string::npos) << t;
}

TEST(Watermark, LongTextFitsInsideThePageAtAnAngle) {
  for (double angle : {45.0, 0.0, 90.0}) {
    SCOPED_TRACE(angle);
    Bytes out = add_watermark(PdfBuilder().blank_page().build(), "CERTIFIED TRUE COPY OF THE ORIGINAL ORDER", 0.3,
                              angle, 48);
    std::string t = page_text(out, 0);
    for (const char* w : {"CERTIFIED", "ORDER"}) EXPECT_NE(t.find(w), std::string::npos) << t;
    // At each angle the union of word boxes stays on the page and is centred within 6 points.
    fz_rect all = text_extent(out, 0);
    EXPECT_GE(all.x0, 0);
    EXPECT_GE(all.y0, 0);
    EXPECT_LE(all.x1, 612);
    EXPECT_LE(all.y1, 792);
    EXPECT_NEAR((all.x0 + all.x1) / 2, 306, 6);
    EXPECT_NEAR((all.y0 + all.y1) / 2, 396, 6);
  }
}

TEST(Watermark, TextBeneathStaysReadableAndExtractable) {
  Bytes in = raw_content_pdf("BT /F1 28 Tf 150 385 Td (UNDERNEATH WORDING) Tj ET");
  Bytes out = add_watermark(in, "CONFIDENTIAL", 0.95, 45, 72);
  EXPECT_NE(page_text(out, 0).find("UNDERNEATH WORDING"), std::string::npos);
  fz_rect under = box_of(in, 0, "UNDERNEATH");
  Render before(in, 0, 144), after(out, 0, 144);
  // The watermark does cross the word, and the word's strokes are as dark as before.
  EXPECT_GT(after.dark_share(under, 250) - before.dark_share(under, 250), 0.05);
  EXPECT_NEAR(after.dark_share(under, 100), before.dark_share(under, 100), 0.03);
}

// ---------------------------------------------------------------------------------------------------
// Redaction of every place a reader could still find the term

fz_rect search_box(const Bytes& pdf, int page_no, const std::string& term) {
  fz::Doc doc = open_pdf(pdf);
  fz::Page page = doc.load_page(page_no);
  fz_quad q[8];
  int marks[8];
  fz_page* p = page.get();
  // At most 8 hits are stored, and only the first hit's box is used. With no hit the result is the
  // empty rectangle.
  int n = fz::call([&] { return fz_search_page(fz::ctx(), p, term.c_str(), marks, q, 8); });
  return n > 0 ? fz_rect_from_quad(q[0]) : fz_empty_rect;
}

TEST(Redact, OcrdScanKeepsNoPixelOfTheTermUnderOrBesideTheBox) {
  Bytes scan = ocr_pdf_fixture({scanned_lines_page({"Notice to Rakesh Sharma at Delhi"})}, 200);
  Bytes ocrd = ocr_pdf(scan).first;
  ASSERT_NE(page_text(ocrd, 0).find("Sharma"), std::string::npos) << page_text(ocrd, 0);
  fz_rect box = search_box(ocrd, 0, "Sharma");
  ASSERT_FALSE(fz_is_empty_rect(box));
  auto [out, meta] = redact_text(ocrd, {"Sharma"});
  EXPECT_EQ(page_text(out, 0).find("Sharma"), std::string::npos);
  EXPECT_NE(page_text(out, 0).find("Rakesh"), std::string::npos);
  EXPECT_EQ(meta["matches"], 1);

  Render before(ocrd, 0, 200), after(out, 0, 200);
  // One pixel at 200 dpi, in points, about 0.36.
  const float step = 72.0f / 200;
  int ink_before = 0, ink_left_beside = 0, ink_left_under = 0, ink_under_before = 0;
  // The box is grown by 3 points. inside keeps a one-pixel rim within the box and outside skips
  // one pixel beyond it, so edge pixels count for neither.
  fz_rect near = fz_make_rect(box.x0 - 3, box.y0 - 3, box.x1 + 3, box.y1 + 3);
  for (float y = near.y0; y < near.y1; y += step)
    for (float x = near.x0; x < near.x1; x += step) {
      bool inside = x >= box.x0 + step && x <= box.x1 - step && y >= box.y0 + step && y <= box.y1 - step;
      bool outside = x < box.x0 - step || x > box.x1 + step || y < box.y0 - step || y > box.y1 + step;
      int b = before.at(x, y)[0], a = after.at(x, y)[0];
      if (b < 160) ++ink_before;
      if (inside && b < 160) ++ink_under_before;
      if (inside && a > 40) ++ink_left_under;  // under the box: all black
      if (outside && a < 200) ++ink_left_beside;  // beside it: only paper
    }
  EXPECT_GT(ink_under_before, 50) << "the word was there before";
  EXPECT_EQ(ink_left_under, 0);
  EXPECT_EQ(ink_left_beside, 0) << "glyph pixels left beside the box (of " << ink_before << ")";
  // The picture itself holds no trace under the box: one uniform level.
  GrayImage pic = first_page_image(out, 0);
  // Samples keep one image pixel inside each edge of the box.
  float s = pic.w / 612.0f;
  int lo = 255, hi = 0;
  for (int y = static_cast<int>(box.y0 * s) + 1; y < static_cast<int>(box.y1 * s) - 1; ++y)
    for (int x = static_cast<int>(box.x0 * s) + 1; x < static_cast<int>(box.x1 * s) - 1; ++x) {
      lo = std::min(lo, pic.at(x, y));
      hi = std::max(hi, pic.at(x, y));
    }
  EXPECT_EQ(lo, hi);
}

TEST(Redact, ScanWithoutTextLayerIsNamedInTheResult) {
  Bytes in = ocr_pdf_fixture({OcrPageDef{{"Typed page that names Sharma in its own text"}, {}},
                              scanned_lines_page({"Sharma"})},
                             100);
  auto [out, meta] = redact_text(in, {"Sharma"});
  // Page 1 has a text layer and matches once. Page 2 is only a picture, so it is listed as
  // unsearchable and named in the note.
  EXPECT_EQ(meta["unsearchable_pages"], Value::array({2}));
  EXPECT_EQ(meta["matches"], 1);
  EXPECT_EQ(meta["note"],
            "Redacted 1 match(es) on 1 page(s); 1 page(s) have no text layer and could not be searched (2): run OCR "
            "first, then redact again.");
  // With no page searchable, the note leads with no match and lists both pages.
  auto [none, nmeta] = redact_text(ocr_pdf_fixture({scanned_lines_page({"Sharma"}), scanned_lines_page({"Sharma"})}, 100),
                                   {"Sharma"});
  EXPECT_EQ(nmeta["note"],
            "No match for 'Sharma' on 2 page(s); 2 page(s) have no text layer and could not be searched (1, 2): run OCR "
            "first, then redact again.");
}

TEST(Redact, FieldsCommentsBookmarksAndMetadataLoseTheTerm) {
  Bytes in = name_everywhere_pdf("Rakesh Sharma");
  ASSERT_NE(text::to_lower_ascii(texts_beside_pages(in)).find("sharma"), std::string::npos);
  auto [out, meta] = redact_text(in, {"sharma"});
  std::string beside = texts_beside_pages(out);
  EXPECT_EQ(text::to_lower_ascii(beside).find("sharma"), std::string::npos) << beside;
  EXPECT_EQ(text::to_lower_ascii(page_text(out, 0)).find("sharma"), std::string::npos);
  // Only the term goes: the rest of each text stays.
  for (const char* kept : {"Deponent Rakesh", "Check the address of Rakesh", "Statement of Rakesh", "Affidavit of Rakesh"})
    EXPECT_NE(beside.find(kept), std::string::npos) << kept << " in " << beside;
  // Nowhere in the file, appearance streams included.
  EXPECT_EQ(text::to_lower_ascii(uncompressed(out)).find("sharma"), std::string::npos);
  // One field, one comment and one bookmark change, along with three metadata entries.
  EXPECT_EQ(meta["fields_redacted"], 1);
  EXPECT_EQ(meta["annotations_redacted"], 1);
  EXPECT_EQ(meta["bookmarks_redacted"], 1);
  EXPECT_EQ(meta["metadata_redacted"], 3);
}

TEST(Redact, RemoveTermsIgnoresCaseAndTidiesBlanks) {
  // Matching ignores case, the blank left behind is folded into one, and the count is returned. An
  // empty term adds nothing, so a-a-a counts 3.
  EXPECT_EQ(remove_terms("Deponent Rakesh SHARMA of Delhi", {"sharma"}), std::make_pair(std::string("Deponent Rakesh of Delhi"), 1));
  EXPECT_EQ(remove_terms("no match here", {"sharma"}), std::make_pair(std::string("no match here"), 0));
  EXPECT_EQ(remove_terms("a-a-a", {"a", ""}).second, 3);
}

}  // namespace
}  // namespace vellora
