/*
 * Tests the page-organizing tools, first end to end through run_tool with the RunTool fixture's
 * in/ and out/ folders, then through process_tool on in-memory PDFs. Most inputs come from
 * lettered, where each page holds one short label and one level-1 bookmark. Page order after a
 * merge, split, extract, remove, insert or rotate therefore shows in trimmed_texts, and the
 * outline shows in toc_of. Output names, archive entries, summary lines, metadata, progress
 * reports and refusal messages are compared literally, and every refusal must leave the output
 * folder empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/edit_fixtures.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/organize_fixtures.h"

using namespace vellora;
using namespace vellora::fixtures;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Returns the folder's entry names, sorted. A missing folder gives an empty list, so refusal
// checks also work when nothing was ever written.
std::vector<std::string> dir_names(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The default names cover up to three files. resize cuts them to the number of inputs, and any
// extra inputs would get empty names.
ToolResult run(const std::string& tool, const std::vector<Bytes>& files, Value options = Value::object(),
               std::vector<std::string> names = {"Brief.pdf", "Annex.pdf", "Third.pdf"}) {
  ToolOptions opts;
  opts.values = std::move(options);
  names.resize(files.size());
  return process_tool(tool, files, names, opts);
}

// Page i shows the letter plus i, e.g. "P2", and gets the bookmark "P row 2" pointing at page 2.
Bytes lettered(const std::string& letter, int n) {
  PdfBuilder b;
  Outline rows;
  for (int i = 1; i <= n; ++i) {
    b.text_page({letter + std::to_string(i)});
    rows.push_back({1, letter + " row " + std::to_string(i), i});
  }
  return b.outline(rows).build();
}

class RunTool : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path write(const std::string& name, const Bytes& data) {
    fs::path p = dir.path() / "in" / name;
    write_file_bytes(p, data);
    return p;
  }
  fs::path out() const { return dir.path() / "out"; }
  // Returns the runner's summary lines for a run writing into out().
  std::vector<std::string> run_tool_lines(const std::string& tool, const std::vector<fs::path>& files,
                                          Value options = Value::object()) {
    ToolOptions opts;
    opts.values = std::move(options);
    return run_tool(files, out(), tool, opts);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Through the runner

TEST_F(RunTool, MergeOfTwoFilesKeepsBothOutlines) {
  auto a = write("Petition.pdf", lettered("P", 2));
  auto b = write("Reply.pdf", lettered("R", 1));
  // The output is named after the first file, and the second file's bookmark shifts past the first
  // file's two pages to page 3.
  auto lines = run_tool_lines("merge", {a, b});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("Saved: "));
  EXPECT_THAT(lines[0], HasSubstr("Petition_merged.pdf"));
  EXPECT_THAT(dir_names(out()), ElementsAre("Petition_merged.pdf"));
  Bytes merged = read_file_bytes(out() / "Petition_merged.pdf");
  EXPECT_THAT(trimmed_texts(merged), ElementsAre("P1", "P2", "R1"));
  EXPECT_EQ(toc_of(merged), (Outline{{1, "P row 1", 1}, {1, "P row 2", 2}, {1, "R row 1", 3}}));
}

TEST_F(RunTool, SplitOfThreePagesGivesAnArchiveOfThreePdfs) {
  auto a = write("Bundle.pdf", lettered("B", 3));
  // Each page becomes its own PDF inside a zip, numbered with three digits, from
  // Bundle_page_001.pdf to _003.
  run_tool_lines("split", {a}, {{"mode", "pages"}});
  EXPECT_THAT(dir_names(out()), ElementsAre("Bundle_split.zip"));
  auto entries = read_zip(read_file_bytes(out() / "Bundle_split.zip"));
  ASSERT_EQ(entries.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].first, "Bundle_page_00" + std::to_string(i + 1) + ".pdf");
    EXPECT_THAT(trimmed_texts(entries[i].second), ElementsAre("B" + std::to_string(i + 1)));
  }
}

TEST_F(RunTool, ExtractOfRangesGivesAnArchiveNamedByTheRanges) {
  auto a = write("Brief.pdf", lettered("E", 6));
  // "1-3,5" gives two parts; the single page is named as the range 5-5.
  run_tool_lines("extract_pages", {a}, {{"ranges", "1-3,5"}});
  EXPECT_THAT(dir_names(out()), ElementsAre("Brief_extracted.zip"));
  auto entries = read_zip(read_file_bytes(out() / "Brief_extracted.zip"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "Brief_extract_1-3.pdf");
  EXPECT_EQ(entries[1].first, "Brief_extract_5-5.pdf");
  EXPECT_THAT(trimmed_texts(entries[0].second), ElementsAre("E1", "E2", "E3"));
  EXPECT_THAT(trimmed_texts(entries[1].second), ElementsAre("E5"));
}

TEST_F(RunTool, RemovePagesPrintsNoteSizeAndBookmarks) {
  auto a = write("Brief.pdf", lettered("R", 4));
  // Removing pages 2-3 of four drops their two bookmarks (4 → 2) and leaves R1 and R4.
  auto lines = run_tool_lines("remove_pages", {a}, {{"pages", "2-3"}});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], HasSubstr("Brief_pages_removed.pdf"));
  EXPECT_EQ(lines[1], "Removed 2 page(s); 2 page(s) remain. Bookmarks: 4 \u2192 2.");
  EXPECT_THAT(lines[2], HasSubstr("(lossless compact save; OCR & quality preserved)"));
  EXPECT_EQ(lines[3], "Bookmarks remapped: 4 \u2192 2");
  EXPECT_THAT(trimmed_texts(read_file_bytes(out() / "Brief_pages_removed.pdf")), ElementsAre("R1", "R4"));
}

TEST_F(RunTool, RefusalsWriteNothing) {
  auto five = write("Five.pdf", lettered("F", 5));
  // The bytes start like a PDF header but are not a PDF, so opening fails.
  auto junk = write("Scanned notes.pdf", Bytes("%PDF-1.7 truncated and not really a PDF"));
  auto sealed = write("Sealed.pdf", password_pdf("court"));
  struct Case {
    std::string tool;
    std::vector<fs::path> files;
    Value options;
    std::string text;  // the whole message, or a part of it after "~"
  };
  std::vector<Case> cases = {
      {"remove_pages", {five}, {{"pages", "7"}}, "None of the specified pages exist in this PDF (it has 5 pages)."},
      {"remove_pages", {five}, {{"pages", "1-5"}},
       "Cannot delete every page. Keep at least one page, or use another tool if you want an empty document."},
      {"extract_pages", {five}, {{"ranges", "abc"}},
       "No valid pages to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7"},
      {"extract_pages", {five}, {{"ranges", "9-12"}},
       "No valid pages to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7"},
      {"merge", {five, junk}, Value::object(), "~Cannot open \"Scanned notes.pdf\": it is damaged or is not a PDF ("},
      {"split", {junk}, Value::object(), "~Cannot open \"Scanned notes.pdf\""},
      {"rotate", {junk}, Value::object(), "~run Repair PDF on it first."},
      {"manage_pages", {five, sealed}, {{"mode", "insert"}},
       "Cannot open \"Sealed.pdf\": it is protected by a password. Remove the password with Unlock PDF first."},
  };
  // out() is shared by every case, so it must still be empty after each one.
  for (const auto& c : cases) {
    std::string err = error_of([&] { run_tool_lines(c.tool, c.files, c.options); });
    // A leading "~" switches from an exact match to a substring match on the rest of the text.
    if (c.text.rfind("~", 0) == 0)
      EXPECT_THAT(err, HasSubstr(c.text.substr(1))) << c.tool;
    else
      EXPECT_EQ(err, c.text) << c.tool;
    EXPECT_TRUE(dir_names(out()).empty()) << c.tool;
  }
}

// ---------------------------------------------------------------------------------------------
// Handlers through the dispatcher

TEST(MergeHandler, OrderOptionAndEmptyOptions) {
  Bytes a = lettered("A", 1), b = lettered("B", 1);
  // A plain merge reports no metadata.
  ToolResult plain = run("merge", {a, b});
  EXPECT_THAT(names_of(plain.outputs), ElementsAre("Brief_merged.pdf"));
  EXPECT_TRUE(plain.meta.empty());
  EXPECT_THAT(trimmed_texts(plain.outputs[0].second), ElementsAre("A1", "B1"));
  // order lists input indexes, so {1, 0} puts the second file first.
  ToolResult ordered = run("merge", {a, b}, {{"order", {1, 0}}});
  EXPECT_THAT(trimmed_texts(ordered.outputs[0].second), ElementsAre("B1", "A1"));
  // A merge with no inputs at all is refused.
  EXPECT_THAT(error_of([&] { run("merge", {}); }), HasSubstr("Merge PDF needs"));
}

TEST(SplitHandler, ModesAndNames) {
  Bytes five = lettered("S", 5);
  // Ranges are given as [start, end] pairs. One range gives a plain PDF named part_1_2-3 with no
  // metadata, while two or more give a zip with file_count.
  ToolResult one_range = run("split", {five}, {{"mode", "ranges"}, {"ranges", {{2, 3}}}});
  EXPECT_THAT(names_of(one_range.outputs), ElementsAre("Brief_part_1_2-3.pdf"));
  EXPECT_TRUE(one_range.meta.empty());
  ToolResult two = run("split", {five}, {{"mode", "ranges"}, {"ranges", {{1, 1}, {4, 5}}}});
  EXPECT_THAT(names_of(two.outputs), ElementsAre("Brief_split.zip"));
  EXPECT_EQ(two.meta["file_count"], 2);
  auto entries = read_zip(two.outputs[0].second);
  EXPECT_EQ(entries[1].first, "Brief_part_2_4-5.pdf");
  // Ranges that read as nothing, or a mode other than exactly "ranges", split every page.
  EXPECT_EQ(run("split", {five}, {{"mode", "ranges"}, {"ranges", Value::array()}}).meta["file_count"], 5);
  EXPECT_EQ(run("split", {five}, {{"mode", "Ranges"}, {"ranges", {{2, 3}}}}).meta["file_count"], 5);
  // A one-page PDF split by page yields a single PDF rather than a zip.
  EXPECT_THAT(names_of(run("split", {lettered("O", 1)}).outputs), ElementsAre("Brief_page_001.pdf"));
}

TEST(ExtractHandler, SelectionForms) {
  Bytes five = lettered("X", 5);
  // In pair form, two extracted parts go into a zip.
  ToolResult pairs = run("extract_pages", {five}, {{"ranges", {{1, 3}, {5, 5}}}});
  EXPECT_THAT(names_of(pairs.outputs), ElementsAre("Brief_extracted.zip"));
  // `pages` stands in when `ranges` is missing; a single part keeps its own name.
  ToolResult single = run("extract_pages", {five}, {{"pages", "4"}, {"prefix", "Exhibit"}});
  EXPECT_THAT(names_of(single.outputs), ElementsAre("Exhibit_4-4.pdf"));
  // Blank ranges text is expected to extract page 1 alone, while giving no selection at all is
  // refused below.
  EXPECT_THAT(names_of(run("extract_pages", {five}, {{"ranges", "   "}}).outputs),
              ElementsAre("Brief_extract_1-1.pdf"));
  EXPECT_EQ(error_of([&] { run("extract_pages", {five}); }),
            "No pages selected to extract.\nExamples: 1-3  \u00b7  1,3,5  \u00b7  2-4,7");
}

TEST(ExtractHandler, ReportsAroundTheOperation) {
  std::vector<std::string> seen;
  ToolOptions opts;
  opts.values = {{"ranges", "1-2,3"}};
  opts.progress = [&](long long c, long long t, const std::string& s, const std::string& d) {
    seen.push_back(std::to_string(c) + "/" + std::to_string(t) + " " + s + " " + d);
  };
  // Progress carries count, total, stage and detail: 0 of 2 at the start and 2 of 2 when done.
  process_tool("extract_pages", {lettered("X", 3)}, {"Brief.pdf"}, opts);
  EXPECT_THAT(seen, ElementsAre("0/2 starting Extracting 2 range(s)\u2026", "2/2 done Extracted 2 file(s)"));
}

TEST(RemoveHandler, PageForms) {
  Bytes five = lettered("R", 5);
  // A page list in any order is reported sorted: {5, 1} gives removed_pages [1, 5].
  ToolResult list = run("remove_pages", {five}, {{"pages", {5, 1}}});
  EXPECT_THAT(names_of(list.outputs), ElementsAre("Brief_pages_removed.pdf"));
  EXPECT_THAT(trimmed_texts(list.outputs[0].second), ElementsAre("R2", "R3", "R4"));
  EXPECT_EQ(list.meta["removed_pages"], Value::array({1, 5}));
  // In text form, the one-page range 4-4 counts as page 4.
  ToolResult text = run("remove_pages", {five}, {{"pages", "2, 4-4"}});
  EXPECT_EQ(text.meta["removed_pages"], Value::array({2, 4}));
}

TEST(ManagePagesHandler, ModesOptionsAndReports) {
  Bytes base = lettered("B", 3), ins = lettered("I", 2);
  std::vector<std::string> seen;
  ToolOptions opts;
  // The mode is trimmed and matched regardless of case. Inserting after page 1 puts the new pages
  // at position 2, and "no" keeps the annex's bookmarks out, so the outline stays at 3 entries.
  opts.values = {{"mode", " INSERT "}, {"position", "after"}, {"at_page", "1"}, {"keep_source_bookmarks", "no"}};
  opts.progress = [&](long long c, long long t, const std::string& s, const std::string& d) {
    seen.push_back(std::to_string(c) + "/" + std::to_string(t) + " " + s + " " + d);
  };
  ToolResult r = process_tool("manage_pages", {base, ins}, {"Brief.pdf", "Annex.pdf"}, opts);
  EXPECT_THAT(names_of(r.outputs), ElementsAre("Brief_pages_managed.pdf"));
  EXPECT_THAT(trimmed_texts(r.outputs[0].second), ElementsAre("B1", "I1", "I2", "B2", "B3"));
  EXPECT_EQ(toc_of(r.outputs[0].second).size(), 3u);
  std::string note = "Inserted 2 page(s) at position 2; now 5 page(s). Bookmarks: 3 \u2192 3.";
  EXPECT_EQ(r.meta["note"], note);
  EXPECT_THAT(seen, ElementsAre("10/100 percent Manage pages (insert)\u2026", "100/100 done " + note));

  // An empty blank_count falls back to one page, at_page 0 with "before" places it at position 1,
  // and letter size is 612 x 792 pt.
  ToolResult blank = run("manage_pages", {base}, {{"mode", "blank"}, {"blank_count", ""}, {"at_page", 0},
                                                 {"position", "before"}, {"blank_size", "letter"}});
  EXPECT_EQ(blank.meta["inserted_count"], 1);
  EXPECT_EQ(blank.meta["insert_at"], 1);
  EXPECT_EQ(blank.meta["page_size"], "612.0x792.0");
  // An empty mode falls back to removing pages.
  ToolResult removed = run("manage_pages", {base}, {{"mode", ""}, {"pages", "2"}});
  EXPECT_EQ(removed.meta["removed_pages"], Value::array({2}));
  EXPECT_EQ(error_of([&] { run("manage_pages", {base}, {{"mode", "remove"}, {"pages", ""}}); }),
            "No pages selected to delete. Enter page numbers or ranges (e.g. 1, 3-5, 8).");
  // A non-numeric at_page is refused with a whole-number message.
  EXPECT_THAT(error_of([&] { run("manage_pages", {base}, {{"mode", "blank"}, {"at_page", "two"}}); }),
              HasSubstr("whole number"));
}

TEST(RotateHandler, AnglesAndPages) {
  Bytes four = lettered("T", 4);
  struct Case {
    Value options;
    std::vector<int> rotations;
  };
  // The default is 90 degrees on every page. Angle 0 falls back to 90, as page 3 shows, and
  // unreadable pages with an empty angle rotate every page by 90.
  std::vector<Case> cases = {
      {Value::object(), {90, 90, 90, 90}},
      {{{"pages", "all"}, {"angle", "180"}}, {180, 180, 180, 180}},
      {{{"pages", "2,4"}, {"angle", 270}}, {0, 270, 0, 270}},
      {{{"pages", {3}}, {"angle", 0}}, {0, 0, 90, 0}},
      {{{"pages", "x"}, {"angle", ""}}, {90, 90, 90, 90}},
  };
  for (const auto& c : cases) {
    ToolResult r = run("rotate", {four}, c.options);
    ASSERT_THAT(names_of(r.outputs), ElementsAre("Brief_rotated.pdf"));
    std::vector<int> got;
    // Each page's rotation is read back; pages that were not selected stay at 0.
    for (int i = 0; i < 4; ++i) got.push_back(page_rotation(r.outputs[0].second, i));
    EXPECT_EQ(got, c.rotations) << c.options.dump();
    // The outline comes through the rotation intact.
    EXPECT_EQ(toc_of(r.outputs[0].second).size(), 4u);
  }
}
