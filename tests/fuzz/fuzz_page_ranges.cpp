// The page-selection grammar on any typed text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "services/core/page_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  std::string text(reinterpret_cast<const char*>(data), size);
  Value wanted = text;
  (void)parse_page_ranges(wanted);
  // The same text is expanded once with a cap of 500 and again with the default argument, so both
  // paths see every input.
  auto pages = expand_pages(wanted, 500);
  (void)format_pages_preview(pages);
  (void)expand_pages(wanted);
  return 0;
}
