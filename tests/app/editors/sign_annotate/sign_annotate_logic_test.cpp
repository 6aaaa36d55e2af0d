/*
 * Exercises the sign-and-annotate editor's geometry, colour and text rules without a display. Page
 * points become mark rectangles: a signature sized from a click or spanned by a drag, underline
 * and highlight boxes with minimum sizes, text baselines, and page bounds that refuse, clamp or
 * shift. Colour cases cover presets, hex output and Tk colour strings; the last test covers tool
 * lookup and status texts.
 */
#include "app/editors/sign_annotate/sign_annotate_logic.h"

#include <gtest/gtest.h>

namespace vellora::sign_annotate {
namespace {

// Corners are compared with a 1e-9 tolerance since sizes come from division.
void expect_rect(const MarkRect& got, const MarkRect& want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-9);
  EXPECT_NEAR(got.y0, want.y0, 1e-9);
  EXPECT_NEAR(got.x1, want.x1, 1e-9);
  EXPECT_NEAR(got.y1, want.y1, 1e-9);
}

TEST(SignAnnotateGeometry, SignatureClickOrDrag) {
  struct Case {
    const char* what;
    PagePoint p, e;
    double scale;
    int iw, ih;
    MarkRect want;
  };
  const Case cases[] = {
      {"click at 100%: 120 wide, image proportions", {100, 200}, {100, 200}, 1.0, 300, 100, {100, 200, 220, 240}},
      {"click at 150%", {100, 200}, {100, 200}, 1.5, 300, 100, {100, 200, 280, 260}},
      {"8 points across is still a click", {100, 200}, {108, 260}, 1.0, 200, 100, {100, 200, 220, 260}},
      {"8 points down is still a click", {100, 200}, {300, 208}, 1.0, 200, 100, {100, 200, 220, 260}},
      {"drag right and down", {100, 200}, {250, 260}, 1.0, 10, 10, {100, 200, 250, 260}},
      {"drag left and up", {250, 260}, {100, 200}, 1.0, 10, 10, {100, 200, 250, 260}},
      {"drag left and down", {250, 200}, {100, 260}, 1.0, 10, 10, {100, 200, 250, 260}},
      {"an empty image counts as 1 wide", {0, 0}, {0, 0}, 1.0, 0, 5, {0, 0, 120, 600}},
  };
  // A click gives 120 points times the scale, with height from the image's proportions: 300x100 at
  // 1.5 is 180 by 60, so 280,260; a move of at most 8 points in either direction still counts as a
  // click, and drags are set in order so x0,y0 is the top left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_rect(signature_rect(c.p, c.e, c.scale, c.iw, c.ih), c.want);
  }
}

TEST(SignAnnotateGeometry, UnderlineAndHighlightRectangles) {
  using pdf::TextMark;
  struct Case {
    const char* what;
    TextMark kind;
    PagePoint p, e;
    MarkRect want;
  };
  const Case cases[] = {
      {"underline click", TextMark::Underline, {50, 60}, {51, 62}, {50, 60, 130, 62}},
      {"highlight click", TextMark::Highlight, {50, 60}, {50, 60}, {50, 60, 130, 72}},
      {"flat underline drag gets 3 points", TextMark::Underline, {50, 60}, {150, 61}, {50, 60, 150, 63}},
      {"flat highlight drag gets 14 points", TextMark::Highlight, {150, 61}, {50, 60}, {50, 60, 150, 74}},
      {"narrow drag gets 40 points", TextMark::Highlight, {50, 60}, {52, 90}, {50, 60, 90, 90}},
      {"a real box stays", TextMark::Highlight, {150, 90}, {50, 60}, {50, 60, 150, 90}},
  };
  // A click gives an 80-point box, 2 high for underline and 12 for highlight; a flat drag is
  // raised to 3 or 14, a drag under 40 wide is widened to 40, and reversed corners are put in
  // order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_rect(mark_rect(c.kind, c.p, c.e), c.want);
  }
}

