/*
 * Implements Processes on POSIX. It lists processes from the numeric entries in /proc, ends one by
 * signalling its pid, and starts a program detached through a double fork. system_processes
 * returns one shared instance.
 */
#ifndef _WIN32
#include "platform/process_list.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace vellora::platform {

namespace {

class PosixProcesses final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      std::string name = e.path().filename().string();
      // Only all-digit entries are processes; names such as self are skipped.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessEntry p;
      p.pid = static_cast<uint32_t>(std::stoul(name));
      std::error_code lec;
      // When the exe link cannot be read, name and path stay empty and only the pid is kept.
      auto exe = std::filesystem::read_symlink(e.path() / "exe", lec);
      if (!lec) {
        p.image_path = exe.string();
        p.name = exe.filename().string();
      }
      out.push_back(std::move(p));
    }
    return out;
  }

  bool terminate(uint32_t pid, std::chrono::milliseconds wait) override {
    // A failed SIGTERM counts as success only when no such process exists; other errors such as
    // EPERM give false.
    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) return errno == ESRCH;
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      // Signal 0 only tests existence, and an unreaped child of ours would still exist, hence the
      // reap first.
      waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);  // reaps it when it is our own child
      if (kill(static_cast<pid_t>(pid), 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void start_detached(const std::string& program, const std::string& cwd) override {
    // Through an intermediate child that starts the program in a session of its own and exits at once,
    // so the program is never our child and never waited for.
    if (access(program.c_str(), X_OK) != 0)
      throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + program + "'");
    pid_t mid = fork();
    if (mid < 0) throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + program + "'");
    if (mid == 0) {
      setsid();
      // Exit status 127 from the intermediate child tells the parent that the folder change or the
      // second fork failed.
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
      pid_t app = fork();
      if (app == 0) {
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, environ);
        _exit(127);
      }
      // Exits 0 once the second fork succeeds; the program's exec failing is not reported back.
      _exit(app < 0 ? 127 : 0);
    }
    int status = 0;
    // The intermediate child exits at once, so this wait is short and leaves no zombie behind.
    waitpid(mid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("Could not start '" + program + "'.");
  }

};

}  // namespace

Processes& system_processes() {
  static PosixProcesses p;
  return p;
}

}  // namespace vellora::platform
#endif
