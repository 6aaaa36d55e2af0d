/*
 * Removes the two older editions that legacy_editions lists, on Windows only, in a fixed order. It
 * first asks once about ending their running programs, then deletes their Desktop shortcuts, then
 * clears their Start Menu folders and program folders, and finally deletes their registry keys and
 * PDF association values. Each item runs inside quietly, or inside a function that catches its own
 * errors, so a failing item is skipped and later steps still run. Folders lose only files known by
 * name and links are never entered, so a folder holding anything else stays.
 */
#include "setup/legacy_cleanup.h"

#include "setup/script_text.h"
#include "setup/win_app_register.h"

namespace vellora::setup {

namespace {

using namespace std::chrono_literals;

// Runs f and swallows any std::exception, so one failed item does not abort the cleanup;
// exceptions of other types still propagate.
template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

// An ASCII case-insensitive prefix test; a prefix longer than the text gives false before substr
// is reached.
bool starts_with_ci(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && iequals(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Deletes the files we know by name, then the folder when nothing else is left. Links are never entered.
bool clear_folder(const SetupSystem& sys, const std::string& dir, const std::vector<std::string>& names) {
  if (sys.files.is_link(dir)) return false;
  for (const auto& n : names) quietly([&] { sys.files.remove_file(path_join(sys.os, dir, n)); });
  return sys.files.remove_empty_dir(dir);
}

void end_legacy_processes(const SetupSystem& sys, const std::vector<std::string>& program_dirs, const LogFn& log,
                          const ConfirmFn& confirm) {
  std::vector<platform::ProcessEntry> found;
  for (const auto& p : sys.processes.list()) {
    bool known = false;
    // A process is chosen only when its name matches some edition's program or setup file and its
    // image path lies inside one of their program folders.
    for (const auto& e : legacy_editions()) known = known || iequals(p.name, e.exe) || iequals(p.name, e.setup_exe);
    bool inside = false;
    // The appended backslash makes the folder a whole path part, so a folder whose name merely
    // begins with an edition's folder name does not match.
    for (const auto& d : program_dirs) inside = inside || starts_with_ci(p.image_path, d + "\\");
    if (known && inside) found.push_back(p);
  }
  // When nothing matches, no question is asked.
  if (found.empty()) return;
  std::string names;
  for (const auto& p : found) names += (names.empty() ? "" : ", ") + p.name;
  // One question covers every found process; a missing confirm counts as no, so all of them are
  // only logged and left running.
  bool yes = confirm && confirm("An older edition is still running (" + names +
                                "). Close it now so Setup can remove the old edition? Unsaved work in it will be lost.");
  for (const auto& p : found) {
    if (!yes) {
      log("  Left running: " + p.name + " (its program folder is kept)");
    } else if (sys.processes.terminate(p.pid, 5s)) {
      log("  Ended legacy process: " + p.name);
    } else {
      log("  Could not end legacy process: " + p.name);
    }
  }
}

}  // namespace

// Built once on first call and then shared; each entry gives name, program file, setup file,
// program folder, uninstall key and ProgId, in field order.
const std::vector<LegacyEdition>& legacy_editions() {
  static const std::vector<LegacyEdition> editions = {
      {"Fennick Dovrin PDF Solution", "Fennick-Dovrin-PDF-Solution.exe", "Fennick-Dovrin-PDF-Solution-Setup.exe",
       "FennickDovrinPDFSolution", "FennickDovrinPDFSolution", "FennickDovrinPDF.Document"},
      {"Dovrins PDF Solution", "Dovrins-PDF-Solution.exe", "Dovrins-PDF-Solution-Setup.exe", "DovrinsPDFSolution",
       "DovrinsPDFSolution", "DovrinsPDF.Document"}};
  return editions;
}

void migrate_legacy_installations(const SetupSystem& sys, const LogFn& log, const ConfirmFn& confirm) {
  if (sys.os != OsKind::Windows) return;
  log("Step 0 - Auditing and replacing legacy installations (Fennick / Dovrins)...");
  const auto& eds = legacy_editions();
  std::string programs;
  // If the local AppData folder cannot be found, programs stays empty, and the program-folder step
  // checks for that before using the derived paths.
  quietly([&] { programs = path_join(sys.os, local_appdata(sys), "Programs"); });
  std::vector<std::string> program_dirs;
  for (const auto& e : eds) program_dirs.push_back(path_join(sys.os, programs, e.program_dir));

  // Processes are ended before any folder is cleared, because Windows does not delete the file of
  // a running program.
  quietly([&] { end_legacy_processes(sys, program_dirs, log, confirm); });

  std::string desktop, menu;
  quietly([&] { desktop = desktop_dir(sys); });
  quietly([&] { menu = start_menu_programs_dir(sys); });
  for (const auto& e : eds) {
    // For each edition, both a .lnk and a .bat Desktop file named after it are tried; only files
    // actually removed are logged.
    for (const auto& ext : {".lnk", ".bat"}) {
      std::string name = e.name + ext;
      quietly([&] {
        if (!desktop.empty() && sys.files.remove_file(path_join(sys.os, desktop, name)))
          log("  Removed legacy shortcut: " + name);
      });
    }
  }
  for (const auto& e : eds) {
    quietly([&] {
      std::string dir = path_join(sys.os, menu, e.name);
      // An empty menu root would leave dir as the bare edition name, a relative path, so that case
      // is skipped.
      if (menu.empty() || !sys.files.exists(dir)) return;
      if (clear_folder(sys, dir, {e.name + ".lnk", "Uninstall " + e.name + ".lnk"}))
        log("  Removed legacy Start Menu folder: " + e.name);
      else
        log("  Kept legacy Start Menu folder (it holds other files): " + e.name);
    });
  }
  for (size_t i = 0; i < eds.size(); ++i) {
    const auto& e = eds[i];
    quietly([&] {
      const std::string& dir = program_dirs[i];
      // The same guard as for the Start Menu: with an empty root, each program_dirs entry would be
      // only a relative folder name.
      if (programs.empty() || !sys.files.exists(dir)) return;
      // Only these names are deleted; any other file in the folder makes clear_folder keep it.
      std::vector<std::string> known = {e.exe, e.setup_exe, "Uninstall.bat", "dovrins_pdf.ico", "vrex_pdf.ico",
                                        "dovrins_header.png", "Start " + e.name + ".bat"};
      if (clear_folder(sys, dir, known))
        log("  Removed legacy program directory: " + e.program_dir);
      else
        log("  Kept legacy program directory (it holds other files): " + e.program_dir);
    });
  }
  // Keys are gathered kind by kind for every edition, then each is removed with its subkeys;
  // delete_reg_key_tree catches its own errors, so no quietly is needed.
  std::vector<std::string> keys;
  for (const auto& e : eds) keys.push_back(std::string(UNINSTALL_ROOT) + "\\" + e.uninstall_key);
  for (const auto& e : eds) keys.push_back("Software\\Classes\\" + e.progid);
  for (const auto& e : eds) keys.push_back("Software\\Classes\\Applications\\" + e.exe);
  for (const auto& e : eds) keys.push_back(std::string(APP_PATHS_ROOT) + "\\" + e.exe);
  for (const auto& k : keys)
    if (delete_reg_key_tree(sys.registry, k)) log("  Cleaned legacy registry: " + k);
  // The association is a value inside the shared PDF OpenWithProgids key, so only that value is
  // deleted, never the key.
  for (const auto& e : eds) quietly([&] { sys.registry.delete_value(PDF_OPEN_WITH_PROGIDS, e.progid); });
}

}  // namespace vellora::setup
