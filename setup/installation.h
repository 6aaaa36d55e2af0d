// The setup wizard's installation steps: finding the payload, the installation sequence with its log
// lines (legacy clean-up, copy, icons, registration, launcher, shortcuts, verification), the shortcut
// and launcher scripts, and starting the installed application on request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/setup_system.h"
#include "setup/win_app_register.h"

namespace vellora::setup {

inline const std::string EXE_NAME = std::string(EXE_STEM) + ".exe";
inline const std::string SHORTCUT_FILE = std::string(APP_NAME) + ".lnk";
inline const std::string START_MENU_FOLDER = APP_NAME;
inline constexpr char UNINSTALL_REG_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelloraPDFSolution";
inline constexpr char PDF_PROGID[] = "VelloraPDFSolution.pdf";
inline constexpr char APP_EXE_REG[] = "Software\\Classes\\Applications\\Vellora-PDF-Solution.exe";
inline constexpr char ICON_FILE[] = "vellora_pdf_solution.ico";
inline constexpr char LAUNCHER_FILE[] = "Start Vellora PDF Solution.bat";
inline constexpr char FALLBACK_LAUNCHER_FILE[] = "Vellora PDF Solution.bat";
// The bundle's record of its payload, written when the bundle is built: "sha256 size name" lines.
inline constexpr char PAYLOAD_MANIFEST[] = "payload.sha256";
inline constexpr uint64_t MIN_PAYLOAD_BYTES = 1'000'000;

// Where the setup program's files lie: its bundle (holding "payload") and the folder of its own file.
struct SetupFolders {
  std::string bundle_dir;
  std::string setup_dir;
};

struct Payload {
  std::string path;
  uint64_t size = 0;
  std::string sha256;  // as the bundle's manifest records it
};

// One manifest line for a payload file.
std::string payload_manifest_line(const std::string& name, uint64_t size, const std::string& sha256);

// The application file inside the bundle's "payload" folder under one of its known names, larger than
// 1,000,000 bytes and recorded with that size in the bundle's manifest; nothing otherwise.
std::optional<Payload> find_payload_exe(const SetupSystem& sys, const SetupFolders& where);

std::string default_install_dir(const SetupSystem& sys);

struct InstallResult {
  std::string exe;
  RegistrationResult registration;
  std::vector<std::string> shortcuts;  // shortcut files and launchers made by the wizard
  bool fallback_launcher = false;
};

// Runs the whole installation; throws with the message the wizard shows. Nothing done before a failure
// is undone.
InstallResult perform_install(const SetupSystem& sys, const SetupFolders& where, const Payload& payload,
                              const std::string& install_dir, const LogFn& log, const ConfirmFn& confirm);

// The wizard's own uninstall script, uninstall entry and "Open with" values, then the full registration.
// Throws only when "Uninstall.bat" cannot be written.
RegistrationResult write_uninstall(const SetupSystem& sys, const std::string& install_dir);
void register_windows_install_direct(const SetupSystem& sys, const std::string& install_dir, const std::string& bat);
void register_pdf_open_with_direct(const SetupSystem& sys, const std::string& install_dir);
std::string wizard_uninstall_script(const SetupSystem& sys, const std::string& install_dir);

// The PowerShell script that makes both shortcuts and prints their paths.
std::string shortcut_script(const std::string& desktop, const std::string& start_dir, const std::string& target,
                            const std::string& folder, const std::string& icon_location);
platform::ProcessResult run_ps(const SetupSystem& sys, const std::string& script);
std::vector<std::string> create_wizard_shortcuts(const SetupSystem& sys, const std::string& exe,
                                                 const std::optional<std::string>& icon, const LogFn& log,
                                                 bool* fallback_written = nullptr);

std::string launcher_script(const std::string& install_dir, const std::string& exe);
std::string write_launcher(const SetupSystem& sys, const std::string& install_dir, const std::string& exe);

// Starts the installed program detached; false (and a log line) when it could not be started.
bool launch(const SetupSystem& sys, const std::string& exe, const LogFn& log);

}  // namespace vellora::setup
