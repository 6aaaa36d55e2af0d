// The setup logic on the real Windows facilities (run under wine in the Windows lane).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "platform/process.h"
#include "platform/win_text.h"
#include "setup/installation.h"
#include "setup/legacy_cleanup.h"
#include "setup/script_text.h"
#include "setup/sha256.h"

namespace vellora::setup {
namespace {

using namespace std::chrono_literals;

// An unset variable gives an empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Reads a value back through the external reg tool, not the registry interface under test; a
// failed query gives an empty string.
std::string reg_query(const std::string& key, const std::string& value) {
  auto r = platform::run_process({"reg", "query", "HKCU\\" + key, "/v", value});
  return r.exit_code == 0 ? r.out : std::string();
}

// reg query on a bare key exits with 0 only when the key exists.
bool reg_key_present(const std::string& key) { return platform::run_process({"reg", "query", "HKCU\\" + key}).exit_code == 0; }

// The folder of the running test executable: the module file name cut at its last backslash.
std::string program_dir() {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring w(buf);
  return platform::win::narrow(w.substr(0, w.find_last_of(L'\\')));
}

TEST(WindowsRegistry, ValuesReadBackThroughRegQuery) {
  auto& reg = platform::system_registry();
  const std::string key = "Software\\VelloraSetupTest\\Values";
  // A quote and a percent variable check that text is stored literally, with no expansion.
  reg.set_string(key, "Name", "O'Brien %USERNAME%");
  reg.set_dword(key, "Size", 201110);
  reg.set_none(key, "Marker");
  EXPECT_NE(reg_query(key, "Name").find("O'Brien %USERNAME%"), std::string::npos);
  EXPECT_NE(reg_query(key, "Size").find("REG_DWORD"), std::string::npos);
  // Reading back by the lowercase name "size" already relies on names matching without regard to
  // case.
  EXPECT_EQ(reg.value(key, "size")->dword, 201110u);
  EXPECT_NE(reg_query(key, "Marker").find("REG_NONE"), std::string::npos);
  auto v = reg.value(key, "NAME");  // names without regard to case
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text, "O'Brien %USERNAME%");
  // The whole test tree is deleted, and reg then confirms the key is gone.
  EXPECT_TRUE(delete_reg_key_tree(reg, "Software\\VelloraSetupTest"));
  EXPECT_FALSE(reg_key_present("Software\\VelloraSetupTest"));
}

TEST(WindowsShortcuts, ALinkReadsBackWhatWasWritten) {
  auto& links = platform::system_shortcuts();
  // Shortcut support must be present for the rest of the test to mean anything.
  ASSERT_TRUE(links.available());
  std::string dir = env("TEMP") + "\\vellora-links";
  platform::system_files().create_directories(dir);
  platform::ShortcutLink s{dir + "\\Test.lnk", "C:\\windows\\notepad.exe", "C:\\windows", "C:\\windows\\notepad.exe,0",
                           "Vellora test"};
  links.create(s);
  auto back = links.read(s.path);
  EXPECT_TRUE(iequals(back.target, s.target)) << back.target;
  EXPECT_TRUE(iequals(back.working_dir, s.working_dir));
  EXPECT_EQ(back.description, s.description);
  // Only the trailing icon index is compared, because the path part of the stored location may
  // come back spelled differently.
  EXPECT_EQ(back.icon_location.substr(back.icon_location.size() - 2), ",0");
}

// Runs on the real machine facilities. bundle is a folder under TEMP that make_payload fills with
// an executable and its manifest.
struct WindowsInstall : ::testing::Test {
  SetupSystem sys = machine_system();
  std::vector<std::string> lines;
  LogFn log = [this](const std::string& l) { lines.push_back(l); };
  ConfirmFn yes = [](const std::string&) { return true; };
  std::string bundle = env("TEMP") + "\\vellora-bundle";

