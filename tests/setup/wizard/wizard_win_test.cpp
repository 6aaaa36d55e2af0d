// The wizard on Windows facilities (run under wine with a private X server): a whole installation of
// the bundle's stand-in payload through the wizard's own buttons, then the registry, the shortcuts and
// the started program checked from outside.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/win_text.h"
#include "setup/installation.h"
#include "setup/script_text.h"
#include "setup/wizard/setup_wizard.h"
#include "widgets/tk.h"

namespace vellora::setup {
namespace {

using namespace std::chrono_literals;

// The build folder as wine shows it (its Z: drive is the Unix root).
std::string from_unix(std::string path) {
  // Turns each slash into a backslash and adds the drive, so "/build/setup-bundle" becomes
  // "Z:\build\setup-bundle".
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

// An empty value name asks for the key's default value through /ve. Any non-zero exit gives an
// empty string, so the find() checks below fail instead of reading a stale result.
std::string reg_query(const std::string& key, const std::string& value) {
  auto r = value.empty() ? platform::run_process({"reg", "query", "HKCU\\" + key, "/ve"})
                         : platform::run_process({"reg", "query", "HKCU\\" + key, "/v", value});
  return r.exit_code == 0 ? r.out : std::string();
}

// Records the title of every dialog (errors with their message too), so the test can check which
// dialog came last. It answers yes to every question and cancels any folder choice.
class AnsweringPrompts : public WizardPrompts {
 public:
  std::vector<std::string> titles;
  void info(const std::string&, const std::string& t, const std::string&) override { titles.push_back(t); }
  void error(const std::string&, const std::string& t, const std::string& m) override { titles.push_back(t + ": " + m); }
  bool ask_yes_no(const std::string&, const std::string& t, const std::string&) override {
    titles.push_back(t);
    return true;
  }
  std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
};

// A missing file ends getline at once and counts as 0. The test reads each line as one start of
// the program.
int started_lines(const std::string& dir) {
  std::ifstream in(std::filesystem::path(platform::win::widen(dir + "\\started.txt")));
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST(WizardOnWindows, InstallsTheBundleThroughItsButtonsAndStartsTheProgramOncePerPress) {
  const std::string bundle = from_unix(VELLORA_BINARY_DIR "/setup-bundle");
  // Both Tk library paths point into the bundle and are set before the Tcl interpreter is first
  // fetched below.
  _putenv_s("TCL_LIBRARY", (bundle + "\\lib\\tcl8.6").c_str());
  _putenv_s("TK_LIBRARY", (bundle + "\\lib\\tk8.6").c_str());
  SetupSystem sys = machine_system();

  WizardParts parts = machine_wizard_parts({bundle, bundle});
  AnsweringPrompts prompts;
  parts.prompts = &prompts;
  tk::Interp& tcl = tk::Interp::get();
  // Withdrawing the root window leaves only the wizard's own window on screen.
  tcl.try_call({"wm", "withdraw", "."});
  SetupWizard w(parts);
  // Processing pending events first lets the title and package label below read as drawn.
  tcl.update();
  const auto& p = w.paths();
  EXPECT_EQ(tcl.str({"wm", "title", p.window}), "Vellora PDF Solution \u2014 Setup");
  EXPECT_EQ(tcl.str({p.package, "cget", "-text"}), "Package ready: Vellora-PDF-Solution.exe (1 MB)");
  const std::string dir = default_install_dir(sys);
  EXPECT_EQ(w.install_dir_text(), dir);

  // Two presses of Next start the installation. The wait then allows up to 180 s for it to end.
  tcl.call({p.next, "invoke"});
  tcl.call({p.next, "invoke"});
  ASSERT_TRUE(tcl.run_until([&] { return !w.installing(); }, 180s));
  // On failure the installer log's text is printed, showing why the Finished page was not reached.
  ASSERT_EQ(w.page(), SetupWizard::Finished) << tcl.str({p.log, "get", "1.0", "end"});
  EXPECT_EQ(prompts.titles.back(), "Installation complete");

  const std::string exe = dir + "\\Vellora-PDF-Solution.exe";
  EXPECT_EQ(*w.installed_exe(), exe);
  // Equal sizes show the whole payload file was copied.
  EXPECT_EQ(sys.files.file_size(exe), sys.files.file_size(bundle + "\\payload\\Vellora-PDF-Solution.exe"));
  EXPECT_TRUE(sys.files.is_file(dir + "\\" + ICON_FILE));
  EXPECT_NE(reg_query(UNINSTALL_REG_KEY, "DisplayName").find("Vellora PDF Solution"), std::string::npos);
  EXPECT_NE(reg_query(UNINSTALL_REG_KEY, "UninstallString").find("Uninstall.bat"), std::string::npos);
  EXPECT_NE(reg_query(std::string(APP_PATHS_ROOT) + "\\Vellora-PDF-Solution.exe", "Path").find(dir), std::string::npos);
  EXPECT_NE(reg_query(std::string("Software\\Classes\\") + PDF_PROGID + "\\shell\\open\\command", "").find(exe),
            std::string::npos);
  // Both the desktop and the Start menu shortcut must exist and point at the installed program,
  // compared without regard to case.
  for (const std::string& link : {desktop_dir(sys) + "\\" + SHORTCUT_FILE,
                                  start_menu_programs_dir(sys) + "\\" + START_MENU_FOLDER + "\\" + SHORTCUT_FILE}) {
    ASSERT_TRUE(sys.files.is_file(link)) << link;
    EXPECT_TRUE(iequals(sys.shortcuts.read(link).target, exe)) << link;
  }

  EXPECT_EQ(started_lines(dir), 0);
  // Each press must raise the count to exactly its own number within 20 s, so a press that started
  // the program twice, or not at all, fails.
  for (int press = 1; press <= 2; ++press) {
    tcl.call({p.start, "invoke"});
    EXPECT_TRUE(tcl.run_until([&] { return started_lines(dir) == press; }, 20s)) << press;
  }
  EXPECT_EQ(prompts.titles.back(), "Starting");
  tcl.call({p.next, "invoke"});  // Finish
  EXPECT_FALSE(w.window_exists());
}

}  // namespace
}  // namespace vellora::setup
