// Word packages: any bytes must give tables, entries, text or the "Could not read" error, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "services/ops/court_index_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  Bytes bytes(reinterpret_cast<const char*>(data), size);
  (void)extract_index_entries_from_docx(bytes);
  try {
    (void)extract_text_from_docx_bytes(bytes);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
