#include "services/tools/options.h"

#include "services/core/page_ranges.h"
#include "services/pdf/base.h"

namespace vellora {

std::string option_scope(const Value& options, const std::string& dflt) {
  if (!options.contains("scope") || options["scope"].is_null()) return dflt;
  std::string s = to_lower_ascii(trim(value_text(options["scope"])));
  return s.empty() ? dflt : s;
}

Value pages_value(const std::vector<int>& pages) {
  Value v = Value::array();
  for (int p : pages) v.push_back(p);
  return v;
}

}  // namespace vellora
