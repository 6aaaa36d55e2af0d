#include "services/tools/whole_results.h"

#include <stdexcept>
#include <typeinfo>

#include "services/core/types.h"
#include "services/fz/fz.h"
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

bool is_zip_name(const std::string& name) {
  return name.size() >= 4 && text::to_lower_ascii(name.substr(name.size() - 4)) == ".zip";
}

}  // namespace

std::vector<Bytes> refuse_unusable_inputs(const std::string& tool_id, const std::vector<Bytes>& files,
                                          const std::vector<std::string>& names,
                                          std::vector<std::optional<PdfInputState>>* examined) {
  if (examined) examined->assign(files.size(), std::nullopt);
  if (!takes_pdf(tool_id)) return {};
  std::vector<Bytes> rebuilt;
  for (size_t i = 0; i < files.size(); ++i) {
    // Bytes that are no PDF at all (nothing, a picture renamed .pdf) are refused by every tool,
    // Repair included: there is nothing in them to repair.
    // Inputs of other kinds (an index file beside the PDF) are the tool's to read.
    bool looks_pdf = files[i].substr(0, 1024).find("%PDF") != std::string::npos;
    if (!looks_pdf && i < names.size() && !names[i].empty() && !is_pdf_name(names[i])) continue;
    if (!looks_pdf) throw std::runtime_error(not_pdf_refusal(name_at(names, i), files[i]));
    PdfInputState st = examine_pdf_input(files[i]);
    if (examined) (*examined)[i] = st;
    if (!st.opens) {
      // A PDF too damaged to open (a cut-off download) is refused by name; Repair says what it could
      // not rebuild.
      if (tool_id != "repair") throw std::runtime_error(unreadable_refusal(name_at(names, i), st.open_error));
      continue;
    }
    // Unlock exists for locked files; Repair for damaged ones.
    if (st.needs_password && tool_id != "unlock") throw std::runtime_error(password_refusal(name_at(names, i)));
    if (st.damaged() && tool_id != "repair") throw std::runtime_error(damaged_refusal(name_at(names, i), st));
    // Repair rebuilds the page tree itself, and says what it found wrong.
    if (!st.needs_rebuild() || tool_id == "repair") continue;
    // Pages counted as the file holds them, not as it claims: a lying /Count would send a tool
    // through two billion pages, a page tree that only a repair finds would give an empty result.
    Bytes present;
    try {
      present = read_as_present(files[i]);
    } catch (const std::exception& e) {
      if (tool_id == "repair") continue;
      throw std::runtime_error(unreadable_refusal(name_at(names, i), e.what()));
    }
    if (rebuilt.empty()) rebuilt = files;
    rebuilt[i] = std::move(present);
    if (examined) (*examined)[i].reset();
  }
  return rebuilt;
}

namespace {

bool mentions_input(const std::string& message, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (!n.empty() && message.find(n) != std::string::npos) return true;
  return false;
}

bool is_memory_text(const std::string& m) {
  return m.find("malloc of") != std::string::npos || m.find("out of memory") != std::string::npos ||
         m.find("bad_alloc") != std::string::npos || m.find("calloc") != std::string::npos ||
         m.find("realloc") != std::string::npos;
}

// MuPDF's errors come as PdfError; qpdf's as QPDFExc; some reach here rethrown as plain errors.
bool is_library_error(const std::exception& e) {
  if (dynamic_cast<const fz::PdfError*>(&e)) return true;
  if (std::string(typeid(e).name()).find("QPDFExc") != std::string::npos) return true;
  static const char* const phrases[] = {"no objects found", "cannot tell in file", "invalid key in dict",
                                        "cannot find object", "syntax error", "unexpected end of",
                                        "expected 'obj'", "object out of range", "cannot find page",
                                        "malformed page tree", "zlib error", "cannot load object"};
  std::string m = e.what();
  for (const char* p : phrases)
    if (m.find(p) != std::string::npos) return true;
  return false;
}

std::string memory_failure(const std::string& tool_id, const std::vector<std::string>& names) {
  return tool_name(tool_id) + " could not finish \"" + name_at(names, 0) +
         "\": it needs more memory than this computer has free (a page or picture in it is far larger than "
         "usual). Nothing was written. Close other programs and try again, or split the file and work on "
         "fewer pages.";
}

std::string library_failure(const std::string& tool_id, const std::vector<std::string>& names,
                            const std::string& raw) {
  return tool_name(tool_id) + " could not finish \"" + name_at(names, 0) +
         "\": the file is damaged or holds something this program cannot read (" + raw +
         "). Nothing was written. Run Repair PDF on it first, or use another copy of the file.";
}

}  // namespace

ToolResult run_handler(const ToolHandler& handler, const std::string& tool_id, const std::vector<Bytes>& files,
                       const std::vector<std::string>& names, ToolOptions& options) {
  try {
    return handler(files, names, options);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(memory_failure(tool_id, names));
  } catch (const fz::RenderTooLarge& e) {
    throw std::runtime_error(tool_name(tool_id) + " could not finish \"" + name_at(names, 0) + "\": " + e.what() +
                             ". Nothing was written. Choose a lower resolution, or bring the pages to a usual size "
                             "with Uniform Page Size first.");
  } catch (const std::invalid_argument&) {
    throw;  // the user's own choices, said in the handler's words
  } catch (const std::exception& e) {
    std::string m = e.what();
    if (is_memory_text(m)) throw std::runtime_error(memory_failure(tool_id, names));
    // Messages of this program name the file they are about; a library's do not.
    if (!mentions_input(m, names) && is_library_error(e)) throw std::runtime_error(library_failure(tool_id, names, m));
    throw;
  }
}

void require_valid_results(const std::string& tool_id, const std::vector<std::string>& names,
                           const ToolResult& result) {
  for (const auto& [name, data] : result.outputs) {
    std::string why;
    if (data.empty()) {
      why = "the result \"" + name + "\" came out empty";
    } else if (is_pdf_name(name)) {
      PdfInputState st = examine_pdf_input(data);
      if (!st.opens)
        why = "the result could not be read back (" + st.open_error + ")";
      else if (st.needs_password)
        continue;  // protected by this run: read back by the tests of Protect with its password
      else if (st.readable_pages == 0)
        why = "the result has no pages";
      else if (st.repaired || st.damaged() || st.tree_loop || st.declared_pages != st.readable_pages)
        why = "the result is not a valid PDF (its page tree or cross-reference data is broken)";
    } else if (is_zip_name(name) && data.size() <= 22) {
      why = "the result holds no files";
    }
    if (why.empty()) continue;
    throw std::runtime_error(tool_name(tool_id) + " could not make a usable result from \"" + name_at(names, 0) +
                             "\": " + why + ". Nothing was written. Check the file and the tool's settings; if the "
                             "file is damaged, run Repair PDF on it first.");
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
