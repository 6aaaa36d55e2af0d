// The workspace's model, the viewer's arithmetic, tool routing, start-up helpers and the recent-file
// tiles' texts, without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <fstream>
#include <thread>

#include "services/core/text.h"
#include "app/shell/document_shell_ui.h"
#include "app/shell/main_window.h"
#include "app/workspace/page_strip_viewer.h"
#include "app/shell/startup.h"
#include "app/workspace/workspace_session.h"
#include "platform/single_instance.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;

// ---- viewer arithmetic ----

TEST(PageStripMaths, WindowOfPagesAroundTheFocus) {
  struct Case {
    int n, focus, first, last;
  } cases[] = {{80, 50, 0, 80}, {200, 100, 60, 140}, {200, 190, 120, 200}, {200, 3, 0, 80}, {1, 0, 0, 1}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    auto [first, last] = page_window(c.n, c.focus);
    EXPECT_EQ(first, c.first) << c.n << "/" << c.focus;
    EXPECT_EQ(last, c.last) << c.n << "/" << c.focus;
  }
}

TEST(PageStripMaths, ZoomStepsClampAndLabel) {
  // zoom_after returns an empty optional when a step cannot move at all, going up from the 6.0
  // ceiling or down from the 0.25 floor; a step that only partly fits, 5.95 plus 0.15, is clamped
  // to 6.0 rather than refused.
  EXPECT_FALSE(zoom_after(6.0, 0.15));
  EXPECT_FALSE(zoom_after(0.25, -0.15));
  EXPECT_NEAR(*zoom_after(5.95, 0.15), 6.0, 1e-9);
  EXPECT_NEAR(*zoom_after(1.0, 0.15), 1.15, 1e-9);
  // A zoom within a small tolerance of 1.0, such as 1.015, still reads "Fit", while 1.15 is shown
  // as a rounded percentage.
  EXPECT_EQ(zoom_label(1.0), "Fit");
  EXPECT_EQ(zoom_label(1.015), "Fit");
  EXPECT_EQ(zoom_label(*zoom_after(1.0, 0.15)), "115%");
  // The expected values match 4/3 divided by the fit scale: 1.3333 / 2.0 ≈ 0.6667 shows as "67%",
  // 1.3333 / 0.9 ≈ 1.481 shows as "148%", and 1.3333 / 0.1 ≈ 13.3 is held at the 6.0 ceiling.
  EXPECT_NEAR(actual_size_zoom(2.0), 0.6667, 1e-4);
  EXPECT_EQ(zoom_label(actual_size_zoom(2.0)), "67%");
  EXPECT_DOUBLE_EQ(actual_size_zoom(0.1), 6.0);
  EXPECT_EQ(zoom_label(actual_size_zoom(0.9)), "148%");
}

TEST(PageStripMaths, FitAndRenderScale) {
  // A4 in an 800 x 1000 viewport: the width limits.
  EXPECT_NEAR(fit_scale(595, 842, 800, 1000), (1000 - 32) / 842.0 < (800 - 32) / 595.0 ? (1000 - 32) / 842.0 : (800 - 32) / 595.0, 1e-9);
  // (100 - 32) / 10000 would be 0.0068, so 0.05 is a lower bound on the fit scale.
  EXPECT_DOUBLE_EQ(fit_scale(10000, 10000, 100, 100), 0.05);
  // A page 1000 px wide at fit, zoomed to 6.0, is cut to 4500 px wide.
  double fit = 1000.0 / 500.0;
  // With fit 2.0, a 500-wide page would be 6000 px at zoom 6, but the scale is cut to 9 so that
  // its longer side comes to 4500 px.
  EXPECT_NEAR(500 * render_scale(fit, 6.0, 500, 300), 4500.0, 1e-6);
  // A tall page is cut by its height.
  EXPECT_NEAR(700 * render_scale(fit, 6.0, 500, 700), 4500.0, 1e-6);
  // At zoom 1, 700 × 2.0 = 1400 px is under the cap, so the scale is the fit itself.
  EXPECT_DOUBLE_EQ(render_scale(fit, 1.0, 500, 700), fit);
}

