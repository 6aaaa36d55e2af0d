// Page-by-page visual comparison of two PDFs and its plain-text report.
#pragma once

#include <string>

#include "services/core/types.h"

namespace vellora {

// Facts: pages_a, pages_b, difference_count, differences [{page, type, text_changed?}], identical.
Value compare_pdfs(const Bytes& data_a, const Bytes& data_b, int dpi = 72);
std::string format_compare_report(const Value& facts, const std::string& name_a = "File A",
                                  const std::string& name_b = "File B");

}  // namespace vellora
