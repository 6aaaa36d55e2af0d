/*
 * Polls /proc to tell whether a process has ended.
 */
#include "tests/support/process_checks.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vellora::fixtures {

// Up to 100 polls 20 ms apart. The state letter follows the last ')', because the command name may
// itself contain parentheses; 'Z' means a zombie.
bool process_gone(long pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace vellora::fixtures