TEST(SignAnnotateGeometry, TextLinesAndBaselines) {
  auto lines = text_lines("First\n\nThird\r\nFourth");
  EXPECT_EQ(lines, (std::vector<std::string>{"First", "", "Third", "Fourth"}));
  auto b = text_baselines({72, 100}, 12, lines.size());
  ASSERT_EQ(b.size(), 4u);
  EXPECT_DOUBLE_EQ(b[0][1], 112);
  // Each line steps down 1.25 times the size: 112 plus two steps of 15.
  EXPECT_DOUBLE_EQ(b[2][1], 100 + 12 + 2.5 * 12) << "the blank middle line still takes its place";
  for (auto& p : b) EXPECT_DOUBLE_EQ(p[0], 72);
}

TEST(SignAnnotateGeometry, PressesOutsideThePageAreRefusedAndReleasesBroughtIn) {
  MarkRect box{0, 0, 612, 792};
  struct Case {
    PagePoint p;
    bool in;
  };
  // Page edges count as inside; 792.5 is just past the bottom.
  for (Case c : {Case{{0, 0}, true}, Case{{612, 792}, true}, Case{{300, 400}, true}, Case{{-1, 10}, false},
                 Case{{10, 792.5}, false}, Case{{700, 10}, false}}) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(inside(box, c.p), c.in);
  }
  PagePoint e = clamp_into(box, {900, -20});
  EXPECT_DOUBLE_EQ(e.x, 612);
  EXPECT_DOUBLE_EQ(e.y, 0);
  // A clicked signature near the right bottom corner is moved back onto the page whole.
  expect_rect(keep_inside(box, {560, 770, 680, 810}), {492, 752, 612, 792});
  expect_rect(keep_inside(box, {10, 10, 130, 50}), {10, 10, 130, 50});
  // One larger than the page stays where it was put.
  expect_rect(keep_inside(box, {10, 10, 700, 50}), {10, 10, 700, 50});
}

TEST(SignAnnotateColors, PresetsHexAndChooserAnswers) {
  EXPECT_EQ(color_choices().size(), 7u);
  EXPECT_EQ(color_choices().back(), "Custom…");
  EXPECT_EQ(preset_color("Light blue"), (Rgb255{100, 170, 255}));
  EXPECT_EQ(preset_color("Dark red"), (Rgb255{139, 0, 0}));
  EXPECT_FALSE(preset_color("Custom…"));
  EXPECT_FALSE(preset_color("light blue"));
  EXPECT_EQ(color_hex({30, 90, 220}), "#1e5adc");
  struct Case {
    const char* in;
    std::optional<Rgb255> want;
  };
  // Accepted forms are #rgb with each digit doubled (f80 gives 255,136,0), #rrggbb, and
  // #rrrrggggbbbb read by its high byte; a missing hash, a length of 5 or a non-hex digit gives
  // nothing.
  const Case cases[] = {{"#1e5adc", Rgb255{30, 90, 220}}, {"#FFFF80800000", Rgb255{255, 128, 0}},
                        {"#f80", Rgb255{255, 136, 0}},    {"", std::nullopt},
                        {"1e5adc", std::nullopt},          {"#12345", std::nullopt},
                        {"#gg0000", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_color(c.in), c.want);
  }
}

TEST(SignAnnotateTexts, ToolsAndNames) {
  EXPECT_EQ(tool_from_value("highlight"), Tool::Highlight);
  // An unknown tool value gives an empty optional rather than a default tool.
  EXPECT_FALSE(tool_from_value("erase"));
  EXPECT_STREQ(tool_info(Tool::Text).cursor, "xterm");
  EXPECT_STREQ(tool_info(Tool::Pan).tip, "Drag to pan the page");
  EXPECT_EQ(kind_added(pdf::TextMark::Underline, 2), "Underline added on page 2");
  EXPECT_EQ(kind_added(pdf::TextMark::Highlight, 1), "Highlight added on page 1");
}

}  // namespace
}  // namespace vellora::sign_annotate
