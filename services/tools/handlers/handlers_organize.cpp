// Handlers of the page organisation tools.
#include <climits>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/ops/organize.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

const char* kNoExtractSelection = "No pages selected to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7";
const char* kNoValidExtract = "No valid pages to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7";
const char* kDeleteError =
    "Please choose which pages to delete.\nExamples: 2   |   1,3,5   |   2-4   |   1-2,5,8-10";

// Text made only of spaces is not counted as empty here, unlike the blank test in the option
// readers, so " " goes on to page parsing.
bool is_missing_or_empty_text(const Value& v) { return v.is_null() || (v.is_string() && v.get<std::string>().empty()); }

// A list of whole numbers as it is; anything else through the page grammar (no page count).
std::vector<int> listed_pages(const Value& raw) {
  // whole_number_list yields a value only for an array whose members are all integer JSON numbers.
  // Such a list is used without any page-count check. Strings and mixed lists fall through to
  // expand_pages.
  if (auto list = whole_number_list(raw, "pages")) return *list;
  return expand_pages(raw);
}

// Runs an operation; an input MuPDF cannot open is reported by its file name.
template <class F>
auto naming_bad_input(const std::vector<std::string>& names, F&& f) -> decltype(f()) {
  // Only InputOpenError is turned into a message naming the file, and every other exception passes
  // through unchanged. When the index has no usable name, the file is named by its 1-based
  // position, so index 2 with two names gives "file 3".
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

// The catalogue's display name is used in the message when the tool is found; otherwise the raw id
// is shown.
void need_input(const std::vector<Bytes>& files, const std::string& tool_id) {
  const Tool* t = find_tool(tool_id);
  require_inputs(files, 1, t ? t->name : tool_id);
}

const char* kBadOrder = "The merge order must list file positions (0, 1, 2, ...).";

// The merge order: file positions, as numbers or digit texts; an empty list keeps the given order.
std::optional<std::vector<int>> merge_order(const Value& raw) {
  // Null or [] means no reordering, so merge keeps the files in the order given. Any other value
  // that is not an array is refused.
  if (raw.is_null() || (raw.is_array() && raw.empty())) return std::nullopt;
  if (!raw.is_array()) throw std::invalid_argument(kBadOrder);
  std::vector<int> seq;
  for (const auto& m : raw) {
    std::optional<long long> n;
    if (m.is_number_unsigned()) {
      // An unsigned value above INT_MAX leaves n empty, so it is refused below instead of being
      // read as a negative long long.
      if (m.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX)) n = m.get<long long>();
    } else if (m.is_number_integer()) {
      n = m.get<long long>();
    } else if (m.is_string()) {
      // A digit text goes through parse_page_number; text it cannot read leaves n empty and is
      // refused.
      n = parse_page_number(m.get<std::string>());
    }
    // A position beyond int is no file of this run; it must not wrap round to one.
    if (!n || *n < INT_MIN || *n > INT_MAX) throw std::invalid_argument(kBadOrder);
    seq.push_back(static_cast<int>(*n));
  }
  return seq;
}

// The order is checked before any PDF is opened, so a bad order fails before merge_pdfs runs.
// Every input file goes to merge_pdfs.
ToolResult _process_merge(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "merge");
  std::optional<std::vector<int>> order = merge_order(OptionReader(opts, "merge").raw("order"));
  ToolResult r;
  Bytes merged = naming_bad_input(names, [&] { return merge_pdfs(files, order, get_progress(opts)); });
  r.outputs.put(_named(names, "merged"), std::move(merged));
  return r;
}

ToolResult _process_split(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "split");
  OptionReader in(opts, "split");
  // "pages" is the default only when the key is absent. A present null or number is not a string,
  // so it also falls to the split into single pages.
  Value mode = in.has("mode") ? in.raw("mode") : Value("pages");
  // _coerce_ranges turns null or empty text into {{1,1}}. By-range splitting therefore also needs
  // the mode to be exactly "ranges", case and spacing included.
  std::vector<PageRange> ranges = _coerce_ranges(in.raw("ranges"));
  bool by_ranges = mode.is_string() && mode.get<std::string>() == "ranges" && !ranges.empty();
  FileMap parts = naming_bad_input(names, [&] {
    return by_ranges ? split_by_ranges(files[0], ranges, get_progress(opts))
                     : split_all_pages(files[0], get_progress(opts));
  });
  ToolResult r;
  size_t count = parts.size();
  // The count is taken before the parts are moved. _prefix_keys adds the input's stem to each name
  // that does not already start with it. file_count is set only when several parts were zipped
  // together.
  r.outputs = multi_part_result(_prefix_keys(std::move(parts), names), names, "split");
  if (count > 1) r.meta["file_count"] = count;
  return r;
}

