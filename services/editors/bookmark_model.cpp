/*
 * Implements the bookmark editor's row list and the helpers around it. BookmarkRows holds the rows
 * and an optional selected index. Each method that changes the list either leaves that index
 * inside the rows or clears it, so selected_row can index without a bounds check. Free functions
 * format list lines and page badges, and write_bookmarks cleans the rows against the document's
 * real page count before handing them to apply_toc.
 */
#include "services/editors/bookmark_model.h"

#include <algorithm>
#include <utility>

#include "services/core/text.h"
#include "services/ops/bookmarks.h"
#include "services/pdf/document_io.h"
#include "services/pdf/preserve.h"

namespace vellora::editors {

void BookmarkRows::select(std::optional<size_t> index) {
  // An out-of-range index clears the selection rather than keeping the previous one.
  selected_ = (index && *index < rows_.size()) ? index : std::nullopt;
}

std::optional<size_t> BookmarkRows::add(const std::string& name, int page) {
  std::string title = text::trim(name);
  if (title.empty()) return std::nullopt;
  rows_.push_back({1, title, page});
  // stable_sort keeps earlier rows ahead of equal ones, so the new row lands after existing rows
  // with the same page and level.
  std::stable_sort(rows_.begin(), rows_.end(), [](const OutlineRow& a, const OutlineRow& b) {
    return a.page != b.page ? a.page < b.page : a.level < b.level;
  });
  size_t at = rows_.size() - 1;
  // The first row with this title and page is selected, which can be an earlier duplicate rather
  // than the row just added.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].title == title && rows_[i].page == page) {
      at = i;
      break;
    }
  selected_ = at;
  return at;
}

std::optional<OutlineRow> BookmarkRows::remove_selected() {
  if (!selected_) return std::nullopt;
  OutlineRow row = rows_[*selected_];
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*selected_));
  selected_.reset();
  return row;
}

bool BookmarkRows::move_selected(int delta) {
  if (!selected_) return false;
  // The target is computed in long long so that moving row 0 up gives -1 and is refused, instead
  // of wrapping around as size_t would.
  long long to = static_cast<long long>(*selected_) + delta;
  if (to < 0 || to >= static_cast<long long>(rows_.size())) return false;
  std::swap(rows_[*selected_], rows_[static_cast<size_t>(to)]);
  selected_ = static_cast<size_t>(to);
  return true;
}

bool BookmarkRows::rename_selected(const std::string& name) {
  std::string title = text::trim(name);
  if (!selected_ || title.empty()) return false;
  rows_[*selected_].title = title;
  return true;
}

bool BookmarkRows::set_level_selected(int level) {
  if (!selected_ || level < BOOKMARK_LEVEL_MIN || level > BOOKMARK_LEVEL_MAX) return false;
  rows_[*selected_].level = level;
  return true;
}

bool BookmarkRows::clear() {
  if (rows_.empty()) return false;
  replace({});
  return true;
}

void BookmarkRows::fill_every_page(int page_count) {
  Outline rows;
  // A page count of 0 or less leaves the list empty and the selection cleared.
  for (int i = 1; i <= page_count; ++i) rows.push_back({1, "Page " + std::to_string(i), i});
  replace(std::move(rows));
}

void BookmarkRows::replace(Outline rows) {
  rows_ = std::move(rows);
  selected_.reset();
}

int BookmarkRows::count_on_page(int page) const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [&](const OutlineRow& r) { return r.page == page; }));
}

std::string bookmark_list_line(const OutlineRow& row) {
  // Level 3 gives four leading blanks, and level 1 or lower gives none, e.g. "    p.12  Title".
  return std::string(2 * static_cast<size_t>(std::max(0, row.level - 1)), ' ') + "p." + std::to_string(row.page) +
         "  " + row.title;
}

std::string bookmark_badge_text(const Outline& rows, int page) {
  std::string titles;
  int shown = 0, more = 0;
  for (const auto& r : rows) {
    if (r.page != page) continue;
    // After three titles the rest are only counted, so five rows on one page give three titles and
    // "(+2 more)".
    if (shown == 3) {
      ++more;
      continue;
    }
    if (shown++) titles += " \u00b7 ";
    titles += r.title;
  }
  if (shown == 0) return "";
  std::string out = "\U0001F516 " + titles;
  if (more) out += "  (+" + std::to_string(more) + " more)";
  return out;
}

Outline clean_bookmark_rows(const Outline& rows, int page_count) {
  // Rows outside the document go first, so that the level rule looks at the previous row kept.
  Outline kept;
  for (const auto& r : rows)
    if (r.page >= 1 && r.page <= page_count) kept.push_back({r.level, text::trim(r.title), r.page});
  return normalize_toc(kept, page_count);
}

WrittenBookmarks write_bookmarks(const Bytes& document, const Outline& rows) {
  WrittenBookmarks out;
  // The page count comes from opening the bytes themselves, so rows are cleaned against the
  // document actually being written.
  out.rows = clean_bookmark_rows(rows, open_pdf(document).page_count());
  out.bytes = apply_toc(document, out.rows).bytes;
  return out;
}

}  // namespace vellora::editors
