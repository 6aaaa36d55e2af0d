/*
 * Tests reading court index lists from text, Word (.docx) and PDF sources into IndexEntry records,
 * turning those entries into outline items of a target PDF through a page offset, detecting that
 * offset, and inserting index pages into a PDF. load_index_entries chooses a reader by file suffix
 * and then by content. The docx reader finds tables by XML namespace. The PDF reader handles
 * ruled, unruled and two-page tables before falling back to plain text. The titles helper reduces
 * entries to "title@start" strings so a whole result can be compared in one check.
 */
#include "services/ops/court_index_sources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/core/types.h"
#include "services/core/zip.h"
#include "services/pdf/document_io.h"
#include "services/pdf/preserve.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;
using fixtures::Grid;

namespace {


std::vector<std::string> titles(const std::vector<IndexEntry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.title + "@" + std::to_string(e.start));
  return out;
}

// The first row is a header and gives no entry. Row "2." writes its range with spaces around the
// dash, and a court-fee column sits between title and pages.
const Grid HEADED = {{"S.No.", "Particulars", "Court Fee", "Page No."},
                     {"1.", "Memo of parties", "", "1-2"},
                     {"2.", "Writ petition", "50", "3 - 9"},
                     {"3.", "Annexure P-1", "", "10"}};

// Draws an INDEX heading above HEADED as a table with four column positions, using the given rule
// style.
Bytes ruled_index(fixtures::Rules rules) {
  return fixtures::content_pdf({fixtures::text_at(250, 760, "INDEX", 14) +
                                fixtures::table_content(HEADED, {60, 110, 380, 460}, 540, 720, 24, rules)});
}

}  // namespace

TEST(IndexSources, KindByNameThenContent) {
  // The data starts with "PK", as a ZIP does, yet a .txt or .text name makes it parse as text; the
  // dotted leader line gives Plaint starting at 4.
  Bytes text = "PK first line\nPlaint ..... 4\n";
  EXPECT_EQ(titles(load_index_entries(std::nullopt, text, "index.txt")), std::vector<std::string>{"Plaint@4"});
  EXPECT_EQ(titles(load_index_entries(std::nullopt, text, "index.text")), std::vector<std::string>{"Plaint@4"});
  Bytes ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 old Word file", 23);
  // A .DOC name over legacy Word content is refused with a message naming the supported formats.
  EXPECT_EQ(fixtures::error_of([&] { load_index_entries(std::nullopt, ole, "Index.DOC"); }),
            "Legacy .doc is not supported for index import. Save as .docx, .txt, or PDF.");
  // Without a suffix, "PK" means a Word package: this one is no ZIP.
  EXPECT_TRUE(fixtures::error_of([&] { load_index_entries(std::nullopt, text, "index"); }).starts_with("Could not read Word document: "));
  EXPECT_TRUE(fixtures::error_of([&] { load_index_entries(std::nullopt, Bytes("garbage"), "x.docx"); })
                  .starts_with("Could not read Word document: "));
  Bytes pdf = fixtures::text_pdf({"Plaint 4"});
  // Content wins over a .doc name when the bytes are a PDF, and a .docx package named "upload" is
  // recognised by content alone.
  EXPECT_EQ(titles(load_index_entries(std::nullopt, pdf, "index.doc")), std::vector<std::string>{"Plaint@4"});
  Bytes docx = fixtures::docx_package(fixtures::docx_table({{"1", "Plaint", "1-5"}}));
  EXPECT_EQ(titles(load_index_entries(std::nullopt, docx, "upload")), std::vector<std::string>{"Plaint@1"});
  // With neither path nor data the call throws. An empty text file gives no entries rather than an
  // error. A missing path and a broken PDF each throw something, since error_of gives "(no error)"
  // only when nothing is thrown.
  EXPECT_EQ(fixtures::error_of([] { load_index_entries(); }), "Provide a path or data for the index source.");
  EXPECT_TRUE(load_index_entries(std::nullopt, Bytes(""), "empty.txt").empty());
  EXPECT_NE(fixtures::error_of([] { load_index_entries(std::filesystem::path("/nonexistent/index.txt")); }), "(no error)");
  EXPECT_NE(fixtures::error_of([] { load_index_entries(std::nullopt, Bytes("%PDF-1.4 broken"), "i.pdf"); }), "(no error)");
}

