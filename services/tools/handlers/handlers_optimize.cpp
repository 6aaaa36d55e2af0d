// Handlers of the compression and repair tools.
#include "services/ops/optimize.h"
#include "services/tools/options.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/core/progress.h"

namespace vellora {

namespace {

// Compresses each input on its own at the "level" option ("medium" when missing or null) and names
// each result after its input's stem plus "_compressed.pdf". One input keeps that file's facts as
// the meta. Several inputs give {"files": [...]} in input order, and multi_part_result packs the
// parts into one zip.
ToolResult _process_compress(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                             ToolOptions& opts) {
  require_inputs(files, 1, "Compress");
  std::string level = OptionReader(opts, "compress").text("level", "medium");
  ProgressCb cb = get_progress(opts);
  const long long n = static_cast<long long>(files.size());
  FileMap parts;
  std::map<std::string, Value> facts_by_name;
  Value all = Value::array();
  for (size_t i = 0; i < files.size(); ++i) {
    long long k = static_cast<long long>(i) + 1;
    report(cb, static_cast<double>(k), static_cast<double>(n), "file",
           "Compressing file " + std::to_string(k) + "/" + std::to_string(n));
    OptimizeResult r = compress_pdf(files[i], level, cb);
    std::string name = _stem(names, i) + "_compressed.pdf";
    parts.put(name, std::move(r.data));
    // A copy is kept by output name before the next line moves the facts into the batch list, so
    // the single-file case can still find them afterwards.
    facts_by_name[name] = r.meta;
    all.push_back(std::move(r.meta));
  }
  report_done(cb, n, "Compressed " + std::to_string(n) + " file(s)");
  ToolResult out;
  out.outputs = multi_part_result(parts, names, "compressed");
  // With one part, parts[0].first is that part's output name, so this picks the copy kept in the
  // loop.
  if (parts.size() == 1)
    out.meta = facts_by_name[parts[0].first];
  else
    out.meta = Value{{"files", all}};
  return out;
}

// Only the first input is repaired, and any further files are left out. repair_pdf takes no
// progress callback, so progress goes straight from 10 to 100.
ToolResult _process_repair(const std::vector<Bytes>& files, const std::vector<std::string>& names,
                           ToolOptions& opts) {
  require_inputs(files, 1, "Repair");
  ProgressCb cb = get_progress(opts);
  report_pct(cb, 10, "Repairing PDF\u2026");
  OptimizeResult r = repair_pdf(files[0]);
  report_done(cb, 100, "Repair finished");
  ToolResult out;
  out.outputs.put(_named(names, "repaired"), std::move(r.data));
  out.meta = std::move(r.meta);
  return out;
}

// Single-file meta carries reduction_percent at its top level and gets one line with the
// percentage. Batch meta carries a "files" list and gets one line, without percentage, for each
// member that has reduction_percent. A lone "note" is shown when neither form is present.
void compress_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  if (meta.contains("reduction_percent")) {
    lines.push_back("Size: " + meta_read::size(meta, "original_size") + " \u2192 " +
                    meta_read::size(meta, "compressed_size") + " (" + meta_read::text(meta, "reduction_percent") +
                    "% smaller)");
  } else if (meta.contains("files") && meta["files"].is_array()) {
    for (const auto& f : meta["files"])
      if (f.is_object() && f.contains("reduction_percent"))
        lines.push_back("Compressed: " + meta_read::size(f, "original_size") + " \u2192 " +
                        meta_read::size(f, "compressed_size"));
  } else if (meta.contains("note")) {
    lines.push_back(meta_read::text(meta, "note"));
  }
}

// The fixed items are put ahead of the remaining issues in one list. For example, fixed ["xref
// rebuilt"] and issues ["font missing"] give "xref rebuilt" then "font missing". When neither list
// has entries, the fallback text is passed for the empty list.
void repair_summary(const Value& meta, const FileMap&, std::vector<std::string>& lines) {
  Value issues = meta.contains("issues") ? meta["issues"] : Value::array();
  // What was mended comes first, then what could not be.
  if (meta.contains("fixed") && meta["fixed"].is_array() && !meta["fixed"].empty()) {
    Value all = meta["fixed"];
    for (const auto& i : issues) all.push_back(i);
    issues = std::move(all);
  }
  lines.push_back("Repaired: " + meta_read::yes_no(meta, "repaired") + " \u2014 " +
                  meta_read::listed(issues, "no problems found"));
}

}  // namespace

void register_optimize_tools(Registrations& out) {
  out.push_back({.id = "compress", .handler = _process_compress, .summary = compress_summary, .batch_only = true});
  out.push_back({.id = "repair", .handler = _process_repair, .summary = repair_summary, .batch_only = true});
}

}  // namespace vellora
