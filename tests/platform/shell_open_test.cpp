#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {
// A stand-in opener first on PATH that records its arguments, one per line.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path script = dir_.path() / "xdg-open";
    // The script writes to a temporary name and renames it, so recorded() never sees a
    // half-written file.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                             "mv \"$0.args.tmp\" \"$0.args\"\n";
    chmod(script.c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
  std::string recorded() {
    fs::path args = dir_.path() / "xdg-open.args";
    // Waits up to 200 × 20 ms, about 4 seconds, for the file, in case the opener finishes after
    // open_url returns.
    for (int i = 0; i < 200 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(args);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fixtures::TempDir dir_;
  std::string old_path_;
};
}  // namespace

TEST_F(FakeOpener, AddressReachesOpenerAsOneArgument) {
  std::string url = "https://example.test/a b?x=1;touch /tmp/pwned&y=$(id)`id`";
  EXPECT_TRUE(platform::open_url(url));
  // One line back means one argument, with no shell expansion of the blanks, semicolon, $( ) or
  // backquotes.
  EXPECT_EQ(recorded(), url + "\n");
}

TEST_F(FakeOpener, FolderReachesOpener) {
  fs::path folder = dir_.path() / "Case 'files' $HOME";
  fs::create_directories(folder);
  EXPECT_TRUE(platform::open_folder(folder));
  EXPECT_EQ(recorded(), folder.string() + "\n");
}

TEST(ShellOpen, NothingToOpenOrNoOpener) {
  EXPECT_FALSE(platform::open_url(""));
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(platform::open_url("https://example.test/"));
  setenv("PATH", old.c_str(), 1);
}
