// Records the progress reports an operation makes, for tests to compare.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "services/core/progress.h"

namespace vellora::fixtures {

// Defaulted == lets tests compare whole recorded sequences, and operator<< lets gtest print them
// when they differ.
struct ProgressReport {
  long long current, total;
  std::string status, detail;
  bool operator==(const ProgressReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgressReport& r) {
  return os << "(" << r.current << ", " << r.total << ", " << r.status << ", " << r.detail << ")";
}

struct ProgressRecorder {
  std::vector<ProgressReport> reports;
  // The callback captures this, so the recorder must outlive every call; each call appends one
  // report in call order.
  ProgressCb cb() {
    return [this](long long c, long long t, const std::string& s, const std::string& d) {
      reports.push_back({c, t, s, d});
    };
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.status);
    return out;
  }
};

}  // namespace vellora::fixtures
