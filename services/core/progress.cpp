/*
 * Turns operation progress into calls of the callback taken from ToolOptions. Every helper funnels
 * into report, which does nothing without a callback and swallows whatever the callback throws;
 * the helpers only fill in status and detail texts.
 */
#include "services/core/progress.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vellora {

ProgressCb get_progress(const ToolOptions* opts) { return opts ? opts->progress : ProgressCb{}; }

void report(const ProgressCb& cb, double current, double total, const std::string& status,
            const std::string& detail) {
  if (!cb) return;
  try {
    // Current and total are truncated to whole numbers, and an empty status is sent as "working".
    cb(static_cast<long long>(current), static_cast<long long>(total), status.empty() ? "working" : status, detail);
  } catch (...) {
    // progress never breaks an operation
  }
}

void report_pct(const ProgressCb& cb, double percent, const std::string& detail) {
  // NaN throws even when no callback is set, because this check comes before report.
  if (std::isnan(percent)) throw std::invalid_argument("percent is not a number");
  double r = std::nearbyint(percent);  // halves go to the even neighbour
  // Clamped after rounding: 99.6 reports 100, 150 reports 100 and -3 reports 0, with detail "100%"
  // or "0%" unless one is given.
  long long p = static_cast<long long>(std::clamp(r, 0.0, 100.0));
  report(cb, static_cast<double>(p), 100, "percent", detail.empty() ? std::to_string(p) + "%" : detail);
}

void report_page(const ProgressCb& cb, long long page, long long total, const std::string& status,
                 const std::string& detail) {
  report(cb, static_cast<double>(page), static_cast<double>(total), status,
         detail.empty() ? "Page " + std::to_string(page) + " of " + std::to_string(total) : detail);
}

void report_file(const ProgressCb& cb, long long index, long long total, const std::string& name) {
  std::string detail = "File " + std::to_string(index) + "/" + std::to_string(total);
  if (!name.empty()) detail += ": " + name;
  report(cb, static_cast<double>(index), static_cast<double>(total), "file", detail);
}

void report_done(const ProgressCb& cb, long long total, const std::string& detail) {
  report(cb, static_cast<double>(total), static_cast<double>(total), "done", detail);
}

}  // namespace vellora
