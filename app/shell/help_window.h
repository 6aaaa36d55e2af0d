// The help window (product name, tagline, version, support address, manual update check, copy of
// the support address) and two helpers that place and raise top-level windows.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "widgets/widgets.h"

namespace vellora {

inline constexpr int HELP_WIDTH = 560;
inline constexpr int HELP_HEIGHT = 520;

std::string help_window_title();
std::string help_window_text();
// Top-left corner of a w x h window centred on a screen, clamped at 0.
std::pair<int, int> centre_on_screen(int screen_w, int screen_h, int w, int h);

class HelpWindow {
 public:
  explicit HelpWindow(tk::Widget& master);
  tk::Toplevel& window() { return *win_; }
  tk::Button& check_button() { return *check_; }
  tk::Button& copy_button() { return *copy_; }
  tk::Button& close_button() { return *close_; }

 private:
  void copy_email();
  std::unique_ptr<tk::Toplevel> win_;
  std::unique_ptr<tk::Frame> body_, row_;
  std::unique_ptr<tk::Label> name_, tagline_, text_;
  std::unique_ptr<tk::Button> check_, copy_, close_;
};

// Opens another help window over `master` and returns at once; it lives until closed.
HelpWindow& open_help_window(tk::Widget& master);

// Sizes the window and centres it on the screen; only sizes it when placing fails.
void _center(tk::Toplevel& win, int w, int h);
// Shows, lifts and focuses the window, keeping it on top for 600 ms. Failures are ignored.
void _raise(tk::Toplevel& win);

}  // namespace vellora
