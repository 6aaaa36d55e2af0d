// The setup wizard's window on a private X server, with the payload, the installation and the start of
// the application replaced: the installation waits on a latch so the Installing page can be looked at
// while the worker is held.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/wait.h>

#include "setup/script_text.h"
#include "setup/wizard/setup_wizard.h"
#include "tests/support/tk_fixture.h"
#include "widgets/fonts.h"
#include "widgets/photo.h"

namespace vellora::setup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One message box as the wizard asked for it: its kind, title and text.
struct Box {
  std::string kind, title, message;
};

// Records each prompt instead of showing a dialog; the first argument of every call is ignored,
// and the answers come from fields the test sets.
class RecordingPrompts : public WizardPrompts {
 public:
  std::vector<Box> boxes;
  std::optional<std::string> folder;  // what the folder dialog answers
  // The starting folder the wizard offered to the folder dialog.
  std::string folder_initial;
  // The answer to every yes/no question; the question is still recorded.
  bool answer = true;
  void info(const std::string&, const std::string& t, const std::string& m) override { boxes.push_back({"info", t, m}); }
  void error(const std::string&, const std::string& t, const std::string& m) override { boxes.push_back({"error", t, m}); }
  bool ask_yes_no(const std::string&, const std::string& t, const std::string& m) override {
    boxes.push_back({"yesno", t, m});
    return answer;
  }
  std::optional<std::string> choose_folder(const std::string&, const std::string& initial) override {
    folder_initial = initial;
    return folder;
  }
  // Titles in the order the boxes came, so a test can check the latest one.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.title);
    return out;
  }
};

// An installation that logs its steps, asks one question, then waits until the test opens the latch.
struct LatchedInstaller {
  // Guards dirs, answers and open, which the worker thread and the test thread both touch.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::optional<std::string> failure;  // thrown once the latch opens
  int extra_lines = 0;                 // logged after the latch, as fast as the worker can
  std::vector<std::string> dirs;
  std::vector<bool> answers;
  // Counts runs that got past the latch, failed ones included, since it is bumped before the
  // throw.
  std::atomic<int> runs{0};

  // Runs on the wizard's worker thread: records the folder, logs three lines, asks one question
  // and stores the answer, then blocks until release. The 20 s bound lets a run that is never
  // released end on its own.
  std::string operator()(const Payload&, const std::string& dir, const LogFn& log, const ConfirmFn& confirm) {
    {
      std::lock_guard lock(m);
      dirs.push_back(dir);
    }
    log("Step A - Preparing install folder...");
    log("  " + dir);
    bool yes = confirm("Close the running older edition?");
    {
      std::lock_guard lock(m);
      answers.push_back(yes);
    }
    log("Step B - Installing embedded application runtime...");
    {
      std::unique_lock lock(m);
      // open is reset after the wait, so the latch closes again for the next run; a release made
      // before a run is used up by that run without any wait.
      cv.wait_for(lock, 20s, [&] { return open; });
      open = false;
    }
    // Extra lines are logged back to back, to test ordering and posts that outlive the window.
    for (int i = 0; i < extra_lines; ++i) log("line " + std::to_string(i));
    runs++;
    // A failing run throws before any file is made, so no program exists afterwards.
    if (failure) throw std::runtime_error(*failure);
    fs::create_directories(dir);
    std::string exe = dir + "/Vellora-PDF-Solution.exe";
    std::ofstream(exe) << "app";
    log("Install complete.");
    return exe;
  }
  // Opens the latch for the run now waiting or, if none waits yet, for the next one.
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

// What one page shows: its step text and the state of the buttons.
struct PageState {
  // Expected step label, Next button text and whether Next, Back and Start are enabled.
  const char* step;
  const char* next;
  bool next_on, back_on, start_on;
};

class SetupWizardWindow : public fixtures::TkTest {
 protected:
  // A temporary folder keyed by process id, made in SetUp and deleted in TearDown.
  fs::path tmp = fs::temp_directory_path() / ("vellora-wizard-" + std::to_string(::getpid()));
  RecordingPrompts prompts;
  // Shared so the install callback keeps the latch alive after the wizard holding it is destroyed.
  std::shared_ptr<LatchedInstaller> installer = std::make_shared<LatchedInstaller>();
  // A payload of 3 MiB plus 5 bytes; resetting this optional makes the package missing.
  std::optional<Payload> payload = Payload{"/bundle/payload/Vellora-PDF-Solution.exe", 3 * 1048576 + 5, "ab"};
  std::vector<std::string> launched;
  bool launch_works = true;

