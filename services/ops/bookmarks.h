// Outline operations on document bytes and the bookmarks tool: manual bookmark text, export report,
// clearing, one bookmark per page or per first text line, and court-index bookmarks.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/ops/court_index.h"
#include "services/core/types.h"

namespace vellora {

struct OutlineResult {
  Bytes bytes;
  Value meta = Value::object();
};

Outline parse_bookmark_spec(const std::string& wanted, std::optional<int> page_count = std::nullopt);
// The document's outline; unlike read_toc, a document library error reaches the caller.
Outline get_toc(const Bytes& data);
std::string format_toc_report(const Outline& rows, const std::string& source_name = "document.pdf");
OutlineResult apply_toc(const Bytes& data, const Outline& rows, bool keep_existing = false);
OutlineResult clear_toc(const Bytes& data);
OutlineResult auto_page_toc(const Bytes& data, const std::string& title_template = "Page {n}", int level = 1,
                            bool keep_existing = false);
OutlineResult auto_text_toc(const Bytes& data, int max_chars = 80, int level = 1, bool keep_existing = false);
OutlineResult apply_index_bookmarks(const Bytes& data, const std::string& index_text = "",
                                    const std::optional<std::vector<IndexEntry>>& entries = std::nullopt,
                                    bool keep_existing = false, bool range_suffix = true,
                                    std::optional<long long> page_offset = std::nullopt, bool auto_offset = true);

struct BookmarksToolResult {
  FileMap outputs;  // "pdf" and/or "report"
  Value meta = Value::object();
};

// `entries` carries index rows already read from an index file (index mode only); without them index
// mode reads index_text, or the bookmarks text when index_text is empty.
BookmarksToolResult process_bookmarks(const Bytes& data, const std::string& mode = "add",
                                      const std::string& bookmarks = "", bool keep_existing = true,
                                      const std::string& title_template = "Page {n}", int level = 1,
                                      const std::string& source_name = "document.pdf",
                                      const std::string& index_text = "", bool range_suffix = true,
                                      std::optional<long long> page_offset = std::nullopt, bool auto_offset = true,
                                      const std::optional<std::vector<IndexEntry>>& entries = std::nullopt);

}  // namespace vellora
