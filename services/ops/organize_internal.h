// Steps of organize, declared for its tests only.
#pragma once

#include "services/ops/organize.h"

namespace vellora {

// Internal steps, exposed for tests.
int _resolve_insert_at(const std::string& position, long long at_page, int page_count);
std::vector<std::pair<int, int>> _contiguous_runs(const std::vector<int>& pages);
Outline _remap_toc_after_remove(const Outline& toc, const std::vector<int>& removed);
Outline _remap_toc_after_insert(const Outline& toc, int insert_at, int count);
// The remapped base outline with the rows of inserted pages joined in, keeping every base row's parent.
Outline _join_inserted_toc(const Outline& base, const Outline& inserted_rows, int insert_at, int count);
Outline _shift_source_toc(const Outline& toc, int first, int last, int dest_first);

}  // namespace vellora
