#include "tests/support/fake_translate.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/court_paper_fixtures.h"

namespace vellora::fixtures {

std::string fake_translation(const std::string& text) {
  std::string up;
  // Only bytes a to z are shifted by 32; every other byte, including those of multibyte UTF-8,
  // passes unchanged.
  for (char c : text) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return up;
}

struct FakeTranslate::Impl {
  Impl(const std::filesystem::path& cert, const std::filesystem::path& key) : server(cert.c_str(), key.c_str()) {}
  httplib::SSLServer server;
  int port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<Seen> requests;
  std::string redirect_to;
};

FakeTranslate::FakeTranslate(const std::filesystem::path& cert, const std::filesystem::path& key)
    : impl_(std::make_unique<Impl>(cert, key)) {
  Impl* s = impl_.get();
  s->server.Post("/translate_a/single", [this, s](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(s->mutex);
      // Recorded before the failing check, so refused requests also appear in requests().
      s->requests.push_back(
          {req.get_param_value("sl"), req.get_param_value("tl"), req.get_param_value("q"), req.target});
    }
    if (failing) {
      res.status = 503;
      res.set_content("unavailable", "text/plain");
      return;
    }
    std::string q = req.get_param_value("q");
    // For q "ok" the reply is [[["OK","ok",null,null]],null,"en"].
    Value reply = Value::array({Value::array({Value::array({fake_translation(q), q, nullptr, nullptr})}), nullptr, "en"});
    res.set_content(reply.dump(), "application/json");
  });
  s->server.Post("/moved", [s](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(s->mutex);
    // Status 307 asks the client to repeat the same method and body at the new place.
    res.set_redirect(s->redirect_to, 307);
  });
  // A non-positive port means no port could be bound.
  s->port = s->server.bind_to_any_port("127.0.0.1");
  if (s->port <= 0) throw std::runtime_error("fake translation service: cannot listen on 127.0.0.1");
  s->thread = std::thread([s] { s->server.listen_after_bind(); });
  for (int i = 0; i < 500 && !s->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FakeTranslate::~FakeTranslate() {
  impl_->server.stop();
  impl_->thread.join();
}

std::string FakeTranslate::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<FakeTranslate::Seen> FakeTranslate::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

void FakeTranslate::set_redirect(const std::string& to) {
  std::lock_guard lock(impl_->mutex);
  impl_->redirect_to = to;
}

// Six pages of nine lines, numbered 1 to 54 across the pages.
Bytes three_chunk_paper() {
  std::vector<std::vector<PaperLine>> pages;
  for (int p = 0; p < 6; ++p) {
    std::vector<PaperLine> lines;
    for (int i = 0; i < 9; ++i)
      lines.push_back({"Paragraph " + std::to_string(p * 9 + i + 1) +
                           ": the applicant states that the deposit was made with the company in good faith and "
                           "that the amount remains unpaid despite repeated requests to the directors.",
                       10, true});
    pages.push_back(lines);
  }
  return court_paper_pdf(pages);
}

}  // namespace vellora::fixtures
