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

// Full path of a program found on PATH, or empty.
std::filesystem::path find_program(const std::string& name);

}  // namespace vellora::platform