TEST(PageStripMaths, WheelSteps) {
  // Each 120 of wheel delta becomes 3 units with its sign flipped, and a partial delta of ±40
  // still moves a full 3; with no delta, button 4 gives -3 and button 5 gives +3, and with neither
  // the optional is empty.
  EXPECT_EQ(*wheel_scroll_units(120, 0), -3);
  EXPECT_EQ(*wheel_scroll_units(-240, 0), 6);
  EXPECT_EQ(*wheel_scroll_units(40, 0), -3);
  EXPECT_EQ(*wheel_scroll_units(-40, 0), 3);
  EXPECT_EQ(*wheel_scroll_units(0, 4), -3);
  EXPECT_EQ(*wheel_scroll_units(0, 5), 3);
  EXPECT_FALSE(wheel_scroll_units(0, 0));
  // Every full notch gives ±0.15 whatever its size, -360 included, and a small delta of 30 gives
  // the gentler 0.08; buttons 4 and 5 zoom in and out.
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(120, 0), 0.15);
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(-360, 0), -0.15);
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(30, 0), 0.08);
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(0, 4), 0.15);
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(0, 5), -0.15);
  EXPECT_DOUBLE_EQ(ctrl_wheel_step(0, 0), 0.0);
}

TEST(PageStripMaths, LayoutCentresPagesOfDifferentWidths) {
  double W = 0, H = 0;
  // layout_strip takes page pixel sizes and the viewport's width and height, returns one rect per
  // page, and writes the strip's total size through the two pointers.
  auto layout = layout_strip({{300, 400}, {900, 500}, {200, 100}}, 600, 700, &W, &H);
  ASSERT_EQ(layout.size(), 3u);
  EXPECT_DOUBLE_EQ(W, 900 + 2 * STRIP_PAD);  // the widest page lies wholly inside
  for (const auto& r : layout) EXPECT_DOUBLE_EQ(r.x + r.w / 2.0, W / 2.0);
  EXPECT_DOUBLE_EQ(layout[0].y, STRIP_PAD);
  EXPECT_DOUBLE_EQ(layout[1].y, STRIP_PAD + 400 + PAGE_GAP);
  // The strip's height never falls below the 700 px viewport, even when the pages are shorter.
  EXPECT_DOUBLE_EQ(H, std::max(700.0, layout[2].y + 100 + PAGE_GAP + STRIP_PAD));
  // The gap below a page belongs to that page; above the strip the first, below it the last.
  EXPECT_EQ(page_index_at_y(layout, 10, layout[0].y + 400 + 5, 0), 10);
  EXPECT_EQ(page_index_at_y(layout, 10, layout[1].y + 1, 0), 11);
  EXPECT_EQ(page_index_at_y(layout, 10, 0, 0), 10);
  EXPECT_EQ(page_index_at_y(layout, 10, 1e9, 0), 12);
  EXPECT_EQ(page_index_at_y({}, 0, 50, 7), 7);
  // 50 px left of the page clamps to 0.0 across, and 100 px into a 400-high page gives 0.25 down.
  auto [fx, fy] = page_fraction(layout[0], layout[0].x - 50, layout[0].y + 100);
  EXPECT_DOUBLE_EQ(fx, 0.0);
  EXPECT_DOUBLE_EQ(fy, 0.25);
}

