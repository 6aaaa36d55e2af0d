// A stand-in for the model server's program, put first on PATH as `ollama` by the tests. "ollama serve"
// listens on 127.0.0.1:11434 until it is told to end. What it was started with, its process id and
// every request go to the file named by FAKE_OLLAMA_LOG, one line each.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "tests/support/fake_ollama.h"

int main(int argc, char** argv) {
  using namespace vellora;
  const char* log_path = std::getenv("FAKE_OLLAMA_LOG");
  std::mutex log_mutex;
  auto log = [&](const std::string& line) {
    if (!log_path) return;
    std::lock_guard lock(log_mutex);
    std::ofstream(log_path, std::ios::app) << line << "\n";
  };
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  log("argv [" + args + "]");
  log("pid " + std::to_string(getpid()));
  if (argc != 2 || std::string(argv[1]) != "serve") return 2;

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server thread inherits the mask

  fixtures::FakeOllamaScript script;
  script.tags = fixtures::ollama_tags({"llama3.2:latest"});
  script.generate_body = fixtures::ollama_reply(
      "- The petition seeks bail for the applicant in the cheating case.\n"
      "- The investigation found the applicant's name missing from the victims' list.\n"
      "- The court listed the matter for final arguments next month.");
  try {
    fixtures::FakeOllama server(script);
    server.on_request(log);
    log("listening");
    int sig = 0;
    sigwait(&set, &sig);
    log("stopped by signal " + std::to_string(sig));
  } catch (const std::exception& e) {
    log(std::string("failed: ") + e.what());
    return 1;
  }
  return 0;
}