  void SetUp() override { fs::create_directories(tmp); }
  // Releasing first lets a worker still held on the latch finish, instead of waiting out its 20 s
  // while the folder is removed.
  void TearDown() override {
    installer->release();
    fs::remove_all(tmp);
  }

  // Builds a wizard whose payload, install and launch steps are the fixture's, with folder checks
  // from check_install_dir. It then settles pending events so the window is laid out before the
  // test inspects it.
  std::unique_ptr<SetupWizard> make() {
    WizardParts p;
    p.find_payload = [this] { return payload; };
    auto inst = installer;
    // Captures its own copy of the shared pointer rather than this.
    p.install = [inst](const Payload& pl, const std::string& d, const LogFn& l, const ConfirmFn& c) { return (*inst)(pl, d, l, c); };
    // Either logs a refusal and returns false, or records the program, logs that it started and
    // returns true.
    p.launch = [this](const std::string& exe, const LogFn& log) {
      if (!launch_works) {
        log("Could not auto-start: access denied");
        return false;
      }
      launched.push_back(exe);
      log("App process started.");
      return true;
    };
    p.is_file = [](const std::string& path) { return fs::is_regular_file(path); };
    p.check_dir = [](const std::string& dir) { check_install_dir(current_os(), dir); };
    p.default_dir = (tmp / "Default Folder").string();
    p.ui_font = tk::ui_font_family();
    p.mono_font = tk::mono_font_family();
    p.prompts = &prompts;
    auto w = std::make_unique<SetupWizard>(std::move(p));
    settle();
    return w;
  }

  static std::string get(const std::string& path, const std::string& option) { return tk().str({path, "cget", option}); }
  // "instate disabled" answers 0 when the button is not disabled.
  static bool enabled(const std::string& button) { return tk().str({button, "instate", "disabled"}) == "0"; }
  static std::string log_text(const SetupWizard& w) { return tk().str({w.paths().log, "get", "1.0", "end-1c"}); }
  static void press(const std::string& button) { tk().call({button, "invoke"}); }

  // Which page the user sees: the one holding the window under the centre of the page area.
  static int visible_page(const SetupWizard& w) {
    // The page area is the parent of the first page; x and y are its centre in screen coordinates.
    const std::string area = tk().str({"winfo", "parent", w.paths().pages[0]});
    long long x = tk().integer({"winfo", "rootx", area}) + tk().integer({"winfo", "width", area}) / 2;
    long long y = tk().integer({"winfo", "rooty", area}) + tk().integer({"winfo", "height", area}) / 2;
    // The window found at that point belongs to a page when it is the page itself or any path
    // starting with the page's path and a dot.
    std::string under = tk().str({"winfo", "containing", x, y});
    for (int i = 0; i < 4; ++i) {
      const std::string& page = w.paths().pages[i];
      if (under == page || under.rfind(page + ".", 0) == 0) return i;
    }
    // -1 means none of the four pages covers the centre.
    return -1;
  }

  // Checks the page index, labels and button states, that Close is enabled on every page, and that
  // this page is the one visible.
  static void expect_page(const SetupWizard& w, int page, const PageState& s) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(w.page(), page);
    EXPECT_EQ(get(w.paths().step, "-text"), s.step);
    EXPECT_EQ(get(w.paths().next, "-text"), s.next);
    EXPECT_EQ(enabled(w.paths().next), s.next_on);
    EXPECT_EQ(enabled(w.paths().back), s.back_on);
    EXPECT_EQ(enabled(w.paths().start), s.start_on);
    EXPECT_TRUE(enabled(w.paths().close));
    EXPECT_EQ(visible_page(w), page);
  }

