// Compression and repair: a smaller or sounder copy of a document that keeps its text layer and its
// outline, or the input itself with a note saying why.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "services/pdf/preserve.h"

namespace vellora {

struct OptimizeResult {
  Bytes data;
  Value meta = Value::object();  // ResultMeta
};

OptimizeResult compress_pdf(const Bytes& data, const std::string& level = "medium", const ProgressCb& progress = {},
                            std::optional<double> target_reduction = std::nullopt);

// One compression attempt: (input, quality, target dpi, threshold dpi, subset fonts, recompress images,
// outline) -> bytes, or nothing.
using CompressPass = std::function<std::optional<Bytes>(const Bytes&, int, int, int, bool, bool, const Outline&)>;

// compress_pdf with its passes run by `run_pass`: the choice among results, the second pass and the final
// check stay the same.
OptimizeResult compress_pdf_with(const CompressPass& run_pass, const Bytes& data, const std::string& level,
                                 const ProgressCb& progress, std::optional<double> target_reduction);

OptimizeResult repair_pdf(const Bytes& data);

// "{n} B", "{x.x} KB", "{x.xx} MB".
std::string _fmt_human(long long n);

// Per page, the length in characters of its extracted text trimmed of white space.
std::vector<size_t> _page_text_lens(const fz::Doc& doc);

struct IntegrityCheck {
  bool ok = false;
  std::string reason;
  Bytes candidate;  // possibly with its outline written back
};

// Checks a compressed candidate against the input: page count, pages with text, text per page, outline.
// expected_toc: none means the input's outline; an empty outline means no outline check.
IntegrityCheck _compress_integrity_ok(const Bytes& input, const Bytes& candidate,
                                      const std::optional<Outline>& expected_toc = std::nullopt,
                                      double min_text_ratio = 0.9);

// One compression attempt on the input; nothing when it fails or damages text or bookmarks.
std::optional<Bytes> _try_compress_pass(const Bytes& input, int quality, int dpi_target, int dpi_threshold,
                                        bool subset_fonts, bool recompress, const Outline& toc);

}  // namespace vellora
