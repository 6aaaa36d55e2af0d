// Test base for suites that open windows: a private X server and the interpreter, with the main
// window hidden so captures show only the window under test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/support/xvfb.h"
#include "widgets/tk.h"

namespace vellora::fixtures {

class TkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_display();
    tk::Interp::get().try_call({"wm", "withdraw", "."});
  }
  static tk::Interp& tk() { return tk::Interp::get(); }
  // Handles events until `done` or 10 s.
  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return tk().run_until(done, limit);
  }
  static void settle() {
    tk().update();
    tk().run_until([] { return false; }, std::chrono::milliseconds(100));
    tk().update();
  }
};

}  // namespace vellora::fixtures