  // Settles first so the PNG shows the current state; images go to a screenshots folder under the
  // build directory.
  static void capture(const SetupWizard& w, const std::string& name) {
    settle();
    fs::path dir = fs::path(VELLORA_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    tk::capture_window_png(w.paths().window, dir / ("setup_wizard_" + name + ".png"));
  }

  // Waits until the log holds n newlines; each logged line ends in one, so 3 covers the lines
  // written before the latch.
  bool wait_log_lines(const SetupWizard& w, size_t n) {
    return wait_for([&] {
      std::string t = log_text(w);
      return static_cast<size_t>(std::count(t.begin(), t.end(), '\n')) >= n;
    });
  }
};

// Only Welcome disables Back, Installing disables all three buttons, and only Finished enables
// Start.
const PageState WELCOME{"Step 1 of 4 \u2014 Welcome", "Next \u2192", true, false, false};
const PageState LOCATION{"Step 2 of 4 \u2014 Install location", "Install \u2192", true, true, false};
const PageState INSTALLING{"Step 3 of 4 \u2014 Installing", "Please wait\u2026", false, false, false};
const PageState FINISHED{"Step 4 of 4 \u2014 Finished", "Finish", true, false, true};

TEST_F(SetupWizardWindow, WalksThroughTheFourPagesWithTheirButtonsAndCapturesEach) {
  auto w = make();
  const std::string win = w->paths().window;
  EXPECT_EQ(tk().str({"wm", "title", win}), "Vellora PDF Solution \u2014 Setup");
  // The window opens at 640 by 540 and cannot shrink below 580 by 500.
  EXPECT_EQ(tk().integer({"winfo", "width", win}), 640);
  EXPECT_EQ(tk().integer({"winfo", "height", win}), 540);
  EXPECT_EQ(tk().list({"wm", "minsize", win}), (std::vector<std::string>{"580", "500"}));
  EXPECT_EQ(get(w->paths().name, "-text"), "Vellora PDF Solution");
  EXPECT_EQ(get(w->paths().name, "-foreground"), "#8B0000");
  EXPECT_EQ(tk().str({"font", "actual", get(w->paths().name, "-font"), "-family"}), tk::ui_font_family());
  EXPECT_EQ(tk().str({"font", "actual", get(w->paths().log, "-font"), "-family"}), tk::mono_font_family());
  // All four buttons are viewable from the start; per page, only their enabled state changes.
  for (const auto& b : {w->paths().back, w->paths().close, w->paths().next, w->paths().start})
    EXPECT_EQ(tk().str({"winfo", "viewable", b}), "1") << b;

  expect_page(*w, 0, WELCOME);
  capture(*w, "1_welcome");
  press(w->paths().next);
  expect_page(*w, 1, LOCATION);
  EXPECT_EQ(w->install_dir_text(), (tmp / "Default Folder").string());
  press(w->paths().back);
  expect_page(*w, 0, WELCOME);
  press(w->paths().back);  // disabled: nothing happens
  expect_page(*w, 0, WELCOME);
  press(w->paths().next);
  capture(*w, "2_location");

  press(w->paths().next);
  // Install starts the worker; three lines mean it now waits on the latch with the Installing page
  // shown.
  ASSERT_TRUE(wait_log_lines(*w, 3));
  expect_page(*w, 2, INSTALLING);
  capture(*w, "3_installing");
  press(w->paths().next);  // "Please wait…" is disabled: no second installation
  installer->release();
  ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
  expect_page(*w, 3, FINISHED);
  capture(*w, "4_finished");
  // One run, despite the extra press on the disabled button.
  EXPECT_EQ(installer->runs, 1);

  press(w->paths().next);  // Finish
  // Finish on the last page destroys the window.
  EXPECT_FALSE(w->window_exists());
}

TEST_F(SetupWizardWindow, WelcomeShowsThePackageOrRefusesToGoOnWithoutIt) {
  struct Case {
    std::optional<uint64_t> size;
    std::string line, colour;
  };
  // Sizes show whole megabytes rounded down: 3 × 1,048,576 + 5 bytes is 3 MB, and 2 × 1,048,576 −
  // 1 bytes (1.99) is 1 MB. A missing payload shows a red error line, and Next then stays on
  // Welcome after one error box.
  const std::vector<Case> cases = {
      {3 * 1048576 + 5, "Package ready: Vellora-PDF-Solution.exe (3 MB)", "#1565C0"},
      {2 * 1048576 - 1, "Package ready: Vellora-PDF-Solution.exe (1 MB)", "#1565C0"},
      {std::nullopt, "ERROR: Application package is missing from this Setup.", "#c0392b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts with no payload, no boxes and a fresh wizard, so nothing carries over.
    payload.reset();
    if (c.size) payload = Payload{"/b/payload/Vellora-PDF-Solution.exe", *c.size, "ab"};
    prompts.boxes.clear();
    auto w = make();
    EXPECT_EQ(get(w->paths().welcome, "-text"),
              "Welcome to Vellora PDF Solution Setup (v2.1.0).\n\nThis wizard will:\n"
              "  1. Install the full offline application\n"
              "  2. Install the embedded runtime (UI and PDF libraries\n"
              "     are included inside the app \u2014 no separate downloads)\n"
              "  3. Create Desktop and Start Menu shortcuts\n"
              "  4. Register the app in Windows \u201cInstalled apps\u201d\n"
              "  5. Finish \u2014 you start the app when you choose (not automatic)\n\n"
              "Support: support@vellorapdf.in");
    EXPECT_EQ(get(w->paths().package, "-text"), c.line);
    EXPECT_EQ(get(w->paths().package, "-foreground"), c.colour);
    EXPECT_EQ(tk().str({"winfo", "viewable", w->paths().package}), "1");
    press(w->paths().next);
    if (c.size) {
      EXPECT_EQ(w->page(), 1);
      EXPECT_TRUE(prompts.boxes.empty());
    } else {
      EXPECT_EQ(w->page(), 0);
      ASSERT_EQ(prompts.boxes.size(), 1u);
      EXPECT_EQ(prompts.boxes[0].kind, "error");
      EXPECT_EQ(prompts.boxes[0].title, "Missing package");
      EXPECT_EQ(prompts.boxes[0].message, "This Setup is incomplete (application payload missing).");
      capture(*w, "1_welcome_missing_package");
    }
  }
}

TEST_F(SetupWizardWindow, AFolderWithTclCharactersAndSpacesStaysLiteral) {
  // The latch is opened up front, so the single install run goes straight through.
  installer->release();
  // Brackets, $, braces, quotes and runs of spaces would be substituted or split by Tcl if passed
  // unquoted; the test expects them back exactly as given.
  const std::string odd = (tmp / "Law [Chambers] $HOME {x} 'q'  two  spaces").string();
  auto w = make();
  press(w->paths().next);
  // Through the folder dialog...
  prompts.folder = odd;
  // Invokes the location page's Browse button, which opens the recording folder dialog at the
  // current folder.
  tk().call({w->paths().pages[1] + ".row.browse", "invoke"});
  EXPECT_EQ(prompts.folder_initial, (tmp / "Default Folder").string());
  EXPECT_EQ(w->install_dir_text(), odd);
  EXPECT_EQ(tk().str({w->paths().entry, "get"}), odd);
  // ...a cancelled dialog keeps it...
  prompts.folder.reset();
  tk().call({w->paths().pages[1] + ".row.browse", "invoke"});
  EXPECT_EQ(w->install_dir_text(), odd);
  // ...and typed, with blanks around it.
  tk().call({w->paths().entry, "delete", 0, "end"});
  // Leading spaces and a trailing space and tab are trimmed away, while the double spaces inside
  // the name are kept.
  tk().call({w->paths().entry, "insert", 0, "  " + odd + "/[sub] \t"});
  press(w->paths().next);
  ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
  ASSERT_EQ(installer->dirs.size(), 1u);
  // The installer receives the trimmed text, the [sub] part included.
  EXPECT_EQ(installer->dirs[0], odd + "/[sub]");
  EXPECT_NE(get(w->paths().finished, "-text").find("\n" + odd + "/[sub]\n"), std::string::npos);
}

TEST_F(SetupWizardWindow, TheFolderIsCheckedBeforeAnythingStarts) {
  // Opened early so the one accepted case installs without waiting.
  installer->release();
  struct Case {
    std::string typed;
    std::optional<std::string> installed_into;  // nothing: refused
  };
  // A relative path and one containing .. are refused before the worker starts, leaving the wizard
  // on the location page; blanks only fall back to the default folder.
  const std::vector<Case> cases = {
      {"relative/Vellora", std::nullopt},
      {(tmp / "a" / ".." / "b").string(), std::nullopt},
      {"   ", (tmp / "Default Folder").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    installer->dirs.clear();
    prompts.boxes.clear();
    auto w = make();
    press(w->paths().next);
    // The typed text replaces the entry before Install is pressed.
    w->set_install_dir_text(c.typed);
    press(w->paths().next);
    if (!c.installed_into) {
      expect_page(*w, 1, LOCATION);
      ASSERT_EQ(prompts.boxes.size(), 1u);
      EXPECT_EQ(prompts.boxes[0].title, "Install failed");
      EXPECT_NE(prompts.boxes[0].message.find("cannot be used"), std::string::npos) << prompts.boxes[0].message;
      EXPECT_TRUE(installer->dirs.empty());
    } else {
      ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
      EXPECT_EQ(installer->dirs, std::vector<std::string>{*c.installed_into});
    }
  }
}

TEST_F(SetupWizardWindow, InstallingShowsProgressAndOrderedLinesRefusesToCloseThenFinishes) {
  auto w = make();
  press(w->paths().next);
  press(w->paths().next);
  ASSERT_TRUE(wait_log_lines(*w, 3));
  expect_page(*w, 2, INSTALLING);
  // The worker's question came to this thread and its answer went back.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(installer->m);
    return !installer->answers.empty();
  }));
  EXPECT_EQ(installer->answers, std::vector<bool>{true});
  EXPECT_EQ(prompts.boxes.at(0).title, "Vellora PDF Solution");
  EXPECT_EQ(prompts.boxes.at(0).message, "Close the running older edition?");

