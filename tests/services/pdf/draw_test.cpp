/*
 * Exercises the drawing overlay and the page edits around it on real PDFs: each test builds or
 * opens a document, draws through draw::Overlay, calls commit and saves, then checks the output by
 * reading words back, extracting text or rendering pixels. Every overlay test calls commit before
 * save_pdf. Redaction and cropping go through the free functions apply_redactions and set_crop_box
 * instead of an overlay. Positions, both drawn and checked, are in the page as seen, with its
 * top-left as origin.
 */
#include "services/pdf/draw.h"

#include <gtest/gtest.h>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"

namespace vellora {
namespace {

using namespace fixtures;

const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Loose thresholds, so antialiasing does not matter as long as each sample point lies well inside
// a region.
bool reddish(std::array<int, 3> p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool whitish(std::array<int, 3> p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }

// The overlay's coordinates are the page as the user sees it, whatever the rotation or media box origin.
TEST(DrawOverlay, FillLandsAtTheSeenTopLeftOnEveryRotation) {
  struct Case {
    int rotate;
    fz_rect media;
  };
  // The last case shifts the media box origin, so the overlay must correct for the origin as well
  // as for rotation.
  for (Case c : {Case{0, {0, 0, 612, 792}}, Case{90, {0, 0, 612, 792}}, Case{180, {0, 0, 612, 792}},
                 Case{270, {0, 0, 612, 792}}, Case{90, {100, 50, 500, 350}}}) {
    SCOPED_TRACE(c.rotate);
    Bytes in = raw_content_pdf("BT /F1 12 Tf 72 72 Td (body) Tj ET", c.media, c.rotate);
    fz::Doc doc = open_pdf(in);
    draw::Overlay ov(doc.pdf(), 0);
    // rect() is the seen page, and r.x0, r.y0 is its top-left whatever the rotation.
    fz_rect r = ov.rect();
    ov.fill_rect(fz_make_rect(r.x0, r.y0, r.x0 + 40, r.y0 + 20), {1, 0, 0});
    ov.commit();
    Bytes out = save_pdf(doc);
    Render img(out, 0);
    // The point 35,15 lies inside the 40 by 20 box, 45 lies past its right edge and 25 lies below
    // it, so a box drawn at another corner or with swapped axes fails a check.
    EXPECT_TRUE(reddish(img.at(r.x0 + 35, r.y0 + 15)));
    EXPECT_TRUE(whitish(img.at(r.x0 + 45, r.y0 + 15)));  // right of the box
    EXPECT_TRUE(whitish(img.at(r.x0 + 35, r.y0 + 25)));  // below it
    EXPECT_TRUE(whitish(img.at(r.x1 - 5, r.y1 - 5)));
  }
}

// A page whose content leaves a transformation and a fill colour behind must not move or tint the overlay.
TEST(DrawOverlay, PageStateDoesNotLeakIntoOverlay) {
  // This content has no q/Q around it, so without isolation the red box would come out blue, moved
  // and halved.
  Bytes in = raw_content_pdf("1 0 0 1 200 -300 cm 0 0 1 rg 0.5 0 0 0.5 0 0 cm");
  fz::Doc doc = open_pdf(in);
  draw::Overlay ov(doc.pdf(), 0);
  ov.fill_rect(fz_make_rect(10, 10, 50, 50), {1, 0, 0});
  ov.commit();
  EXPECT_TRUE(reddish(pixel(save_pdf(doc), 0, 30, 30)));
}

TEST(DrawText, TextboxAlignsAndReportsFit) {
  struct Case {
    draw::Align align;
  };
  for (Case c : {Case{draw::Align::Left}, Case{draw::Align::Center}, Case{draw::Align::Right}}) {
    fz::Doc doc = open_pdf(text_pdf({"x"}));
    draw::DrawFont f = draw::DrawFont::base14(doc.pdf(), "helv");
    draw::Overlay ov(doc.pdf(), 0);
    // The box is 400 pt wide from 106 to 506, with its centre at 306, and 30 pt tall, which leaves
    // room for one 12 pt line.
    fz_rect box = fz_make_rect(106, 700, 506, 730);
    ASSERT_TRUE(ov.textbox(f, "Stamp", box, 12, {0, 0, 0}, c.align));
    ov.commit();
    auto words = page_words(save_pdf(doc), 0);
    const Word* w = find_word(words, "Stamp");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->box.y0, 699);
    EXPECT_LE(w->box.y1, 731);
    if (c.align == draw::Align::Left) {
      EXPECT_NEAR(w->box.x0, 106, 1.5);
    } else if (c.align == draw::Align::Center) {
      EXPECT_NEAR((w->box.x0 + w->box.x1) / 2, 306, 1.5);
    } else {
      EXPECT_NEAR(w->box.x1, 506, 1.5);
    }
  }
}

TEST(DrawText, TextTooTallForTheBoxIsNotDrawn) {
  fz::Doc doc = open_pdf(text_pdf({"x"}));
  draw::DrawFont f = draw::DrawFont::base14(doc.pdf(), "helv");
  draw::Overlay ov(doc.pdf(), 0);
  // The box is 8 pt tall, less than one 12 pt line, so textbox refuses and returns false.
  EXPECT_FALSE(ov.textbox(f, "Overflow", fz_make_rect(100, 100, 300, 108), 12, {0, 0, 0}));
  // Two lines in a box one line high.
  EXPECT_FALSE(ov.textbox(f, "one\ntwo", fz_make_rect(100, 200, 300, 220), 12, {0, 0, 0}));
  ov.commit();
  // Only the page's own x remains, so a refused textbox draws nothing at all.
  EXPECT_EQ(page_words(save_pdf(doc), 0).size(), 1u);
}

TEST(DrawText, WrapBreaksAtTheBoxWidth) {
  fz::Doc doc = fz::new_pdf_document();
  draw::DrawFont f = draw::DrawFont::base14(doc.pdf(), "Helvetica");
  // The width holds alpha beta plus 1 pt, so gamma breaks onto a new line; the newline puts delta
  // on its own line whatever the width.
  auto lines = draw::wrap_lines(f, "alpha beta gamma\ndelta", 10, f.text_width("alpha beta", 10) + 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"alpha beta", "gamma", "delta"}));
}

