/*
 * Checks the setup's Windows registration against the in-memory machine: the "Open with" list and
 * its MRUList letters, the full registration's uninstall entry, file class, app path and
 * shortcuts, the unblock step, and the uninstall batch script. Each Registration test builds a
 * FakeMachine, takes its SetupSystem, calls register_full or one of its steps, then reads back the
 * fake registry, files, shortcuts and process runs. The failure cases check that a refused step is
 * reported in its own error field while the other steps still go on. They also check that unsafe
 * folder names throw before anything is written. On non-Windows builds a last test runs
 * register_full against the real file system and shows that only the folder and the uninstall
 * script appear.
 */
#include "setup/win_app_register.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/script_text.h"
#include "tests/setup/support/fake_machine.h"

namespace vellora::setup {
namespace {

// The install folder sits under the fake LOCALAPPDATA, so paths the code derives from the fake
// profile line up with it.
const std::string D = "C:\\Users\\ana\\AppData\\Local\\Programs\\VelloraPDFSolution";
const std::string EXE = D + "\\Vellora-PDF-Solution.exe";
const std::string OWL = OPEN_WITH_LIST;

// Builds expected script text with CR LF after every line, the last included: {"a","b"} becomes
// "a\r\nb\r\n".
std::string joined(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Members are built in declaration order, so sys is taken from m only after the fake machine
// exists; each test gets a fresh machine and the identity from dovrins_identity.
struct Registration : ::testing::Test {
  fakes::FakeMachine m;
  SetupSystem sys = m.system();
  WinAppIdentity app = dovrins_identity();
};

// Letters a, b and c are taken, so the next free one is d, and it goes in front of MRUList: "cba"
// becomes "dcba". A repeat call in any case returns false and leaves five values: a, b, c, d and
// MRUList.
TEST_F(Registration, OpenWithListGainsTheNextLetterInFrontOfMruListOnce) {
  m.registry.set_string(OWL, "a", "AcroRd32.exe");
  m.registry.set_string(OWL, "b", "chrome.exe");
  m.registry.set_string(OWL, "c", "msedge.exe");
  m.registry.set_string(OWL, "MRUList", "cba");
  EXPECT_TRUE(add_to_open_with_list(m.registry, OWL, "Vellora-PDF-Solution.exe"));
  EXPECT_EQ(m.registry.text(OWL, "d"), "Vellora-PDF-Solution.exe");
  EXPECT_EQ(m.registry.text(OWL, "MRUList"), "dcba");
  EXPECT_FALSE(add_to_open_with_list(m.registry, OWL, "Vellora-PDF-Solution.exe"));
  EXPECT_FALSE(add_to_open_with_list(m.registry, OWL, "VELLORA-pdf-solution.EXE"));  // listed already, any case
  EXPECT_EQ(m.registry.text(OWL, "MRUList"), "dcba");
  EXPECT_EQ(m.registry.values(OWL).size(), 5u);
}

// An upper-case "A" occupies letter a, so the new entry lands on b; with no MRUList before, the
// list becomes just "b".
TEST_F(Registration, OpenWithLettersCompareWithoutRegardToCase) {
  m.registry.set_string(OWL, "A", "other.exe");
  add_to_open_with_list(m.registry, OWL, "Vellora-PDF-Solution.exe");
  EXPECT_EQ(m.registry.text(OWL, "A"), "other.exe");
  EXPECT_EQ(m.registry.text(OWL, "b"), "Vellora-PDF-Solution.exe");
  EXPECT_EQ(m.registry.text(OWL, "MRUList"), "b");
  // Letters a..e taken: f, and MRUList "abcde" becomes "fabcde".
  fakes::MemoryRegistry r;
  for (char c = 'a'; c <= 'e'; ++c) r.set_string(OWL, std::string(1, c), std::string(1, c) + ".exe");
  r.set_string(OWL, "MRUList", "abcde");
  add_to_open_with_list(r, OWL, "Vellora-PDF-Solution.exe");
  EXPECT_EQ(r.text(OWL, "f"), "Vellora-PDF-Solution.exe");
  EXPECT_EQ(r.text(OWL, "MRUList"), "fabcde");
  // All 26 taken: nothing changes.
  fakes::MemoryRegistry full;
  for (char c = 'a'; c <= 'z'; ++c) full.set_string(OWL, std::string(1, c), std::string(1, c) + ".exe");
  EXPECT_FALSE(add_to_open_with_list(full, OWL, "Vellora-PDF-Solution.exe"));
}

TEST_F(Registration, FullRegistrationWritesTheEntryOpenWithAndShortcuts) {
  // A sparse entry gives the program a size without holding its bytes.
  m.files.put_sized(EXE, 205'937'232);
  m.files.put(D + "\\vellora_pdf_solution.ico", "ICO");
  auto r = register_full(sys, D, app);
  EXPECT_TRUE(r.registered_apps);
  EXPECT_TRUE(r.open_with);
  EXPECT_TRUE(r.unblocked);
  EXPECT_FALSE(r.apps_error || r.open_with_error || r.shortcut_error);
  const std::string key = std::string(UNINSTALL_ROOT) + "\\VelloraPDFSolution";
  // 205,937,232 bytes are recorded as 201110: 205,937,232 / 1024 = 201,110.58, with the fraction
  // dropped.
  EXPECT_EQ(m.registry.text(key, "EstimatedSize"), "<dword 201110>");
  // InstallDate is the fake clock's date written as year, month and day digits.
  EXPECT_EQ(m.registry.text(key, "InstallDate"), "20260307");
  EXPECT_EQ(m.registry.text(key, "DisplayIcon"), D + "\\vellora_pdf_solution.ico");
  // The script path is quoted, and the quiet form adds /quiet, which the script checks to skip its
  // pause.
  EXPECT_EQ(m.registry.text(key, "UninstallString"), "\"" + D + "\\Uninstall.bat\"");
  EXPECT_EQ(m.registry.text(key, "QuietUninstallString"), "\"" + D + "\\Uninstall.bat\" /quiet");
  EXPECT_EQ(m.registry.text(key, "HelpLink"), std::string("mailto:") + SUPPORT_EMAIL);
  EXPECT_EQ(m.registry.text(key, "Comments"), AUDIENCE_LINE);
  EXPECT_EQ(m.registry.text(key, "VersionMajor"), "<dword 2>");
  EXPECT_EQ(m.registry.text("Software\\Classes\\VelloraPDFSolution.pdf\\shell\\open\\command", ""),
            "\"" + EXE + "\" \"%1\"");
  EXPECT_EQ(m.registry.text("Software\\Classes\\VelloraPDFSolution.pdf\\DefaultIcon", ""),
            D + "\\vellora_pdf_solution.ico,0");
  EXPECT_EQ(m.registry.text(EXPLORER_OPEN_WITH_PROGIDS, "VelloraPDFSolution.pdf"), "<none>");
  EXPECT_EQ(m.registry.text(std::string(APP_PATHS_ROOT) + "\\Vellora-PDF-Solution.exe", "Path"), D);
  EXPECT_EQ(m.registry.text(OWL, "a"), "Vellora-PDF-Solution.exe");
  // The default PDF program is never changed.
  EXPECT_FALSE(m.registry.text("Software\\Classes\\.pdf", ""));
  // The shell is told once that associations changed.
  EXPECT_EQ(m.shortcuts.notices, 1);
  // Two shortcuts are made, the desktop one first and the Start Menu one at index 1.
  ASSERT_EQ(r.shortcuts.size(), 2u);
  auto desk = m.shortcuts.read("C:\\Users\\ana\\Desktop\\Vellora PDF Solution.lnk");
  EXPECT_EQ(desk.target, EXE);
  EXPECT_EQ(desk.working_dir, D);
  EXPECT_EQ(desk.icon_location, D + "\\vellora_pdf_solution.ico,0");
  EXPECT_EQ(r.shortcuts[1],
            "C:\\Users\\ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vellora PDF Solution\\Vellora "
            "PDF Solution.lnk");
}

// With no icon file in the folder, the program file supplies the icon, with index 0 wherever a
// location carries an index.
TEST_F(Registration, WithoutAnIconFileTheProgramFileIsTheIcon) {
  m.files.put(EXE, "MZ");
  register_full(sys, D, app);
  EXPECT_EQ(m.registry.text("Software\\Classes\\VelloraPDFSolution.pdf\\DefaultIcon", ""), EXE + ",0");
  EXPECT_EQ(m.registry.text(std::string(UNINSTALL_ROOT) + "\\VelloraPDFSolution", "DisplayIcon"), EXE);
  EXPECT_EQ(m.shortcuts.read("C:\\Users\\ana\\Desktop\\Vellora PDF Solution.lnk").icon_location, EXE + ",0");
}

// Nothing is put in the file store, so the program is absent: the file class, shortcuts and
// unblocking are skipped, while the uninstall entry is still written without EstimatedSize.
TEST_F(Registration, AMissingProgramFileIsReportedNotCalledRegistered) {
  auto r = register_full(sys, D, app);
  EXPECT_FALSE(r.open_with);  // the program file is not there: "Open with" was not registered
  ASSERT_TRUE(r.open_with_error);
  EXPECT_NE(r.open_with_error->find("missing"), std::string::npos);
  EXPECT_FALSE(m.registry.has("Software\\Classes\\VelloraPDFSolution.pdf"));
  EXPECT_TRUE(r.shortcuts.empty());
  EXPECT_FALSE(r.unblocked);
  EXPECT_TRUE(r.registered_apps);
  EXPECT_FALSE(m.registry.text(std::string(UNINSTALL_ROOT) + "\\VelloraPDFSolution", "EstimatedSize"));
}

// The program's node is found by its name as first written and given the download mark;
// mark_survives makes removing the mark's stream fail.
TEST_F(Registration, UnblockedIsReportedOnlyWhenTheMarkIsReallyGone) {
  m.files.put(EXE, "MZ");
  for (auto& [k, n] : m.files.nodes)
    if (n.name == EXE) n.marked = true;
  m.files.mark_survives = true;
  m.processes.on_run = [](const auto&) { return platform::ProcessResult{0, "", ""}; };  // exit 0, mark stays
  // PowerShell exits 0 yet the mark remains, so unblock_file reports false: success is judged by
  // the mark, not the exit code.
  EXPECT_FALSE(unblock_file(sys, EXE));
  ASSERT_EQ(m.processes.runs.size(), 1u);
  // The path goes into a single-quoted PowerShell command, passed as the last argument of the one
  // run.
  EXPECT_EQ(m.processes.runs[0].back(), "Unblock-File -LiteralPath '" + EXE + "' -ErrorAction SilentlyContinue");
  m.files.mark_survives = false;
  // With the stream removable again, the same call succeeds.
  EXPECT_TRUE(unblock_file(sys, EXE));
}

// Denying the uninstall key fails only the Installed apps step, with the access message; Open with
// and both shortcuts are still made.
TEST_F(Registration, ARegistryKeyThatDeniesAccessFailsOnlyItsOwnStep) {
  m.files.put(EXE, "MZ");
  m.registry.deny(std::string(UNINSTALL_ROOT) + "\\VelloraPDFSolution");
  auto r = register_full(sys, D, app);
  EXPECT_FALSE(r.registered_apps);
  ASSERT_TRUE(r.apps_error);
  EXPECT_NE(r.apps_error->find("Access is denied"), std::string::npos);
  EXPECT_TRUE(r.open_with);
  EXPECT_EQ(r.shortcuts.size(), 2u);
}

TEST_F(Registration, UninstallScriptRemovesOnlyWhatWasInstalledAndNeverWaitsWhenQuiet) {
  m.files.create_directories(D);
  // The script is written into the install folder and its path is returned.
  auto bat = write_uninstall_bat(sys, D, app);
  EXPECT_EQ(bat, D + "\\Uninstall.bat");
  const std::string menu = "C:\\Users\\ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vellora PDF Solution";
  // Expected script: delete each shortcut; remove the Start Menu folder only if empty; delete the
  // registry keys and the ProgID value one by one; then delete the two program files. %% makes cmd
  // echo a literal %, and pause is skipped when the first argument is /quiet. The last line moves
  // to TEMP, leaves the running batch with (goto), deletes the script itself and removes the
  // folder only if empty.
  EXPECT_EQ(m.files.data(bat),
            joined({"@echo off", "setlocal DisableDelayedExpansion", "chcp 65001 >nul", "title Uninstall Vellora PDF Solution",
                    "echo Removing shortcuts...", "del \"C:\\Users\\ana\\Desktop\\Vellora PDF Solution.lnk\" 2>nul",
                    "del \"C:\\Users\\ana\\Desktop\\Vellora PDF Solution.bat\" 2>nul",
                    "del \"" + menu + "\\Vellora PDF Solution.lnk\" 2>nul", "rmdir \"" + menu + "\" 2>nul",
                    "echo Removing Windows install registration...",
                    "reg delete \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelloraPDFSolution\" /f >nul 2>&1",
                    "echo Removing Open with / PDF association...",
                    "reg delete \"HKCU\\Software\\Classes\\VelloraPDFSolution.pdf\" /f >nul 2>&1",
                    "reg delete \"HKCU\\Software\\Classes\\Applications\\Vellora-PDF-Solution.exe\" /f >nul 2>&1",
                    "reg delete \"HKCU\\Software\\Classes\\.pdf\\OpenWithProgids\" /v \"VelloraPDFSolution.pdf\" /f >nul 2>&1",
                    "reg delete \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vellora-PDF-Solution.exe\" /f >nul 2>&1",
                    "echo Removing program files...", "del \"" + EXE + "\" 2>nul",
                    "del \"" + D + "\\vellora_pdf_solution.ico\" 2>nul",
                    "echo Done. App data under %%LOCALAPPDATA%% was kept.", "if /i not \"%~1\"==\"/quiet\" pause",
                    "cd /d \"%TEMP%\"",
                    "(goto) 2>nul & del \"" + D + "\\Uninstall.bat\" & rmdir \"" + D + "\" 2>nul"}));
  // No line removes a folder tree.
  EXPECT_EQ(m.files.data(bat).find("/s"), std::string::npos);
}

TEST_F(Registration, NoScriptLineExpandsAVariableIntoAnotherFolder) {
  // A folder named with a variable is refused: cmd would expand it when it starts the uninstaller.
  m.files.create_directories("D:\\sandbox\\%USERNAME%");
  // A folder containing %USERNAME% throws before any file is written there, and a relative folder
  // throws as well.
  EXPECT_THROW(register_full(sys, "D:\\sandbox\\%USERNAME%", app), std::runtime_error);
  EXPECT_FALSE(m.files.exists("D:\\sandbox\\%USERNAME%\\Uninstall.bat"));
  EXPECT_THROW(write_uninstall_bat(sys, "sandbox\\x", app), std::runtime_error);
  // Paths the user does not choose (a profile folder with a % in it) are written so they never expand.
  m.env["USERPROFILE"] = "C:\\Users\\100%USERNAME%";
  // A new SetupSystem is taken after the env change; the fixture's sys was built before it.
  auto other = m.system();
  m.files.create_directories(D);
  auto text = m.files.data(write_uninstall_bat(other, D, app));
  // Each % from the profile path is doubled, so cmd prints it literally instead of expanding
  // USERNAME, and no undoubled copy remains.
  EXPECT_NE(text.find("del \"C:\\Users\\100%%USERNAME%%\\Desktop\\Vellora PDF Solution.lnk\" 2>nul\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("100%USERNAME%"), std::string::npos);
}

// With every name empty, registration writes no uninstall entry, no shortcuts and no script, and
// reports a shortcut error.
TEST_F(Registration, AnEmptyDisplayNameNeverPointsAtTheWholeStartMenu) {
  m.files.put(EXE, "MZ");
  app.display_name = "";
  app.shortcut_name = "";
  app.start_menu_folder = "";
  auto r = register_full(sys, D, app);
  EXPECT_FALSE(r.registered_apps);
  EXPECT_TRUE(r.shortcuts.empty());
  ASSERT_TRUE(r.shortcut_error);
  EXPECT_FALSE(m.files.exists(D + "\\Uninstall.bat"));
  // A Start Menu folder that climbs out with .. is refused when the script is written.
  app.start_menu_folder = "..\\..";
  app.shortcut_name = "X";
  EXPECT_THROW(write_uninstall_bat(sys, D, app), std::runtime_error);
}

// The folder holds a single quote and a $. With COM unavailable, each shortcut is made by a
// PowerShell run whose single-quoted paths double inner quotes, so O'Brien becomes O''Brien and $x
// stays literal.
TEST_F(Registration, WithoutTheShellLinkObjectPowerShellMakesShortcutsWithQuotedPaths) {
  const std::string dir = "C:\\Users\\O'Brien $x\\Vellora";
  m.files.put(dir + "\\Vellora-PDF-Solution.exe", "MZ");
  m.shortcuts.com = false;
  // Stands in for PowerShell: reads the path inside CreateShortcut('...') in the last argument and
  // creates that file, so the run leaves a shortcut where the script named it.
  m.processes.on_run = [&](const std::vector<std::string>& args) {
    // The shortcut appears when the script runs.
    std::string script = args.back();
    // 16 is the length of "CreateShortcut('", so a points at the path's first character.
    auto a = script.find("CreateShortcut('") + 16;
    auto b = script.find("')", a);
    std::string path;
    // Undoes the quoting: after a quote, the doubled twin is skipped, so O''Brien reads back as
    // O'Brien.
    for (size_t i = a; i < b; ++i) {
      path += script[i];
      if (script[i] == '\'') ++i;
    }
    m.files.put(path, "LNK");
    return platform::ProcessResult{0, "", ""};
  };
  auto made = create_shortcuts(sys, dir, app);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], "C:\\Users\\ana\\Desktop\\Vellora PDF Solution.lnk");
  // One PowerShell run per shortcut; the first builds the desktop one.
  ASSERT_EQ(m.processes.runs.size(), 2u);
  EXPECT_EQ(m.processes.runs[0].back(),
            "$w = New-Object -ComObject WScript.Shell\n"
            "$s = $w.CreateShortcut('C:\\Users\\ana\\Desktop\\Vellora PDF Solution.lnk')\n"
            "$s.TargetPath = 'C:\\Users\\O''Brien $x\\Vellora\\Vellora-PDF-Solution.exe'\n"
            "$s.WorkingDirectory = 'C:\\Users\\O''Brien $x\\Vellora'\n"
            "$s.IconLocation = 'C:\\Users\\O''Brien $x\\Vellora\\Vellora-PDF-Solution.exe,0'\n"
            "$s.Description = 'Vellora PDF Solution'\n"
            "$s.Save()");
}

#ifndef _WIN32
// ---- what a Linux run does ----

struct LinuxRegistration : ::testing::Test {
  // A temporary folder named from the random seed and the test's name, so different tests do not
  // share it; TearDown deletes it.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("setup-reg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LinuxRegistration, CreatesTheFolderAndUninstallScriptAndNothingElse) {
  fakes::MemoryRegistry reg;
  fakes::FakeProcesses procs;
  fakes::FakeFolders folders;
  fakes::FakeClock clock;
  // OsKind::Other with only HOME set, the real shortcut and file services, and fakes for the
  // registry, processes, folders and clock.
  SetupSystem sys{OsKind::Other,        [this](const std::string& n) -> std::optional<std::string> {
                    if (n == "HOME") return dir.string();
                    return std::nullopt;
                  },
                  reg,                  platform::system_shortcuts(), procs, platform::system_files(), folders, clock};
  // A nested target that does not exist yet, so the test shows register_full creating it.
  auto target = (dir / "install" / "nested").string();
  auto r = register_full(sys, target, dovrins_identity());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  std::ifstream in(target + "/Uninstall.bat", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The script keeps CR LF endings and uses the target's forward-slash paths.
  EXPECT_EQ(text.str().rfind("@echo off\r\n", 0), 0u);
  EXPECT_NE(text.str().find("del \"" + target + "/Vellora-PDF-Solution.exe\" 2>nul\r\n"), std::string::npos);
  EXPECT_TRUE(r.registered_apps);
  EXPECT_TRUE(r.open_with);
  // No unblocking and no shortcuts here, yet registered_apps and open_with read true while the
  // fake registry stays empty and no process runs.
  EXPECT_FALSE(r.unblocked);
  EXPECT_TRUE(r.shortcuts.empty());
  EXPECT_TRUE(reg.keys.empty());
  EXPECT_TRUE(procs.runs.empty());
  // The default folder is HOME/AppData/Local/Programs plus the identity's folder name.
  EXPECT_EQ(std::filesystem::path(default_install_dir(sys, dovrins_identity())),
            dir / "AppData" / "Local" / "Programs" / "VelloraPDFSolution");
}

#endif

}  // namespace
}  // namespace vellora::setup
