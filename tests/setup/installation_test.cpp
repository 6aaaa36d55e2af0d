/*
 * Runs the installer's steps against fakes::FakeMachine, which keeps files, registry keys, process
 * runs and environment values in memory. Each test writes a payload into the bundle folder with
 * put_payload, then calls find_payload_exe, perform_install, launch or default_install_dir and
 * checks what was written, registered and logged. The fixture's log collects every line in order,
 * and its confirm callback answers yes to every question. perform_install takes the Payload that
 * find_payload_exe returned, so a payload must be found before an install.
 */
#include "setup/installation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "setup/script_text.h"
#include "setup/sha256.h"
#include "tests/setup/support/fake_machine.h"

namespace vellora::setup {
namespace {

const std::string BUNDLE = "C:\\Users\\ana\\AppData\\Local\\Temp\\_MEI42";
const std::string SETUP_DIR = "C:\\Users\\ana\\Downloads";
const std::string D = "C:\\Users\\ana\\AppData\\Local\\Programs\\VelloraPDFSolution";
const std::string EXE = D + "\\Vellora-PDF-Solution.exe";
const std::string DESKTOP = "C:\\Users\\ana\\Desktop";

struct Install : ::testing::Test {
  fakes::FakeMachine m;
  // Members are initialized in declaration order, so m is built before sys takes its system()
  // view; putting sys first would read an unbuilt machine.
  SetupSystem sys = m.system();
  SetupFolders where{BUNDLE, SETUP_DIR};
  std::vector<std::string> lines;
  LogFn log = [this](const std::string& l) { lines.push_back(l); };
  ConfirmFn yes = [](const std::string&) { return true; };

