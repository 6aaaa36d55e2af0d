/*
 * Tests the update dialog, the update banner and the answers to a manual update check on a live Tk
 * root. The fixture builds a 900x600 main window with a content frame for the banner. It swaps the
 * address opener for one that only records into opened_, and RecordingDialogs keeps message boxes
 * off the screen. Each test drives the real widgets by invoking their buttons, then checks texts,
 * sizes, grabs, screenshots and which addresses were opened. TearDown removes the banner, restores
 * the opener and destroys every window under the root, so no test sees another's windows.
 */
#include "app/shell/update_ui.h"

#include <gtest/gtest.h>

#include <thread>

#include "services/desktop/product_brand.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// A complete release description: version, date, both https addresses and three notes. The tests
// compare dialog texts and opened addresses against these fields.
const Value FULL = {{"latest_version", "2.2.0"},
                    {"release_date", "2026-12-20"},
                    {"download_page_url", "https://www.vellorapdf.in/product-dovrin-pdf.html?from=app"},
                    {"installer_url", "https://www.vellorapdf.in/downloads/Vellora-PDF-Solution-Setup-2.2.0.exe"},
                    {"release_notes",
                     {"Court-index import reads Word tables with merged cells", "Faster OCR on scanned paper books",
                      "Bookmarks survive page deletion in the workspace"}}};

class UpdateViews : public fixtures::TkTest {
 protected:
  void SetUp() override {
    main_ = std::make_unique<tk::Toplevel>(root_, APP_NAME);
    main_->geometry("900x600+100+50");
    content_ = std::make_unique<tk::Frame>(*main_, tk::FrameStyle{get_theme().bg});
    // The two-word -pady gives 64 pixels above the content and none below.
    content_->pack({"-fill", "both", "-expand", 1, "-pady", tk::Word(std::vector<std::string>{"64", "0"})});
    // Recording instead of opening means no browser starts; returning true lets the caller treat
    // the open as done.
    set_url_opener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
    // Geometry is only applied once Tk processes its idle events, so sizes read before settling
    // would be wrong.
    settle();
  }
  void TearDown() override {
    // The banner is dismissed before its windows are destroyed, and an empty function puts back
    // the default opener.
    dismiss_banner();
    set_url_opener({});
    // Every child of the root goes, not only main_, so dialogs a test left open are removed as
    // well.
    for (const auto& w : tk().list({"winfo", "children", "."})) tk().try_call({"destroy", w});
    settle();
  }
  // Real Tk dialogs under the main window, found by widget class; the recorded message boxes never
  // appear here.
  std::vector<std::string> dialogs_open() {
    std::vector<std::string> out;
    for (const auto& w : tk::descendants(main_->path()))
      if (tk().str({"winfo", "class", w}) == "Toplevel") out.push_back(w);
    return out;
  }
  tk::Root root_;
  std::unique_ptr<tk::Toplevel> main_;
  std::unique_ptr<tk::Frame> content_;
  std::vector<std::string> opened_;
  fixtures::RecordingDialogs dialogs_;
};
}  // namespace

