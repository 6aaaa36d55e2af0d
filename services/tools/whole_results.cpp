#include "services/tools/whole_results.h"

#include <stdexcept>

#include "services/core/types.h"
#include "services/pdf/input_check.h"
#include "services/tools/tools_registry.h"
#include "services/core/text.h"

namespace vellora {

namespace {

bool takes_pdf(const std::string& tool_id) {
  const Tool* t = find_tool(tool_id);
  if (!t) return false;
  for (const auto& ext : t->extensions)
    if (ext == "pdf") return true;
  return false;
}

std::string name_at(const std::vector<std::string>& names, size_t i) {
  return i < names.size() && !names[i].empty() ? names[i] : "file " + std::to_string(i + 1);
}

std::string tool_name(const std::string& tool_id) {
  const Tool* t = find_tool(tool_id);
  return t ? t->name : tool_id;
}

bool is_pdf_name(const std::string& name) {
  return name.size() >= 4 && text::to_lower_ascii(name.substr(name.size() - 4)) == ".pdf";
}

}  // namespace

void refuse_unusable_inputs(const std::string& tool_id, const std::vector<Bytes>& files,
                            const std::vector<std::string>& names) {
  if (!takes_pdf(tool_id)) return;
  for (size_t i = 0; i < files.size(); ++i) {
    PdfInputState st = examine_pdf_input(files[i]);
    if (!st.opens) {
      // A PDF too damaged to open (a cut-off download) is refused by name; Repair says what it could
      // not rebuild. Other bytes are left to the tool, which says what it could not read.
      bool looks_pdf = files[i].substr(0, 1024).find("%PDF") != std::string::npos;
      if (looks_pdf && tool_id != "repair")
        throw std::runtime_error(unreadable_refusal(name_at(names, i), st.open_error));
      continue;
    }
    // Unlock exists for locked files; Repair for damaged ones.
    if (st.needs_password && tool_id != "unlock") throw std::runtime_error(password_refusal(name_at(names, i)));
    if (st.damaged() && tool_id != "repair") throw std::runtime_error(damaged_refusal(name_at(names, i), st));
  }
}

void keep_input_protection(const std::string& tool_id, const std::vector<Bytes>& files, ToolResult& result) {
  if (files.size() != 1 || tool_id == "unlock" || tool_id == "protect" || !takes_pdf(tool_id)) return;
  PdfInputState st = examine_pdf_input(files[0]);
  if (!st.encrypted || st.needs_password) return;
  for (auto& [name, data] : result.outputs)
    if (is_pdf_name(name)) data = with_protection_of(files[0], data);
}

std::string unchanged_refusal(const std::string& tool_id, const std::vector<std::string>& names,
                              const std::string& reason) {
  return tool_name(tool_id) + " changed nothing in \"" + name_at(names, 0) +
         "\": its result would have lost text that the original shows (" + reason +
         "). Nothing was written. Check the tool's settings and try again.";
}

void require_repaired(const std::string& tool_id, const std::vector<std::string>& names, const ToolResult& result) {
  if (tool_id != "repair" || result.meta.value("repaired", true)) return;
  std::string issues;
  if (result.meta.contains("issues") && result.meta["issues"].is_array())
    for (const auto& i : result.meta["issues"]) issues += (issues.empty() ? "" : "; ") + value_text(i);
  throw std::runtime_error("Repair PDF could not repair \"" + name_at(names, 0) + "\": " +
                           (issues.empty() ? std::string("the file could not be rebuilt") : issues) +
                           ". Nothing was written. Try another copy of the file (download it again).");
}

}  // namespace vellora
