/*
 * Default Processes::run: run_process with only the time limit set, inheriting folder and
 * environment.
 */
#include "platform/process_list.h"

namespace vellora::platform {

ProcessResult Processes::run(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  ProcessOptions opts;
  opts.timeout = timeout;
  return run_process(args, opts);
}

}  // namespace vellora::platform
