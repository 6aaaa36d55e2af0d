// One running copy per user: a lock the first copy holds for its whole life, and bringing that copy's
// window to the front from a second start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vellora::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The lock when this is the only copy; nothing when another copy holds it. A failure of the lock
// itself counts as being the only copy. On Linux the lock is `flock` on `lock_name` in
// $XDG_RUNTIME_DIR (else the temporary folder), opened close-on-exec so child programs never keep it;
// on Windows a named mutex.
std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& lock_name);
std::filesystem::path instance_lock_path(const std::string& lock_name);

// Marks the main window (`window`: the native id the toolkit gives for it) with `key`, so a second
// start finds it whatever its title says at the time. Errors are ignored.
void mark_main_window(unsigned long window, const std::string& key);

// Restores and raises the top-level window marked with `key`; false when none was found.
// Errors are ignored.
bool activate_marked_window(const std::string& key);

}  // namespace vellora::platform
