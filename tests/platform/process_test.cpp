/*
 * Runs real commands through run_process, run_checked and start_detached. It checks captured
 * streams and exit codes, arguments passed without a shell, pipes drained beyond their buffer,
 * environment and working folder, and the errors for missing programs, failed status and
 * time-outs. It also checks that child process groups, with any helpers they started, are stopped.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/fixtures.h"
#include "tests/support/process_checks.h"

namespace vellora::platform {
namespace {

using fixtures::process_gone;

using namespace std::chrono_literals;


TEST(ProcessTest, CapturesBothStreamsAndExitStatus) {
  ProcessResult r = run_process({"sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(ProcessTest, ArgumentsReachTheChildVerbatim) {
  // No shell in between: quotes, blanks, $ and ; stay data.
  ProcessResult r = run_process({"printf", "%s|", "a b", "$HOME", "x;rm -rf /tmp/nothing", "it's"});
  // printf repeats its format per argument, so each argument shows once followed by a bar; a shell
  // would have expanded $HOME and split at the semicolon.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a b|$HOME|x;rm -rf /tmp/nothing|it's|");
}

TEST(ProcessTest, OutputLargerThanThePipeBufferDoesNotBlock) {
  // Three million bytes far exceed a pipe's buffer, so the child would block on writing unless
  // output is read while it runs.
  ProcessResult r = run_process({"head", "-c", "3000000", "/dev/zero"}, {.timeout = 20s});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 3000000u);
}

TEST(ProcessTest, EnvironmentOverridesAndWorkingFolder) {
  fixtures::TempDir dir;
  ProcessOptions opts;
  opts.cwd = dir.path();
  opts.env = {{"VELLORA_PROBE", "probe value"}};
  // pwd -P resolves symbolic links, hence the comparison with the canonical path of the folder.
  ProcessResult r = run_process({"sh", "-c", "printf '%s;%s' \"$VELLORA_PROBE\" \"$(pwd -P)\""}, opts);
  EXPECT_EQ(r.out, "probe value;" + std::filesystem::canonical(dir.path()).string());
}

TEST(ProcessTest, MissingProgramIsReportedAsNotFound) {
  EXPECT_THROW(run_process({"vellora-no-such-program-xyz"}), ProcessNotFound);
  EXPECT_TRUE(find_program("vellora-no-such-program-xyz").empty());
  EXPECT_FALSE(find_program("sh").empty());
}

TEST(ProcessTest, CheckedRunRaisesOnFailureStatus) {
  try {
    run_checked({"sh", "-c", "echo broken input >&2; exit 2"});
    FAIL() << "no error";
  } catch (const ProcessFailed& e) {
    EXPECT_EQ(e.result.exit_code, 2);
    EXPECT_NE(std::string(e.what()).find("returned non-zero exit status 2."), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("broken input"), std::string::npos);
  }
  EXPECT_EQ(run_checked({"true"}).exit_code, 0);
}

TEST(ProcessTest, TimeOutKillsTheWholeProcessGroup) {
  fixtures::TempDir dir;
  auto pid_file = dir.path() / "pids";
  // The child starts a helper of its own, the way soffice starts soffice.bin, and both hang.
  std::string script = "sleep 60 & echo $! > '" + pid_file.string() + "'; echo $$ >> '" + pid_file.string() +
                       "'; sleep 60";
  auto start = std::chrono::steady_clock::now();
  try {
    run_process({"sh", "-c", script}, {.timeout = 700ms});
    FAIL() << "no time-out";
  } catch (const ProcessTimeout& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("timed out after 0.7 seconds"), std::string::npos) << msg;
    EXPECT_NE(msg.find("sh -c"), std::string::npos) << msg;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  std::ifstream pids(pid_file);
  long helper = 0, shell = 0;
  // The helper's pid is written first ($!), then the shell's own ($$) is appended.
  ASSERT_TRUE(pids >> helper >> shell);
  EXPECT_TRUE(process_gone(helper));
  EXPECT_TRUE(process_gone(shell));
}

TEST(ProcessTest, HelpersLeftBehindByAFinishedChildAreStopped) {
  fixtures::TempDir dir;
  auto pid_file = dir.path() / "pid";
  // The background helper keeps the output pipe open; the run must still end when the child does.
  ProcessResult r = run_process({"sh", "-c", "sleep 60 & echo $! > '" + pid_file.string() + "'; echo done"},
                                {.timeout = 20s});
  // The helper inherits the output pipe, so returning here, well before its 60 seconds, shows the
  // run ended with the shell.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "done\n");
  std::ifstream in(pid_file);
  long helper = 0;
  ASSERT_TRUE(in >> helper);
  EXPECT_TRUE(process_gone(helper));
}


TEST(DetachedProcessTest, RunsAloneHoldsNoPipeAndStopsWithItsGroup) {
  fixtures::TempDir dir;
  auto pid_file = dir.path() / "pid";
  // A pipe the caller holds, inheritable: the started program must not keep it open.
  int fds[2];
  // pipe() sets no close-on-exec flag, so both ends would pass to a started program unless it
  // closes them.
  ASSERT_EQ(pipe(fds), 0);
  // With sh -c the word after the script becomes $0, so the pid file path reaches the script as
  // data.
  DetachedProcess p = start_detached(
      {"sh", "-c", "sleep 60 & echo $! > \"$0\"; echo to-nowhere; echo to-nowhere >&2; wait", pid_file.string()});
  ::close(fds[1]);
  ASSERT_GT(p.pid(), 0);
  EXPECT_EQ(getpgid(static_cast<pid_t>(p.pid())), static_cast<pid_t>(p.pid()));  // a group of its own
  pollfd pfd{fds[0], POLLIN, 0};
  // With no write end open, poll reports the read end ready; a copy held by the child would make
  // it time out after 5 seconds.
  ASSERT_EQ(poll(&pfd, 1, 5000), 1) << "the pipe stayed open in the started program";
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);  // end of file: no writer left
  ::close(fds[0]);

  long helper = 0;
  // Up to 250 tries 20 ms apart, about 5 seconds, for the shell to write the helper's pid.
  for (int i = 0; i < 250 && !helper; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> helper)) helper = 0;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(helper, 0);
  EXPECT_TRUE(p.running());
  DetachedProcess moved = std::move(p);
  EXPECT_EQ(p.pid(), -1);
  moved.stop(1000ms);
  EXPECT_FALSE(moved.running());
  EXPECT_TRUE(process_gone(moved.pid()));
  EXPECT_TRUE(process_gone(helper));  // what it started went with it
  moved.stop();                        // a second stop does nothing
  EXPECT_THROW(start_detached({"vellora-no-such-program-xyz"}), ProcessNotFound);
}

TEST(DetachedProcessTest, DroppingTheHandleLeavesItRunning) {
  long pid;
  {
    DetachedProcess p = start_detached({"sleep", "30"});
    pid = p.pid();
  }
  // Ending the handle's scope does not stop the process; the test then kills and reaps it itself.
  EXPECT_FALSE(process_gone(pid));
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  int status = 0;
  waitpid(static_cast<pid_t>(pid), &status, 0);
}

}  // namespace
}  // namespace vellora::platform