ToolResult _process_remove(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "remove_pages");
  OptionReader in(opts, "remove_pages");
  // A missing "pages" key becomes an empty list and is passed on to the operation as it is.
  std::vector<int> pages = listed_pages(in.has("pages") ? in.raw("pages") : Value::array());
  PagesResult res = naming_bad_input(names, [&] { return manage_pages_remove(files[0], pages, get_progress(opts)); });
  ToolResult r;
  r.outputs.put(_named(names, "pages_removed"), std::move(res.bytes));
  r.meta = std::move(res.meta);
  // These defaults come from the request, not from the document, so pages [2, 2] give a
  // removed_count of 2. They are used only when the operation's meta leaves the keys out.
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
  OptionReader in(opts, "manage_pages");
  // The mode is trimmed and lower-cased, so " Remove " reads as "remove"; a blank mode falls back
  // to "remove".
  std::string mode = text::to_lower_ascii(text::trim_ascii(in.text("mode", "remove")));
  if (mode.empty()) mode = "remove";
  Value raw = in.raw("pages");
  std::optional<std::vector<int>> pages;
  // Missing or empty-text pages leave the selection unset, so manage_pages decides what that means
  // for the mode.
  if (!is_missing_or_empty_text(raw)) pages = listed_pages(raw);
  bool keep = in.truth("keep_source_bookmarks", true);
  std::string position = in.text("position", "end");
  if (text::trim_ascii(position).empty()) position = "end";
  // With Empty::Default, a missing value, null, blank text or 0 all give 1. Other values must fit
  // the catalogue limits or the 32-bit default.
  long long at_page = in.whole("at_page", 1, Empty::Default);
  long long blank_count = in.whole("blank_count", 1, Empty::Default);
  std::string blank_size = in.text("blank_size", "match");
  if (text::trim_ascii(blank_size).empty()) blank_size = "match";

  ProgressCb cb = get_progress(opts);
  report_pct(cb, 10, "Manage pages (" + mode + ")\u2026");
  // Unlike the other page tools, this one hands every input file to the operation and passes no
  // progress callback, so only the start and end are reported.
  PagesResult res = naming_bad_input(names, [&] {
    return manage_pages(files, mode, pages, position, at_page, blank_count, blank_size, keep);
  });
  // A text note in the result's meta becomes the final progress message; otherwise a fixed message
  // is shown.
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
  OptionReader in(opts, "extract_pages");
  Value sel = in.raw("ranges");
  // "ranges" takes precedence over "pages", and "pages" is read only when "ranges" is missing or
  // empty text.
  if (is_missing_or_empty_text(sel)) sel = in.raw("pages");
  if (is_missing_or_empty_text(sel)) throw std::invalid_argument(kNoExtractSelection);
  std::vector<PageRange> ranges;
  if (sel.is_string()) {
    std::string text = text::trim_ascii(sel.get<std::string>());
    ranges = parse_page_ranges(text);
    // Text that is not blank but gives no range, such as "abc", is refused here. Text of only
    // spaces trims to empty and is refused by the check below.
    if (!text.empty() && ranges.empty()) throw std::invalid_argument(kNoValidExtract);
  } else {
    ranges = _coerce_ranges(sel);
  }
  if (ranges.empty()) throw std::invalid_argument(kNoValidExtract);
  // The prefix defaults to the input's stem plus "_extract", so "report.pdf" gives
  // "report_extract". A number given as the prefix is used in its written form.
  std::string prefix = in.text("prefix", _stem(names) + "_extract");

  ProgressCb cb = get_progress(opts);
  long long n = static_cast<long long>(ranges.size());
  report(cb, 0, static_cast<double>(n), "starting", "Extracting " + std::to_string(n) + " range(s)\u2026");
  std::string outside;
  // extract_pages writes its message about ranges beyond the document into outside, and that
  // message becomes the result's note.
  FileMap parts = naming_bad_input(names, [&] { return extract_pages(files[0], ranges, prefix, &outside); });
  // Every range lay outside the document: nothing to hand back.
  if (parts.empty()) throw std::invalid_argument(kNoValidExtract);
  report_done(cb, n, "Extracted " + std::to_string(parts.size()) + " file(s)");
  ToolResult r;
  r.outputs = multi_part_result(std::move(parts), names, "extracted");
  if (!outside.empty()) r.meta["note"] = outside;
  return r;
}