TEST_F(UpdateViews, DialogShowsReleaseAndCapturesToPng) {
  UpdateDialog& dialog = show_update_dialog(*main_, FULL);
  settle();
  std::string path = dialog.window().path();
  EXPECT_EQ(dialog.window().title(), "Vellora Update — v2.2.0");
  // The dialog is centred on the main window: 100 + (900 − 520) / 2 = 290 and 50 + (600 − 420) / 2
  // = 140.
  EXPECT_EQ(tk().str({"wm", "geometry", path}), "520x420+290+140");
  EXPECT_EQ(tk().list({"wm", "minsize", path}), (std::vector<std::string>{"460", "360"}));
  // The dialog holds the grab, so the main window takes no input while it is open.
  EXPECT_EQ(tk().str({"grab", "current"}), path);
  auto texts = tk::window_texts(path);
  std::vector<std::string> want = {
      "A New Version of Vellora PDF Solution is Available!",
      "Latest version: v2.2.0 (Current: v2.1.0) · Released 2026-12-20",
      "What's New in this Release:",
      "• Court-index import reads Word tables with merged cells\n• Faster OCR on scanned paper books\n"
      "• Bookmarks survive page deletion in the workspace",
      "Note: Updates are never auto-installed or replaced automatically.\n"
      "Click below to visit the official download page and download the installer.",
      "Open Download Page",
      "Direct Setup (.exe)",
      "Remind Me Later"};
  EXPECT_EQ(texts, want);
  // Every text must draw with the fonts at hand and fit inside its widget.
  for (const auto& t : texts) EXPECT_TRUE(tk::missing_glyphs(t).empty()) << t;
  EXPECT_EQ(tk::clipped_texts(path), std::vector<std::string>{});
  EXPECT_EQ(tk().integer({"winfo", "height", dialog.notes().path()}), 140);
  // The release notes box has a fixed 140-pixel height and cannot be edited.
  EXPECT_EQ(tk().str({dialog.notes().text_path(), "cget", "-state"}), "disabled");

  fs::path out = fs::path(VELLORA_BINARY_DIR) / "screenshots" / "update_dialog.png";
  fs::create_directories(out.parent_path());
  tk::capture_window_png(path, out);
  tk::Photo shot = tk::capture_window(path);
  // The corner pixel of the capture shows the dialog's own background colour.
  EXPECT_EQ(shot.pixel(3, 3), (std::array<int, 3>{0x0f, 0x17, 0x2a}));

  // Direct Setup opens installer_url and closes the dialog.
  dialog.direct_setup()->invoke();
  settle();
  EXPECT_EQ(opened_, std::vector<std::string>{FULL["installer_url"]});
  EXPECT_FALSE(tk().integer({"winfo", "exists", path}));
}

TEST_F(UpdateViews, DialogDefaultsAndButtonsClose) {
  // One text note is one bullet; no installer address: no Direct Setup button.
  UpdateDialog& one = show_update_dialog(*main_, {{"latest_version", "3.0"}, {"release_notes", "Only fixes"}});
  // A plain string in release_notes becomes a single bullet.
  EXPECT_EQ(one.notes().text(), "• Only fixes");
  EXPECT_EQ(one.direct_setup(), nullptr);
  EXPECT_EQ(one.window().title(), "Vellora Update — v3.0");
  one.open_page().invoke();
  settle();
  // With no download_page_url the fixed DOWNLOAD_PAGE_URL is opened, and the button closes the
  // dialog.
  EXPECT_EQ(opened_, std::vector<std::string>{DOWNLOAD_PAGE_URL});
  EXPECT_TRUE(dialogs_open().empty());

  // Addresses that are not https are neither offered nor opened.
  UpdateDialog& bare = show_update_dialog(*main_, {{"download_page_url", "http://evil.test/"},
                                                   {"download_url", "http://evil.test/setup.exe"}});
  // With no notes a default note is shown, and with no version the title reads vNew.
  EXPECT_EQ(bare.notes().text(), "• Performance improvements and bug fixes.");
  EXPECT_EQ(bare.direct_setup(), nullptr);
  EXPECT_EQ(bare.window().title(), "Vellora Update — vNew");
  bare.remind_later().invoke();
  settle();
  // Remind Me Later opens nothing, so the one address recorded earlier is still the only one.
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(dialogs_open().empty());
}

