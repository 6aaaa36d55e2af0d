/*
 * Installs the application from a setup bundle: find_payload_exe picks the payload file whose size
 * matches a manifest line and takes that line's SHA-256, and perform_install copies it beside the
 * old executable as ".new", checks size and hash, then renames it over the old one. After that
 * come icons and images, registration (write_uninstall), the launcher, the shortcuts and a final
 * Uninstall.bat. Registration steps catch their own failures and report them through
 * RegistrationResult fields or log lines. Copy and verification failures throw with the text the
 * wizard shows. Shortcuts come from a PowerShell script, and a desktop batch launcher stands in
 * when none of the shortcuts it reports exists.
 */
#include "setup/installation.h"

#include <sstream>

#include "setup/legacy_cleanup.h"
#include "setup/script_text.h"
#include "setup/sha256.h"

namespace vellora::setup {

namespace {

using namespace std::chrono_literals;

// Whole mebibytes, truncated: 1,048,575 bytes gives "0" and 5,242,880 gives "5".
std::string mib(uint64_t bytes) { return std::to_string(bytes / 1048576); }

// Strips only space, tab, CR and LF, so a "\r" left by getline on Windows output goes too; a
// string made only of these becomes empty.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// False when the suffix is longer than the string; the case-insensitive test lets ".LNK" match
// ".lnk".
bool ends_with_ci(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && iequals(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

// The icon path is returned only when the file is present in the install folder; callers fall back
// to the executable's own icon.
std::optional<std::string> installed_icon(const SetupSystem& sys, const std::string& dir) {
  std::string p = path_join(sys.os, dir, ICON_FILE);
  if (sys.files.is_file(p)) return p;
  return std::nullopt;
}

// Streams the file into the hash so the payload never has to sit whole in memory; a read failure
// propagates to the caller.
std::string file_sha256(const SetupSystem& sys, const std::string& path) {
  Sha256 h;
  sys.files.read_stream(path, [&](const char* d, size_t n) { h.update(d, n); });
  return h.hex();
}

// Splits on '\n' only, keeping any '\r'; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

// Same field order that find_payload_exe parses: hash, size, then the rest of the line as the
// name, so names may hold spaces.
std::string payload_manifest_line(const std::string& name, uint64_t size, const std::string& sha256) {
  return sha256 + " " + std::to_string(size) + " " + name;
}

// Nothing when there is no bundle folder or its manifest cannot be read.
std::optional<Payload> find_payload_exe(const SetupSystem& sys, const SetupFolders& where) {
  if (where.bundle_dir.empty()) return std::nullopt;
  const std::string dir = path_join(sys.os, where.bundle_dir, "payload");
  std::string manifest;
  try {
    sys.files.read_stream(path_join(sys.os, dir, PAYLOAD_MANIFEST),
                          [&](const char* d, size_t n) { manifest.append(d, std::min<size_t>(n, 65536)); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Names are tried in this order; the first one whose file is large enough and matches a manifest
  // line wins.
  for (const std::string& name : std::vector<std::string>{EXE_NAME, "Vrex-PDF-Tool-Licensed.exe"}) {
    std::string path = path_join(sys.os, dir, name);
    auto size = sys.files.file_size(path);
    // Strictly larger than MIN_PAYLOAD_BYTES, so a file of exactly 1,000,000 bytes is skipped.
    if (!size || *size <= MIN_PAYLOAD_BYTES) continue;
    for (const auto& line : lines_of(manifest)) {
      std::istringstream f(line);
      std::string sha, rec_name;
      uint64_t rec_size = 0;
      // A line such as "<64 hex> 52428800 name.exe" yields hash, size and name; lines that fail to
      // parse are passed over.
      if (!(f >> sha >> rec_size) || !std::getline(f >> std::ws, rec_name)) continue;
      rec_name = trim(rec_name);
      // Only a 64-character hash token counts, and it is lowercased before it is stored.
      if (rec_name == name && rec_size == *size && sha.size() == 64) return Payload{path, *size, lower_ascii(sha)};
    }
  }
  return std::nullopt;
}

std::string default_install_dir(const SetupSystem& sys) { return default_install_dir(sys, dovrins_identity()); }

// Lists everything the wizard's own steps create, including the fallback launcher and the launcher
// file, so the script can remove them.
std::string wizard_uninstall_script(const SetupSystem& sys, const std::string& dir) {
  std::string desktop = desktop_dir(sys);
  std::string menu = path_join(sys.os, start_menu_programs_dir(sys), START_MENU_FOLDER);
  UninstallPlan plan;
  plan.title = APP_NAME;
  plan.shortcut_files = {path_join(sys.os, desktop, SHORTCUT_FILE), path_join(sys.os, desktop, FALLBACK_LAUNCHER_FILE),
                         path_join(sys.os, menu, SHORTCUT_FILE)};
  plan.start_menu_dir = menu;
  plan.uninstall_key = UNINSTALL_REG_KEY;
  // Each association key is paired with a value; the Open-with-progids key names PDF_PROGID, the
  // others an empty string.
  plan.association_keys = {{std::string("Software\\Classes\\") + PDF_PROGID, ""},
                           {std::string("Software\\Classes\\Applications\\") + EXE_NAME, ""},
                           {PDF_OPEN_WITH_PROGIDS, PDF_PROGID},
                           {std::string(APP_PATHS_ROOT) + "\\" + EXE_NAME, ""}};
  plan.install_dir = dir;
  plan.installed_files = {EXE_NAME, ICON_FILE, "vellora_logo.png", "vellora_icon_256.png", LAUNCHER_FILE};
  return uninstall_script(sys, plan);
}

// Does nothing off Windows; the entry's icon falls back to the executable when no icon file was
// installed.
void register_windows_install_direct(const SetupSystem& sys, const std::string& dir, const std::string& bat) {
  if (sys.os != OsKind::Windows) return;
  std::string exe = path_join(sys.os, dir, EXE_NAME);
  UninstallEntry e;
  e.display_name = APP_NAME;
  e.display_version = APP_VERSION;
  e.publisher = PUBLISHER;
  e.install_location = dir;
  e.display_icon = installed_icon(sys, dir).value_or(exe);
  e.script_path = bat;
  e.modify_path = "";
  e.version_major = 2;
  e.version_minor = 1;
  e.exe_size = sys.files.file_size(exe);
  e.comments = AUDIENCE_LINE;
  e.support = SUPPORT_EMAIL;
  write_uninstall_entry(sys, UNINSTALL_REG_KEY, e);
}

// Needs the installed executable to exist; the ",0" selects the first icon in the file.
void register_pdf_open_with_direct(const SetupSystem& sys, const std::string& dir) {
  std::string exe = path_join(sys.os, dir, EXE_NAME);
  if (sys.os != OsKind::Windows || !sys.files.is_file(exe)) return;
  OpenWithEntry e;
  e.display_name = APP_NAME;
  e.progid = PDF_PROGID;
  e.exe_name = EXE_NAME;
  e.exe_path = exe;
  e.install_dir = dir;
  e.icon_location = installed_icon(sys, dir).value_or(exe) + ",0";
  write_open_with(sys, e);
}

// Uninstall.bat is written first and its failure throws. The two direct registrations swallow
// their errors so that register_full still runs.
RegistrationResult write_uninstall(const SetupSystem& sys, const std::string& dir) {
  check_install_dir(sys.os, dir);
  std::string bat = path_join(sys.os, dir, "Uninstall.bat");
  sys.files.write_atomic(bat, wizard_uninstall_script(sys, dir));
  try {
    register_windows_install_direct(sys, dir, bat);
  } catch (const std::exception&) {
  }
  try {
    register_pdf_open_with_direct(sys, dir);
  } catch (const std::exception&) {
  }
  std::string exe = path_join(sys.os, dir, EXE_NAME);
  try {
    RegistrationResult r = register_full(sys, dir, dovrins_identity());
    // Unblocks the executable here only when register_full did not already do it.
    if (sys.files.is_file(exe) && !r.unblocked) r.unblocked = unblock_file(sys, exe);
    return r;
  } catch (const std::exception& e) {
    // When register_full throws, its message fills all three error fields.
    RegistrationResult r;
    r.install_dir = dir;
    r.exe = exe;
    r.apps_error = r.open_with_error = r.shortcut_error = std::string(e.what());
    if (sys.os == OsKind::Windows && sys.files.is_file(exe)) {
      try {
        // The unblock is tried through PowerShell with a 20-second limit. Success is then judged
        // by whether the download mark is gone, not by the process result.
        sys.processes.run({"powershell", "-NoProfile", "-Command", "Unblock-File -LiteralPath " + ps_literal(exe)}, 20s);
      } catch (const std::exception&) {
      }
      r.unblocked = !sys.files.has_download_mark(exe);
    }
    return r;
  }
}

// With $ErrorActionPreference set to 'Stop', the first failing shortcut ends the script, so only
// paths saved before the failure are printed.
std::string shortcut_script(const std::string& desktop, const std::string& start_dir, const std::string& target,
                            const std::string& folder, const std::string& icon_location) {
  std::vector<std::string> lines = {
      "$ErrorActionPreference = 'Stop'",
      "$W = New-Object -ComObject WScript.Shell",
      "$paths = @(",
      "  (Join-Path " + ps_literal(desktop) + " " + ps_literal(SHORTCUT_FILE) + "),",
      "  (Join-Path " + ps_literal(start_dir) + " " + ps_literal(SHORTCUT_FILE) + ")",
      ")",
      "foreach ($path in $paths) {",
      "  $s = $W.CreateShortcut($path)",
      "  $s.TargetPath = " + ps_literal(target),
      "  $s.WorkingDirectory = " + ps_literal(folder),
      "  $s.Description = " + ps_literal(APP_NAME),
      "  $s.WindowStyle = 1",
      "  $s.IconLocation = " + ps_literal(icon_location),
      "  $s.Save()",
      "  Write-Output $path",
      "}"};
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// -EncodedCommand takes the script encoded, so its quotes and newlines need no escaping on the
// command line; the run is limited to 60 seconds.
platform::ProcessResult run_ps(const SetupSystem& sys, const std::string& script) {
  return sys.processes.run({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                            encode_powershell_command(script)},
                           60s);
}

std::vector<std::string> create_wizard_shortcuts(const SetupSystem& sys, const std::string& exe,
                                                 const std::optional<std::string>& icon, const LogFn& log,
                                                 bool* fallback_written) {
  std::string desktop = desktop_dir(sys);
  std::string start_dir = path_join(sys.os, start_menu_programs_dir(sys), START_MENU_FOLDER);
  sys.files.create_directories(desktop);
  sys.files.create_directories(start_dir);
  std::string folder = path_parent(exe);
  // A missing icon file falls back to the executable, and ",0" picks its first icon.
  std::string icon_loc = (icon && sys.files.is_file(*icon) ? *icon : exe) + ",0";
  std::vector<std::string> made;
  try {
    auto r = run_ps(sys, shortcut_script(desktop, start_dir, exe, folder, icon_loc));
    // Only trimmed output lines ending in ".lnk" (any case) are taken as shortcut paths.
    for (const auto& raw : lines_of(r.out)) {
      std::string line = trim(raw);
      if (ends_with_ci(line, ".lnk")) {
        made.push_back(line);
        log("Shortcut: " + line);
      }
    }
    // Warns only when the exit code is nonzero and stderr holds more than whitespace, cut to 300
    // characters.
    if (r.exit_code != 0 && !trim(r.err).empty()) log("Shortcut warning: " + r.err.substr(0, 300));
  } catch (const std::exception& e) {
    log(std::string("Shortcut PowerShell error: ") + e.what());
  }
  // A reported path counts only if the file really exists. If none does, a desktop batch file is
  // written and added to the returned list.
  bool any = false;
  for (const auto& p : made) any = any || sys.files.is_file(p);
  if (!any) {
    std::string bat = path_join(sys.os, desktop, FALLBACK_LAUNCHER_FILE);
    // "chcp 65001" switches the console to UTF-8 so a non-ASCII executable path still starts.
    sys.files.write_atomic(bat, crlf_lines({"@echo off", "chcp 65001 >nul", "start \"\" " + cmd_quoted(exe)}));
    made.push_back(bat);
    log("Fallback launcher: " + bat);
    if (fallback_written) *fallback_written = true;
  }
  return made;
}

std::string launcher_script(const std::string& dir, const std::string& exe) {
  return crlf_lines({"@echo off", "chcp 65001 >nul", "cd /d " + cmd_quoted(dir), "start \"\" " + cmd_quoted(exe)});
}

std::string write_launcher(const SetupSystem& sys, const std::string& dir, const std::string& exe) {
  std::string path = path_join(sys.os, dir, LAUNCHER_FILE);
  sys.files.write_atomic(path, launcher_script(dir, exe));
  return path;
}

// The program starts with its own folder as working directory; a start failure is logged and
// returns false instead of throwing.
bool launch(const SetupSystem& sys, const std::string& exe, const LogFn& log) {
  log(std::string("Starting ") + APP_NAME + "\u2026");
  try {
    sys.processes.start_detached(exe, path_parent(exe));
  } catch (const std::exception& e) {
    log(std::string("Could not auto-start: ") + e.what());
    return false;
  }
  log("App process started.");
  return true;
}

InstallResult perform_install(const SetupSystem& sys, const SetupFolders& where, const Payload& payload,
                              const std::string& dir, const LogFn& log, const ConfirmFn& confirm) {
  check_install_dir(sys.os, dir);
  // Earlier installations are migrated before anything is copied, and this may ask the user
  // through confirm.
  migrate_legacy_installations(sys, log, confirm);

  sys.files.create_directories(dir);
  log("Step A - Preparing install folder...");
  log("  " + dir);
  const std::string exe = path_join(sys.os, dir, EXE_NAME);
  if (sys.files.is_file(exe)) log("  Previous application file found; it is replaced once the new copy is checked.");

  log("Step B - Installing embedded application runtime...");
  log("  (Runtime, UI toolkit, PDF engines are inside the app file)");
  log("  Copying " + path_name(payload.path) + " (" + mib(payload.size) + " MB)...");
  // The old program stays until the new copy is complete and checked.
  const std::string part = exe + ".new";
  try {
    sys.files.copy_file(payload.path, part);
  } catch (const std::exception& e) {
    std::string text = e.what();
    try {
      sys.files.remove_file(part);
    } catch (const std::exception&) {
    }
    throw std::runtime_error(text + "\nCheck that there is free space on the drive, then press Install again.");
  }
  auto copied = sys.files.file_size(part);
  // The hash is computed only when the size already matches, which spares a full read of a
  // truncated copy.
  bool good = copied && *copied >= MIN_PAYLOAD_BYTES && *copied == payload.size;
  if (good) {
    try {
      good = file_sha256(sys, part) == payload.sha256;
    } catch (const std::exception&) {
      good = false;
    }
  }
  if (!good) {
    try {
      sys.files.remove_file(part);
    } catch (const std::exception&) {
    }
    throw std::runtime_error(
        "Application file failed to copy correctly.\nPress Install again; if it fails again, download Setup again.");
  }
  // The old executable is replaced only now. The message names closing the running app, since an
  // open app can stop the rename.
  try {
    sys.files.rename_replace(part, exe);
  } catch (const std::exception& e) {
    std::string text = e.what();
    try {
      sys.files.remove_file(part);
    } catch (const std::exception&) {
    }
    throw std::runtime_error(text + "\nClose " + APP_NAME + " if it is open, then press Install again.");
  }
  log("  Installed: " + EXE_NAME + " (" + mib(sys.files.file_size(exe).value_or(0)) + " MB)");

  log("Step C - Installing icons and helpers...");
  const std::string payload_dir = path_parent(payload.path);
  const std::vector<std::string> folders = {payload_dir, where.bundle_dir, where.setup_dir};
  bool icon_done = false;
  // Each icon name is tried across the three folders in turn, and the first one found is copied as
  // ICON_FILE. A failure of that copy propagates out of perform_install.
  for (const char* name : {ICON_FILE, "dovrins_pdf.ico", "vrex_pdf.ico"}) {
    for (const auto& f : folders) {
      if (f.empty()) continue;
      std::string src = path_join(sys.os, f, name);
      if (!sys.files.is_file(src)) continue;
      sys.files.copy_file(src, path_join(sys.os, dir, ICON_FILE));
      icon_done = true;
      break;
    }
    if (icon_done) break;
  }
  // Copies the first image found in each folder. Later folders can overwrite earlier copies, and
  // anything but the logo becomes vellora_icon_256.png, for example a lone dovrins_header.png.
  for (const auto& f : folders) {
    if (f.empty()) continue;
    for (const char* name : {"vellora_logo.png", "vellora_icon_256.png", "dovrins_header.png"}) {
      std::string src = path_join(sys.os, f, name);
      if (!sys.files.is_file(src)) continue;
      std::string as = std::string(name) == "vellora_logo.png" ? "vellora_logo.png" : "vellora_icon_256.png";
      try {
        sys.files.copy_file(src, path_join(sys.os, dir, as));
      } catch (const std::exception&) {
      }
      break;
    }
  }
  std::optional<std::string> icon = installed_icon(sys, dir);

  InstallResult result;
  result.exe = exe;
  // Throws only if Uninstall.bat cannot be written; registration problems come back as fields and
  // are logged below.
  result.registration = write_uninstall(sys, dir);
  const auto& reg = result.registration;
  std::string launcher = write_launcher(sys, dir, exe);
  log("  Launcher: " + path_name(launcher));
  if (reg.registered_apps)
    log("  Registered in Windows Apps list (Settings -> Installed apps).");
  else
    log("  Could not register in Windows Apps list: " + reg.apps_error.value_or("unknown error"));
  if (reg.open_with)
    log("  Registered for right-click -> Open with... on PDF files.");
  else
    log("  Could not register Open with for PDF files: " + reg.open_with_error.value_or("unknown error"));
  if (sys.os == OsKind::Windows && !reg.unblocked)
    log("  Note: Windows still marks " + EXE_NAME + " as downloaded; it may ask before the first start.");

  log("Step D - Creating Desktop and Start Menu shortcuts...");
  result.shortcuts = create_wizard_shortcuts(sys, exe, icon, log, &result.fallback_launcher);
  // The full registration wrote its own script; the final one must remove everything any step made.
  sys.files.write_atomic(path_join(sys.os, dir, "Uninstall.bat"), wizard_uninstall_script(sys, dir));

  log("Step E - Verifying install...");
  // Verification checks only that the executable is present.
  if (!sys.files.is_file(exe)) throw std::runtime_error("Verification failed: app EXE missing after install.");
  log("Install complete.");
  log("Use Desktop / Start Menu shortcut, or click \"Start app\" when you are ready.");
  log("(The installer does not start the app automatically.)");
  return result;
}

}  // namespace vellora::setup
