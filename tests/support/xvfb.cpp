/*
 * Starts one Xvfb server for the test process and publishes its display in DISPLAY. Later calls
 * return the cached display. Xvfb reports its display number through a pipe, and stop_server,
 * registered with atexit, terminates and reaps it.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vellora::fixtures {

namespace {

pid_t g_server = 0;
std::string g_display;

void stop_server() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
  }
}

}  // namespace

std::string ensure_display() {
  if (!g_display.empty()) return g_display;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of Xvfb, apart from the copy duplicated on purpose below.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The server goes with the test process, even when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Catches a parent that died before prctl ran, since the death signal would then never arrive.
    if (getppid() != parent) _exit(1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    int out = dup(fds[1]);  // without O_CLOEXEC: Xvfb writes its display number here
    std::string fd = std::to_string(out);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, read returns 0 once Xvfb exits, which ends the loop.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Each wait lasts at most 20 s. Reading stops at the first line break.
  while (poll(&p, 1, 20000) > 0) {
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  g_server = pid;
  // Registered only once, because later calls return at the cached display.
  std::atexit(stop_server);
  g_display = ":" + number;
  setenv("DISPLAY", g_display.c_str(), 1);
  return g_display;
}

}  // namespace vellora::fixtures
