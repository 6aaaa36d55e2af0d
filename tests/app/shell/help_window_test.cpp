/*
 * Drives the help window through the Tk test fixture: opening, layout, texts, button actions, the
 * manual update check, closing and raising. The fixture points update checks at a closed local
 * port so they fail fast without leaving the machine. It records dialogs instead of showing them,
 * and tests read the records back. Teardown destroys every child of "." and restores the default
 * update settings, so each test starts with no windows.
 */
#include "app/shell/help_window.h"

#include <gtest/gtest.h>

#include "app/shell/update_ui.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/update_checker.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
class HelpWindowView : public fixtures::TkTest {
 protected:
  void SetUp() override {
    // Nothing may leave the machine: a closed local port answers at once with a refusal.
    set_update_settings({"https://127.0.0.1:9/downloads/vellora-release.json", ""});
  }
  void TearDown() override {
    // try_call, so a window already destroyed by the test does not fail the teardown.
    for (const auto& w : tk().list({"winfo", "children", "."})) tk().try_call({"destroy", w});
    settle();
    set_update_settings({});
  }
  // Counts only direct children of "." of class Toplevel, which is how each help window appears.
  std::vector<std::string> toplevels() {
    std::vector<std::string> out;
    for (const auto& w : tk().list({"winfo", "children", "."}))
      if (tk().str({"winfo", "class", w}) == "Toplevel") out.push_back(w);
    return out;
  }
  tk::Root root_;
  fixtures::RecordingDialogs dialogs_;
};
}  // namespace

TEST_F(HelpWindowView, ShowsProductFactsCentredAndCapturesToPng) {
  HelpWindow& help = open_help_window(root_);
  tk::Toplevel& win = help.window();
  settle();
  EXPECT_EQ(win.title(), "Help — Vellora PDF Solution");
  // Centring traced: (1280 - 560) / 2 = 360 and (800 - 520) / 2 = 140.
  EXPECT_EQ(tk().str({"wm", "geometry", win.path()}), "560x520+360+140");  // 1280x800 screen
  EXPECT_EQ(tk().list({"wm", "minsize", win.path()}), (std::vector<std::string>{"440", "400"}));
  auto texts = tk::window_texts(win.path());
  EXPECT_EQ(texts, (std::vector<std::string>{"Vellora PDF Solution", "PDF Solution", "Check for updates", "Copy email",
                                             "Close", "Version 2.1.0\n\nSupport: support@vellorapdf.in"}));
  EXPECT_EQ(help.check_button().cget("-background"), "#334155");
  EXPECT_EQ(tk().integer({"winfo", "width", help.check_button().path()}), 130);
  EXPECT_EQ(tk().integer({"winfo", "width", help.copy_button().path()}), 100);
  EXPECT_EQ(tk().integer({"winfo", "width", help.close_button().path()}), 80);
  for (const auto& t : texts) EXPECT_TRUE(tk::missing_glyphs(t).empty()) << t;
  EXPECT_EQ(tk::clipped_texts(win.path()), std::vector<std::string>{});

  // The PNG goes under the build folder; the size check below only confirms that a real image was
  // written.
  fs::path out = fs::path(VELLORA_BINARY_DIR) / "screenshots" / "help_window.png";
  fs::create_directories(out.parent_path());
  tk::capture_window_png(win.path(), out);
  tk::Photo shot = tk::capture_window(win.path());
  EXPECT_EQ(shot.width(), 560);
  EXPECT_EQ(shot.height(), 520);
  EXPECT_EQ(shot.pixel(4, 4), (std::array<int, 3>{255, 255, 255}));  // theme background
  EXPECT_GT(fs::file_size(out), 1000u);
}

TEST_F(HelpWindowView, EachOpeningIsAnotherWindowAndCloseDestroysIt) {
  HelpWindow& first = open_help_window(root_);
  // The second call opens a second window rather than reusing the first, hence two toplevels.
  open_help_window(root_);
  settle();
  EXPECT_EQ(toplevels().size(), 2u);
  std::string path = first.window().path();
  first.close_button().invoke();
  settle();
  EXPECT_FALSE(tk().integer({"winfo", "exists", path}));
  EXPECT_EQ(toplevels().size(), 1u);
}

TEST_F(HelpWindowView, CopyEmailLeavesOnlyTheAddressOnTheClipboard) {
  // Seeding the clipboard with other text checks that copying clears it instead of appending.
  tk().call({"clipboard", "clear"});
  tk().call({"clipboard", "append", "old text"});
  HelpWindow& help = open_help_window(root_);
  help.copy_button().invoke();
  EXPECT_EQ(tk().str({"clipboard", "get"}), SUPPORT_EMAIL);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].kind, "info");
  EXPECT_EQ(dialogs_.shown[0].parent, help.window().path());
  EXPECT_EQ(dialogs_.shown[0].title, "Copied");
  EXPECT_EQ(dialogs_.shown[0].message, "Email copied:\nsupport@vellorapdf.in");
}

TEST_F(HelpWindowView, ManualCheckReportsUnreachableServerOverTheHelpWindow) {
  HelpWindow& help = open_help_window(root_);
  help.check_button().invoke();
  // The check answers asynchronously, so the test polls for the dialog instead of reading it at
  // once.
  ASSERT_TRUE(wait_for([&] { return !dialogs_.shown.empty(); }));
  EXPECT_EQ(dialogs_.shown[0].title, "Check for Updates");
  EXPECT_EQ(dialogs_.shown[0].parent, help.window().path());
  // rfind with position 0 tests that the message starts with this sentence.
  EXPECT_EQ(dialogs_.shown[0].message.rfind("Unable to reach the update server.", 0), 0u);
}

TEST_F(HelpWindowView, ClosingBeforeTheCheckEndsShowsNothing) {
  HelpWindow& help = open_help_window(root_);
  help.check_button().invoke();
  help.close_button().invoke();  // before the check's answer can be handled
  settle();
  // A predicate that never holds pumps events for the full 1.5 s, giving any late answer time to
  // arrive.
  tk().run_until([] { return false; }, 1500ms);
  EXPECT_TRUE(dialogs_.shown.empty());
  EXPECT_TRUE(toplevels().empty());
}

TEST_F(HelpWindowView, RaiseShowsAHiddenWindowAndFocusesIt) {
  // (Staying on top is a window-manager state; the private X server runs without a window manager.)
  HelpWindow& help = open_help_window(root_);
  settle();
  std::string geometry = tk().str({"wm", "geometry", help.window().path()});
  tk().call({"wm", "withdraw", help.window().path()});
  settle();
  // The window was withdrawn first, so this checks that raising restores it to normal at its old
  // geometry.
  _raise(help.window());
  settle();
  EXPECT_EQ(tk().str({"wm", "state", help.window().path()}), "normal");
  EXPECT_EQ(tk().str({"wm", "geometry", help.window().path()}), geometry);
  std::string focused = tk().str({"focus"});
  // Focus may sit on a widget inside the window, so only the path prefix is compared.
  EXPECT_EQ(focused.rfind(help.window().path(), 0), 0u) << focused;
}
