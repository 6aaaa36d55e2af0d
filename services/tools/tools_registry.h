// The fixed catalogue of tools, and the runner that runs one of them on files.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"
#include "services/core/number_text.h"

namespace vellora {

enum class Category { ORGANIZE, OPTIMIZE, CONVERT_TO, CONVERT_FROM, EDIT, SECURITY, AI };

// The display heading of a category.
const std::string& category_value(Category c);
const std::vector<Category>& all_categories();

struct ToolOption {
  std::string key;
  std::string label;
  std::string kind;  // "dropdown", "slider", "checkbox", "text" or "number"
  Value default_;    // text or whole number, as the form stores it
  std::vector<std::pair<std::string, std::string>> choices;  // (value, label)
  int min_value = 0;
  int max_value = 100;
};

struct Tool {
  std::string id;
  std::string name;
  std::string description;
  Category category;
  std::string icon;
  std::string color;
  std::vector<std::string> extensions;
  bool allow_multiple = false;
  std::vector<ToolOption> options;
  std::optional<std::string> special_ui;
};

const std::vector<Tool>& TOOLS();
const Tool* find_tool(const std::string& id);
std::vector<Tool> ui_tools();
std::vector<Category> categories_for_current_channel();

// The options map a form starts from: every option's default.
Value default_options(const Tool& tool);

// The tools that always run on the batch screen, never on the open document (from their registrations).
std::set<std::string> batch_tool_ids();

// Reads the inputs, normalises the options, dispatches, writes the outputs into output_dir and returns
// the log lines ("Saved: ..." per file, then the tool's summary).
std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts);

struct ToolResult;
using HandlerTable = std::map<std::string, std::function<ToolResult(const std::vector<Bytes>&,
                                                                    const std::vector<std::string>&, ToolOptions&)>>;
// The same over a given handler table.
std::vector<std::string> run_tool(const std::vector<std::filesystem::path>& files,
                                  const std::filesystem::path& output_dir, const std::string& tool_id,
                                  ToolOptions& opts, const HandlerTable& table);

}  // namespace vellora
