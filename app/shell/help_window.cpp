/*
 * Builds the help window, a themed top-level with the product name, tagline, version and support
 * text above a row of three buttons. The constructor first sizes and centres the window with
 * _center, packs the widgets, and ends with _raise so the new window comes up in front. The button
 * callbacks capture the Toplevel itself, except Copy email, which calls back into the HelpWindow.
 * open_help_window hands the object to tk::keep_until_destroyed with its window, so the caller
 * does not own it.
 */
#include "app/shell/help_window.h"

#include "app/shell/update_ui.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/ui_theme.h"
#include "widgets/dialogs.h"

namespace vellora {

std::string help_window_title() { return std::string("Help — ") + APP_NAME; }

std::string help_window_text() {
  return std::string("Version ") + APP_VERSION + "\n\nSupport: " + SUPPORT_EMAIL;
}

std::pair<int, int> centre_on_screen(int screen_w, int screen_h, int w, int h) {
  // Halving rounds toward minus infinity, unlike C++ division, which rounds toward zero: -101
  // gives -51 here where -101 / 2 gives -50. Either way the result is then clamped at 0. Example:
  // a 1920x1080 screen and a 560x520 window give (680, 280).
  auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };  // rounded down
  return {std::max(0, half(screen_w - w)), std::max(0, half(screen_h - h))};
}

void _center(tk::Toplevel& win, int w, int h) {
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  try {
    tk::Interp& in = tk::Interp::get();
    in.call({"update", "idletasks"});
    int sw = static_cast<int>(in.integer({"winfo", "screenwidth", win.path()}));
    int sh = static_cast<int>(in.integer({"winfo", "screenheight", win.path()}));
    auto [x, y] = centre_on_screen(sw, sh, w, h);
    // Tk's geometry form is "WxH+X+Y", for example "560x520+680+280".
    win.geometry(size + "+" + std::to_string(x) + "+" + std::to_string(y));
  } catch (...) {
    try {
      // Fallback when the screen cannot be read: the size alone, so the window manager picks the
      // place.
      win.geometry(size);
    } catch (...) {
      // The window manager keeps its own size and place.
    }
  }
}

void _raise(tk::Toplevel& win) {
  tk::Interp& in = tk::Interp::get();
  std::string state;
  try {
    state = in.str({"wm", "state", win.path()});
  } catch (...) {
    return;
  }
  // Only iconic or withdrawn windows are deiconified; a window in the normal or zoomed state keeps
  // that state.
  if (state == "iconic" || state == "withdrawn") in.try_call({"wm", "deiconify", win.path()});
  // Map it at its own geometry first: raising an unmapped window can lose its position.
  in.try_call({"update", "idletasks"});
  in.try_call({"raise", win.path()});
  // -topmost lifts the window above other applications' windows as well; the timer below clears it
  // again so it does not stay pinned there.
  in.try_call({"wm", "attributes", win.path(), "-topmost", 1});
  in.try_call({"focus", "-force", win.path()});
  std::string path = win.path();
  // The path is copied into the callback because it runs 600 ms later, when the caller's variables
  // are gone.
  tk::after(600, win.token(), [path] { tk::Interp::get().try_call({"wm", "attributes", path, "-topmost", 0}); });
}

HelpWindow::HelpWindow(tk::Widget& master) {
  const Theme& theme = get_theme();
  win_ = std::make_unique<tk::Toplevel>(master, help_window_title(), theme.bg);
  _center(*win_, HELP_WIDTH, HELP_HEIGHT);
  win_->minsize(440, 400);

  body_ = std::make_unique<tk::Frame>(*win_, tk::FrameStyle{theme.bg});
  body_->pack({"-fill", "both", "-expand", 1, "-padx", 16, "-pady", 16});
  name_ = std::make_unique<tk::Label>(*body_, APP_NAME, tk::TextStyle{18, true, theme.accent});
  name_->pack({"-anchor", "w"});
  tagline_ = std::make_unique<tk::Label>(*body_, BRAND_TAGLINE, tk::TextStyle{13, true, theme.text});
  // A two-item -pady list pads above and below separately: 4 above the tagline and 10 below it.
  tagline_->pack({"-anchor", "w", "-pady", tk::Word(std::vector<std::string>{"4", "10"})});
  row_ = std::make_unique<tk::Frame>(*body_, tk::FrameStyle{theme.bg});
  // The button row is packed at the bottom before the text label, so pack gives it its space first
  // and the buttons stay visible when the window is made smaller.
  row_->pack({"-side", "bottom", "-fill", "x", "-pady", tk::Word(std::vector<std::string>{"8", "0"})});
  text_ = std::make_unique<tk::Label>(*body_, help_window_text(), tk::TextStyle{12, false, theme.text, "", 500, "nw"});
  text_->pack({"-fill", "both", "-expand", 1, "-anchor", "nw"});

  tk::Toplevel* self = win_.get();
  check_ = std::make_unique<tk::Button>(*row_, "Check for updates", [self] {
    try {
      check_for_updates_interactive(*self);
    } catch (...) {
      // The interactive check shows its own messages; nothing may escape into Tk.
    }
  }, tk::ButtonStyle{"#334155", "#475569", "#ffffff", 12, false, 130, 28});
  copy_ = std::make_unique<tk::Button>(*row_, "Copy email", [this] { copy_email(); },
                                       tk::ButtonStyle{theme.accent, theme.accent_hover, theme.text_on_accent, 12, false, 100, 28});
  close_ = std::make_unique<tk::Button>(*row_, "Close", [self] { self->destroy(); },
                                        tk::ButtonStyle{"#6b7280", "#4b5563", "#ffffff", 12, false, 80, 28});
  check_->pack({"-side", "left"});
  copy_->pack({"-side", "left", "-padx", 6});
  close_->pack({"-side", "left"});
  _raise(*win_);
}

// The clipboard is cleared first so the append leaves only the address. -displayof picks this
// window's display. "--" ends option parsing, so an address beginning with "-" is not read as an
// option.
void HelpWindow::copy_email() {
  try {
    tk::Interp& in = tk::Interp::get();
    in.call({"clipboard", "clear", "-displayof", win_->path()});
    in.call({"clipboard", "append", "-displayof", win_->path(), "--", SUPPORT_EMAIL});
    tk::dialogs().info(*win_, "Copied", std::string("Email copied:\n") + SUPPORT_EMAIL);
  } catch (...) {
    // No clipboard: the address stays visible in the window to copy by hand.
  }
}

// The returned reference is valid only while the help window exists; each call opens a new window.
HelpWindow& open_help_window(tk::Widget& master) {
  auto help = std::make_shared<HelpWindow>(master);
  HelpWindow& ref = *help;
  tk::keep_until_destroyed(help, help->window());
  return ref;
}

}  // namespace vellora