TEST(IndexSources, TextFileFromPathWithDevanagariDigitsAndBadBytes) {
  fixtures::TempDir dir;
  auto path = dir.path() / "index.txt";
  // Devanagari digits read as numbers, giving serial 1 and pages 1 to 4. The two invalid bytes in
  // the second title each become U+FFFD.
  std::ofstream(path, std::ios::binary) << "\u0967 | \u0935\u093e\u0926 \u092a\u0924\u094d\u0930 | \u0967-\u096a\n"
                                           "2 | Reply \xff\xfe | \u096b\n";
  auto got = load_index_entries(path);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].serial, 1);
  EXPECT_EQ(got[0].start, 1);
  EXPECT_EQ(got[0].end, 4);
  EXPECT_EQ(got[1].title, "Reply \ufffd\ufffd");
  EXPECT_EQ(got[1].start, 5);
  // A byte-order mark does not hide the first serial.
  auto bom = load_index_entries(std::nullopt, Bytes("\xEF\xBB\xBF" "1 | Plaint | 3"), "index.txt");
  ASSERT_EQ(bom.size(), 1u);
  EXPECT_EQ(bom[0].serial, 1);
  EXPECT_EQ(bom[0].title, "Plaint");
}

TEST(DocxIndex, TablesWithAndWithoutHeadingNestedAndRepeated) {
  Bytes headed = fixtures::docx_package(fixtures::docx_paragraph("INDEX") + fixtures::docx_table(HEADED));
  // The header row is skipped, and a serial written "1." reads as 1.
  auto a = extract_index_entries_from_docx(headed);
  EXPECT_EQ(titles(a), (std::vector<std::string>{"Memo of parties@1", "Writ petition@3", "Annexure P-1@10"}));
  EXPECT_EQ(a[0].serial, 1);

  Grid plain = {{"1", "Plaint", "1-5"}, {"2", "Reply", "6"}};
  auto b = extract_index_entries_from_docx(fixtures::docx_package(fixtures::docx_table(plain)));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].serial, 1);
  EXPECT_EQ(b[0].end, 5);

  // The same table twice gives each entry once; a table nested in a cell is read after its outer table.
  std::string inner = fixtures::docx_table({{"9", "Nested affidavit", "40"}});
  std::string outer = "<w:tbl><w:tr><w:tc>" + fixtures::docx_paragraph("Bundle") + inner + "</w:tc></w:tr></w:tbl>";
  Bytes repeated = fixtures::docx_package(fixtures::docx_table(plain) + fixtures::docx_table(plain) + outer);
  // All four tables are listed: two plain ones, the outer one whose cell keeps only its direct
  // paragraph, then the nested one. The entries drop the repeated rows and the Bundle row, which
  // has no page.
  auto tables = extract_docx_tables(repeated);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[2], (IndexTable{{std::string("Bundle")}}));  // only direct paragraphs of the cell
  EXPECT_EQ(tables[3][0][1], std::string("Nested affidavit"));
  EXPECT_EQ(titles(extract_index_entries_from_docx(repeated)),
            (std::vector<std::string>{"Plaint@1", "Reply@6", "Nested affidavit@40"}));
}

TEST(DocxIndex, NamespacesDecideNotPrefixes) {
  // Another prefix bound to the WordprocessingML namespace reads the same.
  Bytes other_prefix = fixtures::docx_package(fixtures::docx_table({{"1", "Plaint", "3"}}, "wx"), "wx");
  EXPECT_EQ(titles(extract_index_entries_from_docx(other_prefix)), std::vector<std::string>{"Plaint@3"});
  // "w:" elements of a foreign namespace are not Word content.
  std::string foreign = "<f:x xmlns:w=\"urn:not-word\">" + fixtures::docx_table({{"1", "Fake", "3"}}) + "</f:x>";
  std::string body = "<w:p><w:r><w:t>Real 8</w:t></w:r></w:p>";
  Bytes docx = fixtures::docx_package(body + foreign);
  // The foreign table gives no tables, and text extraction keeps only the real paragraph.
  EXPECT_TRUE(extract_docx_tables(docx).empty());
  EXPECT_EQ(extract_text_from_docx_bytes(docx), "Real 8");
}