TEST(PageStripMaths, RasterisesOnlyPagesNearTheViewportWithinBudget) {
  // 80 pages of 1000 x 1400 px: only the few around a 900 px viewport are drawn.
  std::vector<std::pair<int, int>> sizes(80, {1000, 1400});
  double W = 0, H = 0;
  // Each 1000 × 1400 page is taller than the 900 px viewport, so at most a few pages can overlap
  // it.
  auto layout = layout_strip(sizes, 1200, 900, &W, &H);
  double top = layout[40].y;
  // pages_to_rasterise takes the layout, the view's top and its height, with an optional pixel
  // budget as a fourth argument.
  auto drawn = pages_to_rasterise(layout, top, 900);
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), 40) != drawn.end());
  EXPECT_LE(drawn.size(), 4u);
  for (int i : drawn) EXPECT_LE(std::abs(i - 40), 2);
  // A budget of two pages keeps the two nearest the viewport centre.
  auto small = pages_to_rasterise(layout, top, 900, 2LL * 1000 * 1400);
  // The result comes back in page order, 39 before 40.
  EXPECT_EQ(small, (std::vector<int>{39, 40}));
  // At full zoom the pixels of the whole window would be far beyond the budget.
  long long all = 0;
  // 80 pages × 1,400,000 px = 112,000,000 px, which the test requires to exceed the budget.
  for (const auto& r : layout) all += static_cast<long long>(r.w) * r.h;
  EXPECT_GT(all, RASTER_PIXEL_BUDGET);
}

TEST(PageStripMaths, ScrollFractions) {
  // The fields read as x 100, y 1000, width 400, height 600, in a 1000 × 5000 strip.
  PageRect r{100, 1000, 400, 600};
  // Centred: across, page centre 300 minus half of the 300 px view gives 150 / 1000 = 0.15; down,
  // page centre 1300 minus half of the 800 px view gives 900 / 5000 = 0.18.
  auto [cx, cy] = scroll_fractions_for_page(r, 300, 800, 1000, 5000, true);
  EXPECT_DOUBLE_EQ(cx, (100 + 200 - 150) / 1000.0);
  EXPECT_DOUBLE_EQ(cy, (1000 + 300 - 400) / 5000.0);
  // Taller than the view: centred across, shown from its top edge.
  auto [hx, hy] = scroll_fractions_for_page(r, 300, 400, 1000, 5000, true);
  EXPECT_DOUBLE_EQ(hx, (100 + 200 - 150) / 1000.0);
  EXPECT_DOUBLE_EQ(hy, (1000 - STRIP_PAD) / 5000.0);
  // With the last argument false, the fractions are the page's own corner over the strip size: 100
  // / 1000 and 1000 / 5000.
  auto [tx, ty] = scroll_fractions_for_page(r, 300, 400, 1000, 5000, false);
  EXPECT_DOUBLE_EQ(tx, 0.1);
  EXPECT_DOUBLE_EQ(ty, 0.2);
  auto [kx, ky] = scroll_fractions_keeping(50, 50, 300, 300, 1000, 1000);
  EXPECT_DOUBLE_EQ(kx, 0.0);  // clamped
  EXPECT_DOUBLE_EQ(ky, 0.0);
}

// ---- workspace model ----

