// The page-selection grammar: "1-3, 5, 8-10", lists of pages or of (start, end) pairs. Pages are 1-based.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"

namespace vellora {

using PageRange = std::pair<long long, long long>;

// Expansion without a page count stops at this page; no court bundle comes near it.
constexpr long long MAX_EXPANDED_PAGE = 100000;

// Reads one number: optional sign, any script's decimal digits, single underscores between digits.
std::optional<long long> parse_page_number(const std::string& text);

std::vector<PageRange> parse_page_ranges(const Value& wanted);
std::vector<int> expand_pages(const Value& wanted, std::optional<long long> page_count = std::nullopt);
std::string format_pages_preview(const std::vector<int>& pages, size_t max_show = 12);

// Python-like text form of a value (used for PageSpec texts and summary lines).
std::string value_text(const Value& v);

}  // namespace vellora
