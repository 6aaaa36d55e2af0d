// The single-page view's arithmetic: no display needed.
#include <gtest/gtest.h>

#include "widgets/page_view_logic.h"

using namespace vellora::tk;

TEST(PageViewLogic, ZoomStepsFromFitAndBack) {
  PageViewLimits l;
  std::vector<std::string> up;
  double z = 1.0;
  for (int i = 0; i < 12; ++i) {
    z = zoom_in_from(z, l);
    up.push_back(zoom_text(z));
  }
  EXPECT_EQ(up, (std::vector<std::string>{"120%", "140%", "160%", "180%", "200%", "240%", "280%", "320%", "360%",
                                          "400%", "440%", "480%"}));
  z = zoom_in_from(z, l);
  EXPECT_EQ(zoom_text(z), "500%");
  EXPECT_EQ(zoom_in_from(z, l), 5.0);  // the limit holds
  std::vector<std::string> down;
  z = 5.0;
  while (z > l.zoom_min) {
    z = zoom_out_from(z, l);
    down.push_back(zoom_text(z));
  }
  ASSERT_GE(down.size(), 3u);
  EXPECT_EQ(down.front(), "480%");  // down is always one step
  EXPECT_EQ(down[down.size() - 2], "40%");
  EXPECT_EQ(down.back(), "25%");
  // Another editor's limits: no double step, its own bounds.
  PageViewLimits other{0.5, 3.0, 0.25, 0, 4000};
  EXPECT_DOUBLE_EQ(zoom_in_from(2.5, other), 2.75);
  EXPECT_DOUBLE_EQ(zoom_in_from(2.9, other), 3.0);
  EXPECT_DOUBLE_EQ(zoom_out_from(0.6, other), 0.5);
}

TEST(PageViewLogic, ZoomTextFitWithinTwoPercent) {
  struct Case {
    double zoom;
    const char* text;
  } cases[] = {{1.0, "Fit"}, {1.019, "Fit"}, {0.981, "Fit"}, {1.021, "102%"}, {0.25, "25%"}, {1.335, "134%"}};
  for (const auto& c : cases) EXPECT_EQ(zoom_text(c.zoom), c.text) << c.zoom;
  EXPECT_EQ(page_badge_text(6, 1.0), "Page 7  \u00b7  Fit");
}

TEST(PageViewLogic, FitScaleCapAndPlacement) {
  // A 612-point page on a 1000-pixel canvas: 960 pixels wide.
  EXPECT_DOUBLE_EQ(fit_width_scale(1000, 612), 960.0 / 612);
  // Narrow canvases count as 400 wide (360 pixels for the page), never below 280.
  EXPECT_DOUBLE_EQ(fit_width_scale(100, 612), 360.0 / 612);
  EXPECT_DOUBLE_EQ(fit_width_scale(1000, 0.2), 960.0);  // a page width under 1 point counts as 1
  PageViewLimits l;
  // At 500% a letter page would be 6000+ pixels wide: capped at 6000.
  double s = capped_scale(fit_width_scale(2000, 612), 5.0, 612, 792, l);
  EXPECT_LE(612 * s, 6000.0 + 1e-6);
  EXPECT_LE(792 * s, 6000.0 + 1e-6);
  // A tall strip: the height decides.
  double tall = capped_scale(1.0, 5.0, 100, 5000, l);
  EXPECT_NEAR(5000 * tall, 6000.0, 1e-6);
  // Zoom beyond the limits is clamped before scaling.
  EXPECT_DOUBLE_EQ(capped_scale(1.0, 9.0, 10, 10, l), 5.0);
  EXPECT_DOUBLE_EQ(zoom_for_actual_size(4.0 / 3.0, l), 1.0);
  EXPECT_DOUBLE_EQ(zoom_for_actual_size(0.01, l), 5.0);

  RasterPlacement narrow = place_raster(1000, 700, 600, 800);
  EXPECT_EQ(narrow.x, 200);
  EXPECT_EQ(narrow.y, 10);
  EXPECT_EQ(narrow.scroll_w, 1000);
  EXPECT_EQ(narrow.scroll_h, 840);
  RasterPlacement wide = place_raster(300, 100, 1200, 150);  // canvas counts as 400 x 200
  EXPECT_EQ(wide.x, 10);
  EXPECT_EQ(wide.scroll_w, 1220);
  EXPECT_EQ(wide.scroll_h, 200);
  EXPECT_EQ(place_raster(400, 200, 395, 10).x, 10);  // at least 10 pixels of margin
}

TEST(PageViewLogic, WheelScrollsOrZooms) {
  struct Case {
    int delta, button, state;
    int zoom, scroll;
  } cases[] = {
      {120, 0, 0, 0, -1}, {-360, 0, 0, 0, 1}, {1, 0, 0, 0, -1},  // any size: one unit
      {120, 0, 4, 1, 0},  {-120, 0, 4, -1, 0},                    // Control zooms
      {0, 4, 0, 0, -1},   {0, 5, 0, 0, 1},                        // X11 buttons
      {0, 4, 4, 1, 0},    {0, 5, 4 | 1, -1, 0},
  };
  for (const auto& c : cases) {
    auto a = wheel_action(c.delta, c.button, c.state);
    ASSERT_TRUE(a) << c.delta << " " << c.button;
    EXPECT_EQ(a->zoom, c.zoom) << c.delta << " " << c.button << " " << c.state;
    EXPECT_EQ(a->scroll, c.scroll) << c.delta << " " << c.button << " " << c.state;
  }
  EXPECT_FALSE(wheel_action(0, 0, 4));
}