TEST(DrawText, TrueTypeTextKeepsItsCharactersAndRotatedTextReads) {
  fz::Doc doc = open_pdf(text_pdf({"x"}));
  // The TrueType font covers Ω and €, and the base-14 bold font covers accented Latin; both must
  // extract back unchanged.
  draw::DrawFont tt = draw::DrawFont::truetype(doc.pdf(), DEJAVU);
  draw::DrawFont helv = draw::DrawFont::base14(doc.pdf(), "helv-bold");
  draw::Overlay ov(doc.pdf(), 0);
  ov.text(tt, "Ωmega €5", fz_make_point(100, 300), 14, {0, 0, 0});
  // The last argument turns the text by 45 degrees.
  ov.text(helv, "Résumé", fz_make_point(100, 400), 14, {0, 0, 0}, 45);
  ov.commit();
  std::string text = page_text(save_pdf(doc), 0);
  EXPECT_NE(text.find("Ωmega €5"), std::string::npos) << text;
  EXPECT_NE(text.find("Résumé"), std::string::npos) << text;
  auto words = page_words(save_pdf(doc), 0);
  const Word* r = find_word(words, "Résumé");
  ASSERT_NE(r, nullptr);
  // Turned counter-clockwise: the word rises to the right of its start.
  EXPECT_LT(r->box.y0, 380);
  EXPECT_GT(r->box.x1, 130);
}

TEST(DrawText, SubsetTrueTypeKeepsTextAndDropsTheRestOfTheFont) {
  std::vector<size_t> sizes;
  // The empty covers string embeds the font whole; the second lists the drawn characters so the
  // font can be cut down to them.
  for (std::string covers : {"", "12345 Page of"}) {
    fz::Doc doc = open_pdf(text_pdf({"x"}));
    draw::DrawFont tt = draw::DrawFont::truetype(doc.pdf(), DEJAVU, covers);
    draw::Overlay ov(doc.pdf(), 0);
    ov.text(tt, "Page 3 of 45", fz_make_point(100, 300), 14, {0, 0, 0});
    ov.commit();
    Bytes out = save_pdf(doc);
    EXPECT_NE(page_text(out, 0).find("Page 3 of 45"), std::string::npos) << covers;
    // The area must hold some ink but not nearly solid ink, so both missing glyphs and filled
    // boxes fail.
    EXPECT_LT(Render(out, 0).dark_share(fz_make_rect(100, 288, 180, 302)), 0.9);
    EXPECT_GT(Render(out, 0).dark_share(fz_make_rect(100, 288, 180, 302), 200), 0.05) << covers;
    sizes.push_back(out.size());
  }
  // The subset run must be under a tenth of the size of the full-font run.
  EXPECT_LT(sizes[1] * 10, sizes[0]);
}

