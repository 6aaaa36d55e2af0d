/*
 * Drives the bookmarks and compare tools end to end through run_tool, writing inputs into a
 * temporary folder and inspecting the files left in the output folder. The BookmarkTools fixture
 * owns that folder, records each progress detail string and lists outputs sorted by name. Tests
 * clear the output folder with fs::remove_all between runs, so each listing shows one run only.
 * The bookmark cases cover index mode from text, Word and PDF index files, the export, clear and
 * auto-page modes, and refusals that must leave no output.
 */
#include <gtest/gtest.h>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/pdf/document_io.h"
#include "services/pdf/preserve.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/index_fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;
namespace fs = std::filesystem;

namespace {

class BookmarkTools : public ::testing::Test {
 protected:
  fx::TempDir tmp;
  // Only the detail argument of each progress call is kept, across every run in a test, so front()
  // comes from the test's first run and back() from its last.
  std::vector<std::string> progress;

  fs::path input(const std::string& name, const Bytes& data) {
    fs::path p = tmp.path() / "in" / name;
    write_file_bytes(p, data);
    return p;
  }
  fs::path out() const { return tmp.path() / "run"; }
  // Returns the runner's summary lines. opts defaults to an empty object, so a run with no options
  // still passes an object Value.
  std::vector<std::string> run(const std::string& tool, std::vector<fs::path> files, Value opts = Value::object()) {
    ToolOptions o;
    o.values = std::move(opts);
    o.progress = [this](long long, long long, const std::string&, const std::string& detail) {
      progress.push_back(detail);
    };
    return run_tool(files, out(), tool, o);
  }
  // Names are sorted so that comparing with a literal vector doesn't depend on directory order. A
  // missing output folder reads as no outputs.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (fs::exists(out()))
      for (const auto& e : fs::directory_iterator(out())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Printed page "1" sits at PDF page 3.
Bytes filing() { return fx::printed_numbers_pdf(2, 6); }
// Index ranges are shifted by the two-page offset: printed 1-2 opens at PDF page 3, printed 3-5 at
// 5, and printed 6 at 8. Each title joins the particulars and the printed range with " - ".
const Outline EXPECTED = {{1, "Memo of parties - 1-2", 3}, {1, "Writ petition - 3-5", 5}, {1, "Affidavit - 6", 8}};
// The Court Fee column is expected not to reach the bookmark titles.
const fx::Grid INDEX = {{"S.No.", "Particulars", "Court Fee", "Page No."},
                        {"1", "Memo of parties", "", "1-2"},
                        {"2", "Writ petition", "50", "3-5"},
                        {"3", "Affidavit", "", "6"}};

}  // namespace

TEST_F(BookmarkTools, IndexModeFromEveryKindOfIndexFile) {
  // The same three rows as INDEX, in the pipe-separated text form.
  std::string text = "1 | Memo of parties | 1-2\n2 | Writ petition | 3-5\n3 | Affidavit | 6\n";
  struct Source {
    std::string name;
    Bytes data;
  };
  const std::vector<Source> sources = {
      {"index.txt", text},
      {"index.docx", fx::docx_package(fx::docx_table(INDEX))},
      {"index.pdf", fx::content_pdf({fx::table_content(INDEX, {60, 110, 380, 460}, 540, 720, 24, fx::Rules::Stroked)})},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.name);
    // Cleared on each pass so that outputs() sees only this source's result.
    fs::remove_all(out());
    // The mode is given with padding and a capital letter, so the expected output shows that it is
    // trimmed and matched regardless of case.
    auto lines = run("bookmarks", {input("case.pdf", filing()), input(s.name, s.data)}, {{"mode", " Index "}});
    EXPECT_EQ(outputs(), std::vector<std::string>{"case_bookmarks.pdf"});
    Bytes result = read_file_bytes(out() / "case_bookmarks.pdf");
    EXPECT_EQ(read_toc(open_pdf(result)), EXPECTED);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Bookmarks: 3"), lines.end());
  }
  // The index text can come in the bookmarks option too.
  fs::remove_all(out());
  // No index file is given here; the index text and the court_index mode are expected to give the
  // same outline as index mode.
  run("bookmarks", {input("case.pdf", filing())}, {{"mode", "court_index"}, {"bookmarks", text}});
  EXPECT_EQ(read_toc(open_pdf(read_file_bytes(out() / "case_bookmarks.pdf"))), EXPECTED);
  EXPECT_EQ(progress.front(), "Processing bookmarks\u2026");
  EXPECT_TRUE(progress.back().starts_with("Applied 3 bookmark(s) from index"));
}

TEST_F(BookmarkTools, ExportWritesOnlyTheReportAndClearOnlyThePdf) {
  fs::path pdf = input("brief.pdf", fx::PdfBuilder().text_page({"a"}).text_page({"b"}).outline({{1, "B", 2}}).build());
  run("bookmarks", {pdf}, {{"mode", "export"}});
  EXPECT_EQ(outputs(), std::vector<std::string>{"brief_bookmarks.txt"});
  std::string report = read_file_bytes(out() / "brief_bookmarks.txt");
  EXPECT_TRUE(report.starts_with("PDF Bookmarks / Outline\nSource: brief.pdf\nCount: 1\n")) << report;
  fs::remove_all(out());
  run("bookmarks", {pdf}, {{"mode", "clear"}});
  EXPECT_EQ(outputs(), std::vector<std::string>{"brief_bookmarks.pdf"});
  EXPECT_TRUE(read_toc(open_pdf(read_file_bytes(out() / "brief_bookmarks.pdf"))).empty());
  fs::remove_all(out());
  // A blank template, level 0 and keep_existing "0" are still expected to give level-1 "Page N"
  // entries and to drop the existing "B" bookmark.
  run("bookmarks", {pdf}, {{"mode", "auto_pages"}, {"title_template", ""}, {"level", 0}, {"keep_existing", "0"}});
  EXPECT_EQ(read_toc(open_pdf(read_file_bytes(out() / "brief_bookmarks.pdf"))),
            (Outline{{1, "Page 1", 1}, {1, "Page 2", 2}}));
}

TEST_F(BookmarkTools, BadInputFailsWithTheTextAndWritesNothing) {
  fs::path pdf = input("case.pdf", fx::numbered_pdf(3));
  struct C {
    Value opts;
    std::vector<fs::path> extra;
    std::string starts;
  };
  // Each case must fail with a message starting with the given text. The first gives pages 0 and 9
  // to a three-page PDF, and "Plaint 40" points past page 3.
  const std::vector<C> cases = {
      {{{"bookmarks", "0: Cover; 9: Beyond"}}, {}, "No valid bookmarks to add.\n\nEnter one or more entries"},
      {{{"mode", "index"}, {"bookmarks", " "}}, {}, "No index entries found.\n"},
      {{{"mode", "index"}}, {input("empty.txt", "")}, "No index entries found.\n"},
      {{{"mode", "index"}, {"bookmarks", "Plaint 40"}}, {}, "Index had 1 entry, but none map to pages 1\u20133"},
      {{{"mode", "index"}}, {input("bad.docx", "not a zip at all")}, "Could not read Word document: "},
      {{{"mode", "index"}}, {input("old.doc", "\xD0\xCF\x11\xE0")}, "Legacy .doc is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starts);
    std::vector<fs::path> files = {pdf};
    files.insert(files.end(), c.extra.begin(), c.extra.end());
    // error_of returns the caught message, or "(no error)" when nothing throws, which the junk-PDF
    // check below relies on.
    std::string err = fx::error_of([&] { run("bookmarks", files, c.opts); });
    EXPECT_TRUE(err.starts_with(c.starts)) << err;
    // out() is never cleared in this loop, so it must stay empty after every case.
    EXPECT_TRUE(outputs().empty());
  }
  EXPECT_TRUE(fx::error_of([&] { run("bookmarks", {input("junk.pdf", "junk")}, {{"mode", "export"}}); }) != "(no error)");
  EXPECT_TRUE(outputs().empty());
}

TEST_F(BookmarkTools, CompareWritesTheReportAndTheRunnerLine) {
  fs::path a = input("a.pdf", fx::text_pdf({"one", "two", "three"}));
  fs::path b = input("b.pdf", fx::text_pdf({"one", "two", "three", "four"}));
  auto lines = run("compare", {a, b});
  EXPECT_EQ(outputs(), std::vector<std::string>{"a_compare_report.txt"});
  // File A has three pages and B has four, so the only difference is B's fourth page, and the
  // report ends without a newline.
  EXPECT_EQ(read_file_bytes(out() / "a_compare_report.txt"),
            "PDF COMPARISON REPORT\n=====================\nFile A: a.pdf (3 pages)\nFile B: b.pdf (4 pages)\n"
            "Identical: False\nDifferences: 1\n\nPage 4: only in File B");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Compare: 3 vs 4 pages, 1 difference(s), identical: no"),
            lines.end());
  EXPECT_EQ(progress, (std::vector<std::string>{"Comparing PDFs\u2026", "Writing compare report\u2026",
                                                "Compare complete"}));
  fs::remove_all(out());
  // A single file is refused for compare, and nothing is written.
  EXPECT_NE(fx::error_of([&] { run("compare", {a}); }), "(no error)");
  EXPECT_TRUE(outputs().empty());
}
