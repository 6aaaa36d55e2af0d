// Table detection on PDF pages: ruled tables from drawn lines and filled rules, and rule-less tables
// from word positions. Each table comes back as rows of cell texts in reading order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/fz/fz.h"

namespace vellora {

// A cell's text, or none where the table leaves the cell empty.
using TableCell = std::optional<std::string>;
using TableRow = std::vector<TableCell>;
using PageTable = std::vector<TableRow>;

// Whether a row of phrases is the heading row of a table the caller wants (it names the columns).
using HeadingTest = std::function<bool(const TableRow&)>;

// The page's tables. Without rules, a row `is_heading` accepts sets the columns; without such a row
// (or without a test) columns come from the gaps every line leaves free.
std::vector<PageTable> find_page_tables(fz_page* page, const HeadingTest& is_heading = {});

}  // namespace vellora
