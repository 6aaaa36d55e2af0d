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

}  // namespace vellora
