// Registers an installed copy of the application with Windows for the current user, without
// administrator rights: the installed-apps entry with its uninstall script, "Open with" for PDF files
// (the default PDF program is never changed), App Paths, Desktop and Start Menu shortcuts, and the
// removal of the download mark. Everything is under HKEY_CURRENT_USER. On other systems only the
// folder and "Uninstall.bat" are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/setup_system.h"

namespace vellora::setup {

struct WinAppIdentity {
  std::string display_name;
  std::string display_version;
  std::string publisher;
  std::string exe_name;
  std::string install_dirname;
  std::string uninstall_key_name;
  std::string progid;
  std::string comments;
  std::string support = SUPPORT_EMAIL;
  uint32_t version_major = 2;
  uint32_t version_minor = 1;
  std::string shortcut_name;      // empty: display_name
  std::string start_menu_folder;  // empty: the shortcut name
  std::string icon_filename;      // empty: no icon file
};

// The product's registration record.
WinAppIdentity dovrins_identity();

struct RegistrationResult {
  std::string install_dir;
  std::string exe;
  bool unblocked = false;        // the program file carries no download mark
  bool registered_apps = false;  // uninstall script and installed-apps entry written
  bool open_with = false;        // "Open with" written completely
  std::vector<std::string> shortcuts;
  std::optional<std::string> apps_error, open_with_error, shortcut_error;
};

// Creates the folder (the only failure that reaches the caller; a relative folder or one a script
// cannot hold safely is refused), then unblocks, registers and makes shortcuts; each later step's
// failure is recorded in the result and the next step still runs.
RegistrationResult register_full(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app);

// True when the file exists and carries no download mark afterwards.
bool unblock_file(const SetupSystem& sys, const std::string& path);

// Writes "Uninstall.bat" in the folder (on every system) and returns its path; throws when it cannot.
std::string write_uninstall_bat(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app);

// The installed-apps entry; registry failures throw.
void register_windows_install(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app,
                              const std::string& uninstall_bat = {});

// "Open with" for PDF files; throws when the program file is missing or a required key fails.
void register_pdf_open_with(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app);

// Desktop and Start Menu shortcuts; the files made.
std::vector<std::string> create_shortcuts(const SetupSystem& sys, const std::string& dir, const WinAppIdentity& app);

// LOCALAPPDATA (or the home folder's AppData\Local)\Programs\{install_dirname}.
std::string default_install_dir(const SetupSystem& sys, const WinAppIdentity& app);

// ---- Pieces shared with the setup wizard's own registration ----

// Folders of the current user, from the environment with the shell's known folders as fallback.
std::string desktop_dir(const SetupSystem& sys);
std::string start_menu_programs_dir(const SetupSystem& sys);
std::string local_appdata(const SetupSystem& sys);

// Explorer's OpenWithList: gives `exe_name` the first free letter a..z (letters compared without regard
// to case) and puts it in front of MRUList. Nothing changes when the program is listed already or all
// letters are taken. True when a value was written.
bool add_to_open_with_list(platform::Registry& reg, const std::string& key, const std::string& exe_name);

// A registry key and everything below it; false when it is missing, denied, or a subkey stays.
bool delete_reg_key_tree(platform::Registry& reg, const std::string& key);

struct UninstallEntry {
  std::string display_name, display_version, publisher, install_location, display_icon, script_path, comments,
      support;
  std::optional<std::string> modify_path;
  uint32_t version_major = 0, version_minor = 0;
  std::optional<uint64_t> exe_size;
};
void write_uninstall_entry(const SetupSystem& sys, const std::string& key, const UninstallEntry& e);

struct OpenWithEntry {
  std::string display_name, progid, exe_name, exe_path, install_dir, icon_location;
  // Also the Explorer OpenWithProgids value and the removal of NoOpenWith.
  bool explorer_progids = false;
};
void write_open_with(const SetupSystem& sys, const OpenWithEntry& e);

// What an uninstall script removes, in its order. Every path is written literally (no variable in it
// is ever expanded); folders are removed only when empty.
struct UninstallPlan {
  std::string title;
  std::vector<std::string> shortcut_files;
  std::string start_menu_dir;
  std::string uninstall_key;                                        // below HKCU
  std::vector<std::pair<std::string, std::string>> association_keys;  // key below HKCU, value ("" = key)
  std::string install_dir;
  std::vector<std::string> installed_files;  // names inside install_dir
};
std::string uninstall_script(const SetupSystem& sys, const UninstallPlan& plan);

inline constexpr char UNINSTALL_ROOT[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr char APP_PATHS_ROOT[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
inline constexpr char PDF_OPEN_WITH_PROGIDS[] = "Software\\Classes\\.pdf\\OpenWithProgids";
inline constexpr char OPEN_WITH_LIST[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\OpenWithList";
inline constexpr char EXPLORER_OPEN_WITH_PROGIDS[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\OpenWithProgids";

// "YYYYMMDD" of today.
std::string install_date(const SetupSystem& sys);

}  // namespace vellora::setup
