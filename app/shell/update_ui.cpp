/*
 * Builds the update banner and the update dialog from Tk widgets, and carries the manual check's
 * answer back to the user-interface thread. Only one banner exists at a time, held in a
 * module-level unique_ptr, so showing a new banner destroys the old one. The banner's Dismiss
 * button defers its own destruction to a later turn through tk::after. Each dialog stays alive
 * through tk::keep_until_destroyed, which ties it to its toplevel. Every address passes through
 * open_notice_url, which opens https addresses only, using either the replaceable opener or the
 * platform browser.
 */
#include "app/shell/update_ui.h"

#include <cmath>

#include "platform/shell_open.h"
#include "widgets/dialogs.h"

namespace vellora {

namespace {

// Set by set_url_opener. When it is empty, platform::open_url is used instead. Its bool result is
// never read.
std::function<bool(const std::string&)> g_opener;
// Resetting it destroys the banner's widgets; show_update_notification_banner, dismiss_banner and
// the deferred Dismiss step all go through it.
std::unique_ptr<UpdateBanner> g_banner;  // the banner on screen
// Supplies the token given to tk::after for the deferred Dismiss step.
tk::Liveness g_module;

// Floors through double, so negative quotients round down where int division truncates:
// floor_div(-3, 2) is -2, while -3 / 2 is -1. This only matters when the window is larger than its
// parent.
int floor_div(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

// Builds a two-value Tk pad word for -padx or -pady: pad(4, 0) gives {"4", "0"}, which means 4 px
// on the left or top and 0 on the other side.
std::vector<std::string> pad(int a, int b) { return {std::to_string(a), std::to_string(b)}; }

}  // namespace

void set_url_opener(std::function<bool(const std::string&)> opener) { g_opener = std::move(opener); }

// Any address that fails is_https_url is dropped without a word. Exceptions thrown by the opener
// or the browser are swallowed.
void open_notice_url(const std::string& url) {
  if (!is_https_url(url)) return;
  try {
    if (g_opener)
      g_opener(url);
    else
      platform::open_url(url);
  } catch (...) {
    // No browser to open: the download address stays visible in the dialog.
  }
}

// Example: a parent at (100, 50) sized 800x600 and a 520x420 window give (100 + 140, 50 + 90) =
// (240, 140). A window larger than a parent at (0, 0) would get negative offsets, which are
// clamped to 0.
std::pair<int, int> centred_over(int px, int py, int pw, int ph, int w, int h) {
  return {std::max(0, px + floor_div(pw - w, 2)), std::max(0, py + floor_div(ph - h, 2))};
}

// ---------------------------------------------------------------------------------------------------

UpdateBanner::UpdateBanner(tk::Widget& content_area, tk::Widget& dialog_parent, const Value& manifest)
    : tk::Frame(content_area, tk::FrameStyle{"#1e1b4b", "#6366f1", 1, 0, 44}),
      notice_(update_notice(manifest)),
      manifest_(manifest) {
  configure({"-height", 44});
  // Turning pack propagation off keeps the frame at 44 px, whatever size its children ask for.
  tk::Interp::get().try_call({"pack", "propagate", path_, 0});
  row_ = std::make_unique<tk::Frame>(*this, tk::FrameStyle{"#1e1b4b"});
  row_->pack({"-fill", "both", "-expand", 1, "-padx", 12, "-pady", 6});
  // Copied so that the Get Update lambda holds the address by value rather than reaching it
  // through this.
  std::string page = notice_.page;
  // The Release Notes lambda captures this pointer, so dialog_parent must outlive the banner.
  tk::Widget* dialog_over = &dialog_parent;
  dismiss_ = std::make_unique<tk::Button>(*row_, "Dismiss", [this] {
    // Drop it on the next turn: this runs inside the banner's own button.
    UpdateBanner* self = this;
    // The step resets g_banner only if it still holds this banner. A banner that was already
    // replaced or dismissed does not take its successor down with it.
    tk::after(0, g_module.token(), [self] {
      if (g_banner.get() == self) g_banner.reset();
    });
  }, tk::ButtonStyle{"#312e81", "#3730a3", "#cbd5e1", 11, false, 70, 26});
  // Uses the banner's own copy of the manifest, so the dialog shows the same notice as the banner.
  release_notes_ = std::make_unique<tk::Button>(*row_, "Release Notes", [this, dialog_over] {
    show_update_dialog(*dialog_over, manifest_);
  }, tk::ButtonStyle{"#312e81", "#3730a3", "#e0e7ff", 11, false, 95, 26});
  get_update_ = std::make_unique<tk::Button>(*row_, "Get Update", [page] { open_notice_url(page); },
                                             tk::ButtonStyle{"#4f46e5", "#4338ca", "#ffffff", 11, true, 85, 26});
  // Right-side packing places widgets from the right edge inward: Dismiss is rightmost, then
  // Release Notes, then Get Update.
  dismiss_->pack({"-side", "right", "-padx", tk::Word(pad(4, 0))});
  release_notes_->pack({"-side", "right", "-padx", 4});
  get_update_->pack({"-side", "right", "-padx", 4});
  // Packed after the buttons, so a narrow window clips the text rather than the buttons.
  text_ = std::make_unique<tk::Label>(*row_, notice_.banner_text(), tk::TextStyle{12, true, "#c7d2fe"});
  text_->pack({"-side", "left", "-padx", tk::Word(pad(0, 10))});
}

UpdateBanner& show_update_notification_banner(tk::Widget& content_area, const Value& manifest, tk::Widget* dialog_parent) {
  // The old banner is destroyed before the new one is built, so the two never share the content
  // area.
  g_banner.reset();
  g_banner = std::make_unique<UpdateBanner>(content_area, dialog_parent ? *dialog_parent : content_area, manifest);
  // A strip over whatever view shows in the content area, 12 px in from each side, 6 px from the top.
  g_banner->place({"-in", content_area.path(), "-x", 12, "-y", 6, "-relwidth", 1.0, "-width", -24, "-height", 44});
  // Raises the placed banner above its sibling widgets, so the view underneath cannot cover it.
  g_banner->lift();
  return *g_banner;
}

UpdateBanner* banner_on_screen() { return g_banner.get(); }
// Destroys the banner at once. The Dismiss button does not take this path from inside its own
// callback and defers through tk::after instead.
void dismiss_banner() { g_banner.reset(); }

// ---------------------------------------------------------------------------------------------------

UpdateDialog::UpdateDialog(tk::Widget& parent, const Value& manifest) : notice_(update_notice(manifest)) {
  tk::Interp& in = tk::Interp::get();
  const std::string bg = "#0f172a";
  win_ = std::make_unique<tk::Toplevel>(parent, notice_.dialog_title(), bg);
  win_->minsize(460, 360);
  win_->transient_for(parent);
  // Holds the size only. The position is appended only when the parent's geometry can be read.
  std::string place = "520x420";
  try {
    // Flushes pending layout so the winfo queries report the parent's current place and size.
    in.update();
    int px = static_cast<int>(in.integer({"winfo", "rootx", parent.path()}));
    int py = static_cast<int>(in.integer({"winfo", "rooty", parent.path()}));
    int pw = static_cast<int>(in.integer({"winfo", "width", parent.path()}));
    int ph = static_cast<int>(in.integer({"winfo", "height", parent.path()}));
    auto [x, y] = centred_over(px, py, pw, ph, 520, 420);
    place += "+" + std::to_string(x) + "+" + std::to_string(y);
  } catch (...) {
    // Parent not mapped: the dialog opens where the window manager puts it.
  }
  // The result is, for example, "520x420+240+140", or just "520x420" when the queries threw.
  win_->geometry(place);

  body_ = std::make_unique<tk::Frame>(*win_, tk::FrameStyle{bg});
  body_->pack({"-fill", "both", "-expand", 1, "-padx", 16, "-pady", 16});
  heading_ = std::make_unique<tk::Label>(*body_, notice_.heading(), tk::TextStyle{16, true, "#f8fafc", "", 488});
  heading_->pack({"-anchor", "w"});
  version_ = std::make_unique<tk::Label>(*body_, notice_.version_line(), tk::TextStyle{12, false, "#94a3b8", "", 488});
  version_->pack({"-anchor", "w", "-pady", tk::Word(pad(0, 12))});
  whats_new_ = std::make_unique<tk::Label>(*body_, "What's New in this Release:", tk::TextStyle{12, true, "#cbd5e1"});
  whats_new_->pack({"-anchor", "w"});
  notes_ = std::make_unique<tk::TextBox>(*body_, 488, 140, tk::TextStyle{12, false, "#e2e8f0", "#1e293b"});
  std::string lines;
  // Joins the lines with "\n" and no trailing newline. An empty list leaves the box empty.
  for (const auto& l : notice_.note_lines()) lines += (lines.empty() ? "" : "\n") + l;
  notes_->set_text(lines);
  // The text is set before the box is made read-only.
  notes_->set_readonly(true);
  notes_->pack({"-fill", "x", "-pady", tk::Word(pad(4, 8))});
  note_ = std::make_unique<tk::Label>(*body_,
                                      "Note: Updates are never auto-installed or replaced automatically.\n"
                                      "Click below to visit the official download page and download the installer.",
                                      tk::TextStyle{11, false, "#64748b", "", 488});
  note_->pack({"-anchor", "w"});
  row_ = std::make_unique<tk::Frame>(*body_, tk::FrameStyle{bg});
  row_->pack({"-fill", "x", "-side", "bottom", "-pady", tk::Word(pad(8, 0))});

  // Both addresses are copied, so the button lambdas do not depend on notice_.
  std::string page = notice_.page, installer = notice_.installer_or_page();
  open_page_ = std::make_unique<tk::Button>(*row_, "Open Download Page", [this, page] {
    open_notice_url(page);
    close();
  }, tk::ButtonStyle{"#4f46e5", "#4338ca", "#ffffff", 12, true, 0, 32});
  open_page_->pack({"-side", "left"});
  // Without an installer there is no Direct Setup button, and direct_setup() returns null.
  if (notice_.installer) {
    direct_setup_ = std::make_unique<tk::Button>(*row_, "Direct Setup (.exe)", [this, installer] {
      open_notice_url(installer);
      close();
    }, tk::ButtonStyle{"#334155", "#475569", "#f1f5f9", 12, false, 0, 32});
    direct_setup_->pack({"-side", "left", "-padx", 8});
  }
  remind_ = std::make_unique<tk::Button>(*row_, "Remind Me Later", [this] { close(); },
                                         tk::ButtonStyle{bg, "#1e293b", "#94a3b8", 12, false, 0, 32});
  remind_->pack({"-side", "right"});
  // Closing the window from its title bar goes through close() as well.
  win_->on_close([this] { close(); });
  in.update();
  // The update before this line maps the window, since a Tk grab needs a viewable window.
  win_->grab();
}

// Destroying the toplevel ends the hold that show_update_dialog set up, so no member should be
// touched after this call returns.
void UpdateDialog::close() { win_->destroy(); }

UpdateDialog& show_update_dialog(tk::Widget& parent, const Value& manifest, bool /*is_manual*/) {
  auto dialog = std::make_shared<UpdateDialog>(parent, manifest);
  UpdateDialog& ref = *dialog;
  // The shared_ptr is kept for as long as the toplevel exists. The returned reference stays valid
  // only until then.
  tk::keep_until_destroyed(dialog, dialog->window());
  return ref;
}

// ---------------------------------------------------------------------------------------------------

void show_manual_check_result(tk::Widget& parent, const std::optional<Value>& manifest,
                              const std::function<void()>& on_complete) {
  // The completion callback runs before any dialog or message box is shown.
  if (on_complete) {
    try {
      on_complete();
    } catch (...) {
      // Runs from a Tk callback, which must not see a C++ exception.
    }
  }
  // A Newer result opens the update dialog with the result's manifest. Every other kind shows an
  // information box with the result's title and message.
  ManualCheckResult result = classify_manual_check(manifest);
  if (result.kind == ManualCheckResult::Newer)
    show_update_dialog(parent, *result.manifest, true);
  else
    tk::dialogs().info(parent, result.title, result.message);
}

void check_for_updates_interactive(tk::Widget& parent, std::function<void()> on_complete) {
  // The token and the raw pointer together let the posted step run only while the parent still
  // exists.
  tk::Token token = parent.token();
  tk::Widget* target = &parent;
  start_manual_check([token, target, on_complete](std::optional<Value> manifest) {
    // Runs on the checker's thread: hand the answer to the UI thread, where it is dropped when the
    // parent window is gone.
    tk::post(token, [target, on_complete, manifest] { show_manual_check_result(*target, manifest, on_complete); });
  });
}

std::shared_ptr<AppRoot> make_update_root(tk::Widget& main_window, tk::Widget& content_area) {
  auto root = std::make_shared<AppRoot>();
  tk::Token token = content_area.token();
  // Every step the checker posts is tied to the content area's token and is dropped once that
  // widget is gone.
  root->post = [token](std::function<void()> step) { tk::post(token, std::move(step)); };
  tk::Widget* content = &content_area;
  tk::Widget* main = &main_window;
  // The banner goes over the content area, while its Release Notes dialog opens over the main
  // window.
  root->show_banner = [content, main](const Value& manifest) { show_update_notification_banner(*content, manifest, main); };
  return root;
}

}  // namespace vellora
