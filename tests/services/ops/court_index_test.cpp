/*
 * Tests for the index parser for court filings. parse_index_text turns free text into IndexEntry
 * records with title, start and end page, page label, serial and level. The table path finds the
 * header's column map and reads each row through the cell helpers. IndexMapResult::report prints
 * applied and skipped counts. Taken together, the cases define the accepted line shapes, the lines
 * that give nothing, and the order entries come out in.
 */
#include "services/ops/court_index_internal.h"

#include <gtest/gtest.h>

using namespace vellora;

namespace {

// One expected parse of a single line. An unset optional means the parser must leave that field
// empty. level is the nesting depth, which the cases take from indentation or dotted numbering.
struct LineCase {
  std::string line;
  std::string title;
  long long start;
  std::optional<long long> end;
  std::optional<std::string> label;
  std::optional<long long> serial;
  int level;
};

}  // namespace

TEST(ParseIndexText, OneLineForms) {
  // "1.2 Rejoinder 9" gets level 2 from its two numbered parts, but the seven parts of
  // "1.2.3.4.5.6.7 Deep 3" still give only 6. A leading 2020 is dropped and is not kept as a
  // serial. In "2 | Affidavit | 50 | 6-9" the last cell is the page and the 50 cell is dropped,
  // whereas "Rs. 50" stays in the title.
  const std::vector<LineCase> cases = {
      {"Chapter One ........................ 5", "Chapter One", 5, std::nullopt, "5", std::nullopt, 1},
      {"Chapter Two 12-20", "Chapter Two", 12, 20, "12-20", std::nullopt, 1},
      {"Chapter Two 12 to 20", "Chapter Two", 12, 20, "12 to 20", std::nullopt, 1},
      // A leading number and a page at the end: serial, title and page; the page at the end wins.
      {"1. Introduction 5", "Introduction", 5, std::nullopt, "5", 1, 1},
      {"5. Writ Petition with Affidavit \u2026\u2026 6-9", "Writ Petition with Affidavit", 6, 9, "6-9", 5, 1},
      {"12) Rejoinder of the petitioner 40", "Rejoinder of the petitioner", 40, std::nullopt, "40", 12, 1},
      {"5 - Affidavit of service", "Affidavit of service", 5, std::nullopt, std::nullopt, std::nullopt, 1},
      {"12 to 18: Reply", "Reply", 12, 18, std::nullopt, std::nullopt, 1},
      {"Reply p. 7", "Reply", 7, std::nullopt, "7", std::nullopt, 1},
      {"Reply pp. 7-9", "Reply", 7, 9, "7-9", std::nullopt, 1},
      {"Petition with Court Fee Stamp 4", "Petition with Court Fee Stamp", 4, std::nullopt, "4", std::nullopt, 1},
      {"2020 Amendment Act 5", "Amendment Act", 5, std::nullopt, "5", std::nullopt, 1},
      {"1.2 Rejoinder 9", "Rejoinder", 9, std::nullopt, "9", std::nullopt, 2},
      {"    Annexure A 11", "Annexure A", 11, std::nullopt, "11", std::nullopt, 3},
      {"1.2.3.4.5.6.7 Deep 3", "Deep", 3, std::nullopt, "3", std::nullopt, 6},
      {"1 | Particulars of the case | 3-5", "Particulars of the case", 3, 5, "3-5", 1, 1},
      {"2 | Affidavit | 50 | 6-9", "Affidavit", 6, 9, "6-9", 2, 1},
      {"3 | Notice | Rs. 50 | 10", "Notice Rs. 50", 10, std::nullopt, "10", 3, 1},
      {"4\tVakalatnama\t\u20b9 50/-\t12", "Vakalatnama", 12, std::nullopt, "12", 4, 1},
      // Devanagari title and digits: values of any script's digits count.
      {"\u0936\u092a\u0925 \u092a\u0924\u094d\u0930 \u096b", "\u0936\u092a\u0925 \u092a\u0924\u094d\u0930", 5,
       std::nullopt, "\u096b", std::nullopt, 1},
      {"Vakalatnama\u00a0\u00a0\u00a012", "Vakalatnama", 12, std::nullopt, "12", std::nullopt, 1},
  };
  // A failed ASSERT_EQ on the count returns from the whole test, so got[0] is never read from an
  // empty result and the later cases are skipped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parse_index_text(c.line);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].start, c.start);
    EXPECT_EQ(got[0].end, c.end);
    EXPECT_EQ(got[0].page_label, c.label);
    EXPECT_EQ(got[0].serial, c.serial);
    EXPECT_EQ(got[0].level, c.level);
  }
}

