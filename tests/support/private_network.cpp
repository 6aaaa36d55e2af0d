/*
 * Lets a gtest case run in a user and network namespace of its own. The parent checks once that
 * unshare works, then reruns its own binary under unshare -rn with a filter that selects only the
 * current test and a marker in the environment, and checks that copy's exit code and output. The
 * copy sees the marker, brings loopback up and goes on with the test.
 */
#include "tests/support/private_network.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace vellora::fixtures {

namespace {

constexpr const char* kMarker = "VELLORA_PRIVATE_NETWORK";

bool can_isolate() {
  // The probe runs once per process; an exception while starting unshare counts as unavailable.
  static const bool ok = [] {
    try {
      return platform::run_process({"unshare", "-rn", "true"}, {.timeout = std::chrono::seconds(20)}).exit_code == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return ok;
}

bool loopback_up() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  // Reads the flags of lo and sets them to up and running, since a new network namespace starts
  // with loopback down.
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  return ok;
}

}  // namespace

NetworkRole private_network_role() {
  if (const char* m = std::getenv(kMarker); m && std::string(m) == "1") {
    EXPECT_TRUE(loopback_up()) << "could not bring the loopback interface up in the private network";
    return NetworkRole::isolated;
  }
  if (!can_isolate()) return NetworkRole::unavailable;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  // The rerun uses the running executable, read through /proc/self/exe.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  platform::ProcessOptions opts;
  opts.env = {{kMarker, "1"}};
  opts.timeout = std::chrono::seconds(300);
  platform::ProcessResult r = platform::run_process({"unshare", "-rn", self, "--gtest_filter=" + filter}, opts);
  EXPECT_EQ(r.exit_code, 0) << "the isolated run of " << filter << " failed:\n" << r.out << r.err;
  // The copy must have run the test, not an empty selection.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
  return NetworkRole::parent;
}

}  // namespace vellora::fixtures
