// run_tool: files in, outputs written into the run folder, log lines out.
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/files.h"
#include "services/core/number_text.h"
#include "services/core/types.h"
#include "services/core/page_ranges.h"
#include "services/tools/processor.h"
#include "services/tools/registration.h"
#include "services/tools/tools_registry.h"

namespace vellora {

std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts) {
  return run_tool(files, output_dir, tool_id, opts, HANDLERS());
}

std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts, const HandlerTable& table) {
  namespace fs = std::filesystem;
  if (!opts.values.is_object()) opts.values = Value::object();
  // Inputs are read before anything is created, so a missing file leaves no trace behind.
  std::vector<Bytes> data;
  std::vector<std::string> names;
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec))
      throw std::runtime_error("Input file not found: " + f.string() + "\nCheck that the file still exists and try again.");
    data.push_back(read_file_bytes(f));
    names.push_back(f.filename().string());
  }
  const ToolRegistration* reg = find_registration(tool_id);
  if (reg && reg->normalise) reg->normalise(opts.values);
  ToolResult result = process_tool(table, tool_id, data, names, opts);
  std::vector<fs::path> targets;
  for (const auto& [name, bytes] : result.outputs) {
    // Output names come from handlers; a name must never lead outside the run folder.
    fs::path leaf = fs::path(name).filename();
    if (leaf.empty() || leaf == "." || leaf == "..") throw std::runtime_error("Invalid output name: " + name);
    fs::path target = output_dir / leaf;
    // A result is never saved over one of the files it was made from.
    for (const auto& f : files) {
      std::error_code ec;
      if (fs::equivalent(target, f, ec))
        throw std::runtime_error("The result \"" + leaf.string() + "\" would replace the input file " + f.string() +
                                 ". Nothing was written. Choose another output folder, or rename the input file.");
    }
    targets.push_back(target);
  }
  fs::create_directories(output_dir);
  std::vector<std::string> lines;
  std::vector<fs::path> written;
  try {
    for (size_t i = 0; i < targets.size(); ++i) {
      std::error_code ec;
      bool existed = fs::exists(targets[i], ec);
      write_file_bytes(targets[i], result.outputs[i].second);
      if (!existed) written.push_back(targets[i]);
      lines.push_back("Saved: " + targets[i].string() + " (" +
                      format_size(static_cast<long long>(result.outputs[i].second.size())) + ")");
    }
  } catch (...) {
    // Part of a run's results would pass for all of them.
    for (const auto& w : written) {
      std::error_code ec;
      fs::remove(w, ec);
    }
    throw;
  }
  if (!result.meta.empty()) {
    if (reg && reg->summary)
      reg->summary(result.meta, result.outputs, lines);
    else if (result.meta.contains("note"))
      lines.push_back(meta_read::text(result.meta, "note"));
  }
  if (lines.empty()) lines.push_back("Done (no file output \u2014 see metadata above)");
  return lines;
}

}  // namespace vellora
