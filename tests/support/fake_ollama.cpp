/*
 * Runs an HTTP server on a background thread that answers from a script tests can replace at any
 * time. Impl's mutex guards the script, the recorded generate bodies and the sink; each handler
 * copies what it needs under the lock, then calls the sink and waits outside it. Destruction sets
 * stopping, stops the server and joins its thread.
 */
#include "tests/support/fake_ollama.h"

#include <httplib.h>

#include <stdexcept>

namespace vellora::fixtures {

// Every model gets the same fixed capabilities list and family, with its name used for both "name"
// and "model".
Value ollama_tags(const std::vector<std::string>& names) {
  Value models = Value::array();
  for (const auto& n : names)
    models.push_back({{"name", n}, {"model", n}, {"capabilities", {"completion"}}, {"details", {{"family", "llama"}}}});
  return Value{{"models", models}};
}

std::string ollama_reply(const std::string& text) {
  return Value{{"model", "fake"}, {"response", text}, {"done", true}}.dump();
}

struct FakeOllama::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  FakeOllamaScript script;
  std::vector<std::string> bodies;
  std::function<void(const std::string&)> sink;
  std::atomic<bool> stopping{false};
};

FakeOllama::FakeOllama(FakeOllamaScript script, int port) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  Impl* s = impl_.get();
  s->server.Get("/api/tags", [this, s](const httplib::Request&, httplib::Response& res) {
    // tags_hits_ is atomic, so it is counted outside the lock.
    ++tags_hits_;
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(s->mutex);
      res.set_content(s->script.tags.dump(), "application/json");
      sink = s->sink;
    }
    if (sink) sink("tags");
  });
  s->server.Post("/api/generate", [s](const httplib::Request& req, httplib::Response& res) {
    FakeOllamaScript script;
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(s->mutex);
      s->bodies.push_back(req.body);
      // A copy, so a set_script during this reply's delay does not change the reply.
      script = s->script;
      sink = s->sink;
    }
    if (sink) sink("generate " + req.body);
    // Waits in 20 ms steps and checks stopping each time, so the destructor does not sit through
    // the whole delay.
    auto until = std::chrono::steady_clock::now() + script.generate_delay;
    while (!s->stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    res.status = script.generate_status;
    res.set_content(script.generate_body, "application/json");
  });
  // Binding happens before the thread starts, so a taken port throws from the constructor.
  if (!s->server.bind_to_port("127.0.0.1", port))
    throw std::runtime_error("fake model server: cannot listen on 127.0.0.1:" + std::to_string(port));
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  // A stop before the loop runs would be lost and the join would wait for ever.
  for (int i = 0; i < 500 && !s->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FakeOllama::~FakeOllama() {
  // Set before stop, so a generate handler still in its delay loop returns and the join can
  // finish.
  impl_->stopping = true;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::vector<std::string> FakeOllama::generate_bodies() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bodies;
}

void FakeOllama::set_script(FakeOllamaScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

void FakeOllama::on_request(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(impl_->mutex);
  impl_->sink = std::move(sink);
}

}  // namespace vellora::fixtures
