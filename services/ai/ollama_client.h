// Client of the local model server (Ollama) on this machine: the probe, starting the installed server
// program when it is down, the installed chat models and the choice among them, one non-streaming
// completion, the removal of reasoning text, the summary prompt and the bullet parser. It talks JSON
// over HTTP to the loopback address only, never through a proxy and never following a redirect, and
// never chooses a cloud-hosted model. All calls block the calling thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::ai {

inline constexpr const char* OLLAMA_BASE = "http://127.0.0.1:11434";
inline constexpr double OLLAMA_TIMEOUT_S = 300;
inline constexpr size_t OLLAMA_MAX_REPLY = 8 * 1024 * 1024;

const std::vector<std::string>& PREFERRED_OLLAMA_MODELS();

// Where the server is and how long to wait for it. The base must be a loopback address.
struct OllamaSettings {
  std::string base = OLLAMA_BASE;
  double generate_timeout_s = OLLAMA_TIMEOUT_S;  // one completion (the default of ollama_generate)
  double start_probe_s = 1.2;                    // first probe before starting the program
  double poll_wait_s = 0.4;                      // pause between polls after a start
  double poll_probe_s = 1.0;
  int polls = 12;
  double final_probe_s = 1.5;
  double list_timeout_s = 3;
  // Programs to start, tried in order; the first that exists is started. None: the platform's own
  // (Windows: the per-user tray application, the per-user and the machine-wide server program;
  // elsewhere: `ollama` found on PATH).
  std::optional<std::vector<std::filesystem::path>> candidates;
};
OllamaSettings ollama_settings();
// Throws std::invalid_argument when the base is not a loopback address.
void set_ollama_settings(OllamaSettings settings);

// The candidate programs in the order they are tried, with the arguments each is started with.
struct ServerProgram {
  std::filesystem::path path;
  std::vector<std::string> args;
};
std::vector<ServerProgram> ollama_server_programs(const OllamaSettings& settings);

bool ollama_is_available(const std::string& base = "", double timeout_s = 1.5);
bool ensure_ollama_running(const std::string& base = "");
// Stops every server that ensure_ollama_running started in this process; servers that were already
// running are left alone. Also runs at exit (normal or quick).
void stop_started_ollama_servers();
// Process ids of the servers started here and not yet stopped.
std::vector<long> started_ollama_servers();

bool _is_chat_model(const std::string& name, const Value* entry = nullptr);
// Cloud-hosted models (":cloud", "-cloud" in the name): never used, the papers stay on this machine.
bool _is_cloud_model(const std::string& name);
std::vector<std::string> list_ollama_models(const std::string& base = "", bool chat_only = true);
std::optional<std::string> pick_ollama_model(const std::optional<std::string>& preferred, const std::string& base = "");
std::string _strip_model_thinking(const std::string& text);

struct GenerateOptions {
  std::optional<std::string> model;
  std::string base;         // empty: the configured one
  double temperature = 0.2;
  double timeout_s = 0;     // 0: the configured completion time-out
  std::optional<int> num_predict = 900;
};
// The request body for a prompt to a model (options, "think" for the qwen3 family).
Value _generate_body(const std::string& prompt, const std::string& model, const GenerateOptions& options);
// The model's reply text; throws std::runtime_error with the user's message on failure.
std::string ollama_generate(const std::string& prompt, const GenerateOptions& options = {});

// Characters of prepared text a prompt carries at a detail level.
size_t _prompt_text_budget(int length_pct);
std::string _build_summary_prompt(const std::string& headline, const std::string& text, int max_points,
                                  int length_pct);
std::vector<std::string> _parse_bullet_points(const std::string& reply);

extern const char* const kOllamaNotRunning;
extern const char* const kOllamaNoChatModel;

}  // namespace vellora::ai
