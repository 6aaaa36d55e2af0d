// Runs one tool on document bytes: the handler table, the helpers all handlers share, and the final
// outline and text-layer check of single-input PDF results.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "services/core/page_ranges.h"
#include "services/core/types.h"

namespace vellora {

struct ToolResult {
  FileMap outputs;
  Value meta = Value::object();  // ResultMeta
};

using ToolHandler =
    std::function<ToolResult(const std::vector<Bytes>& files, const std::vector<std::string>& names, ToolOptions& opts)>;
using HandlerTable = std::map<std::string, ToolHandler>;

// Every registered tool that has a handler (registration.h); an identifier without an entry is not handled.
const HandlerTable& HANDLERS();

// Tools whose outputs never pass the outline and text-layer check (from their registrations).
const std::set<std::string>& PRESERVE_SKIP();

ToolResult process_tool(const std::string& tool_id, const std::vector<Bytes>& files,
                        const std::vector<std::string>& names, ToolOptions& options);
// The same over a given table (tests run fake handlers through the real dispatch).
ToolResult process_tool(const HandlerTable& table, const std::string& tool_id, const std::vector<Bytes>& files,
                        const std::vector<std::string>& names, ToolOptions& options);

std::string _stem(const std::vector<std::string>& names, size_t index = 0);
std::string _named(const std::vector<std::string>& names, const std::string& suffix, const std::string& ext = ".pdf",
                   size_t index = 0);
FileMap _prefix_keys(const FileMap& parts, const std::vector<std::string>& names, size_t index = 0);
// Same, taking the parts over instead of copying every file's bytes.
FileMap _prefix_keys(FileMap&& parts, const std::vector<std::string>& names, size_t index = 0);
std::vector<PageRange> _coerce_ranges(const Value& raw);

// A single part under its own name; several parts as one ZIP "{stem}_{suffix}.zip".
FileMap multi_part_result(const FileMap& parts, const std::vector<std::string>& names, const std::string& suffix);
// Same, taking the parts over: their bytes move into the archive instead of being copied.
FileMap multi_part_result(FileMap&& parts, const std::vector<std::string>& names, const std::string& suffix);

// Handlers work on their first inputs: fewer than needed is refused before any work.
void require_inputs(const std::vector<Bytes>& files, size_t needed, const std::string& tool_name);

}  // namespace vellora
