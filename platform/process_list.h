// Running processes with their image paths, ending one, starting a program detached, and running a
// helper program to its end (PowerShell, taskkill) with a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vellora::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string name;        // the image's file name, e.g. "app.exe"
  std::string image_path;  // full path of the image; empty when it cannot be read
};

class Processes {
 public:
  virtual ~Processes() = default;
  virtual std::vector<ProcessEntry> list() = 0;
  // Ends the process and waits for it up to `wait`; true when it is gone.
  virtual bool terminate(uint32_t pid, std::chrono::milliseconds wait) = 0;
  // Starts the program without arguments in `cwd`, detached from this process (its own process group,
  // no console, no inherited handles), and does not wait; throws std::runtime_error with the system's
  // message when it cannot be started.
  virtual void start_detached(const std::string& program, const std::string& cwd) = 0;
  // As run_process (platform/process.h), which this does unless replaced: throws ProcessNotFound or
  // ProcessTimeout.
  virtual ProcessResult run(const std::vector<std::string>& args, std::chrono::milliseconds timeout);
};

Processes& system_processes();

}  // namespace vellora::platform
