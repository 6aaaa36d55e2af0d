// Handlers of the page organisation tools.
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/organize.h"
#include "services/tools/processor.h"
#include "services/core/progress.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

const char* kNoExtractSelection = "No pages selected to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7";
const char* kNoValidExtract = "No valid pages to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7";

bool is_missing_or_empty_text(const Value& v) { return v.is_null() || (v.is_string() && v.get<std::string>().empty()); }

bool all_whole(const Value& list) {
  for (const auto& m : list)
    if (!m.is_number_integer()) return false;
  return true;
}

std::vector<int> int_vector(const Value& list) {
  std::vector<int> out;
  for (const auto& m : list) out.push_back(m.get<int>());
  return out;
}

// A whole-number option; 0, empty or missing reads as dflt. Unreadable text is the user's error.
long long whole_option(const ToolOptions& opts, const std::string& key, long long dflt) {
  Value v = opt_get(opts, key, nullptr);
  if (v.is_null()) return dflt;
  long long n = 0;
  if (v.is_number_integer()) {
    n = v.get<long long>();
  } else if (v.is_number_float()) {
    n = static_cast<long long>(v.get<double>());
  } else if (v.is_boolean()) {
    n = v.get<bool>() ? 1 : 0;
  } else if (v.is_string()) {
    std::string text = text::trim_ascii(v.get<std::string>());
    if (text.empty()) return dflt;
    auto parsed = parse_page_number(text);
    if (!parsed) throw std::invalid_argument("\"" + key + "\" must be a whole number, not '" + text + "'.");
    n = *parsed;
  } else {
    throw std::invalid_argument("\"" + key + "\" must be a whole number.");
  }
  return n == 0 ? dflt : n;
}

// Runs an operation; an input MuPDF cannot open is reported by its file name.
template <class F>
auto naming_bad_input(const std::vector<std::string>& names, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const InputOpenError& e) {
    std::string name = e.index() < names.size() && !names[e.index()].empty() ? names[e.index()]
                                                                              : "file " + std::to_string(e.index() + 1);
    if (e.needs_password())
      throw std::runtime_error("Cannot open \"" + name +
                               "\": it is protected by a password. Remove the password with Unlock PDF first.");
    throw std::runtime_error("Cannot open \"" + name + "\": it is damaged or is not a PDF (" + e.what() +
                             "). Check the file, or run Repair PDF on it first.");
  }
}

void need_input(const std::vector<Bytes>& files, const std::string& tool_id) {
  const Tool* t = find_tool(tool_id);
  require_inputs(files, 1, t ? t->name : tool_id);
}

ToolResult _process_merge(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "merge");
  Value raw = opt_get(opts, "order", nullptr);
  std::optional<std::vector<int>> order;
  if (raw.is_array() && !raw.empty()) {
    std::vector<int> seq;
    for (const auto& m : raw) {
      if (m.is_number_integer()) {
        seq.push_back(m.get<int>());
      } else {
        auto n = m.is_string() ? parse_page_number(m.get<std::string>()) : std::nullopt;
        if (!n) throw std::invalid_argument("The merge order must list file positions (0, 1, 2, ...).");
        seq.push_back(static_cast<int>(*n));
      }
    }
    order = seq;
  } else if (!raw.is_null() && !raw.is_array()) {
    throw std::invalid_argument("The merge order must list file positions (0, 1, 2, ...).");
  }
  ToolResult r;
  Bytes merged = naming_bad_input(names, [&] { return merge_pdfs(files, order, get_progress(opts)); });
  r.outputs.put(_named(names, "merged"), std::move(merged));
  return r;
}

ToolResult _process_split(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "split");
  Value mode = opt_get(opts, "mode", "pages");
  std::vector<PageRange> ranges = _coerce_ranges(opt_get(opts, "ranges", nullptr));
  bool by_ranges = mode.is_string() && mode.get<std::string>() == "ranges" && !ranges.empty();
  FileMap parts = naming_bad_input(names, [&] {
    return by_ranges ? split_by_ranges(files[0], ranges, get_progress(opts))
                     : split_all_pages(files[0], get_progress(opts));
  });
  ToolResult r;
  size_t count = parts.size();
  r.outputs = multi_part_result(_prefix_keys(std::move(parts), names), names, "split");
  if (count > 1) r.meta["file_count"] = count;
  return r;
}

ToolResult _process_remove(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "remove_pages");
  Value raw = opt_get(opts, "pages", Value::array());
  std::vector<int> pages = raw.is_array() && all_whole(raw) ? int_vector(raw) : expand_pages(raw);
  PagesResult res = naming_bad_input(names, [&] { return manage_pages_remove(files[0], pages, get_progress(opts)); });
  ToolResult r;
  r.outputs.put(_named(names, "pages_removed"), std::move(res.bytes));
  r.meta = std::move(res.meta);
  if (!r.meta.contains("removed_pages")) {
    Value list = Value::array();
    for (int p : pages) list.push_back(p);
    r.meta["removed_pages"] = list;
  }
  if (!r.meta.contains("removed_count")) r.meta["removed_count"] = pages.size();
  return r;
}

