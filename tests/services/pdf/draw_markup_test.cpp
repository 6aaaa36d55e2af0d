/*
 * Tests the markup drawing calls on one-page documents: the visible page box, placed images with
 * transparency, text in several scripts, refusal of characters no font has, underline and
 * highlight annotations, drawn fallback marks and overlay stroke opacity. Each test edits a
 * document, saves it, then reopens or renders the bytes and checks colours at page points,
 * extracted text or annotation properties. near and annots are local helpers for those checks, and
 * Render and the PDF builders come from the test fixtures.
 */
#include "services/pdf/draw_markup.h"

#include <gtest/gtest.h>

#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/draw.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"

namespace vellora {
namespace {

using namespace fixtures;

// Compares per channel: all three channels must be within tol (default 12) of the wanted value.
bool near(std::array<int, 3> got, std::array<int, 3> want, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tol) return false;
  return true;
}

// One annotation's properties as read back from a saved file; the colour channels are fractions
// from 0 to 1.
struct AnnotInfo {
  std::string subtype;
  float opacity = 1;
  std::array<float, 3> color{};
  fz_rect rect{};
};

// Walks the page's annotations in order and records subtype name, opacity, the first three colour
// values and bounds for each.
std::vector<AnnotInfo> annots(const Bytes& pdf, int page) {
  fz::Doc d = open_pdf(pdf);
  fz::Page p = d.load_page(page);
  std::vector<AnnotInfo> out;
  fz::call([&] {
    fz_context* c = fz::ctx();
    for (pdf_annot* a = pdf_first_annot(c, reinterpret_cast<pdf_page*>(p.get())); a; a = pdf_next_annot(c, a)) {
      AnnotInfo i;
      i.subtype = pdf_string_from_annot_type(c, pdf_annot_type(c, a));
      i.opacity = pdf_annot_opacity(c, a);
      int n = 0;
      float col[4] = {};
      // col has four slots so a four-value colour still fits; only the first three are kept.
      pdf_annot_color(c, a, &n, col);
      i.color = {col[0], col[1], col[2]};
      i.rect = pdf_bound_annot(c, a);
      out.push_back(i);
    }
  });
  return out;
}

pdf::Document open_doc(const Bytes& b) { return pdf::Document::open(b); }

}  // namespace

TEST(DrawMarkup, PageBoxIsTheVisiblePageFromTheTopLeft) {
  // A 400 x 300 media box rotated by 90 gives a visible page 300 wide and 400 tall, reported from
  // 0,0 whatever the box's origin.
  pdf::Document doc = open_doc(raw_content_pdf("", {100, 50, 500, 350}, 90));
  pdf::MarkRect box = pdf::page_box(doc, 0);
  EXPECT_DOUBLE_EQ(box.x0, 0);
  EXPECT_DOUBLE_EQ(box.y0, 0);
  EXPECT_DOUBLE_EQ(box.x1, 300);
  EXPECT_DOUBLE_EQ(box.y1, 400);
  // The document has one page, so index 1 is out of range.
  EXPECT_THROW(pdf::page_box(doc, 1), std::runtime_error);
}

TEST(DrawMarkup, ImageLandsInItsRectangleWithTransparencyKept) {
  // Left half opaque red, right half transparent: the page shows through the right half.
  std::vector<unsigned char> px(40 * 20 * 4, 0);
  // Only the left 20 of the 40 columns get red 220 with alpha 255; the rest stay at alpha 0.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      unsigned char* p = &px[(y * 40 + x) * 4];
      p[0] = 220, p[3] = 255;
    }
  Bytes png = png_from_rgba(40, 20, px);
  pdf::Document doc = open_doc(text_pdf({"body"}));
  // A square box for a 2:1 image: the image is centred, 200 x 100 inside 200 x 200.
  pdf::place_image(doc, 0, {100, 100, 300, 300}, png);
  Bytes out = doc.save();
  Render r(out, 0);
  // The image covers x 100 to 300 and y 150 to 250, so x 150 falls in its red half.
  EXPECT_TRUE(near(r.at(150, 200), {220, 0, 0}, 30));
  // x 250 is in the transparent half, so the white page shows through.
  EXPECT_TRUE(near(r.at(250, 200), {255, 255, 255}));
  EXPECT_TRUE(near(r.at(150, 140), {255, 255, 255})) << "above the centred image";
  // The page's own text survives the insertion.
  EXPECT_EQ(page_text(out, 0).find("body") != std::string::npos, true);
}