TEST(DrawPage, PageShownAsFormKeepsTextInsideTheTarget) {
  // Rotated by 90, the source is seen as 792 wide by 612 tall.
  Bytes src_bytes = PdfBuilder().text_page({"Shown page text"}, 612, 792, 90).build();
  fz::Doc src = open_pdf(src_bytes);
  fz::Doc dst = open_pdf(PdfBuilder().blank_page(400, 400).build());
  draw::Overlay ov(dst.pdf(), 0);
  fz_rect target = fz_make_rect(100, 100, 300, 300);
  // Contain fits 792 by 612 into 200 by 200 as about 200 by 155, centred, which leaves bands of
  // about 23 pt above and below.
  ov.page(src.pdf(), 0, target, draw::Fit::Contain);
  ov.commit();
  Bytes out = save_pdf(dst);
  auto words = page_words(out, 0);
  const Word* w = find_word(words, "Shown");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(fz_contains_rect(target, w->box));
  // The rotated source is wider than tall as seen: centred with white bands above and below.
  Render img(out, 0);
  EXPECT_TRUE(whitish(img.at(200, 105)));
}

TEST(DrawImage, ImageKeepsProportionsCentredInItsRectangle) {
  Bytes png = png_from_rgba(200, 100, solid_rgba(200, 100, {255, 0, 0, 255}));
  fz::Doc doc = open_pdf(PdfBuilder().blank_page(300, 300).build());
  draw::Overlay ov(doc.pdf(), 0);
  // The 2:1 picture scales to 100 by 50 and is centred, spanning y 125 to 175.
  ov.image(png, fz_make_rect(100, 100, 200, 200));
  ov.commit();
  Render img(save_pdf(doc), 0, 144);
  EXPECT_TRUE(whitish(img.at(150, 110)));  // band above the 100 x 50 picture
  EXPECT_TRUE(reddish(img.at(150, 130)));
  EXPECT_TRUE(reddish(img.at(105, 170)));
  EXPECT_TRUE(whitish(img.at(150, 190)));
}

TEST(DrawRedact, TextUnderBoxesGoesAndFillIsDrawnWhileForeignRedactionsStay) {
  Bytes in = PdfBuilder().text_page({"keep secret keep"}).annotation({0, "note"}).build();
  fz::Doc doc = open_pdf(in);
  // A pending redaction of someone else over the first word.
  fz::Page p = doc.load_page(0);
  // For a PDF document the fz_page is a pdf_page, which the annotation API needs.
  pdf_page* pp = reinterpret_cast<pdf_page*>(p.get());
  fz::call([&] {
    pdf_annot* a = pdf_create_annot(fz::ctx(), pp, PDF_ANNOT_REDACT);
    // The rectangle covers the first keep, and the annotation stays unapplied.
    pdf_set_annot_rect(fz::ctx(), a, fz_make_rect(70, 60, 95, 80));
    pdf_drop_annot(fz::ctx(), a);
  });
  p.reset();
  Bytes pending = save_pdf(doc);
  // The document is reopened from the saved bytes, so the pending annotation is part of the file
  // being redacted.
  fz::Doc d2 = open_pdf(pending);
  auto pending_words = page_words(pending, 0);
  const Word* secret = find_word(pending_words, "secret");
  ASSERT_NE(secret, nullptr);
  fz_rect box = secret->box;
  // One redaction over the secret box, with a red fill drawn over it.
  draw::apply_redactions(d2.pdf(), 0, {{box, true, {1, 0, 0}}});
  Bytes out = save_pdf(d2);
  std::string text = page_text(out, 0);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("keep"), std::string::npos);
  EXPECT_TRUE(reddish(pixel(out, 0, (box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2)));
  // The square annotation and the foreign Redact annotation are both still there.
  EXPECT_EQ(annotation_count(out, 0), 2);
}