TEST_F(UpdateViews, BannerReplacesItselfAndItsButtonsWork) {
  UpdateBanner& first = show_update_notification_banner(*content_, {{"latest_version", "2.2.0"}}, main_.get());
  std::string first_path = first.path();
  UpdateBanner& banner = show_update_notification_banner(*content_, FULL, main_.get());
  settle();
  // A second banner removes the first, so only one is ever on screen.
  EXPECT_FALSE(tk().integer({"winfo", "exists", first_path}));
  EXPECT_EQ(banner_on_screen(), &banner);
  auto texts = tk::window_texts(banner.path());
  // The three buttons come first in the text order, then the message.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
            (std::vector<std::string>{"Dismiss", "Release Notes", "Get Update"}));
  EXPECT_EQ(texts[3], tk::displayable("✨ Update Available: Vellora PDF Solution v2.2.0 is now available!"));
  EXPECT_EQ(texts[3], "✦ Update Available: Vellora PDF Solution v2.2.0 is now available!");  // sparkles fall back
  EXPECT_EQ(tk().integer({"winfo", "height", banner.path()}), 44);
  // The banner is 24 pixels narrower than the 900-pixel main window.
  EXPECT_EQ(tk().integer({"winfo", "width", banner.path()}), 900 - 24);
  EXPECT_EQ(tk().integer({"winfo", "width", banner.get_update().path()}), 85);
  EXPECT_EQ(tk().integer({"winfo", "width", banner.release_notes().path()}), 95);
  EXPECT_EQ(tk().integer({"winfo", "width", banner.dismiss().path()}), 70);
  EXPECT_EQ(tk::clipped_texts(banner.path()), std::vector<std::string>{});

  fs::path out = fs::path(VELLORA_BINARY_DIR) / "screenshots" / "update_banner.png";
  fs::create_directories(out.parent_path());
  tk::capture_window_png(main_->path(), out);

  // Get Update opens the download page but leaves the banner in place.
  banner.get_update().invoke();
  EXPECT_EQ(opened_, std::vector<std::string>{FULL["download_page_url"]});
  EXPECT_EQ(banner_on_screen(), &banner);  // stays
  banner.release_notes().invoke();
  settle();
  auto open = dialogs_open();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(tk().str({"wm", "title", open[0]}), "Vellora Update — v2.2.0");
  // The notes dialog is closed before Dismiss, so the final checks concern only the banner.
  tk().call({"destroy", open[0]});
  std::string path = banner.path();
  banner.dismiss().invoke();
  settle();
  EXPECT_EQ(banner_on_screen(), nullptr);
  EXPECT_FALSE(tk().integer({"winfo", "exists", path}));
}

TEST_F(UpdateViews, CheckerStepsReachTheWindowOnlyWhileItLives) {
  // The checker posts its steps from another thread; post hands each step to the Tk side, and
  // wait_for keeps the event loop turning until the banner shows.
  auto root = make_update_root(*main_, *content_);
  std::thread worker([root] {
    root->post([root] { root->show_banner({{"latest_version", "2.3"}}); });
  });
  worker.join();
  ASSERT_TRUE(wait_for([] { return banner_on_screen() != nullptr; }));
  EXPECT_EQ(banner_on_screen()->notice().version, "2.3");
  dismiss_banner();
  content_.reset();  // the window's content goes: later steps are dropped
  std::thread late([root] { root->post([root] { root->show_banner({{"latest_version", "2.4"}}); }); });
  late.join();
  // Settling gives the dropped step its chance to run, so the empty result proves it was dropped.
  settle();
  EXPECT_EQ(banner_on_screen(), nullptr);
}

// A failed check shows "Check for Updates" and a same-version answer shows "Up to Date", both as
// recorded message boxes. A newer version opens a real dialog. done runs once for each of the
// three answers.
TEST_F(UpdateViews, ManualCheckAnswers) {
  int completed = 0;
  auto done = [&] { ++completed; };
  show_manual_check_result(*main_, std::nullopt, done);
  show_manual_check_result(*main_, Value{{"latest_version", "2.1.0"}}, done);
  ASSERT_EQ(dialogs_.shown.size(), 2u);
  EXPECT_EQ(dialogs_.shown[0].title, "Check for Updates");
  EXPECT_EQ(dialogs_.shown[1].title, "Up to Date");
  EXPECT_NE(dialogs_.shown[1].message.find("Latest available: v2.1.0"), std::string::npos);
  EXPECT_TRUE(dialogs_open().empty());
  // The spaces around 2.2 do not stop it from counting as newer than the running version.
  show_manual_check_result(*main_, Value{{"latest_version", " 2.2 "}}, done);
  settle();
  EXPECT_EQ(dialogs_open().size(), 1u);
  EXPECT_EQ(dialogs_.shown.size(), 2u);
  EXPECT_EQ(completed, 3);
}
