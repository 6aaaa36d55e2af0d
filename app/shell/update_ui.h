// The update checker's windows: the banner the main window hosts, the update dialog, and the manual
// check that answers in message boxes. Everything here runs on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/desktop/update_checker.h"
#include "widgets/widgets.h"

namespace vellora {

// Opens addresses for the notices (the default browser unless replaced, e.g. by tests). Only https
// addresses are opened; failures are ignored.
void set_url_opener(std::function<bool(const std::string&)> opener);
void open_notice_url(const std::string& url);

// Top-left corner that centres a w x h window over a parent at (px, py) sized pw x ph, never left of
// or above the screen's origin.
std::pair<int, int> centred_over(int px, int py, int pw, int ph, int w, int h);

class UpdateBanner : public tk::Frame {
 public:
  // `dialog_parent` is the window "Release Notes" opens the update dialog over.
  UpdateBanner(tk::Widget& content_area, tk::Widget& dialog_parent, const Value& manifest);
  const UpdateNotice& notice() const { return notice_; }
  tk::Button& get_update() { return *get_update_; }
  tk::Button& release_notes() { return *release_notes_; }
  tk::Button& dismiss() { return *dismiss_; }

 private:
  UpdateNotice notice_;
  Value manifest_;
  std::unique_ptr<tk::Frame> row_;
  std::unique_ptr<tk::Label> text_;
  std::unique_ptr<tk::Button> get_update_, release_notes_, dismiss_;
};

// Replaces the banner on screen with a new one across the top of `content_area`.
UpdateBanner& show_update_notification_banner(tk::Widget& content_area, const Value& manifest,
                                              tk::Widget* dialog_parent = nullptr);
UpdateBanner* banner_on_screen();
void dismiss_banner();

class UpdateDialog {
 public:
  UpdateDialog(tk::Widget& parent, const Value& manifest);
  tk::Toplevel& window() { return *win_; }
  const UpdateNotice& notice() const { return notice_; }
  tk::Button& open_page() { return *open_page_; }
  tk::Button* direct_setup() { return direct_setup_.get(); }
  tk::Button& remind_later() { return *remind_; }
  tk::TextBox& notes() { return *notes_; }

 private:
  void close();
  UpdateNotice notice_;
  std::unique_ptr<tk::Toplevel> win_;
  std::unique_ptr<tk::Frame> body_, row_;
  std::unique_ptr<tk::Label> heading_, version_, whats_new_, note_;
  std::unique_ptr<tk::TextBox> notes_;
  std::unique_ptr<tk::Button> open_page_, direct_setup_, remind_;
};

// Opens the dialog; it lives until it is closed.
UpdateDialog& show_update_dialog(tk::Widget& parent, const Value& manifest, bool is_manual = false);

// Starts the manual check and returns at once; its answer shows over `parent` unless that is gone.
void check_for_updates_interactive(tk::Widget& parent, std::function<void()> on_complete = {});
// The manual check's last step, on the user-interface thread.
void show_manual_check_result(tk::Widget& parent, const std::optional<Value>& manifest,
                              const std::function<void()>& on_complete);

// The main window as the background checker sees it: steps posted to it die with `content_area`.
std::shared_ptr<AppRoot> make_update_root(tk::Widget& main_window, tk::Widget& content_area);

}  // namespace vellora
