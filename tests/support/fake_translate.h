// A stand-in for the online translation service over HTTPS on 127.0.0.1: answers each POST with the
// text in upper case, in the service's reply shape, and keeps the form fields of every request in
// order. It can be told to fail (503) and, under "/moved", to redirect elsewhere.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

class FakeTranslate {
 public:
  // Serves with this certificate and key on a free port; throws std::runtime_error when it cannot.
  FakeTranslate(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~FakeTranslate();
  FakeTranslate(const FakeTranslate&) = delete;
  FakeTranslate& operator=(const FakeTranslate&) = delete;

  std::string url(const std::string& path = "/translate_a/single") const;
  struct Seen {
    std::string sl, tl, q, target;
  };
  std::vector<Seen> requests() const;

  std::atomic<bool> failing{false};
  void set_redirect(const std::string& to);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the stand-in answers for a text: its ASCII letters in upper case.
std::string fake_translation(const std::string& text);

// A paper of about 10,500 characters over six pages, one paragraph per line: three chunks for the
// translation service.
Bytes three_chunk_paper();

}  // namespace vellora::fixtures
