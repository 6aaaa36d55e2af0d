/*
 * Supplies today's date in the machine's local time zone through one shared Clock, using the
 * reentrant localtime variant each platform offers.
 */
#include <ctime>

#include "platform/known_folders.h"

namespace vellora::platform {

namespace {

class LocalClock final : public Clock {
 public:
  LocalDate today() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
};

}  // namespace

Clock& system_clock() {
  static LocalClock c;
  return c;
}

}  // namespace vellora::platform