TEST(ParseIndexText, NumberedIndexPutsEveryBookmarkOnItsPageNotItsSerial) {
  // An index typed as numbered lines, as filings list their documents.
  std::string text =
      "1. Memo of Parties \u2026\u2026 1\n2. Synopsis and List of Dates \u2026\u2026 2-4\n"
      "3. Impugned Order \u2026\u2026 5\n4. Writ Petition \u2026\u2026 6-9\n"
      "5. Writ Petition with Affidavit \u2026\u2026 10-14\n6. Annexure P-1 \u2026\u2026 15\n"
      "7. Annexure P-2 \u2026\u2026 16-18\n8. Application for Stay \u2026\u2026 19\n"
      "9. Vakalatnama \u2026\u2026 20\n";
  // Worked: "5. Writ Petition with Affidavit …… 10-14" yields serial 5, start 10 and end 14.
  auto entries = parse_index_text(text);
  ASSERT_EQ(entries.size(), 9u);
  const long long pages[] = {1, 2, 5, 6, 10, 15, 16, 19, 20};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].title);
    EXPECT_EQ(entries[i].serial, static_cast<long long>(i + 1));
    EXPECT_EQ(entries[i].start, pages[i]);
  }
  EXPECT_EQ(entries[4].title, "Writ Petition with Affidavit");
  EXPECT_EQ(entries[4].end, 14);
}

// Header rows, rules, blanks, a bare number, a bare range and words with no page give no entry.
// "Chapter — 0" gives none either, so page 0 is not accepted.
TEST(ParseIndexText, LinesThatGiveNothing) {
  for (const char* line : {"S.No.  Particulars  Page No.", "----", "12", "1 - 5", "=====", "", "   ",
                           "Sl. No. | Particulars | Court Fee | Page No.", "Just words", "\u2014 \u2014 \u2014",
                           "Chapter \u2014 0"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(parse_index_text(line).empty());
  }
}

TEST(ParseIndexText, DisplayTitles) {
  // An entry built without a label pads a single start page to two digits and writes a range as
  // start-end. An empty title becomes "Page N". Passing false leaves the page out and folds runs
  // of blanks.
  EXPECT_EQ(parse_index_text("Chapter One ........................ 5")[0].display_title(), "Chapter One - 5");
  EXPECT_EQ(parse_index_text("Chapter Two 12 to 20")[0].display_title(), "Chapter Two - 12 to 20");
  EXPECT_EQ(parse_index_text("1. Introduction 5")[0].display_title(), "Introduction - 5");
  EXPECT_EQ((IndexEntry{"Petition", 5}).display_title(), "Petition - 05");
  EXPECT_EQ((IndexEntry{"Reply", 12, 18}).display_title(), "Reply - 12-18");
  EXPECT_EQ((IndexEntry{"", 7}).display_title(), "Page 7 - 07");
  EXPECT_EQ((IndexEntry{"  Many   spaces ", 7}).display_title(false), "Many spaces");
  // A label with an en dash and spaces shows as 12-18. With 2 as to_toc_row's second argument, the
  // row's page is 14, the start 12 plus 2.
  IndexEntry labelled{"Reply", 12, 18, 1, std::string("12 \u2013 18")};
  EXPECT_EQ(labelled.display_title(), "Reply - 12-18");
  EXPECT_EQ(labelled.to_toc_row(true, 2), (OutlineRow{1, "Reply - 12-18", 14}));
  IndexEntry zero_level{"X", 3, std::nullopt, 0};
  EXPECT_EQ(zero_level.to_toc_row(false).level, 1);
}

TEST(ParseIndexText, InvalidUtf8AndCrLfDoNotBreakParsing) {
  // Each invalid byte becomes one U+FFFD. CR LF and a bare CR both end a line.
  std::string text = "Plaint \xff\xfe 3\r\nReply 9\rRejoinder \xc3 12";
  auto got = parse_index_text(text);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].title, "Plaint \ufffd\ufffd");
  EXPECT_EQ(got[1].title, "Reply");
  EXPECT_EQ(got[2].title, "Rejoinder \ufffd");
  EXPECT_EQ(got[2].start, 12);
}

TEST(ParseIndexText, EntryOrderSerialsFirstThenByStart) {
  // Entries with a serial come first, in serial order. Entries without one follow by start page,
  // so "Late note" at page 1 comes before "Orphan note" at page 3.
  auto got = parse_index_text("2 | Reply | 9\nOrphan note 3\n1 | Plaint | 4\nLate note 1");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].serial, 1);
  EXPECT_EQ(got[1].serial, 2);
  EXPECT_EQ(got[2].title, "Late note");
  EXPECT_EQ(got[3].title, "Orphan note");
}

