// A private X server for tests that open windows: started once per process on a free display
// number, DISPLAY pointed at it, stopped when the process ends (or dies).
#pragma once

#include <string>

namespace vellora::fixtures {

// Starts the server on first call and returns its DISPLAY value; throws when Xvfb cannot start.
std::string ensure_display();

}  // namespace vellora::fixtures
