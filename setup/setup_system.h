// Everything the setup logic touches on the machine, passed in so the same code runs on Windows with the
// real facilities and anywhere with fakes. `os` and `env` decide the folder rules (as product identity
// does); the facilities do the work.
#pragma once

#include <functional>
#include <string>

#include "platform/file_ops.h"
#include "platform/known_folders.h"
#include "platform/process_list.h"
#include "platform/registry.h"
#include "platform/shortcuts.h"
#include "services/desktop/product_brand.h"

namespace vellora::setup {

struct SetupSystem {
  OsKind os;
  EnvLookup env;
  platform::Registry& registry;
  platform::Shortcuts& shortcuts;
  platform::Processes& processes;
  platform::FileOps& files;
  platform::KnownFolders& folders;
  platform::Clock& clock;
};

// This machine's own facilities.
SetupSystem machine_system();

// One log line per call.
using LogFn = std::function<void(const std::string&)>;
// Asks the user a yes/no question; true for yes.
using ConfirmFn = std::function<bool(const std::string&)>;

}  // namespace vellora::setup
