// A scripted stand-in for the local model server: answers GET /api/tags and POST /api/generate on
// 127.0.0.1 (port 11434 unless told otherwise) and keeps every generate request body it received.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

struct FakeOllamaScript {
  Value tags = Value::object();  // the /api/tags reply
  int generate_status = 200;
  std::string generate_body;     // sent as it is
  std::chrono::milliseconds generate_delay{0};
};

// A listing of models by name, each with a chat model's capabilities.
Value ollama_tags(const std::vector<std::string>& names);
// A generate reply carrying `text` as its "response".
std::string ollama_reply(const std::string& text);

class FakeOllama {
 public:
  // Throws std::runtime_error when the port cannot be bound.
  explicit FakeOllama(FakeOllamaScript script, int port = 11434);
  ~FakeOllama();
  FakeOllama(const FakeOllama&) = delete;
  FakeOllama& operator=(const FakeOllama&) = delete;

  std::vector<std::string> generate_bodies() const;
  int tags_hits() const { return tags_hits_; }
  void set_script(FakeOllamaScript script);
  // Every line of what the server saw, for a log file: "tags" and "generate <body>".
  void on_request(std::function<void(const std::string&)> sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> tags_hits_{0};
};

}  // namespace vellora::fixtures
