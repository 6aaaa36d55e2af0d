// Child processes started from an argument vector (never through a shell), with captured output and a
// time limit that stops the child together with everything it started.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellora::platform {

struct ProcessOptions {
  std::chrono::milliseconds timeout{0};  // 0: no limit
  std::filesystem::path cwd;             // empty: the caller's folder
  // Variables set (or replaced) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> env;
};

struct ProcessResult {
  int exit_code = 0;  // the exit status, or 128 + signal number when a signal ended the child
  std::string out;    // captured standard output
  std::string err;    // captured standard error
};

// The program could not be started (not found, not executable).
class ProcessNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The time limit passed; the child and its process group were killed.
class ProcessTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ended with a non-zero exit status (only from run_checked).
class ProcessFailed : public std::runtime_error {
 public:
  ProcessFailed(const std::string& what, ProcessResult r) : std::runtime_error(what), result(std::move(r)) {}
  ProcessResult result;
};

// The command line as one readable text, for messages.
std::string command_text(const std::vector<std::string>& args);

// Runs args[0] (searched on PATH when it has no slash) with args[1..]. Throws ProcessNotFound or
// ProcessTimeout; any exit status is returned.
ProcessResult run_process(const std::vector<std::string>& args, const ProcessOptions& opts = {});

// As run_process, and an exit status other than 0 throws ProcessFailed.
ProcessResult run_checked(const std::vector<std::string>& args, const ProcessOptions& opts = {});

// A program started to run on its own, such as a local server: its own process group (Windows: its
// own job, no console window), standard input, output and error on the null device and no other
// descriptor inherited, so a pipe the caller holds never waits for it. Dropping the handle leaves the
// program running; stop() ends it.
class DetachedProcess {
 public:
  DetachedProcess() = default;
  DetachedProcess(DetachedProcess&& other) noexcept;
  DetachedProcess& operator=(DetachedProcess&& other) noexcept;
  DetachedProcess(const DetachedProcess&) = delete;
  DetachedProcess& operator=(const DetachedProcess&) = delete;
  ~DetachedProcess();

  long pid() const { return pid_; }  // -1: nothing started
  // Whether it still runs; an ended program is reaped here.
  bool running();
  // Asks the whole group to end, kills it after `grace`, and waits for the program. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  friend DetachedProcess start_detached(const std::vector<std::string>&, const ProcessOptions&);
  long pid_ = -1;
  bool reaped_ = false;
  void* process_ = nullptr;  // Windows: process handle
  void* job_ = nullptr;      // Windows: job object
};

// Starts args[0] (searched on PATH when it has no slash) with args[1..] and does not wait for it.
// ProcessOptions::timeout is ignored. Throws ProcessNotFound.
DetachedProcess start_detached(const std::vector<std::string>& args, const ProcessOptions& opts = {});

// Full path of a program found on PATH, or empty.
std::filesystem::path find_program(const std::string& name);

}  // namespace vellora::platform
