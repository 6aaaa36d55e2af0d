// Court-index sources (PDF tables or text, Word .docx tables or text, plain text), placement of the
// entries on the PDF being bookmarked, page-offset detection and insertion of the index pages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/ops/court_index.h"
#include "services/core/types.h"

namespace vellora {

using IndexTable = std::vector<IndexRow>;

// The largest document part read from a .docx; a crafted archive cannot make us inflate more.
constexpr size_t DOCX_PART_LIMIT = 64u * 1024u * 1024u;

std::vector<IndexEntry> load_index_entries(const std::optional<std::filesystem::path>& path = std::nullopt,
                                           const std::optional<Bytes>& data = std::nullopt,
                                           const std::string& name = "");
std::vector<IndexEntry> extract_index_entries_from_pdf(const Bytes& pdf);
std::vector<IndexTable> extract_docx_tables(const Bytes& docx);
std::vector<IndexEntry> extract_index_entries_from_docx(const Bytes& docx);
std::string extract_text_from_docx_bytes(const Bytes& docx);

IndexMapResult map_index_entries_to_pdf(const std::vector<IndexEntry>& entries, int page_count,
                                        bool range_suffix = true, long long page_offset = 0);
int detect_page_offset(const Bytes& pdf, long long printed_page = 1, int scan_limit = 40);
std::pair<Bytes, int> insert_index_pages(const Bytes& base, const Bytes& index_pdf,
                                         const std::string& position = "start");

}  // namespace vellora
