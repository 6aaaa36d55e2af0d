// Progress reports of long operations. A report never disturbs the work: no callback, no effect, and
// an error raised by the callback is swallowed.
#pragma once

#include <string>

#include "services/core/types.h"

namespace vellora {

ProgressCb get_progress(const ToolOptions* opts);
inline ProgressCb get_progress(const ToolOptions& opts) { return get_progress(&opts); }

void report(const ProgressCb& cb, double current, double total, const std::string& status = "working",
            const std::string& detail = "");
void report_pct(const ProgressCb& cb, double percent, const std::string& detail = "");
void report_page(const ProgressCb& cb, long long page, long long total, const std::string& status = "page",
                 const std::string& detail = "");
void report_file(const ProgressCb& cb, long long index, long long total, const std::string& name = "");
void report_done(const ProgressCb& cb, long long total = 100, const std::string& detail = "Done");

}  // namespace vellora