  Payload make_payload() {
    // An odd size of 1,000,001 bytes makes the size checks below exact.
    std::string bytes(1'000'001, 'P');
    sys.files.create_directories(bundle + "\\payload");
    sys.files.write_atomic(bundle + "\\payload\\Vellora-PDF-Solution.exe", bytes);
    // The manifest line carries the file name, the size and the SHA-256 of the bytes written, so
    // the lookup below can verify the payload.
    sys.files.write_atomic(bundle + "\\payload\\payload.sha256",
                           payload_manifest_line("Vellora-PDF-Solution.exe", bytes.size(), sha256_hex(bytes)) + "\n");
    auto p = find_payload_exe(sys, {bundle, bundle});
    // Throwing here stops the test before any install step runs.
    if (!p) throw std::runtime_error("payload not found");
    return *p;
  }
};

TEST_F(WindowsInstall, ReplacesTheOldEditionRegistersAndKeepsData) {
  const std::string local = local_appdata(sys);
  const std::string old_dir = local + "\\Programs\\DovrinsPDFSolution";
  const std::string old_exe = old_dir + "\\Dovrins-PDF-Solution.exe";
  sys.files.create_directories(old_dir);
  // A copy of the sleeper program under the legacy name gives a process whose image lives in the
  // old folder.
  sys.files.copy_file(program_dir() + "\\" + SLEEPER_EXE, old_exe);
  sys.files.create_directories(local + "\\DovrinsPDFSolution");
  sys.files.write_atomic(local + "\\DovrinsPDFSolution\\recent_files.json", "[]");
  sys.registry.set_string(std::string(UNINSTALL_ROOT) + "\\DovrinsPDFSolution", "DisplayName", "Dovrins PDF Solution");
  sys.registry.set_string("Software\\Classes\\DovrinsPDF.Document\\shell\\open\\command", "", "x");
  sys.processes.start_detached(old_exe, old_dir);
  // Half a second lets the detached process appear in the process list before it is checked.
  Sleep(500);
  auto running = [&] {
    for (const auto& p : sys.processes.list())
      if (iequals(p.name, "Dovrins-PDF-Solution.exe")) return true;
    return false;
  };
  ASSERT_TRUE(running());

  const std::string dir = default_install_dir(sys);
  // yes consents to every question, so the running legacy copy is ended during the install.
  auto r = perform_install(sys, {bundle, bundle}, make_payload(), dir, log, yes);

  EXPECT_FALSE(running());
  EXPECT_FALSE(sys.files.exists(old_dir));
  EXPECT_TRUE(sys.files.is_file(local + "\\DovrinsPDFSolution\\recent_files.json"));
  EXPECT_FALSE(reg_key_present(std::string(UNINSTALL_ROOT) + "\\DovrinsPDFSolution"));
  EXPECT_FALSE(reg_key_present("Software\\Classes\\DovrinsPDF.Document"));
  EXPECT_EQ(sys.files.file_size(r.exe), 1'000'001u);
  EXPECT_NE(reg_query(UNINSTALL_REG_KEY, "DisplayName").find("Vellora PDF Solution"), std::string::npos);
  EXPECT_NE(reg_query(UNINSTALL_REG_KEY, "ModifyPath").find("REG_SZ"), std::string::npos);
  // The expected 0x3d0 is 976, which equals the 1,000,001 payload bytes divided by 1024 and
  // rounded down.
  EXPECT_NE(reg_query(UNINSTALL_REG_KEY, "EstimatedSize").find("0x3d0"), std::string::npos);
  EXPECT_NE(reg_query(std::string(APP_PATHS_ROOT) + "\\Vellora-PDF-Solution.exe", "Path").find(dir), std::string::npos);
  EXPECT_TRUE(r.registration.registered_apps);
  EXPECT_TRUE(r.registration.open_with);
  // Two shortcuts are expected, and the first must point at the installed executable.
  ASSERT_EQ(r.registration.shortcuts.size(), 2u);
  auto link = sys.shortcuts.read(r.registration.shortcuts[0]);
  EXPECT_TRUE(iequals(link.target, r.exe)) << link.target;
}

TEST_F(WindowsInstall, AFolderNamedWithAVariableIsRefusedAndTheFolderItNamesIsUntouched) {
  const std::string sandbox = env("TEMP") + "\\sandbox";
  const std::string other = sandbox + "\\" + env("USERNAME");
  sys.files.create_directories(other);
  sys.files.write_atomic(other + "\\keep.txt", "someone else's file");
  // The folder name contains %USERNAME%, so the install is refused before anything is created.
  EXPECT_THROW(perform_install(sys, {bundle, bundle}, make_payload(), sandbox + "\\%USERNAME%", log, yes),
               std::runtime_error);
  EXPECT_FALSE(sys.files.exists(sandbox + "\\%USERNAME%"));
  EXPECT_EQ(sys.files.list(other), std::vector<std::string>{"keep.txt"});
  // What the refusal prevents: cmd expands the variable in the command that starts a script.
  sys.files.write_atomic(other + "\\probe.bat", "@echo in-other-folder\r\n");
  // Shows the hazard: cmd expands the variable and runs the probe from the other user's folder.
  auto r = platform::run_process({"cmd", "/c", sandbox + "\\%USERNAME%\\probe.bat"});
  EXPECT_NE(r.out.find("in-other-folder"), std::string::npos);
  sys.files.remove_file(other + "\\probe.bat");
}

TEST_F(WindowsInstall, UninstallRemovesWhatWasInstalledAndKeepsTheUsersFiles) {
  // A quote, a dollar sign and an ampersand in the folder test that the generated uninstaller's
  // paths survive cmd.
  const std::string dir = env("TEMP") + "\\O'Neil $x & Co\\Vellora";
  auto r = perform_install(sys, {bundle, bundle}, make_payload(), dir, log, yes);
  sys.files.write_atomic(dir + "\\notes.txt", "the user's own file");
  ASSERT_TRUE(reg_key_present(UNINSTALL_REG_KEY));
  platform::ProcessOptions opts;
  // The working folder is the install folder, so the relative script name resolves there.
  opts.cwd = std::filesystem::path(platform::win::widen(dir));
  // The 60 s limit ends the run if the script waits for input anyway.
  opts.timeout = 60s;
  auto run = platform::run_process({"cmd", "/c", "Uninstall.bat", "/quiet"}, opts);  // must not wait for a key
  // The script's last line deletes the script itself and then the folder when it is empty; wine's cmd
  // lacks the "(goto)" that makes this possible, so "Uninstall.bat" may stay here.
  auto left = sys.files.list(dir);
  left.erase(std::remove(left.begin(), left.end(), std::string("Uninstall.bat")), left.end());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"}) << run.out << run.err;
  EXPECT_FALSE(reg_key_present(UNINSTALL_REG_KEY));
  EXPECT_FALSE(reg_key_present(std::string(APP_PATHS_ROOT) + "\\Vellora-PDF-Solution.exe"));
  // Every shortcut the install reported must be gone.
  for (const auto& s : r.registration.shortcuts) EXPECT_FALSE(sys.files.exists(s)) << s;
}

}  // namespace
}  // namespace vellora::setup