TEST(DocxIndex, TextOfTablesThenBodyParagraphs) {
  Bytes docx = fixtures::docx_package(fixtures::docx_paragraph("Chapter One ..... 5") +
                                      fixtures::docx_table({{"1", "Tab\tbed", "7"}, {"", " ", ""}}) +
                                      fixtures::docx_paragraph("   ") + fixtures::docx_paragraph("Chapter Two 12-20"));
  // Table rows come first, with cells joined by tabs and a tab inside a cell turned into a space.
  // The empty row and the whitespace-only paragraph leave nothing.
  EXPECT_EQ(extract_text_from_docx_bytes(docx), "1\tTab bed\t7\nChapter One ..... 5\nChapter Two 12-20");
  // Without tables the body paragraphs go to the text parser.
  Bytes paras = fixtures::docx_package(fixtures::docx_paragraph("Chapter One ..... 5") +
                                       fixtures::docx_paragraph("Chapter Two 12-20"));
  // Dotted leaders are dropped, and the range 12-20 keeps its start.
  EXPECT_EQ(titles(load_index_entries(std::nullopt, paras, "i.docx")),
            (std::vector<std::string>{"Chapter One@5", "Chapter Two@12"}));
}

TEST(DocxIndex, OversizedDocumentPartIsRefused) {
  FileMap files;
  // A part of DOCX_PART_LIMIT + 10 spaces compresses to under 1% of the limit. The table reader
  // must throw a Word error, while the entry reader returns an empty list.
  files.put("word/document.xml", std::string(DOCX_PART_LIMIT + 10, ' '));
  Bytes bomb = write_zip(files);
  EXPECT_LT(bomb.size(), DOCX_PART_LIMIT / 100);
  EXPECT_TRUE(fixtures::error_of([&] { extract_docx_tables(bomb); }).starts_with("Could not read Word document: "));
  EXPECT_TRUE(extract_index_entries_from_docx(bomb).empty());
}

TEST(PdfIndex, RuledTablesStrokedAndFilled) {
  for (auto rules : {fixtures::Rules::Stroked, fixtures::Rules::Filled}) {
    // Stroked and filled rules give the same three entries: "3 - 9" reads as 3 to 9, and
    // page_label keeps the printed "10".
    auto got = extract_index_entries_from_pdf(ruled_index(rules));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].title, "Writ petition");
    EXPECT_EQ(got[1].serial, 2);
    EXPECT_EQ(got[1].start, 3);
    EXPECT_EQ(got[1].end, 9);
    EXPECT_EQ(got[2].page_label, "10");
  }
}

TEST(PdfIndex, UnruledTableWithContinuationLines) {
  Grid rows = {{"S.No.", "Particulars", "Page No."},
               {"1.", "Memo of parties", "1-2"},
               {"", "and list of dates", ""},
               {"2.", "Writ petition", "3-9"}};
  Bytes pdf = fixtures::content_pdf({fixtures::text_at(250, 760, "INDEX", 14) +
                                     fixtures::table_content(rows, {60, 110, 460}, 540, 720, 16, fixtures::Rules::None)});
  // With no rules, the row with an empty serial and page joins its text to the title above it.
  auto got = extract_index_entries_from_pdf(pdf);
  EXPECT_EQ(titles(got), (std::vector<std::string>{"Memo of parties and list of dates@1", "Writ petition@3"}));
}

TEST(PdfIndex, TableOverTwoPagesWithRepeatedHeading) {
  Grid p1 = {HEADED[0], HEADED[1], HEADED[2]};
  Grid p2 = {HEADED[0], HEADED[3]};
  auto page = [](const Grid& g) {
    return fixtures::table_content(g, {60, 110, 380, 460}, 540, 720, 24, fixtures::Rules::Stroked);
  };
  // The heading row repeats on page 2 and gives no entry there either, and the entries run on
  // across the break.
  auto got = extract_index_entries_from_pdf(fixtures::content_pdf({page(p1), page(p2)}));
  EXPECT_EQ(titles(got), (std::vector<std::string>{"Memo of parties@1", "Writ petition@3", "Annexure P-1@10"}));
}

TEST(PdfIndex, TextOnlyIndexFallsBackToText) {
  Bytes pdf = fixtures::text_pdf({"Chapter One ........ 5", "Chapter Two 12-20"});
  // With no table at all, the lines are parsed as text and the dotted leaders are dropped.
  EXPECT_EQ(titles(extract_index_entries_from_pdf(pdf)), (std::vector<std::string>{"Chapter One@5", "Chapter Two@12"}));
}