// Many boxes on one page, with words to keep between and beside them: only the words under a box go,
// never what lies in the area the boxes span together.
TEST(DrawRedact, ManyBoxesOnOnePageTakeOnlyTheWordsUnderThem) {
  // The page holds 24 secrets and 16 keeps, with the keeps lying between secrets inside the area
  // the boxes span together.
  std::vector<std::string> lines(8, "secret keep secret keep secret");
  Bytes in = PdfBuilder().text_page(lines).build();
  std::vector<Word> words = page_words(in, 0);
  std::vector<draw::Redaction> boxes;
  int keeps = 0;
  for (const Word& w : words) {
    if (w.text == "secret") boxes.push_back({w.box, false, {0, 0, 0}});
    if (w.text == "keep") ++keeps;
  }
  ASSERT_EQ(boxes.size(), 24u);
  ASSERT_EQ(keeps, 16);
  fz::Doc doc = open_pdf(in);
  draw::apply_redactions(doc.pdf(), 0, boxes);
  Bytes out = save_pdf(doc);
  int kept = 0;
  for (const Word& w : page_words(out, 0)) {
    EXPECT_NE(w.text, "secret");
    if (w.text == "keep") ++kept;
  }
  EXPECT_EQ(kept, 16);
  // The raw decompressed file is checked as well, so the text must be gone from the content and
  // not just from extraction.
  EXPECT_EQ(uncompressed(out).find("secret"), std::string::npos);
  EXPECT_EQ(annotation_count(out, 0), 0);  // applied marks do not stay behind
}

TEST(DrawCrop, CropBoxFollowsTheSeenRectangleOnRotatedPages) {
  for (int rot : {0, 90}) {
    fz::Doc doc = open_pdf(PdfBuilder().text_page({"x"}, 600, 800, rot).build());
    fz_rect r = draw::page_rect(doc.pdf(), 0);
    // The crop takes insets of 10, 20, 30 and 40 in seen coordinates; in the 90 case, cropping
    // along the unrotated axes would swap which size shrinks by 40 and which by 60.
    draw::set_crop_box(doc.pdf(), 0, fz_make_rect(r.x0 + 10, r.y0 + 20, r.x1 - 30, r.y1 - 40));
    fz_rect after = page_bounds(save_pdf(doc), 0);
    EXPECT_NEAR(after.x1 - after.x0, r.x1 - r.x0 - 40, 0.01) << rot;
    EXPECT_NEAR(after.y1 - after.y0, r.y1 - r.y0 - 60, 0.01) << rot;
  }
}

// Invisible text (render mode 3) is extractable but not drawn, and the mode does not leak into the
// text that follows it.
TEST(DrawOverlay, TextRenderModeAppliesOnlyWhileSet) {
  fz::Doc doc = open_pdf(PdfBuilder().blank_page().build());
  draw::DrawFont helv = draw::DrawFont::base14(doc.pdf(), "helv");
  draw::Overlay ov(doc.pdf(), 0);
  // Mode 3 text can be extracted but draws nothing, and the switch back to 0 must take effect for
  // the next text.
  ov.set_text_render_mode(3);
  ov.text(helv, "hidden", fz_make_point(72, 100), 24, {0, 0, 0});
  ov.set_text_render_mode(0);
  ov.text(helv, "shown", fz_make_point(72, 200), 24, {0, 0, 0});
  ov.commit();
  Bytes out = save_pdf(doc);
  auto out_words = page_words(out, 0);
  EXPECT_NE(find_word(out_words, "hidden"), nullptr);
  EXPECT_NE(find_word(out_words, "shown"), nullptr);
  Render img(out, 0);
  // The area around hidden must hold exactly zero ink, and the area around shown must hold some.
  EXPECT_EQ(img.dark_share(fz_make_rect(72, 80, 160, 102)), 0.0);
  EXPECT_GT(img.dark_share(fz_make_rect(72, 180, 160, 202)), 0.05);
}

}  // namespace
}  // namespace vellora