ToolResult _process_manage_pages(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                                 ToolOptions& opts) {
  need_input(files, "manage_pages");
  std::string mode = text::to_lower_ascii(text::trim_ascii(opt_text(opts, "mode", "remove")));
  if (mode.empty()) mode = "remove";
  Value raw = opt_get(opts, "pages", nullptr);
  std::optional<std::vector<int>> pages;
  if (!is_missing_or_empty_text(raw)) pages = raw.is_array() && all_whole(raw) ? int_vector(raw) : expand_pages(raw);
  bool keep = option_truth(opt_get(opts, "keep_source_bookmarks", 1));
  std::string position = opt_text(opts, "position", "end");
  if (text::trim_ascii(position).empty()) position = "end";
  long long at_page = whole_option(opts, "at_page", 1);
  long long blank_count = whole_option(opts, "blank_count", 1);
  std::string blank_size = opt_text(opts, "blank_size", "match");
  if (text::trim_ascii(blank_size).empty()) blank_size = "match";

  ProgressCb cb = get_progress(opts);
  report_pct(cb, 10, "Manage pages (" + mode + ")\u2026");
  PagesResult res = naming_bad_input(names, [&] {
    return manage_pages(files, mode, pages, position, at_page, blank_count, blank_size, keep);
  });
  const Value& nv = res.meta.contains("note") ? res.meta["note"] : Value();
  std::string note = nv.is_string() ? nv.get<std::string>() : "";
  report_done(cb, 100, note.empty() ? "Pages managed" : note);
  ToolResult r;
  r.outputs.put(_named(names, "pages_managed"), std::move(res.bytes));
  r.meta = std::move(res.meta);
  return r;
}

ToolResult _process_extract(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "extract_pages");
  Value sel = opt_get(opts, "ranges", nullptr);
  if (is_missing_or_empty_text(sel)) sel = opt_get(opts, "pages", nullptr);
  if (is_missing_or_empty_text(sel)) throw std::invalid_argument(kNoExtractSelection);
  std::vector<PageRange> ranges;
  if (sel.is_string()) {
    std::string text = text::trim_ascii(sel.get<std::string>());
    ranges = parse_page_ranges(text);
    if (!text.empty() && ranges.empty()) throw std::invalid_argument(kNoValidExtract);
  } else {
    ranges = _coerce_ranges(sel);
  }
  if (ranges.empty()) throw std::invalid_argument(kNoValidExtract);
  Value prefix_v = opt_get(opts, "prefix", nullptr);
  std::string prefix = prefix_v.is_null() ? _stem(names) + "_extract" : value_text(prefix_v);

  ProgressCb cb = get_progress(opts);
  long long n = static_cast<long long>(ranges.size());
  report(cb, 0, static_cast<double>(n), "starting", "Extracting " + std::to_string(n) + " range(s)\u2026");
  FileMap parts = naming_bad_input(names, [&] { return extract_pages(files[0], ranges, prefix); });
  // Every range lay outside the document: nothing to hand back.
  if (parts.empty()) throw std::invalid_argument(kNoValidExtract);
  report_done(cb, n, "Extracted " + std::to_string(parts.size()) + " file(s)");
  ToolResult r;
  r.outputs = multi_part_result(parts, names, "extracted");
  return r;
}

ToolResult _process_rotate(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "rotate");
  int angle = static_cast<int>(whole_option(opts, "angle", 90));
  Value raw = opt_get(opts, "pages", nullptr);
  std::optional<std::vector<int>> pages;
  bool all = is_missing_or_empty_text(raw) ||
             (raw.is_string() && text::to_lower_ascii(text::trim_ascii(raw.get<std::string>())) == "all");
  if (!all) {
    std::vector<int> list = raw.is_array() && all_whole(raw) ? int_vector(raw) : expand_pages(raw);
    if (!list.empty()) pages = list;
  }
  Bytes rotated = naming_bad_input(names, [&] { return rotate_pdf(files[0], angle, pages, get_progress(opts)); });
  ToolResult r;
  r.outputs.put(_named(names, "rotated"), std::move(rotated));
  return r;
}

}  // namespace

void register_organize_handlers(HandlerTable& table) {
  table["merge"] = _process_merge;
  table["split"] = _process_split;
  table["remove_pages"] = _process_remove;
  table["manage_pages"] = _process_manage_pages;
  table["extract_pages"] = _process_extract;
  table["rotate"] = _process_rotate;
}

}  // namespace vellora
