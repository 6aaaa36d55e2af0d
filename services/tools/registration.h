// One registration per tool: what the runner and the dispatcher know of a tool besides its catalogue row.
//
// To add a tool:
//   1. add its row to the catalogue (build_catalogue in tools_registry.cpp);
//   2. add one ToolRegistration to the register_*_tools function of its handler family
//      (handlers/handlers_*.cpp): the handler and, where the tool needs them, its option normalisation,
//      its summary lines, skip_preservation_check and batch_only.
// Nothing else names the tool: the runner, the dispatcher and the batch routing read these fields.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "services/tools/processor.h"

namespace vellora {

// Cleans up the options map before dispatch; throws the user's error when a selection is unusable.
using OptionNormaliser = std::function<void(Value& options)>;
// Appends the log lines that tell the user what the run did, from the handler's ResultMeta.
using SummaryWriter =
    std::function<void(const Value& meta, const FileMap& outputs, std::vector<std::string>& lines)>;

struct ToolRegistration {
  std::string id;
  ToolHandler handler;          // empty: the tool is catalogued but nothing here runs it yet
  OptionNormaliser normalise;   // empty: options go to the handler as given
  SummaryWriter summary;        // empty: the meta's "note", when there is one
  bool skip_preservation_check = false;  // outputs never pass the outline and text-layer check
  bool batch_only = false;               // runs on the batch screen, never on the open document
  std::vector<std::string> text_options;  // options read as text that the catalogue row does not list
};

using Registrations = std::vector<ToolRegistration>;

// Each handler family adds its tools here.
void register_organize_tools(Registrations& out);
void register_optimize_tools(Registrations& out);
void register_ocr_tools(Registrations& out);
void register_convert_tools(Registrations& out);
void register_edit_tools(Registrations& out);
void register_bookmark_tools(Registrations& out);
void register_ai_tools(Registrations& out);

const Registrations& TOOL_REGISTRATIONS();
const ToolRegistration* find_registration(const std::string& id);

// Readers of ResultMeta for summary lines.
namespace meta_read {
std::string size(const Value& meta, const char* key);  // a byte count as "1.0 KB"; 0 when missing
std::string text(const Value& meta, const char* key, const std::string& dflt = "");
bool non_empty(const Value& meta, const char* key);
std::vector<int> int_list(const Value& v);
void add_note(std::vector<std::string>& lines, const Value& meta);
// A truth value as a person reads it: "yes" or "no"; other values as text.
std::string yes_no(const Value& meta, const char* key);
// A list of texts as a sentence: the items joined by "; ", or none_text when there are none.
std::string listed(const Value& list, const std::string& none_text);
}  // namespace meta_read

}  // namespace vellora
