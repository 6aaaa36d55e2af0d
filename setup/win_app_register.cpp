/*
 * Registers an installed program with Windows for the current user: an Uninstall.bat in the
 * install folder, an uninstall entry under UNINSTALL_ROOT, a PDF Open With registration, and
 * Desktop and Start Menu shortcuts. register_full checks and creates the folder, then runs these
 * steps in order, storing each step's error in a RegistrationResult so one failure does not stop
 * the next step. plan_for gathers the shortcut paths, keys and files the registration writes, and
 * uninstall_script turns that plan into cmd lines, so uninstalling removes what installing made.
 * Folder lookups try an environment variable first, then the known-folder facility, then a path
 * under the home folder.
 */
#include "setup/win_app_register.h"

#include <cstdio>

#include "setup/script_text.h"

namespace vellora::setup {

namespace {

using namespace std::chrono_literals;

// An unset variable and an empty one both give an empty string, which callers treat as absent.
std::string env_value(const SetupSystem& sys, const char* name) {
  auto v = sys.env(name);
  return v ? *v : std::string();
}

std::string exe_path(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  return path_join(sys.os, dir, app.exe_name);
}

// The shortcut name falls back to the display name, and the Start Menu folder below falls back to
// the shortcut name.
std::string shortcut_name(const WinAppIdentity& app) {
  return app.shortcut_name.empty() ? app.display_name : app.shortcut_name;
}

std::string start_menu_folder(const WinAppIdentity& app) {
  return app.start_menu_folder.empty() ? shortcut_name(app) : app.start_menu_folder;
}

// A path is given only when an icon file is named and exists as a file; otherwise callers fall
// back to the program file.
std::optional<std::string> icon_file(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  if (app.icon_filename.empty()) return std::nullopt;
  std::string p = path_join(sys.os, dir, app.icon_filename);
  if (!sys.files.is_file(p)) return std::nullopt;
  return p;
}

// The ",0" selects the first icon in the file, as in C:\App\app.exe,0.
std::string icon_location(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  return icon_file(sys, dir, app).value_or(exe_path(sys, dir, app)) + ",0";
}

std::string start_menu_dir(const SetupSystem& sys, const WinAppIdentity& app) {
  return path_join(sys.os, start_menu_programs_dir(sys), start_menu_folder(app));
}

// Association entries with an empty value name a key to delete whole; a non-empty value names a
// single value to delete from that key, the way uninstall_script reads them.
UninstallPlan plan_for(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  std::string name = shortcut_name(app);
  std::string desktop = desktop_dir(sys);
  std::string menu = start_menu_dir(sys, app);
  UninstallPlan plan;
  plan.title = app.display_name;
  plan.shortcut_files = {path_join(sys.os, desktop, name + ".lnk"), path_join(sys.os, desktop, name + ".bat"),
                         path_join(sys.os, menu, name + ".lnk")};
  plan.start_menu_dir = menu;
  plan.uninstall_key = std::string(UNINSTALL_ROOT) + "\\" + app.uninstall_key_name;
  plan.association_keys = {{"Software\\Classes\\" + app.progid, ""},
                           {"Software\\Classes\\Applications\\" + app.exe_name, ""},
                           {PDF_OPEN_WITH_PROGIDS, app.progid},
                           {std::string(APP_PATHS_ROOT) + "\\" + app.exe_name, ""}};
  plan.install_dir = dir;
  plan.installed_files = {app.exe_name};
  if (!app.icon_filename.empty()) plan.installed_files.push_back(app.icon_filename);
  return plan;
}

// Each field passes through ps_literal, so quotes in a path or a name stay data inside the
// generated PowerShell.
std::string powershell_shortcut_script(const platform::ShortcutLink& s) {
  return "$w = New-Object -ComObject WScript.Shell\n"
         "$s = $w.CreateShortcut(" + ps_literal(s.path) + ")\n"
         "$s.TargetPath = " + ps_literal(s.target) + "\n"
         "$s.WorkingDirectory = " + ps_literal(s.working_dir) + "\n"
         "$s.IconLocation = " + ps_literal(s.icon_location) + "\n"
         "$s.Description = " + ps_literal(s.description) + "\n"
         "$s.Save()";
}

}  // namespace

// Fixed identity of this product; support and the version numbers are not set here.
WinAppIdentity dovrins_identity() {
  WinAppIdentity app;
  app.display_name = APP_NAME;
  app.display_version = APP_VERSION;
  app.publisher = PUBLISHER;
  app.exe_name = std::string(EXE_STEM) + ".exe";
  app.install_dirname = INSTALL_DIRNAME;
  app.uninstall_key_name = "VelloraPDFSolution";
  app.progid = "VelloraPDFSolution.pdf";
  app.comments = AUDIENCE_LINE;
  app.shortcut_name = APP_NAME;
  app.start_menu_folder = APP_NAME;
  app.icon_filename = "vellora_pdf_solution.ico";
  return app;
}

// Without LOCALAPPDATA, the folder becomes home\AppData\Local.
std::string local_appdata(const SetupSystem& sys) {
  std::string local = env_value(sys, "LOCALAPPDATA");
  if (!local.empty()) return local;
  return path_join(sys.os, path_join(sys.os, home_dir(sys.os, sys.env).string(), "AppData"), "Local");
}

std::string desktop_dir(const SetupSystem& sys) {
  // On Windows the profile comes from USERPROFILE, elsewhere from HOME. profile\Desktop is
  // preferred over the known folder, which is used only when that variable is unset.
  std::string profile = env_value(sys, sys.os == OsKind::Windows ? "USERPROFILE" : "HOME");
  if (!profile.empty()) return path_join(sys.os, profile, "Desktop");
  if (auto d = sys.folders.desktop()) return *d;
  return path_join(sys.os, home_dir(sys.os, sys.env).string(), "Desktop");
}

// Same order as desktop_dir: APPDATA first, then the known Programs folder, then
// home\AppData\Roaming.
std::string start_menu_programs_dir(const SetupSystem& sys) {
  std::string roaming = env_value(sys, "APPDATA");
  if (!roaming.empty()) return path_join(sys.os, roaming, "Microsoft\\Windows\\Start Menu\\Programs");
  if (auto p = sys.folders.programs()) return *p;
  return path_join(sys.os, path_join(sys.os, home_dir(sys.os, sys.env).string(), "AppData\\Roaming"),
                   "Microsoft\\Windows\\Start Menu\\Programs");
}

std::string default_install_dir(const SetupSystem& sys, const WinAppIdentity& app) {
  return path_join(sys.os, path_join(sys.os, local_appdata(sys), "Programs"), app.install_dirname);
}

// Year, month and day, zero-padded to 4, 2 and 2 digits with no separators; the 16-byte buffer
// leaves room for the terminator.
std::string install_date(const SetupSystem& sys) {
  auto d = sys.clock.today();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

// Returns false if some string value already names the program. Otherwise the program takes the
// first unused one-letter name and that letter is put in front of MRUList. With a and b taken and
// MRUList "ba", it writes c and "cba"; when all 26 letters are taken, it returns false and writes
// nothing.
bool add_to_open_with_list(platform::Registry& reg, const std::string& key, const std::string& exe_name) {
  std::vector<platform::RegValue> values;
  if (reg.key_exists(key)) values = reg.values(key);
  std::string mru;
  for (const auto& v : values) {
    if (v.type == platform::RegType::String && iequals(v.text, exe_name)) return false;
    if (iequals(v.name, "MRUList")) mru = v.text;
  }
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    bool taken = false;
    for (const auto& v : values) taken = taken || iequals(v.name, std::string(1, letter));
    if (taken) continue;
    reg.set_string(key, std::string(1, letter), exe_name);
    if (lower_ascii(mru).find(letter) == std::string::npos) reg.set_string(key, "MRUList", letter + mru);
    return true;
  }
  return false;
}

// Depth first: the subkey list is read again after each child is deleted, so a deletion never
// invalidates a position. The first failure, or any exception, returns false and may leave part of
// the tree behind.
bool delete_reg_key_tree(platform::Registry& reg, const std::string& key) {
  try {
    for (auto subs = reg.subkeys(key); !subs.empty(); subs = reg.subkeys(key))
      if (!delete_reg_key_tree(reg, key + "\\" + subs.front())) return false;
    reg.delete_key(key);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void write_uninstall_entry(const SetupSystem& sys, const std::string& key, const UninstallEntry& e) {
  auto& r = sys.registry;
  r.create_key(key);
  r.set_string(key, "DisplayName", e.display_name);
  r.set_string(key, "DisplayVersion", e.display_version);
  r.set_string(key, "Publisher", e.publisher);
  r.set_string(key, "InstallLocation", e.install_location);
  r.set_string(key, "InstallDate", install_date(sys));
  r.set_string(key, "DisplayIcon", e.display_icon);
  // The script path is quoted so a folder with spaces still runs as one command.
  r.set_string(key, "UninstallString", "\"" + e.script_path + "\"");
  // A quiet uninstall passes /quiet, and the script then does not wait for a key.
  r.set_string(key, "QuietUninstallString", "\"" + e.script_path + "\" /quiet");
  if (e.modify_path) r.set_string(key, "ModifyPath", *e.modify_path);
  r.set_dword(key, "NoModify", 1);
  r.set_dword(key, "NoRepair", 1);
  r.set_dword(key, "SystemComponent", 0);
  r.set_dword(key, "VersionMajor", e.version_major);
  r.set_dword(key, "VersionMinor", e.version_minor);
  // The size is in KiB and written only when at least 1 KiB; an exe of 5,000,000 bytes gives 4882,
  // and a smaller-than-1024-byte or unknown size writes nothing.
  if (e.exe_size && *e.exe_size / 1024 > 0) r.set_dword(key, "EstimatedSize", static_cast<uint32_t>(*e.exe_size / 1024));
  if (!e.comments.empty()) r.set_string(key, "Comments", e.comments);
  r.set_string(key, "HelpLink", "mailto:" + e.support);
  r.set_string(key, "URLInfoAbout", "mailto:" + e.support);
}

void write_open_with(const SetupSystem& sys, const OpenWithEntry& e) {
  auto& r = sys.registry;
  // Both the program path and %1 are quoted, so the file path passed as the argument survives
  // spaces.
  const std::string command = "\"" + e.exe_path + "\" \"%1\"";
  const std::string prog = "Software\\Classes\\" + e.progid;
  r.set_string(prog, "", e.display_name + " PDF");
  r.set_string(prog, "FriendlyTypeName", e.display_name + " PDF");
  r.set_string(prog + "\\DefaultIcon", "", e.icon_location);
  r.set_string(prog + "\\shell\\open", "", "Open with " + e.display_name);
  r.set_string(prog + "\\shell\\open", "FriendlyAppName", e.display_name);
  r.set_string(prog + "\\shell\\open\\command", "", command);
  r.set_string(PDF_OPEN_WITH_PROGIDS, e.progid, "");
  if (e.explorer_progids) {
    try {
      r.set_none(EXPLORER_OPEN_WITH_PROGIDS, e.progid);
    } catch (const std::exception&) {
      // Explorer's own list is optional: the program is still offered through its ProgId.
    }
  }
  const std::string app = "Software\\Classes\\Applications\\" + e.exe_name;
  r.set_string(app, "FriendlyAppName", e.display_name);
  // NoOpenWith is cleared only when Explorer's list is also used, so the program can appear in
  // Explorer's Open With menu.
  if (e.explorer_progids) r.delete_value(app, "NoOpenWith");
  r.set_string(app + "\\SupportedTypes", ".pdf", "");
  r.set_string(app + "\\shell\\open\\command", "", command);
  const std::string app_paths = std::string(APP_PATHS_ROOT) + "\\" + e.exe_name;
  r.set_string(app_paths, "", e.exe_path);
  r.set_string(app_paths, "Path", e.install_dir);
  try {
    add_to_open_with_list(r, OPEN_WITH_LIST, e.exe_name);
  } catch (const std::exception&) {
    // The most-recently-used list is a convenience; "open_with" reports the registration itself.
  }
  try {
    sys.shortcuts.notify_associations_changed();
  } catch (const std::exception&) {
  }
}

// DisableDelayedExpansion keeps ! in a path literal, and chcp 65001 makes cmd read the UTF-8 paths
// correctly. Every path goes through cmd_quoted and the title through cmd_text, so % and cmd
// operators in names stay text.
std::string uninstall_script(const SetupSystem& sys, const UninstallPlan& plan) {
  std::vector<std::string> lines = {"@echo off", "setlocal DisableDelayedExpansion", "chcp 65001 >nul",
                                    "title Uninstall " + cmd_text(plan.title), "echo Removing shortcuts..."};
  for (const auto& f : plan.shortcut_files) lines.push_back("del " + cmd_quoted(f) + " 2>nul");
  if (!plan.start_menu_dir.empty()) lines.push_back("rmdir " + cmd_quoted(plan.start_menu_dir) + " 2>nul");
  lines.push_back("echo Removing Windows install registration...");
  lines.push_back("reg delete " + cmd_quoted("HKCU\\" + plan.uninstall_key) + " /f >nul 2>&1");
  lines.push_back("echo Removing Open with / PDF association...");
  for (const auto& [key, value] : plan.association_keys) {
    std::string line = "reg delete " + cmd_quoted("HKCU\\" + key);
    if (!value.empty()) line += " /v " + cmd_quoted(value);
    lines.push_back(line + " /f >nul 2>&1");
  }
  lines.push_back("echo Removing program files...");
  for (const auto& name : plan.installed_files)
    lines.push_back("del " + cmd_quoted(path_join(sys.os, plan.install_dir, name)) + " 2>nul");
  // The percent signs are doubled so echo prints the variable's name instead of its value.
  lines.push_back("echo Done. App data under %%LOCALAPPDATA%% was kept.");
  // %~1 is the first argument without quotes; only /quiet, in any case, skips the pause.
  lines.push_back("if /i not \"%~1\"==\"/quiet\" pause");
  // Leave the folder before removing it; then the script deletes itself and the folder, which goes only
  // when nothing else is left in it.
  lines.push_back("cd /d \"%TEMP%\"");
  // (goto) ends the running batch context, so the rest of the line still runs after the script
  // file has been deleted.
  lines.push_back("(goto) 2>nul & del " + cmd_quoted(path_join(sys.os, plan.install_dir, "Uninstall.bat")) +
                  " & rmdir " + cmd_quoted(plan.install_dir) + " 2>nul");
  return crlf_lines(lines);
}

// All names and the folder are checked before any text is composed, so a refused name throws
// before a file is written.
std::string write_uninstall_bat(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  check_install_dir(sys.os, dir);
  check_path_name("shortcut name", shortcut_name(app));
  check_path_name("Start Menu folder name", start_menu_folder(app));
  check_path_name("program file name", app.exe_name);
  std::string bat = path_join(sys.os, dir, "Uninstall.bat");
  sys.files.write_atomic(bat, uninstall_script(sys, plan_for(sys, dir, app)));
  return bat;
}

void register_windows_install(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app,
                              const std::string& uninstall_bat) {
  if (sys.os != OsKind::Windows) return;
  std::string exe = exe_path(sys, dir, app);
  UninstallEntry e;
  e.display_name = app.display_name;
  e.display_version = app.display_version;
  e.publisher = app.publisher;
  e.install_location = dir;
  e.display_icon = icon_file(sys, dir, app).value_or(exe);
  // An empty uninstall_bat falls back to Uninstall.bat in the install folder.
  e.script_path = uninstall_bat.empty() ? path_join(sys.os, dir, "Uninstall.bat") : uninstall_bat;
  e.comments = app.comments;
  e.support = app.support;
  e.version_major = app.version_major;
  e.version_minor = app.version_minor;
  e.exe_size = sys.files.file_size(exe);
  write_uninstall_entry(sys, std::string(UNINSTALL_ROOT) + "\\" + app.uninstall_key_name, e);
}

void register_pdf_open_with(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  if (sys.os != OsKind::Windows) return;
  std::string exe = exe_path(sys, dir, app);
  // Checked before anything is written, so a missing program leaves no half-made association.
  if (!sys.files.is_file(exe))
    throw std::runtime_error("The program file " + exe + " is missing, so \"Open with\" was not registered. Run Setup again.");
  OpenWithEntry e;
  e.display_name = app.display_name;
  e.progid = app.progid;
  e.exe_name = app.exe_name;
  e.exe_path = exe;
  e.install_dir = dir;
  e.icon_location = icon_location(sys, dir, app);
  e.explorer_progids = true;
  write_open_with(sys, e);
}

std::vector<std::string> create_shortcuts(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  std::vector<std::string> made;
  if (sys.os != OsKind::Windows) return made;
  std::string exe = exe_path(sys, dir, app);
  // With no program file, no shortcut is attempted and the empty list is returned.
  if (!sys.files.is_file(exe)) return made;
  std::string name = shortcut_name(app);
  check_path_name("shortcut name", name);
  check_path_name("Start Menu folder name", start_menu_folder(app));
  std::string desktop = desktop_dir(sys);
  std::string menu = start_menu_dir(sys, app);
  auto link_for = [&](const std::string& folder) {
    platform::ShortcutLink s;
    s.path = path_join(sys.os, folder, name + ".lnk");
    s.target = exe;
    s.working_dir = dir;
    s.icon_location = icon_location(sys, dir, app);
    s.description = app.display_name;
    return s;
  };
  // Native creation tries each shortcut on its own, so a failed Desktop link does not stop the
  // Start Menu one. The Start Menu folder is created first, since the link is placed inside it.
  if (sys.shortcuts.available()) {
    for (int i = 0; i < 2; ++i) {
      try {
        if (i == 1) sys.files.create_directories(menu);
        auto s = link_for(i == 0 ? desktop : menu);
        sys.shortcuts.create(s);
        made.push_back(s.path);
      } catch (const std::exception&) {
      }
    }
    return made;
  }
  // On the PowerShell route, the first exception ends both passes, and a path is recorded only if
  // the file exists after the run.
  try {
    for (int i = 0; i < 2; ++i) {
      if (i == 1) sys.files.create_directories(menu);
      auto s = link_for(i == 0 ? desktop : menu);
      sys.processes.run({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", powershell_shortcut_script(s)},
                        30s);
      if (sys.files.is_file(s.path)) made.push_back(s.path);
    }
  } catch (const std::exception&) {
  }
  return made;
}

bool unblock_file(const SetupSystem& sys, const std::string& path) {
  // The native removal is tried first; PowerShell's Unblock-File runs only if the mark is still
  // there.
  if (sys.os != OsKind::Windows || !sys.files.is_file(path)) return false;
  try {
    sys.files.remove_download_mark(path);
  } catch (const std::exception&) {
  }
  if (sys.files.has_download_mark(path)) {
    try {
      sys.processes.run({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                         "Unblock-File -LiteralPath " + ps_literal(path) + " -ErrorAction SilentlyContinue"},
                        30s);
    } catch (const std::exception&) {
    }
  }
  // PowerShell's exit code proves nothing: only the mark's absence counts.
  return !sys.files.has_download_mark(path);
}

RegistrationResult register_full(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app) {
  // The folder check and folder creation are not caught, so a refused folder reaches the caller
  // before anything is written or registered.
  check_install_dir(sys.os, dir);
  sys.files.create_directories(dir);
  RegistrationResult r;
  r.install_dir = dir;
  r.exe = exe_path(sys, dir, app);
  if (sys.os == OsKind::Windows && sys.files.is_file(r.exe)) r.unblocked = unblock_file(sys, r.exe);
  try {
    std::string bat = write_uninstall_bat(sys, dir, app);
    register_windows_install(sys, dir, app, bat);
    r.registered_apps = true;
  } catch (const std::exception& e) {
    r.apps_error = e.what();
  }
  // On other systems no Open With registration or shortcuts are made.
  if (sys.os != OsKind::Windows) {
    r.open_with = true;  // nothing to register here
    return r;
  }
  try {
    register_pdf_open_with(sys, dir, app);
    r.open_with = true;
  } catch (const std::exception& e) {
    r.open_with_error = e.what();
  }
  try {
    r.shortcuts = create_shortcuts(sys, dir, app);
  } catch (const std::exception& e) {
    r.shortcut_error = e.what();
  }
  return r;
}

}  // namespace vellora::setup