  // Two progress readings 150 ms apart must differ, so the bar moves while the worker is held.
  double first = std::stod(get(w->paths().progress, "-value"));
  wait_for([] { return false; }, 150ms);
  double second = std::stod(get(w->paths().progress, "-value"));
  EXPECT_NE(first, second);
  // Only the three lines logged before the latch are present, each ending in a newline.
  EXPECT_EQ(log_text(*w), "Step A - Preparing install folder...\n  " + (tmp / "Default Folder").string() +
                              "\nStep B - Installing embedded application runtime...\n");

  // Closing is refused while the worker runs, by the Close button and by the window's close box.
  press(w->paths().close);
  // Runs the command bound to the window manager's close request, the path the close box takes.
  tk().call({"eval", tk().str({"wm", "protocol", w->paths().window, "WM_DELETE_WINDOW"})});
  settle();
  EXPECT_TRUE(w->window_exists());
  // Three boxes: the worker's question and one refusal for each close attempt.
  ASSERT_EQ(prompts.boxes.size(), 3u);
  EXPECT_EQ(prompts.boxes[1].title, "Installation in progress");
  EXPECT_EQ(prompts.boxes[2].title, "Installation in progress");

  // Fifty lines follow the release; the loop below finds each one after the one before it.
  installer->extra_lines = 50;
  installer->release();
  ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
  EXPECT_FALSE(w->installing());
  const std::string exe = (tmp / "Default Folder" / "Vellora-PDF-Solution.exe").string();
  std::string log = log_text(*w);
  size_t at = 0;
  for (int i = 0; i < 50; ++i) {
    size_t next = log.find("\nline " + std::to_string(i) + "\n", at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
  // The log ends with the installer's last line and the wizard's Ready line naming the program it
  // returned.
  EXPECT_EQ(log.substr(log.size() - ("Install complete.\nReady: " + exe + "\n").size()), "Install complete.\nReady: " + exe + "\n");
  const std::string folder = (tmp / "Default Folder").string();
  EXPECT_EQ(get(w->paths().finished, "-text"),
            "Vellora PDF Solution is installed.\n\nThe app was NOT started automatically.\n\nInstall folder:\n" + folder +
                "\n\n\u2022 Click \u201cStart app\u201d when you want to open it, or\n"
                "\u2022 Use the Desktop / Start Menu shortcut, or\n"
                "\u2022 Click \u201cFinish\u201d to close Setup only.\n\n"
                "It should appear under Settings \u2192 Apps \u2192 Installed apps\nas \u201cVellora PDF Solution\u201d.");
  ASSERT_EQ(prompts.boxes.size(), 4u);
  EXPECT_EQ(prompts.boxes[3].kind, "info");
  EXPECT_EQ(prompts.boxes[3].title, "Installation complete");
  EXPECT_EQ(prompts.boxes[3].message,
            "Vellora PDF Solution is installed.\n\nThe app did not start automatically.\n"
            "Click \u201cStart app\u201d when you are ready, or use the Desktop shortcut.\n\nInstall folder:\n" +
                folder + "\n\nLook for it in Settings \u2192 Apps \u2192 Installed apps.");
  EXPECT_TRUE(launched.empty());  // never started by the wizard itself

  // Each press of Start app launches the installed program again; the latest box is Starting.
  press(w->paths().start);
  EXPECT_EQ(launched, std::vector<std::string>{exe});
  press(w->paths().start);
  EXPECT_EQ(launched.size(), 2u);
  EXPECT_EQ(prompts.titles().back(), "Starting");
  EXPECT_EQ(prompts.boxes.back().message, "Vellora PDF Solution is starting.\nYou can close Setup with Finish.");
  // Close on the Finished page destroys the window.
  press(w->paths().close);
  EXPECT_FALSE(w->window_exists());
}

TEST_F(SetupWizardWindow, AFailedInstallationLogsAndReturnsToTheLocationPageAndInstallWorksAgain) {
  // A two-line message that the installer throws once released.
  installer->failure = "Cannot replace Vellora-PDF-Solution.exe: it is in use.\nClose Vellora PDF Solution if it is open, then press Install again.";
  auto w = make();
  press(w->paths().next);
  press(w->paths().next);
  ASSERT_TRUE(wait_log_lines(*w, 3));
  installer->release();
  ASSERT_TRUE(wait_for([&] { return !w->installing(); }));
  expect_page(*w, 1, LOCATION);
  // In the log the failure follows a heading line, with each message line indented by two spaces.
  EXPECT_EQ(log_text(*w).substr(log_text(*w).find("Step B")),
            "Step B - Installing embedded application runtime...\nInstallation failed:\n"
            "  Cannot replace Vellora-PDF-Solution.exe: it is in use.\n"
            "  Close Vellora PDF Solution if it is open, then press Install again.\n");
  ASSERT_FALSE(prompts.boxes.empty());
  EXPECT_EQ(prompts.boxes.back().kind, "error");
  EXPECT_EQ(prompts.boxes.back().title, "Install failed");
  EXPECT_EQ(prompts.boxes.back().message, *installer->failure);
  // A failed run leaves no installed program.
  EXPECT_FALSE(w->installed_exe());
  press(w->paths().start);  // disabled on this page
  EXPECT_TRUE(launched.empty());

  installer->failure.reset();
  // Back on the location page, Install starts a second run, which waits because the latch closed
  // again after the first.
  press(w->paths().next);
  installer->release();
  ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
  // Two runs, since the failed one was counted before it threw.
  EXPECT_EQ(installer->runs, 2);
  EXPECT_EQ(prompts.titles().back(), "Installation complete");
}

TEST_F(SetupWizardWindow, APackageGoneBeforeInstallFailsInTheWorkerWithWhatToDo) {
  auto w = make();
  press(w->paths().next);
  payload.reset();  // the bundle lost its payload after the Welcome page found it
  press(w->paths().next);
  // The payload is looked up again when Install is pressed; finding none fails the worker, and
  // dirs stays empty because the install callback is never reached.
  ASSERT_TRUE(wait_for([&] { return !w->installing() && !prompts.boxes.empty(); }));
  expect_page(*w, 1, LOCATION);
  EXPECT_EQ(prompts.boxes.back().title, "Install failed");
  EXPECT_EQ(prompts.boxes.back().message,
            "Application package not found inside this Setup.\n"
            "Please use the full Vellora-PDF-Solution-Setup.exe from your vendor.");
  EXPECT_TRUE(installer->dirs.empty());
}

TEST_F(SetupWizardWindow, StartAppSaysWhyWhenTheProgramIsGoneOrWillNotStart) {
  installer->release();
  auto w = make();
  press(w->paths().next);
  press(w->paths().next);
  ASSERT_TRUE(wait_for([&] { return w->page() == 3; }));
  const std::string exe = *w->installed_exe();

  // A refused launch shows its log line in an error box that also points to the shortcut.
  launch_works = false;
  press(w->paths().start);
  EXPECT_EQ(prompts.boxes.back().kind, "error");
  EXPECT_EQ(prompts.boxes.back().title, "Could not start");
  EXPECT_NE(prompts.boxes.back().message.find("Could not auto-start: access denied"), std::string::npos);
  EXPECT_NE(prompts.boxes.back().message.find("shortcut"), std::string::npos);

  // With the program file deleted, the wizard reports Not found without calling launch.
  fs::remove(exe);
  launch_works = true;
  press(w->paths().start);
  EXPECT_EQ(prompts.boxes.back().title, "Not found");
  EXPECT_EQ(prompts.boxes.back().message, "Installed app not found. Re-run Setup.");
  EXPECT_TRUE(launched.empty());
}

TEST_F(SetupWizardWindow, TheWindowCanGoWhileTheWorkerStillPosts) {
  // 3000 lines keep the worker posting well after the window or the object is gone.
  installer->extra_lines = 3000;
  {
    auto w = make();
    press(w->paths().next);
    press(w->paths().next);
    ASSERT_TRUE(wait_log_lines(*w, 3));
    installer->release();
    ASSERT_TRUE(wait_log_lines(*w, 20));
    // Here the Tk window is destroyed first and the wizard object at the end of the block.
    tk().call({"destroy", w->paths().window});  // the window goes first, the object after
    wait_for([] { return false; }, 50ms);
  }
  {
    // Here the wizard object and its window go together at the end of the block, while lines still
    // arrive.
    auto w = make();  // the object goes with the window while lines are still coming
    press(w->paths().next);
    press(w->paths().next);
    ASSERT_TRUE(wait_log_lines(*w, 3));
    installer->release();
    ASSERT_TRUE(wait_log_lines(*w, 20));
  }
  // Both workers finish, because the shared installer outlives both wizards.
  ASSERT_TRUE(wait_for([&] { return installer->runs == 2; }));
  // Leaves time for leftover posts to arrive with no wizard to receive them; a new wizard then
  // still opens on Welcome.
  wait_for([] { return false; }, 300ms);  // the rest of the posts arrive to nobody
  auto w = make();
  EXPECT_EQ(w->page(), 0);
}

TEST(SetupProgram, OnThisSystemItSaysItIsForWindowsAndExitsWithTwo) {
  std::string out;
  // Runs the built setup program with DISPLAY unset and reads everything it prints.
  FILE* p = popen(("env -u DISPLAY '" + std::string(SETUP_EXE) + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(out, "This Setup wizard is for Windows.\n");
  ASSERT_TRUE(WIFEXITED(status));
  // On this system the program prints one line and exits with status 2.
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace vellora::setup
