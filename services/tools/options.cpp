/*
 * Turns loosely typed JSON option values into the typed values handlers use, and refuses bad ones
 * with one message naming the option. An OptionReader holds a reference to the run's options, so
 * it must not outlive them, and it finds the tool's catalogue row once, when it is built. Each
 * reader goes through has and raw, then limits_for picks the limits, and refused builds the error.
 * The free functions apply the same rules to truth values, numbers, integer lists, comma-separated
 * terms, scope text and values typed on a command line.
 */
#include "services/tools/options.h"

#include <cmath>
#include <stdexcept>

#include "services/core/page_ranges.h"
#include "services/ops/edit.h"
#include "services/core/types.h"
#include "services/tools/registration.h"
#include "services/tools/tools_registry.h"
#include "services/core/text.h"

namespace vellora {

namespace {

// How a refused value is shown: text as typed, anything else in its JSON form.
std::string shown(const Value& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Whole limits below 1e15 print as integers, so 300.0 shows as "300" and INT_MAX as "2147483647".
// Fractions such as 0.5 use the JSON form.
std::string limit_text(double d) {
  if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return Value(d).dump();
}

std::invalid_argument refused(const std::string& key, const char* what, Limits limits, const Value& v) {
  return std::invalid_argument("\u201c" + key + "\u201d must be " + what + " from " + limit_text(limits.lo) + " to " +
                               limit_text(limits.hi) + ", not '" + shown(v) + "'.");
}

// Unlike the handlers' emptiness test, text made only of spaces counts as blank here.
bool is_blank(const Value& v) { return v.is_null() || (v.is_string() && text::trim_ascii(v.get<std::string>()).empty()); }

// The whole number a value holds, if it is one that fits 64 bits.
std::optional<long long> whole_of(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<unsigned long long>();
    // Above LLONG_MAX the value cannot be held, so it is refused instead of wrapping to a negative
    // number.
    if (u > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 itself does not fit; the bound is exclusive.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) >= 9223372036854775808.0) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) return parse_page_number(v.get<std::string>());
  return std::nullopt;
}

}  // namespace

OptionReader::OptionReader(const ToolOptions& opts, const std::string& tool_id)
    : opts_(opts), tool_(find_tool(tool_id)) {}

bool OptionReader::has(const std::string& key) const {
  // When the values are not an object, no key is present, so every reader returns its default.
  return opts_.values.is_object() && opts_.values.contains(key);
}

Value OptionReader::raw(const std::string& key) const { return has(key) ? opts_.values[key] : Value(); }

// Null, including a missing key, gives the default, while a number such as 1.5 gives "1.5". Blank
// text is returned untrimmed, so callers trim it themselves.
std::string OptionReader::text(const std::string& key, const std::string& dflt) const {
  Value v = raw(key);
  if (v.is_null()) return dflt;
  return shown(v);
}

// A key that is present with a null value reaches option_truth, which throws. That error is
// rethrown here with the key's name.
bool OptionReader::truth(const std::string& key, bool dflt) const {
  if (!has(key)) return dflt;
  Value v = raw(key);
  try {
    return option_truth(v);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("\u201c" + key + "\u201d must be on or off (1 or 0), not '" + shown(v) + "'.");
  }
}

// A catalogue slider or number row overrides the handler's limits. When the tool id is unknown,
// tool_ is null and the given limits hold.
Limits OptionReader::limits_for(const std::string& key, Limits given) const {
  if (tool_)
    for (const auto& o : tool_->options)
      if (o.key == key && (o.kind == "slider" || o.kind == "number")) return {double(o.min_value), double(o.max_value)};
  return given;
}

// The zero test comes after parsing but before the limit test. So with Empty::Default, 0 or "0"
// returns the default even when the limits exclude 0: at_page 0 gives 1. With Empty::Read, null or
// blank text fails whole_of and is refused.
long long OptionReader::whole(const std::string& key, long long dflt, Empty empty, Limits given) const {
  if (!has(key)) return dflt;
  Value v = raw(key);
  if (empty == Empty::Default && is_blank(v)) return dflt;
  Limits limits = limits_for(key, given);
  std::optional<long long> n = whole_of(v);
  if (!n) throw refused(key, "a whole number", limits, v);
  if (empty == Empty::Default && *n == 0) return dflt;
  if (static_cast<double>(*n) < limits.lo || static_cast<double>(*n) > limits.hi)
    throw refused(key, "a whole number", limits, v);
  return *n;
}