TEST(DrawMarkup, TextInAnyScriptReadsBackAndUndrawableTextIsRefusedWhole) {
  pdf::Document doc = open_doc(text_pdf({"body"}));
  // The empty second line still takes its own position; size is 12 and colour is red 200,30,30 in
  // 0-255 units.
  pdf::place_text_lines(doc, 0, {"Filed on behalf of", "", "वकालतनामा"}, {{{72, 100}}, {{72, 115}}, {{72, 130}}}, 12,
                        {200, 30, 30});
  Bytes out = doc.save();
  std::string text = page_text(out, 0);
  EXPECT_NE(text.find("Filed on behalf of"), std::string::npos) << text;
  EXPECT_NE(text.find("वकालतनामा"), std::string::npos) << text;
  // The absence of '?' shows that no character fell back to a placeholder.
  EXPECT_EQ(text.find('?'), std::string::npos) << text;
  // The Latin line is red ink where it stands; the Devanagari word is drawn (not blank).
  Render r(out, 0, 144);
  // At 144 dpi, more than 2 percent of the band around the first baseline (y 100, size 12) must be
  // darker than 200.
  EXPECT_GT(r.dark_share(fz_make_rect(72, 90, 180, 102), 200), 0.02);
  // The same holds for the third line, whose baseline is at y 130.
  EXPECT_GT(r.dark_share(fz_make_rect(72, 118, 140, 134), 200), 0.02);

  // A character no font has: nothing at all is drawn, and the message names it.
  Bytes before = doc.save();
  try {
    // The escape is the UTF-8 form of U+E000, a private-use code point; the first line "ok" is
    // drawable but must not be drawn either.
    pdf::place_text_lines(doc, 0, {"ok", "bad \xEE\x80\x80 char"}, {{{72, 300}}, {{72, 315}}}, 12, {0, 0, 0});
    FAIL() << "no error";
  } catch (const pdf::UndrawableText& e) {
    EXPECT_EQ(e.chars(), std::vector<int>{0xE000});
    EXPECT_NE(std::string(e.what()).find("U+E000"), std::string::npos) << e.what();
  }
  // Unchanged text shows that nothing was drawn, the valid first line included.
  EXPECT_EQ(page_text(doc.save(), 0), page_text(before, 0));
}

TEST(DrawMarkup, RupeeSignIsDrawnNotQuestionMark) {
  pdf::Document doc = open_doc(text_pdf({"body"}));
  pdf::place_text_lines(doc, 0, {"Fee ₹500 paid"}, {{{72, 100}}}, 14, {0, 0, 0});
  std::string text = page_text(doc.save(), 0);
  EXPECT_NE(text.find("Fee ₹500 paid"), std::string::npos) << text;
}

