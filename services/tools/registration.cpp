/*
 * Gathers every handler family's tool registrations into one list built on first use, looks up a
 * registration by identifier, collects the batch-only identifiers, and supplies the meta_read
 * helpers that summary writers use to turn a handler's ResultMeta into text for log lines.
 */
#include "services/tools/registration.h"

#include "services/tools/tools_registry.h"
#include "services/core/number_text.h"

namespace vellora {

const Registrations& TOOL_REGISTRATIONS() {
  // Built once, on the first call, by a thread-safe static initialiser. The families append in
  // this order, which fixes the order of the list.
  static const Registrations all = [] {
    Registrations r;
    register_organize_tools(r);
    register_optimize_tools(r);
    register_ocr_tools(r);
    register_convert_tools(r);
    register_edit_tools(r);
    register_bookmark_tools(r);
    register_ai_tools(r);
    return r;
  }();
  return all;
}

// This is a linear scan, so if two registrations share an id, the earlier one wins. It returns
// nullptr when nothing matches.
const ToolRegistration* find_registration(const std::string& id) {
  for (const auto& reg : TOOL_REGISTRATIONS())
    if (reg.id == id) return &reg;
  return nullptr;
}

std::set<std::string> batch_tool_ids() {
  std::set<std::string> ids;
  for (const auto& reg : TOOL_REGISTRATIONS())
    if (reg.batch_only) ids.insert(reg.id);
  return ids;
}

namespace meta_read {

std::string size(const Value& meta, const char* key) {
  const Value& v = meta.contains(key) ? meta[key] : Value(0);
  // A missing or non-number value counts as 0. A fractional count is truncated toward zero, so
  // 1536.9 is formatted as 1536.
  long long n = v.is_number() ? static_cast<long long>(v.get<double>()) : 0;
  return format_size(n);
}

std::string text(const Value& meta, const char* key, const std::string& dflt) {
  if (!meta.contains(key) || meta[key].is_null()) return dflt;
  return value_text(meta[key]);
}

// The value's kind decides: an empty string, array or object is false, as are false and 0. Any
// other non-null value is true.
bool non_empty(const Value& meta, const char* key) {
  if (!meta.contains(key) || meta[key].is_null()) return false;
  const Value& v = meta[key];
  if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  return true;
}

std::vector<int> int_list(const Value& v) {
  std::vector<int> out;
  if (v.is_array())
    for (const auto& m : v)
      if (m.is_number()) out.push_back(static_cast<int>(m.get<double>()));
  return out;
}

void add_note(std::vector<std::string>& lines, const Value& meta) {
  if (non_empty(meta, "note")) lines.push_back(text(meta, "note"));
}

std::string yes_no(const Value& meta, const char* key) {
  if (meta.contains(key) && meta[key].is_boolean()) return meta[key].get<bool>() ? "yes" : "no";
  return text(meta, key);
}

std::string listed(const Value& list, const std::string& none_text) {
  std::string out;
  if (list.is_array())
    for (const auto& item : list) out += (out.empty() ? "" : "; ") + (item.is_string() ? item.get<std::string>() : item.dump());
  return out.empty() ? none_text : out;
}

}  // namespace meta_read

}  // namespace vellora
