// Handlers of the bookmark and comparison tools.
#include "services/ops/bookmarks.h"
#include "services/ops/compare.h"
#include "services/ops/court_index_sources.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"
#include "services/core/text.h"
#include "services/tools/tools_registry.h"

namespace vellora {

namespace {

// Looks up the tool's display name for the input-count error, falling back to the id when the
// registry lacks it.
void need_inputs(const std::vector<Bytes>& files, size_t n, const std::string& tool_id) {
  const Tool* t = find_tool(tool_id);
  require_inputs(files, n, t ? t->name : tool_id);
}

// Takes the mode by value so it can trim and lowercase its own copy; " Court_Index " counts as
// index mode.
bool is_index_mode(std::string mode) {
  mode = text::to_lower(text::trim(mode));
  return mode == "index" || mode == "from_index" || mode == "court_index";
}

ToolResult _process_bookmarks(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                              ToolOptions& opts) {
  need_inputs(files, 1, "bookmarks");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 20, "Processing bookmarks\u2026");
  OptionReader in(opts, "bookmarks");
  std::string mode = in.text("mode", "add");
  std::string bookmarks = in.text("bookmarks", "");
  bool keep_existing = in.truth("keep_existing", true);
  std::string title_template = in.text("title_template", "Page {n}");
  // A template given but empty falls back to the same default as a missing one.
  if (title_template.empty()) title_template = "Page {n}";
  // The level is bounded to -1000..1000, and an empty value takes the default of 1.
  int level = static_cast<int>(in.whole("level", 1, Empty::Default, {-1000, 1000}));
  // Without a usable first name, the source is reported as "document.pdf".
  std::string source = !names.empty() && !names[0].empty() ? names[0] : "document.pdf";
  // An index file given as the second input is read as a court index (PDF, Word or text).
  std::optional<std::vector<IndexEntry>> entries;
  // Entries are loaded only when there is a second file and the mode is an index mode. Otherwise
  // they stay unset, and process_bookmarks receives none.
  if (files.size() > 1 && is_index_mode(mode))
    entries = load_index_entries(std::nullopt, files[1], names.size() > 1 ? names[1] : "");
  BookmarksToolResult r = process_bookmarks(files[0], mode, bookmarks, keep_existing, title_template,
                                            level, source, "",
                                            true, std::nullopt, true, entries);
  ToolResult out;
  // Each output is copied only if process_bookmarks produced it under the key "pdf" or "report".
  // Both share the "bookmarks" suffix and differ only in extension.
  if (const Bytes* pdf = r.outputs.find("pdf")) out.outputs.put(_named(names, "bookmarks", ".pdf"), *pdf);
  if (const Bytes* rep = r.outputs.find("report")) out.outputs.put(_named(names, "bookmarks", ".txt"), *rep);
  out.meta = r.meta;
  // A string "note" in the meta replaces the default completion message, and anything else leaves
  // "Bookmarks done".
  std::string note = r.meta.contains("note") && r.meta["note"].is_string() ? r.meta["note"].get<std::string>() : "";
  report_done(cb, 100, note.empty() ? "Bookmarks done" : note);
  return out;
}

ToolResult _process_compare(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                            ToolOptions& opts) {
  // Needs two inputs; only the first two are compared.
  need_inputs(files, 2, "compare");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 20, "Comparing PDFs\u2026");
  Value facts = compare_pdfs(files[0], files[1], 72);
  report_pct(cb, 80, "Writing compare report\u2026");
  // Missing or blank names read as "File A" and "File B" in the report.
  auto name_at = [&](size_t i, const char* dflt) {
    return i < names.size() && !names[i].empty() ? names[i] : std::string(dflt);
  };
  std::string text = format_compare_report(facts, name_at(0, "File A"), name_at(1, "File B"));
  report_done(cb, 100, "Compare complete");
  ToolResult out;
  out.outputs.put(_named(names, "compare_report", ".txt"), text);
  // The raw comparison facts become the meta, which compare_summary later reads for page counts,
  // difference count and the identical flag.
  out.meta = facts;
  return out;
}

void bookmarks_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  if (meta.contains("bookmark_count")) lines.push_back("Bookmarks: " + meta_read::text(meta, "bookmark_count"));
  if (meta.contains("removed")) lines.push_back("Removed: " + meta_read::text(meta, "removed"));
  meta_read::add_note(lines, meta);
}

void compare_summary(const Value& meta, const FileMap& outputs, std::vector<std::string>& lines) {
  lines.push_back("Compare: " + meta_read::text(meta, "pages_a") + " vs " + meta_read::text(meta, "pages_b") +
                  " pages, " + meta_read::text(meta, "difference_count") +
                  " difference(s), identical: " + meta_read::yes_no(meta, "identical"));
  // The first output's name is the report file saved by the compare handler.
  if (!outputs.empty()) lines.push_back("Detailed report saved to " + outputs[0].first);
}

}  // namespace

// Bookmarks runs outside batch-only mode, and its text_options list holds mode, bookmarks and
// title_template.
void register_bookmark_tools(Registrations& out) {
  out.push_back({.id = "bookmarks",
                 .handler = _process_bookmarks,
                 .summary = bookmarks_summary,
                 .skip_preservation_check = true,
                 .text_options = {"mode", "bookmarks", "title_template"}});
  out.push_back({.id = "compare",
                 .handler = _process_compare,
                 .summary = compare_summary,
                 .skip_preservation_check = true,
                 .batch_only = true});
}

}  // namespace vellora