TEST(IndexMapping, SkipReasonsAndOffsets) {
  std::vector<IndexEntry> es = {{"Plaint", 1}, {"Late", 9}, {"Range", 8, 14}, {"Zero", 0}};
  // With 10 pages and offset 2, Plaint at 1 lands on page 3, Late at 9 would be 11 and is skipped,
  // and Zero has no valid page. Here titles carry the printed page padded to two digits.
  auto r = map_index_entries_to_pdf(es, 10, true, 2);
  // Only the start is placed: 8-14 lands on page 10 although 14 + 2 lies beyond the document.
  EXPECT_EQ(r.toc, (Outline{{1, "Plaint - 01", 3}, {1, "Range - 08-14", 10}}));
  EXPECT_EQ(r.applied.size(), 2u);
  ASSERT_EQ(r.skipped.size(), 2u);
  EXPECT_EQ(r.skipped[0].second, "index p.9 \u2192 PDF p.11, but PDF only has 10 page(s) \u2014 missing / not in file");
  EXPECT_EQ(r.skipped[1].second, "no valid page number in index");
  // Offset -1 maps Plaint's page 1 to page 0, which is skipped as invalid.
  auto neg = map_index_entries_to_pdf(es, 10, false, -1);
  EXPECT_EQ(neg.skipped[0].second, "maps to PDF page 0 (invalid; offset=-1)");
  auto range = map_index_entries_to_pdf({{"Range", 8, 14}}, 10, true, 0);
  EXPECT_EQ(range.toc, (Outline{{1, "Range - 08-14", 8}}));
  // A PDF of 0 pages skips every entry and reports page_count 0.
  auto none = map_index_entries_to_pdf({{"A", 1}}, 0, true, 0);
  EXPECT_EQ(none.skipped[0].second, "PDF has 0 pages");
  EXPECT_EQ(none.page_count, 0);
}

TEST(IndexMapping, PageOffsetDetection) {
  auto pdf = [](std::vector<std::string> texts) { return fixtures::text_pdf(texts); };
  // Each expected offset is the 0-based index of the page whose text begins the printed count at
  // 1. In the third case the "1." at index 2 is passed over for the one at index 7, which a page
  // starting "2" follows. A single 1 with no 2 after it is still taken, and no numbered page gives
  // 0.
  EXPECT_EQ(detect_page_offset(fixtures::printed_numbers_pdf(2, 4)), 2);
  EXPECT_EQ(detect_page_offset(pdf({"a", "b", "c", "1 x", "2 y"})), 3);
  EXPECT_EQ(detect_page_offset(pdf({"a", "b", "1. x", "c", "d", "e", "f", "1. y", "2 z"})), 7);
  EXPECT_EQ(detect_page_offset(pdf({"a", "1 x", "c"})), 1);
  EXPECT_EQ(detect_page_offset(pdf({"a", "b", "1"})), 2);
  EXPECT_EQ(detect_page_offset(pdf({"a", "b"})), 0);
  EXPECT_EQ(detect_page_offset(pdf({"a", "b", "c"}), 1, 2), 0);
}

TEST(IndexPages, InsertAtStartOrEnd) {
  Bytes base = fixtures::PdfBuilder().text_page({"Body one"}).text_page({"Body two"}).outline({{1, "Two", 2}}).build();
  Bytes index = fixtures::text_pdf({"Index page"});
  // An empty position inserts the index at the front: n counts the 1 inserted page, the index text
  // comes first, and the outline target moves from page 2 to 3.
  auto [front, n] = insert_index_pages(base, index, "");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(fixtures::page_texts(front).front().find("Index page") != std::string::npos, true);
  EXPECT_EQ(read_toc(open_pdf(front)), (Outline{{1, "Two", 3}}));
  // "End" appends the index after the body pages.
  auto [back, m] = insert_index_pages(base, index, "End");
  EXPECT_NE(fixtures::page_texts(back).back().find("Index page"), std::string::npos);
  Bytes empty = fixtures::content_pdf({});
  // An index PDF with no pages is refused with its own message.
  EXPECT_EQ(fixtures::error_of([&] { insert_index_pages(base, empty); }), "Index PDF has no pages.");
}
