// Whether a process has ended, as tests that start programs need to know.
#pragma once

namespace vellora::fixtures {

// True when the process is absent or a zombie waiting to be reaped, checked for up to about two
// seconds (it may be on its way out); false when it still runs after that.
bool process_gone(long pid);

}  // namespace vellora::fixtures
