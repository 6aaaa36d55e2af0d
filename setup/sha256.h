// SHA-256, to check the payload against the digest recorded when the setup bundle was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::setup {

class Sha256 {
 public:
  Sha256();
  void update(const char* data, size_t size);
  // Lower-case hex digest; the object is spent afterwards.
  std::string hex();

 private:
  void block(const uint8_t* p);
  uint32_t h_[8];
  uint8_t buf_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

std::string sha256_hex(std::string_view data);

}  // namespace vellora::setup