// Follows the same order as whole, but reads through option_number, so fractions pass and only
// finite values are accepted.
double OptionReader::number(const std::string& key, double dflt, Empty empty, Limits given) const {
  if (!has(key)) return dflt;
  Value v = raw(key);
  if (empty == Empty::Default && is_blank(v)) return dflt;
  Limits limits = limits_for(key, given);
  std::optional<double> d = option_number(v);
  if (!d) throw refused(key, "a number", limits, v);
  if (empty == Empty::Default && *d == 0) return dflt;
  if (*d < limits.lo || *d > limits.hi) throw refused(key, "a number", limits, v);
  return *d;
}

bool option_truth(const Value& v) {
  if (v.is_string()) {
    std::string s = text::to_lower_ascii(text::trim_ascii(v.get<std::string>()));
    // Only these four texts mean off: " No " is off, but "off" counts as on.
    return !(s == "0" || s == "false" || s == "no" || s.empty());
  }
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<long long>() != 0;
  // The fraction is cut off first, so 0.7 is off and -1.2 is on.
  if (v.is_number_float()) return std::trunc(v.get<double>()) != 0;
  throw std::invalid_argument("on/off option is not a number: " + v.dump());
}

std::optional<double> option_number(const Value& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  return read_number(v.get<std::string>());
}

std::optional<std::vector<int>> whole_number_list(const Value& v, const std::string& key) {
  if (!v.is_array()) return std::nullopt;
  // Any float or text member makes the whole list not count, and the caller falls back to the page
  // grammar. The lower bound is -INT_MAX, matching kIntLimits.
  for (const auto& m : v)
    if (!m.is_number_integer()) return std::nullopt;
  std::vector<int> out;
  for (const auto& m : v) {
    std::optional<long long> n = whole_of(m);
    if (!n || *n < -INT_MAX || *n > INT_MAX) throw refused(key, "a list of whole numbers", kIntLimits, m);
    out.push_back(static_cast<int>(*n));
  }
  return out;
}

// "a, ,b," gives ["a", "b"], since empty and blank items are dropped after trimming. A value that
// is neither text nor a list gives no terms.
std::vector<std::string> option_terms(const Value& v) {
  std::vector<std::string> items;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t start = 0;
    while (true) {
      size_t comma = s.find(',', start);
      items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (v.is_array()) {
    for (const auto& m : v) items.push_back(value_text(m));
  }
  std::vector<std::string> terms;
  for (const auto& t : items)
    if (!text::trim_ascii(t).empty()) terms.push_back(text::trim_ascii(t));
  return terms;
}

std::string option_scope(const Value& options, const std::string& dflt) {
  // A key that is present but null counts as missing, and blank text also falls back to dflt.
  if (!options.contains("scope") || options["scope"].is_null()) return dflt;
  std::string s = text::to_lower_ascii(text::trim_ascii(value_text(options["scope"])));
  return s.empty() ? dflt : s;
}

Value pages_value(const std::vector<int>& pages) {
  Value v = Value::array();
  for (int p : pages) v.push_back(p);
  return v;
}

// The key is treated as text when the catalogue marks it "text" or the registration lists it in
// text_options. Anything else is parsed as JSON without throwing: "180" becomes a number, and
// "abc" fails to parse and stays text.
Value typed_option_value(const std::string& tool_id, const std::string& key, const std::string& typed) {
  bool text = false;
  if (const Tool* tool = find_tool(tool_id))
    for (const auto& o : tool->options) text = text || (o.key == key && o.kind == "text");
  if (const ToolRegistration* reg = find_registration(tool_id))
    for (const auto& k : reg->text_options) text = text || k == key;
  if (text) return typed;
  Value v = Value::parse(typed, nullptr, false);
  return v.is_discarded() ? Value(typed) : v;
}

}  // namespace vellora
