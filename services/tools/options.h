// Reading tool options.
#pragma once

#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora {

// The page-selection scope ("all", "pages", ...) trimmed and in lower case; dflt when missing or empty.
std::string option_scope(const Value& options, const std::string& dflt);
// Pages as the list the handlers take.
Value pages_value(const std::vector<int>& pages);

}  // namespace vellora
