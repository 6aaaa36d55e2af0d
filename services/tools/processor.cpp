#include "services/tools/processor.h"

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/core/zip.h"
#include "services/pdf/content_checks.h"
#include "services/pdf/input_check.h"
#include "services/pdf/preserve.h"
#include "services/tools/registration.h"
#include "services/tools/whole_results.h"

namespace vellora {

const HandlerTable& HANDLERS() {
  static const HandlerTable table = [] {
    HandlerTable t;
    for (const auto& reg : TOOL_REGISTRATIONS())
      if (reg.handler) t[reg.id] = reg.handler;
    return t;
  }();
  return table;
}

const std::set<std::string>& PRESERVE_SKIP() {
  static const std::set<std::string> skip = [] {
    std::set<std::string> ids;
    for (const auto& reg : TOOL_REGISTRATIONS())
      if (reg.skip_preservation_check) ids.insert(reg.id);
    return ids;
  }();
  return skip;
}

namespace {

bool ends_with_pdf(const std::string& name) {
  return name.size() >= 4 && text::to_lower_ascii(name.substr(name.size() - 4)) == ".pdf";
}

// Rotate, protect and unlock never touch what a page draws. When every page's content streams decode
// to the same bytes as the input's and the outline is still there, the text is intact: there is no
// need to extract the text of every page of both files. Anything else takes the full check.
// Protect's result and unlock's input open with the password the tool was given.
fz::Doc open_with_password(const Bytes& data, const std::string& password) {
  fz::Doc doc = open_pdf_in_place(data);
  pdf_document* pdf = doc.pdf();
  const char* pw = password.c_str();
  fz::call([&] {
    if (pdf_needs_password(fz::ctx(), pdf)) pdf_authenticate_password(fz::ctx(), pdf, pw);
  });
  return doc;
}

bool content_untouched(const std::string& tool_id, const Bytes& input, const Bytes& output, const ToolOptions& opts) {
  if (tool_id != "rotate" && tool_id != "protect" && tool_id != "unlock") return false;
  try {
    const Value& pw = opts.values.is_object() && opts.values.contains("password") ? opts.values["password"] : Value();
    std::string password = pw.is_string() ? pw.get<std::string>() : "";
    fz::Doc in = open_with_password(input, password), out = open_with_password(output, password);
    if (!read_toc(in).empty() && read_toc(out).empty()) return false;
    return page_content_hashes(in) == page_content_hashes(out);
  } catch (const std::exception&) {
    return false;  // a locked file, say: the full check decides
  }
}

}  // namespace

ToolResult process_tool(const std::string& tool_id, const std::vector<Bytes>& files,
                        const std::vector<std::string>& names, ToolOptions& options) {
  return process_tool(HANDLERS(), tool_id, files, names, options);
}

ToolResult process_tool(const HandlerTable& table, const std::string& tool_id, const std::vector<Bytes>& files,
                        const std::vector<std::string>& names, ToolOptions& options) {
  auto it = table.find(tool_id);
  if (it == table.end()) throw std::invalid_argument("Unknown tool: " + tool_id);
  std::vector<std::optional<PdfInputState>> examined;
  std::vector<Bytes> present = refuse_unusable_inputs(tool_id, files, names, &examined);
  const std::vector<Bytes>& inputs = present.empty() ? files : present;
  // What was found out about the inputs holds for the whole run: nothing opens them to examine again.
  ExaminedInputs vouched(inputs, examined);
  ToolResult result = run_handler(it->second, tool_id, inputs, names, options);
  require_repaired(tool_id, names, result);
  std::string withdrawn;
  if (inputs.size() == 1 && !result.outputs.empty() && !PRESERVE_SKIP().count(tool_id)) {
    // The check may never make a tool fail by its own error: then the handler's outputs stand as they are.
    FileMap checked = result.outputs;
    try {
      for (auto& [name, data] : checked) {
        if (!ends_with_pdf(name) || content_untouched(tool_id, inputs[0], data, options)) continue;
        FinalizeResult fin = finalize_pdf_result(inputs[0], data);
        data = std::move(fin.bytes);
        if (fin.facts.value("preserved_toc", false)) result.meta["preserved_toc"] = true;
        if (fin.facts.contains("ocr_ok") && !fin.facts["ocr_ok"].get<bool>()) {
          result.meta["ocr_protected"] = true;
          if (fin.facts.contains("note")) result.meta["note"] = fin.facts["note"];
          withdrawn = fin.facts.value("ocr_check", std::string("text reduced"));
        }
      }
      result.outputs = std::move(checked);
    } catch (const std::exception&) {
      // The check could not read the input or the result: the tool's own result stands as it made it.
    }
  }
  // The input handed back under the tool's output name would pass for done work; only compress
  // counts "already compact" as an outcome.
  if (!withdrawn.empty() && tool_id != "compress") throw std::runtime_error(unchanged_refusal(tool_id, names, withdrawn));
  keep_input_protection(tool_id, inputs, result);
  require_valid_results(tool_id, names, result);
  return result;
}

std::string _stem(const std::vector<std::string>& names, size_t index) {
  if (index >= names.size() || names[index].empty()) return "document";
  const std::string& name = names[index];
  size_t dot = name.rfind('.');
  std::string stem = (dot != std::string::npos && dot > 0) ? name.substr(0, dot) : name;
  stem = text::trim_ascii(stem);
  return stem.empty() ? "document" : stem;
}

std::string _named(const std::vector<std::string>& names, const std::string& suffix, const std::string& ext,
                   size_t index) {
  std::string e = ext;
  if (e.empty() || e[0] != '.') e = "." + e;
  return _stem(names, index) + "_" + suffix + e;
}

FileMap _prefix_keys(const FileMap& parts, const std::vector<std::string>& names, size_t index) {
  return _prefix_keys(FileMap(parts), names, index);
}

FileMap _prefix_keys(FileMap&& parts, const std::vector<std::string>& names, size_t index) {
  std::string prefix = _stem(names, index) + "_";
  FileMap out;
  for (auto& [name, data] : parts) out.put(name.rfind(prefix, 0) == 0 ? name : prefix + name, std::move(data));
  return out;
}

std::vector<PageRange> _coerce_ranges(const Value& raw) {
  if (raw.is_null() || (raw.is_string() && raw.get<std::string>().empty())) return {{1, 1}};
  if (raw.is_array() && !raw.empty()) {
    bool all_pairs = true, all_ints = true;
    for (const auto& m : raw) {
      if (!(m.is_array() && m.size() >= 2)) all_pairs = false;
      if (!m.is_number_integer()) all_ints = false;
    }
    if (all_pairs || all_ints) return parse_page_ranges(raw);
  }
  if (raw.is_array() && raw.empty()) return {};
  return parse_page_ranges(raw);
}

namespace {

// PDF parts hold compressed streams already: storing them costs a few percent of size, deflating them
// again costs more time than the rest of a split.
ZipEntries zip_entries_for(const FileMap& parts) {
  for (const auto& [name, data] : parts)
    if (!ends_with_pdf(name)) return ZipEntries::Deflated;
  return ZipEntries::Stored;
}

// A ZIP member is a file name only: a name built from user input ("../../x") must not lead a program
// that unpacks the archive outside its folder.
std::string member_name(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
  while (!leaf.empty() && leaf.front() == '.') leaf.erase(0, 1);
  return leaf.empty() ? "file" : leaf;
}

}  // namespace

FileMap multi_part_result(const FileMap& parts, const std::vector<std::string>& names, const std::string& suffix) {
  return multi_part_result(FileMap(parts), names, suffix);
}

FileMap multi_part_result(FileMap&& parts, const std::vector<std::string>& names, const std::string& suffix) {
  if (parts.size() == 1) return std::move(parts);
  FileMap members;
  std::unordered_set<std::string> taken;
  for (auto& [name, data] : parts) {
    std::string leaf = member_name(name), unique = leaf;
    for (int n = 2; taken.count(unique); ++n) unique = std::to_string(n) + "_" + leaf;
    taken.insert(unique);
    members.put(unique, std::move(data));
  }
  parts = FileMap();
  ZipEntries kind = zip_entries_for(members);
  FileMap out;
  out.put(_named(names, suffix, ".zip"), write_zip(std::move(members), kind));
  return out;
}

void require_inputs(const std::vector<Bytes>& files, size_t needed, const std::string& tool_name) {
  if (files.size() < needed) {
    if (needed == 1) throw std::invalid_argument(tool_name + " needs an input file. Add a file and try again.");
    throw std::invalid_argument(tool_name + " needs " + std::to_string(needed) +
                                " input files. Add them and try again.");
  }
}

}  // namespace vellora
