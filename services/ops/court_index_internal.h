// Steps of court_index, declared for its tests only.
#pragma once

#include "services/ops/court_index.h"

namespace vellora {

// Page numbers read from one index page cell; either bound may be absent, and label holds text
// kept from the cell.
struct PageCell {
  std::optional<long long> start, end;
  std::string label;
};
// Positions of the recognised columns in a header row; a column that was not found stays empty.
struct ColumnMap {
  std::optional<int> sno, particulars, page, fee;
  bool operator==(const ColumnMap&) const = default;
};
PageCell _parse_page_cell(const std::string& cell);
std::optional<long long> _parse_serial_cell(const std::string& cell);
std::string _clean_particulars(const std::string& text);
std::optional<ColumnMap> _find_column_map(const IndexRow& header);

}  // namespace vellora