TEST(PageCell, Forms) {
  struct C {
    std::string cell;
    std::optional<long long> start, end;
    std::string label;
  };
  // A reversed range is stored low to high, but its label keeps the written order. Of 4, 9 and 2
  // only the first two are used. A 23-digit number stores start 1000000000000, while the label
  // keeps every digit.
  const std::vector<C> cases = {
      {"nil", {}, {}, ""},           {"\u2014", {}, {}, ""},          {"", {}, {}, ""},
      {"pp. 12 \u2013 18", 12, 18, "12-18"}, {"Page 5", 5, {}, "5"}, {"12 & 13", 12, 13, "12-13"},
      {"18-12", 12, 18, "18-12"},    {"12 to\n18", 12, 18, "12-18"}, {"\u0967\u0968", 12, {}, "\u0967\u0968"},
      {"see 4, 9 and 2", 4, 9, "4-9"}, {"99999999999999999999999", 1000000000000LL, {}, "99999999999999999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    PageCell p = _parse_page_cell(c.cell);
    EXPECT_EQ(p.start, c.start);
    EXPECT_EQ(p.end, c.end);
    EXPECT_EQ(p.label, c.label);
  }
  // Leading digits after blanks give the serial and whatever follows them is ignored. A leading
  // letter gives no serial.
  EXPECT_EQ(_parse_serial_cell(" 1a"), 1);
  EXPECT_EQ(_parse_serial_cell("1)"), 1);
  EXPECT_EQ(_parse_serial_cell("A1"), std::nullopt);
  EXPECT_EQ(_clean_particulars(" 3.  Written\n statement "), "Written statement");
}

TEST(ColumnMap, Headers) {
  auto map = [](std::vector<std::string> cells) {
    IndexRow row(cells.begin(), cells.end());
    return _find_column_map(row);
  };
  // By these cases the four ColumnMap values are the serial, particulars, page and fee columns.
  // "Sl. No." is not a serial heading.
  EXPECT_EQ(map({"Sl. No.", "Particulars", "Court Fee", "Page No."}),
            (ColumnMap{std::nullopt, 1, 3, 2}));
  EXPECT_EQ(map({"S. No.", "Particulars", "Page"}), (ColumnMap{0, 1, 2, std::nullopt}));
  EXPECT_EQ(map({"Serial No.", "Documents", "Pages"}), (ColumnMap{0, 1, 2, std::nullopt}));
  // No particulars heading: sno first with a last "page" heading falls back to positions.
  EXPECT_EQ(map({"S.No", "Item", "Fee", "Page"}), (ColumnMap{0, 1, 3, 2}));
  // Three cells led by "Serial" map by position. "Name" and "Age" give no map at all.
  EXPECT_EQ(map({"Serial", "What", "Where"}), (ColumnMap{0, 1, 2, std::nullopt}));
  EXPECT_EQ(map({"Name", "Age"}), std::nullopt);
}

TEST(ParseIndexTableRows, HeaderPositionsAndRepeatedHeadings) {
  std::vector<IndexRow> rows = {
      {"Sl. No.", "Particulars", "Court Fee", "Page No."},
      {"1.", "Memo of parties", "", "1-2"},
      {"2.", "Particulars", std::nullopt, "3"},  // a repeated heading row
      {"3.", "Petition", "50", "3 \u2013 9"},
      {},
      {"4.", "Annexure P-1", "", "nil"},
  };
  // The repeated heading row, the empty row and the row whose page is nil give nothing.
  auto got = parse_index_table_rows(rows);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].title, "Memo of parties");
  EXPECT_EQ(got[0].serial, std::nullopt);  // "Sl. No." is not a serial heading
  EXPECT_EQ(got[1].title, "Petition");
  EXPECT_EQ(got[1].start, 3);
  EXPECT_EQ(got[1].end, 9);
  EXPECT_EQ(got[1].page_label, "3-9");

  // With true, columns are read by position with no header. Without a header or the flag, the
  // result is empty.
  auto by_position = parse_index_table_rows({{"1", "Plaint", "1-5"}}, true);
  ASSERT_EQ(by_position.size(), 1u);
  EXPECT_EQ(by_position[0].serial, 1);
  EXPECT_EQ(by_position[0].end, 5);
  EXPECT_TRUE(parse_index_table_rows({{"a", "b"}, {"1", "x"}}).empty());
  EXPECT_TRUE(parse_index_table_rows({}).empty());
}

// At most 20 skipped entries are listed, as bullets of serial, title, page and reason, and the
// rest are only counted.
TEST(IndexMapReport, ListsTwentyThenCountsTheRest) {
  IndexMapResult r;
  r.page_count = 3;
  r.page_offset = 1;
  for (int i = 0; i < 25; ++i) {
    // Entry i starts at page 10 + i, so Doc 19 - 29 is the last one listed and 5 are left over.
    IndexEntry e{"Doc " + std::to_string(i), 10 + i};
    if (i == 0) e.serial = 7;
    r.skipped.emplace_back(e, "why");
  }
  std::string text = r.report();
  EXPECT_EQ(text.rfind("PDF pages: 3  \u00b7  offset: 1\nApplied: 0  \u00b7  Skipped (not in PDF / invalid): 25\n\n"
                       "Skipped entries (will NOT become bookmarks):\n  \u2022 7. Doc 0 - 10 \u2014 why\n",
                       0),
            0u);
  EXPECT_NE(text.find("Doc 19 - 29"), std::string::npos);
  EXPECT_EQ(text.find("Doc 20 - 30"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  \u2026 and 5 more"));
  IndexMapResult empty;
  EXPECT_EQ(empty.report(), "PDF pages: 0  \u00b7  offset: 0\nApplied: 0  \u00b7  Skipped (not in PDF / invalid): 0");
}
