/*
 * Tests find_page_tables on one-page PDFs built from raw content streams. The cases are ruled
 * grids drawn with stroked or with filled rules, two grids on one page, a grid missing an inner
 * rule, unruled tables found by a heading row or by steady column gaps, and prose or dense
 * hatching that must give no table. tables_of turns one content string into a page and passes
 * is_index_heading_row as the heading test. as_table turns a fixture Grid into the PageTable shape
 * the finder returns.
 */
#include "services/pdf/table_finder.h"

#include <gtest/gtest.h>

#include "services/fz/fz.h"
#include "services/ops/court_index.h"
#include "services/pdf/document_io.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;
using fixtures::Grid;

namespace {

std::vector<PageTable> tables_of(const std::string& content) {
  fz::Doc doc = open_pdf(fixtures::content_pdf({content}));
  fz::Page page = doc.load_page(0);
  // The heading predicate is what lets an unruled table be found by its heading row.
  return find_page_tables(page.get(), is_index_heading_row);
}

PageTable as_table(const Grid& g) {
  PageTable t;
  // Each Grid row becomes a TableRow of the same strings, so a whole grid can be compared in one
  // check.
  for (const auto& r : g) t.push_back(TableRow(r.begin(), r.end()));
  return t;
}

// The second body cell runs over two lines, which the finder must join into one cell.
const Grid INDEX = {{"S.No.", "Particulars", "Court Fee", "Page No."},
                    {"1.", "Memo of parties", "", "1-2"},
                    {"2.", "Writ petition\nwith affidavit", "50", "3-9"}};

}  // namespace

TEST(TableFinder, RuledGridGivesEveryCellInReadingOrder) {
  // The same grid drawn with stroked lines and with filled rectangles must give the same table.
  for (auto rules : {fixtures::Rules::Stroked, fixtures::Rules::Filled}) {
    auto tables = tables_of(fixtures::text_at(60, 760, "INDEX OF DOCUMENTS") +
                            fixtures::table_content(INDEX, {60, 110, 380, 460}, 540, 720, 30, rules));
    ASSERT_EQ(tables.size(), 1u);
    Grid expected = INDEX;
    expected[2][1] = "Writ petition with affidavit";  // lines of one cell join with a blank
    EXPECT_EQ(tables[0], as_table(expected));
  }
}

TEST(TableFinder, TwoSeparateGridsOnOnePage) {
  Grid a = {{"1", "Plaint", "4"}, {"2", "Reply", "9"}};
  Grid b = {{"3", "Rejoinder", "12"}};
  auto tables = tables_of(fixtures::table_content(a, {60, 100, 400}, 500, 720, 20, fixtures::Rules::Stroked) +
                          fixtures::table_content(b, {60, 100, 400}, 500, 500, 20, fixtures::Rules::Stroked));
  // The grids lie one above the other and must come back as two tables, top first.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], as_table(a));
  EXPECT_EQ(tables[1], as_table(b));
}

TEST(TableFinder, MissingInnerRuleMergesCells) {
  // Grid of 2 rows x 3 columns whose second row has no rule between columns 2 and 3.
  std::string c = "0.8 w 60 720 m 400 720 l S 60 700 m 400 700 l S 60 680 m 400 680 l S\n"
                  "60 680 m 60 720 l S 100 680 m 100 720 l S 300 700 m 300 720 l S 400 680 m 400 720 l S\n" +
                  fixtures::text_at(64, 706, "1") + fixtures::text_at(104, 706, "Plaint") +
                  fixtures::text_at(304, 706, "4") + fixtures::text_at(64, 686, "2") +
                  fixtures::text_at(104, 686, "Reply spanning both columns");
  auto tables = tables_of(c);
  ASSERT_EQ(tables.size(), 1u);
  // The cell that runs over columns 2 and 3 fills column 2, and the cell it covers comes back as
  // nullopt rather than an empty string.
  EXPECT_EQ(tables[0], (PageTable{{"1", "Plaint", "4"}, {"2", "Reply spanning both columns", std::nullopt}}));
}

TEST(TableFinder, UnruledTableByHeadingColumns) {
  // A row with an empty first cell continues the row above and is folded into it.
  Grid g = {{"Sr. No.", "Description of documents", "Page No."},
            {"1", "Synopsis", "A-B"},
            {"2", "Petition under Article 226", "1-15"},
            {"", "of the Constitution", ""},
            {"3", "Vakalatnama", "16"}};
  auto tables = tables_of(fixtures::text_at(250, 760, "INDEX") +
                          fixtures::table_content(g, {60, 120, 470}, 540, 720, 16, fixtures::Rules::None) +
                          fixtures::text_at(60, 300, "Filed by counsel for the petitioner on the date below"));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], (PageTable{{"Sr. No.", "Description of documents", "Page No."},
                                   {"1", "Synopsis", "A-B"},
                                   {"2", "Petition under Article 226 of the Constitution", "1-15"},
                                   {"3", "Vakalatnama", "16"}}));
}

TEST(TableFinder, UnruledTableByConsistentGaps) {
  Grid g = {{"1", "Plaint", "1-5"}, {"2", "Written statement", "6-20"}, {"3", "Rejoinder", "21"}};
  auto tables = tables_of(fixtures::table_content(g, {60, 120, 470}, 540, 720, 16, fixtures::Rules::None));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], as_table(g));
}

TEST(TableFinder, ProseIsNoTable) {
  // Two lines of prose with no column structure.
  auto tables = tables_of(fixtures::text_at(72, 700, "An ordinary paragraph of text that is not an index.") +
                          fixtures::text_at(72, 686, "A second line of the same paragraph."));
  EXPECT_TRUE(tables.empty());
}

TEST(TableFinder, DenseHatchingIsNoTable) {
  // 200 x 200 crossing rules would make about 40,000 cells, one of them holding words.
  std::string c = "0.3 w\n";
  // Rules every 3 points from 100 to 697 in both directions.
  for (int k = 0; k < 200; ++k) {
    std::string p = std::to_string(100 + 3 * k);
    c += "100 " + p + " m 697 " + p + " l S " + p + " 100 m " + p + " 697 l S\n";
  }
  // One word inside the hatching must still not turn the cells into a table.
  auto tables = tables_of(c + fixtures::text_at(200, 400, "W", 2));
  EXPECT_TRUE(tables.empty());
}