ToolResult _process_rotate(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts) {
  need_input(files, "rotate");
  OptionReader in(opts, "rotate");
  // A full turn either way covers every quarter turn a page can take.
  int angle = static_cast<int>(in.whole("angle", 90, Empty::Default, {-360, 360}));
  Value raw = in.raw("pages");
  std::optional<std::vector<int>> pages;
  // A missing value, empty text or "all" in any case and spacing selects every page. A list that
  // expands to nothing also leaves pages unset and so rotates the whole document.
  bool all = is_missing_or_empty_text(raw) ||
             (raw.is_string() && text::to_lower_ascii(text::trim_ascii(raw.get<std::string>())) == "all");
  if (!all) {
    std::vector<int> list = listed_pages(raw);
    if (!list.empty()) pages = list;
  }
  Bytes rotated = naming_bad_input(names, [&] { return rotate_pdf(files[0], angle, pages, get_progress(opts)); });
  ToolResult r;
  r.outputs.put(_named(names, "rotated"), std::move(rotated));
  return r;
}

// A ranges text becomes (start, end) pairs before dispatch.
void ranges_as_pairs(Value& o) {
  // Each parsed range is stored as a two-member [start, end] array. Non-text ranges are left as
  // they are for the handler's own coercion.
  if (o.contains("ranges") && o["ranges"].is_string()) {
    Value pairs = Value::array();
    for (auto [a, b] : parse_page_ranges(o["ranges"])) pairs.push_back(Value::array({a, b}));
    o["ranges"] = pairs;
  }
}

// Pages are expanded without a page count. A missing or empty selection is refused with the
// examples message before the handler runs. The result is rewritten as a plain list of numbers.
void pages_to_delete(Value& o) {
  auto pages = expand_pages(o.contains("pages") ? o["pages"] : Value());
  if (pages.empty()) throw std::invalid_argument(kDeleteError);
  o["pages"] = pages_value(pages);
}

// The note comes first, then the size line when both sizes are present, then the bookmark counts
// when bookmarks_before is present.
void page_edit_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  meta_read::add_note(lines, meta);
  if (meta.contains("original_size") && meta.contains("result_size"))
    lines.push_back("Size: " + meta_read::size(meta, "original_size") + " \u2192 " +
                    meta_read::size(meta, "result_size") + " (lossless compact save; OCR & quality preserved)");
  if (meta.contains("bookmarks_before"))
    lines.push_back("Bookmarks remapped: " + meta_read::text(meta, "bookmarks_before") + " \u2192 " +
                    meta_read::text(meta, "bookmarks_after"));
}

}  // namespace

// skip_preservation_check puts an id into PRESERVE_SKIP, so the processor runs no finalize check
// on it. Rotate is the only tool here without that flag. text_options keeps those keys as typed on
// a command line, so a prefix of "007" stays text and is not parsed as the number 7.
void register_organize_tools(Registrations& out) {
  out.push_back({.id = "merge", .handler = _process_merge, .skip_preservation_check = true, .batch_only = true});
  out.push_back({.id = "split",
                 .handler = _process_split,
                 .normalise = ranges_as_pairs,
                 .skip_preservation_check = true,
                 .batch_only = true});
  out.push_back({.id = "remove_pages",
                 .handler = _process_remove,
                 .normalise = pages_to_delete,
                 .summary = page_edit_summary,
                 .skip_preservation_check = true});
  out.push_back({.id = "manage_pages",
                 .handler = _process_manage_pages,
                 .summary = page_edit_summary,
                 .skip_preservation_check = true,
                 .text_options = {"mode", "position", "blank_size"}});
  out.push_back({.id = "extract_pages",
                 .handler = _process_extract,
                 .normalise = ranges_as_pairs,
                 .skip_preservation_check = true,
                 .batch_only = true,
                 .text_options = {"prefix"}});
  out.push_back({.id = "rotate", .handler = _process_rotate});
}

}  // namespace vellora