TEST(DrawMarkup, UnderlineAndHighlightAreAnnotationsAtTheirOpacities) {
  struct Case {
    pdf::TextMark kind;
    const char* subtype;
    float opacity;
  };
  // Underline is expected at 0.95 opacity and highlight at 0.4.
  for (Case c : {Case{pdf::TextMark::Underline, "Underline", 0.95f}, Case{pdf::TextMark::Highlight, "Highlight", 0.4f}}) {
    SCOPED_TRACE(c.subtype);
    pdf::Document doc = open_doc(text_pdf({"body"}));
    EXPECT_TRUE(pdf::add_text_mark(doc, 0, c.kind, {100, 200, 260, 214}, {20, 130, 60}));
    Bytes out = doc.save();
    auto list = annots(out, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subtype, c.subtype);
    EXPECT_NEAR(list[0].opacity, c.opacity, 1e-3);
    // Colour given as 0-255 values is stored as fractions, so 20 becomes about 0.078.
    EXPECT_NEAR(list[0].color[0], 20 / 255.0, 1e-3);
    EXPECT_NEAR(list[0].color[1], 130 / 255.0, 1e-3);
    EXPECT_NEAR(list[0].color[2], 60 / 255.0, 1e-3);
    // The mark spans at least 150 of the box's 160 points and starts no later than x 101.
    EXPECT_GE(list[0].rect.x1 - list[0].rect.x0, 150);
    EXPECT_LE(list[0].rect.x0, 101);
    // Its appearance shows in a plain render: a line low in the box, or the whole box tinted.
    Render r(out, 0);
    int tinted = 0;
    // Samples the 14 pixel rows of the box at x 180 through their centres and counts those that
    // are not white.
    for (int y = 200; y < 214; ++y) tinted += near(r.at(180, y + 0.5f), {255, 255, 255}, 3) ? 0 : 1;
    // An underline tints one to four rows and leaves mid-box y 204 white; a highlight tints all
    // 14.
    if (c.kind == pdf::TextMark::Underline) {
      EXPECT_GE(tinted, 1);
      EXPECT_LE(tinted, 4);
      EXPECT_TRUE(near(r.at(180, 204), {255, 255, 255}, 3));
    } else {
      EXPECT_EQ(tinted, 14);
    }
  }
}

TEST(DrawMarkup, DrawnFallbacksStrokeAlongTheBottomAndFillAtLowOpacity) {
  Bytes in = text_pdf({"body"});
  fz::Doc doc = open_pdf(in);
  // The draw:: fallbacks write into the page content, so the saved page has no annotations;
  // colours here are 0-1 fractions.
  draw::draw_text_mark(doc.pdf(), 0, draw::MarkKind::Underline, fz_make_rect(100, 200, 300, 210), {0, 0, 1});
  draw::draw_text_mark(doc.pdf(), 0, draw::MarkKind::Highlight, fz_make_rect(100, 300, 300, 340), {1, 0, 0});
  Bytes out = save_pdf(doc);
  EXPECT_EQ(annotation_count(out, 0), 0);
  // 288 dpi gives four pixels per point, enough to tell a 1.2-point line from what lies around it.
  Render r(out, 0, 288);
  EXPECT_TRUE(near(r.at(200, 210), {0, 0, 255}, 40)) << "line on the bottom edge";
  EXPECT_TRUE(near(r.at(200, 205), {255, 255, 255})) << "nothing above it";
  EXPECT_TRUE(near(r.at(200, 211.5f), {255, 255, 255})) << "1.2 points wide, not more";
  // 30% red over white.
  EXPECT_TRUE(near(r.at(200, 320), {255, 179, 179}, 6)) << r.at(200, 320)[1];
  // y 345 lies below the highlight's bottom edge at 340.
  EXPECT_TRUE(near(r.at(200, 345), {255, 255, 255}));
}

TEST(DrawOverlayLine, StrokeOpacityLeavesFillOpaque) {
  fz::Doc doc = open_pdf(text_pdf({"body"}));
  draw::Overlay ov(doc.pdf(), 0);
  // Stroke alpha 0.5 applies only to the line; the rectangle filled afterwards is still opaque.
  ov.set_stroke_alpha(0.5);
  ov.line(fz_make_point(50, 400), fz_make_point(250, 400), 6, {0, 0, 0});
  ov.fill_rect(fz_make_rect(50, 450, 250, 470), {0, 0, 0});
  ov.commit();
  Render r(save_pdf(doc), 0);
  // Black at half opacity over white gives 255 x 0.5 = 127.5, about 128.
  EXPECT_TRUE(near(r.at(150, 400), {128, 128, 128}, 8)) << r.at(150, 400)[0];
  EXPECT_TRUE(near(r.at(150, 460), {0, 0, 0}, 4));
}

}  // namespace vellora
