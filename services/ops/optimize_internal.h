// Steps of optimize, declared for its tests only.
#pragma once

#include "services/ops/optimize.h"

namespace vellora {

struct IntegrityCheck {
  bool ok = false;
  std::string reason;
  Bytes candidate;  // possibly with its outline written back
};
// "{n} B", "{x.x} KB", "{x.xx} MB".
std::string _fmt_human(long long n);
// Per page, the length in characters of its extracted text trimmed of white space.
std::vector<size_t> _page_text_lens(const fz::Doc& doc);
// Checks a compressed candidate against the input: page count, pages with text, text per page, outline.
// expected_toc: none means the input's outline; an empty outline means no outline check.
IntegrityCheck _compress_integrity_ok(const Bytes& input, const Bytes& candidate,
                                      const std::optional<Outline>& expected_toc = std::nullopt,
                                      double min_text_ratio = 0.9);

}  // namespace vellora