namespace {

// Script answers the workspace's prompts from a queue and records each question, save-path request
// and message box, so tests can check what was asked and in what order.
struct Script {
  std::vector<std::string> asked;
  std::deque<std::optional<bool>> answers;
  std::optional<fs::path> save_to;
  std::vector<std::string> boxes;
  WorkspacePrompts prompts() {
    WorkspacePrompts p;
    p.ask_yes_no_cancel = [this](const std::string& t, const std::string& m) -> std::optional<bool> {
      asked.push_back(t + "|" + m);
      // An empty queue answers nullopt, which confirm_leave treats as Cancel.
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    // The suggested file name is logged as "save:<name>", and save_to is returned as is, so
    // leaving it unset cancels the save.
    p.save_path = [this](const std::string& name, const fs::path&) {
      asked.push_back("save:" + name);
      return save_to;
    };
    // Info and error boxes go into the same list; tests tell them apart only by the title before
    // the '|'.
    p.info = [this](const std::string& t, const std::string& m) { boxes.push_back(t + "|" + m); };
    p.error = [this](const std::string& t, const std::string& m) { boxes.push_back(t + "|" + m); };
    return p;
  }
};

fs::path write_fixture(const fs::path& dir, const std::string& name, const Bytes& data) {
  fs::path p = dir / name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the path is returned.
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

}  // namespace

TEST(WorkspaceSessionTest, WorkingFileLifecycleAndCleanTeardown) {
  fixtures::TempDir dir;
  fs::path pdf = write_fixture(dir.path(), "brief.pdf", fixtures::numbered_pdf(3));
  Script s;
  fs::path work;
  {
    WorkspaceSession ws(pdf, dir.path(), s.prompts());
    work = ws.work_dir();
    // The session's folder lives under the system temp directory, not beside the source file.
    EXPECT_EQ(work.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(work.filename().string().rfind("vrex_ws_", 0), 0u);
    ASSERT_TRUE(fs::exists(ws.work_path()));
    EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 3);
    EXPECT_FALSE(ws.dirty());
    EXPECT_TRUE(ws.confirm_leave("Save before leaving?"));
    EXPECT_TRUE(s.asked.empty());  // a clean document asks nothing
    ws.teardown();
    EXPECT_FALSE(fs::exists(work));
    // A second teardown must not throw even though the folder is already gone.
    ws.teardown();  // harmless twice
  }
  EXPECT_FALSE(fs::exists(work));
}

// The compact save of a freshly opened file runs behind the first page; whatever happens next, the
// working file is the document on screen and a closed workspace leaves no folder behind.
TEST(WorkspaceSessionTest, WorkingFileWrittenBehindTheOpeningStaysConsistent) {
  fixtures::TempDir dir;
  fs::path long_pdf = write_fixture(dir.path(), "long.pdf", fixtures::numbered_pdf(600, true));
  fs::path short_pdf = write_fixture(dir.path(), "short.pdf", fixtures::numbered_pdf(2));
  Script s;
  {
    // Closed while the long document's working file may still be being written.
    WorkspaceSession ws(long_pdf, dir.path(), s.prompts());
    fs::path work = ws.work_dir();
    ws.teardown();
    // The pause gives any write still running time to finish; had it recreated the folder, the
    // check below would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(work));
  }
  {
    // Another file opened at once: the earlier save never lands over the later one.
    WorkspaceSession ws(long_pdf, dir.path(), s.prompts());
    // Opening the short file at once must win: the file is read again after the pause to catch a
    // late write of the long one.
    ws.open_other(short_pdf);
    EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 2);
  }
  {
    // An edit right after opening: the flush of the edit wins over the opening's.
    WorkspaceSession ws(long_pdf, dir.path(), s.prompts());
    ws.replace_doc_from_bytes(fixtures::numbered_pdf(4), std::nullopt, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // After the pause, the working file must still hold the 4-page edit, not the 600-page
    // original.
    EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 4);
  }
  {
    // Read as soon as it is asked for, the working file is complete.
    WorkspaceSession ws(long_pdf, dir.path(), s.prompts());
    Bytes work = read_file_bytes(ws.work_path());
    // No pause here: the first read must already see all 600 pages, down to the last page's text.
    EXPECT_EQ(fixtures::page_count(work), 600);
    EXPECT_EQ(text::trim_ascii(fixtures::page_text(work, 599)), "Page 600");
  }
}

TEST(WorkspaceSessionTest, DamagedFileFailsAndLeavesNoTemporaryFolder) {
  fixtures::TempDir dir;
  // The file starts like a PDF but cannot be parsed.
  fs::path bad = write_fixture(dir.path(), "bad.pdf", "%PDF-1.7 this is not a pdf");
  // A temporary folder of its own, so sessions of tests running beside this one are not counted.
  fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  // The session's temp folder follows TMPDIR for as long as this guard lives.
  fixtures::ScopedEnv tmpdir("TMPDIR", tmp.string());
  Script s;
  // A constructor that throws must leave nothing in the temp folder, as the listing below checks.
  EXPECT_ANY_THROW(WorkspaceSession(bad, dir.path(), s.prompts()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  // The same folder does get a session's working copy while a good file is open.
  {
    WorkspaceSession ws(write_fixture(dir.path(), "good.pdf", fixtures::numbered_pdf(1)), dir.path(), s.prompts());
    // The working file sits in the session's own folder, which sits in tmp.
    EXPECT_EQ(ws.work_path().parent_path().parent_path(), tmp);
  }
}

TEST(WorkspaceSessionTest, ReplaceAndReloadMarkDirtyAndClampThePage) {
  fixtures::TempDir dir;
  fs::path pdf = write_fixture(dir.path(), "a.pdf", fixtures::numbered_pdf(5));
  Script s;
  WorkspaceSession ws(pdf, dir.path(), s.prompts());
  // The third argument is the page to show if none is given, clamped to the new count: 4 becomes 1
  // in two pages; given pages are clamped too, 99 to 5 and -3 to 0 in six.
  EXPECT_EQ(ws.replace_doc_from_bytes(fixtures::numbered_pdf(2), std::nullopt, 4), 1);  // beyond the end
  EXPECT_TRUE(ws.dirty());
  // The new bytes are already in the working file by the time replace returns.
  EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 2);  // flushed
  EXPECT_EQ(ws.replace_doc_from_bytes(fixtures::numbered_pdf(6), 99, 0), 5);
  EXPECT_EQ(ws.replace_doc_from_bytes(fixtures::numbered_pdf(6), -3, 2), 0);
  EXPECT_EQ(ws.replace_doc_from_bytes(fixtures::numbered_pdf(6), std::nullopt, 2), 2);
  // An editor wrote a 3-page document into the working file.
  write_file_bytes(ws.work_path(), fixtures::numbered_pdf(3));
  // The 3-page file is read back, and the requested page 5 is clamped to its last page, 2.
  EXPECT_EQ(ws.reload_from_working_file(5), 2);
  EXPECT_EQ(ws.page_count(), 3);
  // Bytes that are not a PDF keep the document as it was.
  EXPECT_ANY_THROW(ws.replace_doc_from_bytes("garbage", std::nullopt, 0));
  EXPECT_EQ(ws.page_count(), 3);
}

TEST(WorkspaceSessionTest, ClosingQuestionsWithScriptedAnswers) {
  fixtures::TempDir dir;
  // With no extension, the save prompt below offers "memo.pdf".
  fs::path pdf = write_fixture(dir.path(), "memo", fixtures::numbered_pdf(2));
  struct Case {
    const char* name;
    std::vector<std::optional<bool>> answers;
    bool save_chosen;
    bool may_leave;
    bool dirty_after;
  } cases[] = {
      {"cancel keeps", {std::nullopt}, false, false, true},
      {"no leaves unsaved", {false}, false, true, true},
      {"yes then saved leaves", {true}, true, true, false},
      // A cancelled save after Yes keeps the document open, as Cancel does.
      {"yes then cancelled save keeps", {true}, false, false, true},
  };
  for (const auto& c : cases) {
    Script s;
    s.answers.assign(c.answers.begin(), c.answers.end());
    // The folder "out" does not exist yet, so a successful save here must create it.
    if (c.save_chosen) s.save_to = dir.path() / "out" / "saved.pdf";
    WorkspaceSession ws(pdf, dir.path(), s.prompts());
    // The replace makes the document dirty, so leaving asks its question.
    ws.replace_doc_from_bytes(fixtures::numbered_pdf(4), std::nullopt, 0);
    EXPECT_EQ(ws.confirm_leave("Save before leaving?"), c.may_leave) << c.name;
    EXPECT_EQ(ws.dirty(), c.dirty_after) << c.name;
    ASSERT_FALSE(s.asked.empty());
    EXPECT_EQ(s.asked.front(), "Unsaved changes|Save before leaving?") << c.name;
    // Only a Yes leads on to the save prompt, which is then the second entry recorded.
    if (c.answers.front() == std::optional<bool>(true)) {
      EXPECT_EQ(s.asked.at(1), "save:memo.pdf") << c.name;
    }
    if (c.save_chosen) {
      EXPECT_EQ(fixtures::page_count(read_file_bytes(*s.save_to)), 4);
      // A successful save makes the new file the shown name and the next suggestion, and an info
      // box gives the full path.
      EXPECT_EQ(ws.display_name(), "saved.pdf");
      EXPECT_EQ(ws.save_as_initial_name(), "saved.pdf");
      EXPECT_EQ(s.boxes.back(), "Saved|Document saved:\n" + s.save_to->string());
    }
  }
}

TEST(WorkspaceSessionTest, FailedSaveKeepsDirtyAndNames) {
  fixtures::TempDir dir;
  fs::path pdf = write_fixture(dir.path(), "x.PDF", fixtures::numbered_pdf(1));
  Script s;
  WorkspaceSession ws(pdf, dir.path(), s.prompts());
  // An upper-case ".PDF" is offered unchanged, with no second extension added.
  EXPECT_EQ(ws.save_as_initial_name(), "x.PDF");
  ws.replace_doc_from_bytes(fixtures::numbered_pdf(2), std::nullopt, 0);
  // A folder where the file should go: the write fails.
  fs::create_directories(dir.path() / "taken.pdf");
  s.save_to = dir.path() / "taken.pdf";
  // The failed write leaves the document dirty and keeps its old name, and an error box titled
  // "Save failed" is shown.
  EXPECT_EQ(ws.save_as(), WorkspaceSession::SaveOutcome::Failed);
  EXPECT_TRUE(ws.dirty());
  EXPECT_EQ(ws.display_name(), "x.PDF");
  ASSERT_FALSE(s.boxes.empty());
  EXPECT_EQ(s.boxes.back().rfind("Save failed|", 0), 0u);
}

TEST(WorkspaceSessionTest, OpenOtherReplacesOnlyWhenReadable) {
  fixtures::TempDir dir;
  fs::path a = write_fixture(dir.path(), "a.pdf", fixtures::numbered_pdf(2));
  fs::path b = write_fixture(dir.path(), "b.pdf", fixtures::numbered_pdf(7));
  fs::path bad = write_fixture(dir.path(), "c.pdf", "nope");
  Script s;
  WorkspaceSession ws(a, dir.path(), s.prompts());
  ws.replace_doc_from_bytes(fixtures::numbered_pdf(3), std::nullopt, 0);
  // A file that cannot be read throws and leaves the dirty 3-page document as it was.
  EXPECT_ANY_THROW(ws.open_other(bad));
  EXPECT_EQ(ws.page_count(), 3);
  EXPECT_TRUE(ws.dirty());
  ws.open_other(b);
  EXPECT_EQ(ws.page_count(), 7);
  EXPECT_FALSE(ws.dirty());
  EXPECT_EQ(ws.display_name(), "b.pdf");
  EXPECT_EQ(fixtures::page_count(read_file_bytes(ws.work_path())), 7);
}

// ---- routing ----

TEST(ToolRouting, AliasesAndOutcomes) {
  // Ids are trimmed and matched without regard to case before aliases are mapped.
  EXPECT_EQ(normalize_tool_id("  Comments "), "sign_annotate");
  EXPECT_EQ(normalize_tool_id("SIGN"), "sign_annotate");
  EXPECT_EQ(normalize_tool_id("edit_text"), "annotate");
  EXPECT_EQ(normalize_tool_id("pages"), "manage_pages");
  EXPECT_EQ(normalize_tool_id(" FIND "), "find");
  EXPECT_EQ(BATCH_TOOL_IDS.size(), 16u);

  // The callback reports whether the open document took the tool.
  auto refuse = [](const std::string&) { return false; };
  auto take = [](const std::string&) { return true; };
  struct Case {
    std::string id;
    bool doc;
    std::function<bool(const std::string&)> apply;
    RouteOutcome::Kind kind;
    std::string status;
  } cases[] = {
      {"compress", true, refuse, RouteOutcome::RunBatch, ""},
      {"merge", false, {}, RouteOutcome::RunBatch, ""},
      {"crop", true, take, RouteOutcome::AppliedToDocument, "Tool: Crop PDF"},
      {"crop", true, refuse, RouteOutcome::CouldNotRun,
       "\u201cCrop PDF\u201d is coming to the workspace; it cannot run on the open document yet."},
      {"crop", false, {}, RouteOutcome::OpenPdfFirst, ""},
      {"uniform_pages", true, refuse, RouteOutcome::RunBatch, ""},
      {"uniform_pages", false, {}, RouteOutcome::RunBatch, ""},
      {"nonsense", false, {}, RouteOutcome::Unavailable, "Tool unavailable: nonsense"},
      {"nonsense", true, take, RouteOutcome::AppliedToDocument, "Tool: nonsense"},
      {"summarize", false, {}, RouteOutcome::Unavailable, "Tool unavailable: summarize"},  // AI tools are not in the menus
  };
  for (const auto& c : cases) {
    // Batch tools such as compress and merge run as batch whatever the callback says; crop needs
    // an open document and a callback that accepts; an unknown id is unavailable without a
    // document but applied, under its raw id, when a document's callback accepts it.
    RouteOutcome out = route_tool(c.id, c.doc, c.apply);
    EXPECT_EQ(out.kind, c.kind) << c.id;
    EXPECT_EQ(out.status, c.status) << c.id;
  }
  RouteOutcome first = route_tool("crop", false, {});
  // Without a document, the outcome also carries this text for a message box.
  EXPECT_EQ(first.box_text,
            "Open a PDF, then use \u201cCrop PDF\u201d from the left panel or menus.\n\nIt will apply to the document "
            "already on screen.");
}

TEST(ToolRouting, HomeSubtitleCountsMenuTools) {
  EXPECT_EQ(home_subtitle(), "PDF Solution  ·  v2.1.0  ·  29 tools · Local-first");
}

// ---- start-up helpers ----

TEST(StartupTest, CommandLinePathsKeepExistingFilesInOrder) {
  fixtures::TempDir dir;
  fs::path a = write_fixture(dir.path(), "first.pdf", "x");
  fs::path b = write_fixture(dir.path(), "with blank.pdf", "y");
  fs::create_directories(dir.path() / "folder");
  // The URL spells the blank as %20, and it must decode to the file written as "with blank.pdf".
  std::string url = "file://" + (dir.path() / "with%20blank.pdf").string();
  // Quotes and outer spaces are stripped, while blank entries, missing files and folders are
  // dropped; the files that exist come back canonical and in their original order.
  auto out = _pdf_paths_from_argv({"  \"" + a.string() + "\"  ", url, (dir.path() / "missing.pdf").string(), "   ",
                                   "'" + (dir.path() / "folder").string() + "'"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], fs::canonical(a));
  EXPECT_EQ(out[1], fs::canonical(b));
  EXPECT_TRUE(_pdf_paths_from_argv({}).empty());
  // The scheme is matched without regard to case, escapes are decoded, the slash before a drive
  // letter and any host part are dropped, and a plain path passes through unchanged.
  EXPECT_EQ(path_from_file_url("FILE:///C:/x%20y.pdf"), "C:/x y.pdf");
  EXPECT_EQ(path_from_file_url("file://host/tmp/a.pdf"), "/tmp/a.pdf");
  EXPECT_EQ(path_from_file_url("/plain/path.pdf"), "/plain/path.pdf");
}

TEST(StartupTest, LogEntryFormatAndPageCounter) {
  // A fixed UTC zone makes the local time in the log line predictable.
  setenv("TZ", "UTC0", 1);
  tzset();
  auto t = std::chrono::system_clock::from_time_t(1772700000);  // 2026-03-05T08:40:00Z
  EXPECT_EQ(startup_log_entry(t, "mainloop ended"), "2026-03-05T08:40:00  mainloop ended\n");
  // Whole seconds print no fraction; 1500 µs prints as the six-digit ".001500".
  EXPECT_EQ(startup_log_entry(t + std::chrono::microseconds(1500), "start name=X"),
            "2026-03-05T08:40:00.001500  start name=X\n");
  fixtures::TempDir dir;
  EXPECT_EQ(_pdf_page_count(write_fixture(dir.path(), "t.pdf", fixtures::numbered_pdf(12))), 12);
  // A text file and a missing file both give 0 rather than an error.
  EXPECT_EQ(_pdf_page_count(write_fixture(dir.path(), "t.txt", "plain text")), 0);
  EXPECT_EQ(_pdf_page_count(dir.path() / "none.pdf"), 0);
}

// ---- recent tiles ----

TEST(RecentTiles, TextsForExistingAndMissingFiles) {
  // In POSIX notation "IST-5:30" is 5:30 ahead of UTC, so 08:37Z shows as 14:07.
  setenv("TZ", "IST-5:30", 1);
  tzset();
  EXPECT_EQ(format_opened_at("2026-03-05T08:37:00Z"), "05 Mar 2026, 14:07");
  EXPECT_EQ(format_opened_at("2026-03-05T08:37:00.123456+00:00"), "05 Mar 2026, 14:07");
  // A string that does not parse is returned unchanged, and an empty one stays empty.
  EXPECT_EQ(format_opened_at("yesterday"), "yesterday");
  EXPECT_EQ(format_opened_at(""), "");
  RecentEntry e{"/cases/bail.pdf", "bail.pdf", "2026-03-05T08:37:00Z", 12};
  RecentTileText ok = recent_tile_text(e, true);
  EXPECT_EQ(ok.name_line, "📄  bail.pdf");
  EXPECT_EQ(ok.details_line, "05 Mar 2026, 14:07  ·  12 pages · /cases/bail.pdf");
  e.page_count = 0;
  // With the second argument false, the tile is marked missing, and the page count gives way to
  // "Missing".
  RecentTileText gone = recent_tile_text(e, false);
  EXPECT_TRUE(gone.missing);
  EXPECT_EQ(gone.details_line, "05 Mar 2026, 14:07  ·  Missing — /cases/bail.pdf");
  // UTC is restored so later tests in this process do not see the shifted zone.
  setenv("TZ", "UTC0", 1);
  tzset();
}

// ---- single instance ----

TEST(SingleInstance, SecondProcessFindsTheLockAndChildrenDoNotInheritIt) {
  fixtures::TempDir dir;
  // The lock file goes into this folder as "<name>.lock".
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  auto lock = platform::acquire_instance_lock("vellora_test_lock");
  ASSERT_TRUE(lock);
  EXPECT_TRUE(fs::exists(dir.path() / "vellora_test_lock.lock"));
  // Each probe forks a child that tries the lock and exits 0 if it gets it or 3 if not; the parent
  // returns that exit code.
  auto probe = [] {
    pid_t pid = fork();
    if (pid == 0) _exit(platform::acquire_instance_lock("vellora_test_lock") ? 0 : 3);
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(probe(), 3);  // another process sees the running copy
  // A program started by the running copy must not keep the lock after the copy ends.
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    // 127 is left only if the exec fails.
    _exit(127);
  }
  // Until its exec the child shares the descriptor; after it, close-on-exec has dropped it.
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename() == "sleep") break;
    usleep(10000);
  }
  lock.reset();
  // Once the parent lets go, a probe succeeds while sleep still runs, so the exec'd child holds no
  // copy of the lock.
  EXPECT_EQ(probe(), 0);
  // The child is killed and reaped so no process is left behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}
