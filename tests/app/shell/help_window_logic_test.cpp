// Placement and texts of the help window and update dialog: no display needed.
#include <gtest/gtest.h>

#include "app/shell/help_window.h"
#include "app/shell/update_ui.h"

using namespace vellora;

TEST(HelpWindowLogic, Texts) {
  EXPECT_EQ(help_window_title(), "Help — Vellora PDF Solution");
  EXPECT_EQ(help_window_text(), "Version 2.1.0\n\nSupport: support@vellorapdf.in");
}

TEST(HelpWindowLogic, CentredOnScreenClampsAtOrigin) {
  struct Case {
    int sw, sh, w, h, x, y;
  } cases[] = {
      {1280, 800, 560, 520, 360, 140},
      {1281, 801, 560, 520, 360, 140},  // halves rounded down
      {500, 400, 560, 520, 0, 0},       // smaller screen: top-left corner
      {560, 520, 560, 520, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(centre_on_screen(c.sw, c.sh, c.w, c.h), std::make_pair(c.x, c.y));
}

TEST(UpdateDialogLogic, CentredOverParent) {
  EXPECT_EQ(centred_over(100, 50, 900, 600, 520, 420), std::make_pair(290, 140));
  EXPECT_EQ(centred_over(100, 50, 521, 421, 520, 420), std::make_pair(100, 50));
  // A parent smaller than the dialog near the origin: floor, then clamp at 0.
  EXPECT_EQ(centred_over(10, 10, 300, 200, 520, 420), std::make_pair(0, 0));
  EXPECT_EQ(centred_over(300, 300, 419, 319, 520, 420), std::make_pair(249, 249));
}
