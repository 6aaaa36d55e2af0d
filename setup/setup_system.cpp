/*
 * Builds a SetupSystem from the running machine: its OS kind, the process environment, and the
 * platform's own facilities.
 */
#include "setup/setup_system.h"

namespace vellora::setup {

SetupSystem machine_system() {
  return SetupSystem{current_os(),
                     process_env(),
                     platform::system_registry(),
                     platform::system_shortcuts(),
                     platform::system_processes(),
                     platform::system_files(),
                     platform::system_known_folders(),
                     platform::system_clock()};
}

}  // namespace vellora::setup
