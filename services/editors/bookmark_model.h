// The bookmark editor's outline rows, free of any display: adding (kept in page, then level order),
// moving, renaming, re-levelling, deleting, clearing, one row per page, the texts of the list lines and
// of the page badge, and the cleaning and writing of the rows into document bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "services/core/types.h"

namespace vellora::editors {

constexpr int BOOKMARK_LEVEL_MIN = 1;
constexpr int BOOKMARK_LEVEL_MAX = 6;

// Rows in list order (level 1 is the top, pages 1-based) and the selected row. Rows read from a
// document may point outside it (page -1 for a target that is not a page); they stay until written.
class BookmarkRows {
 public:
  BookmarkRows() = default;
  explicit BookmarkRows(Outline rows) : rows_(std::move(rows)) {}

  const Outline& rows() const { return rows_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // The selected row's index; selecting an index outside the list selects nothing.
  std::optional<size_t> selected() const { return selected_; }
  void select(std::optional<size_t> index);
  const OutlineRow* selected_row() const { return selected_ ? &rows_[*selected_] : nullptr; }

  // Adds [1, name, page] and sorts the whole list by page, then level, keeping the order of equal
  // rows; selects the first row with that title and page. The name is trimmed; an empty name adds
  // nothing and answers nothing.
  std::optional<size_t> add(const std::string& name, int page);
  // Removes the selected row and clears the selection; nothing without a selection.
  std::optional<OutlineRow> remove_selected();
  // Swaps the selected row with its neighbour (-1 up, +1 down); the selection follows. False when
  // nothing is selected or the row would leave the list.
  bool move_selected(int delta);
  // The trimmed name becomes the selected row's title; false (no change) when it is empty.
  bool rename_selected(const std::string& name);
  // False (no change) outside 1..6 or without a selection.
  bool set_level_selected(int level);
  // Empties the list; false when it was empty already.
  bool clear();
  // One row "Page {i}" at level 1 for every page, replacing the list.
  void fill_every_page(int page_count);
  // Replaces the rows and clears the selection.
  void replace(Outline rows);

  // How many rows point to the page.
  int count_on_page(int page) const;

 private:
  Outline rows_;
  std::optional<size_t> selected_;
};

// "p.{page}  {title}" indented by two blanks per level below the top.
std::string bookmark_list_line(const OutlineRow& row);

// The badge over a page with bookmarks: a bookmark sign, the first three titles joined by " · ",
// then "  (+k more)"; empty when no row points to the page.
std::string bookmark_badge_text(const Outline& rows, int page);

// The rows as they are written: rows outside 1..page_count dropped; each level at least 1 and at most
// one deeper than the previous kept row's (the first kept row is at level 1); titles trimmed, an empty
// one becomes "Page {page}".
Outline clean_bookmark_rows(const Outline& rows, int page_count);

struct WrittenBookmarks {
  Bytes bytes;   // the document saved compactly with the cleaned rows as its outline
  Outline rows;  // the cleaned rows
};
// Writes the cleaned rows as the document's whole outline. The document library's errors, and a
// document whose outline cannot be written, reach the caller.
WrittenBookmarks write_bookmarks(const Bytes& document, const Outline& rows);

}  // namespace vellora::editors
