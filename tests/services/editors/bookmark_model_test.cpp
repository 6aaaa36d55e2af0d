/*
 * Tests the bookmark list model and the functions that clean and write an outline. BookmarkRows
 * holds the rows and one optional selection. add sorts the rows and sets the selection, while
 * move, rename, level change and delete act on the selected row and report whether anything
 * changed. clean_bookmark_rows shapes rows for a document with a given page count, and
 * write_bookmarks makes the cleaned rows the document's whole outline.
 */
#include "services/editors/bookmark_model.h"

#include <gtest/gtest.h>

#include "services/ops/bookmarks.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::editors;
namespace fx = vellora::fixtures;

namespace {

// Renders rows as [level,title,page] so whole outlines compare as one string.
std::string show(const Outline& rows) {
  std::string out;
  for (const auto& r : rows) out += "[" + std::to_string(r.level) + "," + r.title + "," + std::to_string(r.page) + "]";
  return out;
}

}  // namespace

TEST(BookmarkRowsAdd, SortsByPageThenLevelAndSelectsTheNewRow) {
  struct C {
    const char* what;
    Outline start;
    std::string name;
    int page;
    Outline rows;                  // expected afterwards
    std::optional<size_t> selected;
  };
  // After adding, rows are ordered by page and then by level. The sort is stable, so rows with
  // equal keys keep their order and the new row goes after them; rows at page -1 sort before page
  // 1.
  const std::vector<C> cases = {
      {"between two rows", {{1, "A", 1}, {1, "B", 5}}, "Intro", 3, {{1, "A", 1}, {1, "Intro", 3}, {1, "B", 5}}, 1},
      {"hand-ordered list is re-sorted",
       {{1, "Late", 9}, {1, "Early", 2}},
       "Mid",
       4,
       {{1, "Early", 2}, {1, "Mid", 4}, {1, "Late", 9}},
       1},
      {"equal page and level keep their order, new row last",
       {{1, "First", 3}, {1, "Second", 3}},
       "Third",
       3,
       {{1, "First", 3}, {1, "Second", 3}, {1, "Third", 3}},
       2},
      {"deeper row on the same page goes after the new top row",
       {{2, "Nested", 3}},
       "Top",
       3,
       {{1, "Top", 3}, {2, "Nested", 3}},
       0},
      {"a same-named row on that page is the one selected",
       {{1, "Annex", 4}, {2, "Sub", 4}},
       "  Annex ",
       4,
       {{1, "Annex", 4}, {1, "Annex", 4}, {2, "Sub", 4}},
       0},
      {"rows outside the document sort first", {{1, "Broken", -1}}, "P1", 1, {{1, "Broken", -1}, {1, "P1", 1}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BookmarkRows rows(c.start);
    // add trims the name and returns the selected index. When a row with the same title already
    // sits on that page, the first such row is selected rather than the new one.
    auto at = rows.add(c.name, c.page);
    EXPECT_EQ(show(rows.rows()), show(c.rows));
    EXPECT_EQ(at, c.selected);
    EXPECT_EQ(rows.selected(), c.selected);
  }
}

TEST(BookmarkRowsAdd, BlankNameAddsNothing) {
  // A name that is empty or only whitespace, including a no-break space, adds nothing, returns no
  // index and keeps the previous selection.
  for (const char* name : {"", "   ", "\t\u00a0"}) {
    SCOPED_TRACE(name);
    BookmarkRows rows({{1, "A", 1}});
    rows.select(0);
    EXPECT_FALSE(rows.add(name, 2));
    EXPECT_EQ(show(rows.rows()), "[1,A,1]");
    EXPECT_EQ(rows.selected(), std::optional<size_t>(0));
  }
}

TEST(BookmarkRowsEdit, MoveRenameLevelAndDeleteOfTheSelectedRow) {
  const Outline start = {{1, "A", 1}, {2, "B", 2}, {1, "C", 3}};
  enum Op { Up, Down, Rename, Level, Delete };
  struct C {
    const char* what;
    std::optional<size_t> selected;
    Op op;
    std::string name;  // Rename
    int level = 0;     // Level
    bool changed;
    Outline rows;
    std::optional<size_t> after;
  };
  // Moving swaps the selected row with its neighbour without re-sorting, and the selection follows
  // it. Levels 1 to 6 are accepted. Deleting returns the removed row and clears the selection.
  const std::vector<C> cases = {
      {"up", 1, Up, "", 0, true, {{2, "B", 2}, {1, "A", 1}, {1, "C", 3}}, 0},
      {"down", 1, Down, "", 0, true, {{1, "A", 1}, {1, "C", 3}, {2, "B", 2}}, 2},
      {"up from the top", 0, Up, "", 0, false, start, 0},
      {"down from the bottom", 2, Down, "", 0, false, start, 2},
      {"move without selection", std::nullopt, Down, "", 0, false, start, std::nullopt},
      {"rename trims", 2, Rename, "  Reply  ", 0, true, {{1, "A", 1}, {2, "B", 2}, {1, "Reply", 3}}, 2},
      {"rename to blank", 2, Rename, "   ", 0, false, start, 2},
      {"rename without selection", std::nullopt, Rename, "X", 0, false, start, std::nullopt},
      {"level 6", 0, Level, "", 6, true, {{6, "A", 1}, {2, "B", 2}, {1, "C", 3}}, 0},
      {"level 7 refused", 0, Level, "", 7, false, start, 0},
      {"level 0 refused", 0, Level, "", 0, false, start, 0},
      {"delete clears the selection", 1, Delete, "", 0, true, {{1, "A", 1}, {1, "C", 3}}, std::nullopt},
      {"delete without selection", std::nullopt, Delete, "", 0, false, start, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BookmarkRows rows(start);
    rows.select(c.selected);
    bool changed = false;
    switch (c.op) {
      case Up: changed = rows.move_selected(-1); break;
      case Down: changed = rows.move_selected(+1); break;
      case Rename: changed = rows.rename_selected(c.name); break;
      case Level: changed = rows.set_level_selected(c.level); break;
      case Delete: {
        auto removed = rows.remove_selected();
        changed = removed.has_value();
        if (removed) {
          // start is indexed with the selection, which every case that removes a row sets.
          EXPECT_EQ(removed->title, start[*c.selected].title);
        }
        break;
      }
    }
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(show(rows.rows()), show(c.rows));
    EXPECT_EQ(rows.selected(), c.after);
  }
}

TEST(BookmarkRowsEdit, SelectionOutsideTheListSelectsNothing) {
  BookmarkRows rows({{1, "A", 1}});
  // Selecting an index past the end leaves nothing selected rather than keeping an invalid index.
  rows.select(1);
  EXPECT_FALSE(rows.selected());
  EXPECT_EQ(rows.selected_row(), nullptr);
  rows.select(0);
  ASSERT_NE(rows.selected_row(), nullptr);
  EXPECT_EQ(rows.selected_row()->title, "A");
}

TEST(BookmarkRowsBulk, ClearAndOneRowPerPage) {
  BookmarkRows rows;
  EXPECT_FALSE(rows.clear());  // an empty list asks nothing and changes nothing

  rows.replace({{1, "Old", 2}});
  rows.select(0);
  // fill_every_page replaces all rows with one "Page N" row per page and clears the selection.
  rows.fill_every_page(3);
  EXPECT_EQ(show(rows.rows()), "[1,Page 1,1][1,Page 2,2][1,Page 3,3]");
  EXPECT_FALSE(rows.selected());

  rows.select(1);
  EXPECT_TRUE(rows.clear());
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(rows.selected());
}

TEST(BookmarkTexts, ListLinesAndBadges) {
  struct Line {
    OutlineRow row;
    std::string text;
  };
  for (const auto& c : std::vector<Line>{{{1, "Cover", 1}, "p.1  Cover"},
                                         {{3, "Annex P-1", 42}, "    p.42  Annex P-1"},
                                         {{0, "Odd", 5}, "p.5  Odd"}}) {
    // Each level above 1 adds two spaces of indent, so level 3 gets four. A level below 1 gets no
    // indent.
    EXPECT_EQ(bookmark_list_line(c.row), c.text);
  }

  const Outline rows = {{1, "A", 2}, {1, "B", 2}, {2, "C", 2}, {1, "D", 2}, {1, "E", 2}, {1, "Other", 3}};
  struct Badge {
    int page;
    std::string text;
  };
  // The badge lists the first three titles on the page and counts the rest; a page without
  // bookmarks gets an empty badge. count_on_page counts rows at every level.
  for (const auto& c : std::vector<Badge>{{2, "\U0001F516 A \u00b7 B \u00b7 C  (+2 more)"},
                                          {3, "\U0001F516 Other"},
                                          {1, ""}}) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(bookmark_badge_text(rows, c.page), c.text);
  }
  EXPECT_EQ(BookmarkRows(rows).count_on_page(2), 5);
}

TEST(BookmarkCleaning, RowsAsWritten) {
  struct C {
    const char* what;
    Outline rows;
    int pages;
    Outline written;
  };
  // Rows outside 1..pages are dropped first. Then levels below 1 become 1, the first row becomes
  // level 1, and each row is at most one level deeper than the row before. Blank titles become
  // "Page N", and other titles are trimmed.
  const std::vector<C> cases = {
      {"level jump is capped at one deeper", {{2, "X", 1}, {4, "Y", 2}}, 5, {{1, "X", 1}, {2, "Y", 2}}},
      {"empty title becomes Page N", {{1, "  ", 4}, {1, " Reply ", 5}}, 5, {{1, "Page 4", 4}, {1, "Reply", 5}}},
      {"row outside the document is dropped before the level rule",
       {{1, "Part", -1}, {2, "Chapter", 3}},
       5,
       {{1, "Chapter", 3}}},
      {"rows past the last page are dropped", {{1, "A", 1}, {2, "Gone", 6}, {3, "B", 2}}, 5, {{1, "A", 1}, {2, "B", 2}}},
      {"level below 1 counts as 1", {{1, "A", 1}, {-3, "B", 2}, {2, "C", 2}}, 5, {{1, "A", 1}, {1, "B", 2}, {2, "C", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(clean_bookmark_rows(c.rows, c.pages)), show(c.written));
  }
}

TEST(BookmarkWriting, TheDocumentGetsTheCleanedRowsAsItsWholeOutline) {
  Bytes pdf = fx::PdfBuilder()
                  .text_page({"one"})
                  .text_page({"two"})
                  .text_page({"three"})
                  .outline({{1, "Existing", 3}})
                  .build();
  // The existing outline is replaced, not merged. The returned rows are the cleaned ones, and the
  // page count is unchanged.
  WrittenBookmarks w = write_bookmarks(pdf, {{2, "Synopsis", 1}, {4, "Dates", 2}, {1, "", 3}, {1, "Lost", 9}});
  const Outline expected = {{1, "Synopsis", 1}, {2, "Dates", 2}, {1, "Page 3", 3}};
  EXPECT_EQ(show(w.rows), show(expected));
  EXPECT_EQ(show(get_toc(w.bytes)), show(expected));
  EXPECT_EQ(fx::page_count(w.bytes), 3);

  // An empty list removes the outline entirely.
  WrittenBookmarks none = write_bookmarks(pdf, {});
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(get_toc(none.bytes).empty());
}

// Bytes that are not a PDF make the write throw rather than return empty results.
TEST(BookmarkWriting, BytesThatAreNoPdfFail) { EXPECT_ANY_THROW(write_bookmarks("not a pdf", {{1, "A", 1}})); }
