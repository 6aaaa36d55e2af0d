// Table detection on PDF pages: ruled tables from drawn lines and filled rules, and rule-less tables
// from word positions. Each table comes back as rows of cell texts in reading order.
#pragma once

#include "services/ops/court_index_sources.h"
#include "services/fz/fz.h"

namespace vellora {

std::vector<IndexTable> find_page_tables(fz_page* page);

}  // namespace vellora