  // A payload of `size` bytes under `name`, recorded in the bundle's manifest.
  std::string put_payload(size_t size, const std::string& name = "Vellora-PDF-Solution.exe", bool record = true) {
    std::string bytes(size, 'P');
    std::string path = BUNDLE + "\\payload\\" + name;
    m.files.put(path, bytes);
    if (record)
      m.files.put(BUNDLE + "\\payload\\payload.sha256", payload_manifest_line(name, size, sha256_hex(bytes)) + "\n");
    return path;
  }
  bool has_line(const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
  // Throws instead of returning an empty optional, so a test cannot go on to install without a
  // found payload.
  Payload payload() {
    auto p = find_payload_exe(sys, where);
    if (!p) throw std::runtime_error("no payload");
    return *p;
  }
};

TEST_F(Install, PayloadMustBeLargerThanOneMillionBytes) {
  // Exactly 1,000,000 bytes is refused and 1,000,001 is accepted, so the size must be strictly
  // greater.
  put_payload(1'000'000);
  EXPECT_FALSE(find_payload_exe(sys, where));
  put_payload(1'000'001);
  auto p = find_payload_exe(sys, where);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->path, BUNDLE + "\\payload\\Vellora-PDF-Solution.exe");
  EXPECT_EQ(p->size, 1'000'001u);
}

TEST_F(Install, PayloadIsTakenOnlyFromTheBundleByItsKnownNamesAndRecordedSize) {
  // The manifest records other.exe with its true size and hash, yet it is still refused, so the
  // name must be one of the known ones.
  put_payload(1'000'001, "other.exe");  // any other .exe is not ours
  EXPECT_FALSE(find_payload_exe(sys, where));
  // These copies sit outside the bundle's payload folder, beside the setup in Downloads. They are
  // ignored even though nothing else qualifies.
  m.files.put("C:\\Users\\ana\\Downloads\\payload\\Vellora-PDF-Solution.exe", std::string(1'000'001, 'X'));
  m.files.put("C:\\Users\\ana\\Downloads\\Vellora-PDF-Solution.exe", std::string(1'000'001, 'X'));
  EXPECT_FALSE(find_payload_exe(sys, where));  // nor anything beside the setup or in Downloads
  // A second known name is accepted when the manifest records it.
  put_payload(1'000'001, "Vrex-PDF-Tool-Licensed.exe");
  ASSERT_TRUE(find_payload_exe(sys, where));
  // The file now holds 1,000,002 bytes while the rewritten manifest records 1,000,001 for this
  // name, so the size check refuses it.
  put_payload(1'000'002, "Vellora-PDF-Solution.exe", false);  // a size the manifest does not record
  m.files.put(BUNDLE + "\\payload\\payload.sha256", payload_manifest_line("Vellora-PDF-Solution.exe", 1'000'001, std::string(64, '0')));
  EXPECT_FALSE(find_payload_exe(sys, where));
}

TEST_F(Install, AFullInstallationLeavesItsFilesRegistryAndLog) {
  put_payload(1'000'001);
  m.files.put(BUNDLE + "\\payload\\vellora_pdf_solution.ico", "ICO");
  m.files.put(BUNDLE + "\\payload\\vellora_logo.png", "PNG");
  // The icon and the logo are found in the payload folder and copied into the install folder.
  auto r = perform_install(sys, where, payload(), D, log, yes);
  EXPECT_EQ(r.exe, EXE);
  EXPECT_EQ(m.files.file_size(EXE), 1'000'001u);
  // After a successful copy, no ".new" file is left beside the program.
  EXPECT_FALSE(m.files.exists(EXE + ".new"));
  EXPECT_EQ(m.files.data(D + "\\vellora_pdf_solution.ico"), "ICO");
  EXPECT_EQ(m.files.data(D + "\\vellora_logo.png"), "PNG");
  // The launcher uses CRLF line ends, switches the console to code page 65001 (UTF-8) and changes
  // to the install folder before it starts the program.
  EXPECT_EQ(m.files.data(D + "\\Start Vellora PDF Solution.bat"),
            "@echo off\r\nchcp 65001 >nul\r\ncd /d \"" + D + "\"\r\nstart \"\" \"" + EXE + "\"\r\n");
  const std::string key = UNINSTALL_REG_KEY;
  EXPECT_EQ(m.registry.text(key, "ModifyPath"), "");  // the wizard's own value survives the full registration
  EXPECT_EQ(m.registry.text(key, "DisplayIcon"), D + "\\vellora_pdf_solution.ico");
  // The payload's 1,000,001 bytes divided by 1024 and rounded down give 976.
  EXPECT_EQ(m.registry.text(key, "EstimatedSize"), "<dword 976>");
  // The quiet uninstall runs the same Uninstall.bat with /quiet, its path quoted because it may
  // hold spaces.
  EXPECT_EQ(m.registry.text(key, "QuietUninstallString"), "\"" + D + "\\Uninstall.bat\" /quiet");
  EXPECT_EQ(m.registry.text(APP_EXE_REG, "FriendlyAppName"), APP_NAME);
  EXPECT_TRUE(r.registration.registered_apps && r.registration.open_with);
  // The final uninstall script removes every file, shortcut and launcher any step made.
  std::string bat = m.files.data(D + "\\Uninstall.bat");
  // Each deletion discards errors (2>nul), so a file this install never made, such as the desktop
  // fallback launcher, does not stop the script.
  for (std::string f : {EXE, D + "\\vellora_logo.png", D + "\\vellora_icon_256.png", D + "\\Start Vellora PDF Solution.bat",
                        DESKTOP + "\\Vellora PDF Solution.lnk", DESKTOP + "\\Vellora PDF Solution.bat"})
    EXPECT_NE(bat.find("del \"" + f + "\" 2>nul\r\n"), std::string::npos) << f;
  EXPECT_EQ(lines.front(), "Step 0 - Auditing and replacing legacy installations (Fennick / Dovrins)...");
  // Sizes are logged in whole megabytes, so 1,000,001 bytes shows as 0 MB.
  EXPECT_TRUE(has_line("  Copying Vellora-PDF-Solution.exe (0 MB)..."));
  EXPECT_TRUE(has_line("  Launcher: Start Vellora PDF Solution.bat"));
  EXPECT_TRUE(has_line("  Registered in Windows Apps list (Settings -> Installed apps)."));
  EXPECT_TRUE(has_line("  Registered for right-click -> Open with... on PDF files."));
  EXPECT_EQ(lines.back(), "(The installer does not start the app automatically.)");
  EXPECT_TRUE(m.processes.started.empty());  // never started by itself
}

TEST_F(Install, LogLinesSayWhatFailedInsteadOfClaimingRegistration) {
  put_payload(1'000'001);
  // Denying both keys makes both registrations fail, and the log must then carry the system's
  // "Access is denied." text instead of the success lines.
  m.registry.deny(UNINSTALL_REG_KEY);
  m.registry.deny("Software\\Classes\\VelloraPDFSolution.pdf");
  perform_install(sys, where, payload(), D, log, yes);
  EXPECT_FALSE(has_line("  Registered in Windows Apps list (Settings -> Installed apps)."));
  EXPECT_FALSE(has_line("  Registered for right-click -> Open with... on PDF files."));
  bool apps = false, open = false;
  for (const auto& l : lines) {
    // rfind at position 0 checks that the line begins with this text; the rest of the line may
    // differ.
    apps = apps || l.rfind("  Could not register in Windows Apps list: Access is denied.", 0) == 0;
    open = open || l.rfind("  Could not register Open with for PDF files: Access is denied.", 0) == 0;
  }
  EXPECT_TRUE(apps);
  EXPECT_TRUE(open);
}

TEST_F(Install, ARunningApplicationKeepsItsProgramAndTheInstallationFailsWithTheSystemsMessage) {
  put_payload(1'000'001);
  m.files.put(EXE, "MZ running copy");
  // Locking the installed program makes it act like a running copy that cannot be overwritten.
  m.files.lock(EXE);
  try {
    perform_install(sys, where, payload(), D, log, yes);
    FAIL() << "installed over a running program";
  } catch (const std::runtime_error& e) {
    std::string msg = e.what();
    // The message starts with the system's own text and then tells the user to close the app.
    EXPECT_EQ(msg.rfind("The process cannot access the file because it is being used by another process.", 0), 0u) << msg;
    EXPECT_NE(msg.find("Close Vellora PDF Solution"), std::string::npos);
  }
  EXPECT_EQ(m.files.data(EXE), "MZ running copy");  // the old program is never deleted first
  EXPECT_FALSE(m.files.exists(EXE + ".new"));
}

TEST_F(Install, ACorruptCopyNeverReplacesTheInstalledProgram) {
  put_payload(1'000'001);
  auto p = payload();
  m.files.put(EXE, "MZ previous version");
  p.sha256 = std::string(64, 'a');  // the bundle recorded other bytes than it carries
  EXPECT_THROW(
      {
        try {
          perform_install(sys, where, p, D, log, yes);
        } catch (const std::runtime_error& e) {
          // The inner catch checks that the message begins with this sentence, then rethrows so
          // EXPECT_THROW still sees a runtime_error.
          EXPECT_EQ(std::string(e.what()).rfind("Application file failed to copy correctly.", 0), 0u);
          throw;
        }
      },
      std::runtime_error);
  // After the failed check, the previous program is untouched and the temporary copy is gone.
  EXPECT_EQ(m.files.data(EXE), "MZ previous version");
  EXPECT_FALSE(m.files.exists(EXE + ".new"));
}

TEST_F(Install, IconsFollowTheirPriorityOrder) {
  put_payload(1'000'001);
  // Among the icons offered in both folders, the setup folder's icon under the install's own name
  // wins, and the bundle's header png is copied as vellora_icon_256.png.
  m.files.put(SETUP_DIR + "\\dovrins_pdf.ico", "DOVRINS");
  m.files.put(SETUP_DIR + "\\vellora_pdf_solution.ico", "VELLORA");
  m.files.put(BUNDLE + "\\vrex_pdf.ico", "VREX");
  m.files.put(BUNDLE + "\\dovrins_header.png", "HEADER");
  perform_install(sys, where, payload(), D, log, yes);
  EXPECT_EQ(m.files.data(D + "\\vellora_pdf_solution.ico"), "VELLORA");
  EXPECT_EQ(m.files.data(D + "\\vellora_icon_256.png"), "HEADER");
}

TEST_F(Install, WithoutAShortcutTheFallbackLauncherIsWrittenAndUninstalled) {
  put_payload(1'000'001);
  // Every process run exits with code 1 and "COM error" on stderr, so shortcut creation fails.
  m.processes.on_run = [](const std::vector<std::string>&) { return platform::ProcessResult{1, "", "COM error"}; };
  auto r = perform_install(sys, where, payload(), D, log, yes);
  const std::string bat = DESKTOP + "\\Vellora PDF Solution.bat";
  EXPECT_TRUE(r.fallback_launcher);
  // Unlike the launcher in the install folder, the desktop fallback does not change folder before
  // it starts the program.
  EXPECT_EQ(m.files.data(bat), "@echo off\r\nchcp 65001 >nul\r\nstart \"\" \"" + EXE + "\"\r\n");
  EXPECT_TRUE(has_line("Shortcut warning: COM error"));
  EXPECT_TRUE(has_line("Fallback launcher: " + bat));
  EXPECT_TRUE(has_line("Install complete."));
  EXPECT_NE(m.files.data(D + "\\Uninstall.bat").find("del \"" + bat + "\" 2>nul"), std::string::npos);
}

TEST_F(Install, ShortcutScriptQuotesPathsWithQuotesAndDollars) {
  // The apostrophe and dollar sign test PowerShell quoting: inside single quotes the apostrophe is
  // doubled and $HOME stays literal text.
  const std::string dir = "C:\\Users\\ana\\O'Neil $HOME";
  put_payload(1'000'001);
  std::string script;
  // Captures the last argument, the encoded script, and reports the created shortcut path on
  // stdout with exit code 0, as a success.
  m.processes.on_run = [&](const std::vector<std::string>& args) {
    script = args.back();
    return platform::ProcessResult{0, DESKTOP + "\\Vellora PDF Solution.lnk\r\n", ""};
  };
  perform_install(sys, where, payload(), dir, log, yes);
  auto& run = m.processes.runs.back();
  // The run has six arguments, with -EncodedCommand fifth and the encoded script last.
  ASSERT_EQ(run.size(), 6u);
  EXPECT_EQ(run[4], "-EncodedCommand");
  const std::string menu = "C:\\Users\\ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vellora PDF Solution";
  // Both the desktop and the Start Menu folder get a shortcut, and the icon location is the
  // program with index 0.
  std::string expected = shortcut_script(DESKTOP, menu, dir + "\\Vellora-PDF-Solution.exe", dir,
                                         dir + "\\Vellora-PDF-Solution.exe,0");
  EXPECT_EQ(script, encode_powershell_command(expected));
  EXPECT_EQ(expected,
            "$ErrorActionPreference = 'Stop'\n"
            "$W = New-Object -ComObject WScript.Shell\n"
            "$paths = @(\n"
            "  (Join-Path 'C:\\Users\\ana\\Desktop' 'Vellora PDF Solution.lnk'),\n"
            "  (Join-Path '" + menu + "' 'Vellora PDF Solution.lnk')\n"
            ")\n"
            "foreach ($path in $paths) {\n"
            "  $s = $W.CreateShortcut($path)\n"
            "  $s.TargetPath = 'C:\\Users\\ana\\O''Neil $HOME\\Vellora-PDF-Solution.exe'\n"
            "  $s.WorkingDirectory = 'C:\\Users\\ana\\O''Neil $HOME'\n"
            "  $s.Description = 'Vellora PDF Solution'\n"
            "  $s.WindowStyle = 1\n"
            "  $s.IconLocation = 'C:\\Users\\ana\\O''Neil $HOME\\Vellora-PDF-Solution.exe,0'\n"
            "  $s.Save()\n"
            "  Write-Output $path\n"
            "}\n");
}

TEST_F(Install, ARelativeFolderIsRefusedBeforeAnythingIsTouched) {
  put_payload(1'000'001);
  // A legacy uninstall key is set so the test can show that the legacy cleanup never ran.
  m.registry.set_string(std::string(UNINSTALL_ROOT) + "\\DovrinsPDFSolution", "DisplayName", "old");
  // A relative path and a path with an unexpanded %USERNAME% are both refused with runtime_error.
  EXPECT_THROW(perform_install(sys, where, payload(), "Programs\\Vellora", log, yes), std::runtime_error);
  EXPECT_THROW(perform_install(sys, where, payload(), "D:\\sandbox\\%USERNAME%", log, yes), std::runtime_error);
  // Nothing is logged, no folder is made and the legacy key stays, so the folder check runs before
  // Step 0.
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(m.files.exists("D:\\sandbox"));
  EXPECT_TRUE(m.registry.has(std::string(UNINSTALL_ROOT) + "\\DovrinsPDFSolution"));
}

TEST_F(Install, LaunchStartsTheProgramDetachedFromItsFolder) {
  EXPECT_TRUE(launch(sys, EXE, log));
  // The fake records each start as "program @ working folder", so the program starts with its
  // install folder as working folder.
  EXPECT_EQ(m.processes.started, std::vector<std::string>{EXE + " @ " + D});
  EXPECT_EQ(lines, (std::vector<std::string>{"Starting Vellora PDF Solution\u2026", "App process started."}));
  // With start_fails set, launch returns false and logs the system's message after "Could not
  // auto-start:".
  m.processes.start_fails = true;
  lines.clear();
  EXPECT_FALSE(launch(sys, EXE, log));
  EXPECT_EQ(lines.back().rfind("Could not auto-start: The system cannot find the file specified.", 0), 0u);
}

TEST_F(Install, DefaultFolderFallsBackToTheHomeFoldersAppDataLocal) {
  EXPECT_EQ(default_install_dir(sys), D);
  // An empty LOCALAPPDATA counts as unset, and the result is still the same folder.
  m.env["LOCALAPPDATA"] = "";
  EXPECT_EQ(default_install_dir(m.system()), D);  // from USERPROFILE
}

}  // namespace
}  // namespace vellora::setup
