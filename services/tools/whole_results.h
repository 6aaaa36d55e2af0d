// The dispatcher's promise that a run yields whole documents or fails by the file's name, writing
// nothing: inputs a tool cannot read whole are refused before it runs, restricted inputs keep their
// protection, and a run whose result was withdrawn says so instead of handing back the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/pdf/input_check.h"
#include "services/tools/processor.h"

namespace vellora {

// Refuses, by name, a PDF input that is no PDF at all, needs a password (every tool but Unlock),
// cannot be opened, or lost pages or page content (every tool but Repair). Tools of other inputs are
// not checked. Returns the inputs the tool is to read instead of `files` when one of them misstates
// its pages (a /Count that lies, a loop in the page tree, pages only a repair finds): a copy of every
// input with those read as they are present; empty when the files serve as they are.
// `examined`, when given, receives the state found for each input the tool reads as it is (none for
// inputs of other kinds and for those read as present).
std::vector<Bytes> refuse_unusable_inputs(const std::string& tool_id, const std::vector<Bytes>& files,
                                          const std::vector<std::string>& names,
                                          std::vector<std::optional<PdfInputState>>* examined = nullptr);

// Runs the handler; a failure in a library's own words (MuPDF, qpdf, running out of memory) is told
// as what went wrong with which file and what to try.
ToolResult run_handler(const ToolHandler& handler, const std::string& tool_id, const std::vector<Bytes>& files,
                       const std::vector<std::string>& names, ToolOptions& options);

// A run whose result is empty, a PDF without pages or one a reader would reject, or a ZIP with
// nothing in it, fails by the input's name instead of being saved.
void require_valid_results(const std::string& tool_id, const std::vector<std::string>& names,
                           const ToolResult& result);

// The PDF outputs of a one-input run on a file with owner permissions carry the input's protection
// (handler, permissions, owner password), unless the tool is the one that changes protection.
void keep_input_protection(const std::string& tool_id, const std::vector<Bytes>& files, ToolResult& result);

// The failure of a run whose result the text-layer check withdrew.
std::string unchanged_refusal(const std::string& tool_id, const std::vector<std::string>& names,
                              const std::string& reason);

// A repair that could not repair fails with its issues.
void require_repaired(const std::string& tool_id, const std::vector<std::string>& names, const ToolResult& result);

}  // namespace vellora
