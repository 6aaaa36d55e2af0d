// Removal of the two older editions' installations: their running programs (only copies that run from
// their own program folders, and only after asking), shortcuts, Start Menu folders, program folders and
// registry entries. Their data folders are never touched, and no folder is removed unless it is empty.
#pragma once

#include <string>
#include <vector>

#include "setup/setup_system.h"

namespace vellora::setup {

struct LegacyEdition {
  std::string name;           // display name, also the Desktop and Start Menu names
  std::string exe;            // program file
  std::string setup_exe;      // its setup program
  std::string program_dir;    // folder under %LOCALAPPDATA%\Programs
  std::string uninstall_key;  // below ...\Uninstall
  std::string progid;
};

const std::vector<LegacyEdition>& legacy_editions();

// Does nothing on other systems. Never fails: each item's failure is skipped. `confirm` is asked once
// before running legacy programs are ended; without it they are left running.
void migrate_legacy_installations(const SetupSystem& sys, const LogFn& log, const ConfirmFn& confirm);

}  // namespace vellora::setup
