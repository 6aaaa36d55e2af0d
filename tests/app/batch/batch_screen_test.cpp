// The batch tool screen in a window under a private X server: files added through the screen's own
// paths, Process, the worker, and what the screen shows afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <fstream>

#include "services/core/text.h"
#include "app/batch/batch_tool_ui.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/preserve.h"
#include "services/tools/processor.h"
#include "services/core/progress.h"
#include "tests/support/fixtures.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/tk_fixture.h"
#include "widgets/photo.h"

using namespace vellora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The main window's side, as small as the screen needs.
struct TestHost : app::BatchHost {
  // Set by make() right after the screen is built; enter_batch_view dereferences it, so it must be
  // set before any show_tool call reaches the host.
  app::BatchScreen* screen = nullptr;
  fs::path out;
  // Returned by drag_and_drop_available; the drag-and-drop tests set it to true before make() so
  // the new screen can register its drop targets.
  bool dnd = false;
  // Returned by close_document_for_batch; set to false, show_tool must keep the current tool
  // instead of switching.
  bool allow_close = true;
  // Counts calls to enter_batch_view, so a test can check that show_tool asked the host to switch
  // views exactly once.
  int entered = 0;
  void enter_batch_view(const Tool&) override {
    ++entered;
    // Puts the screen's frame in the single cell of the content frame; SetUp gives row 0 and
    // column 0 weight 1, so "nsew" lets the screen grow with the window.
    screen->frame().grid({"-row", 0, "-column", 0, "-sticky", "nsew", "-padx", 16, "-pady", 12});
  }
  bool close_document_for_batch() override { return allow_close; }
  fs::path output_dir() const override { return out; }
  bool drag_and_drop_available() const override { return dnd; }
};

// Dialogs whose file picker answers with the files a test lines up.
struct PickingDialogs : fixtures::RecordingDialogs {
  // Files handed to the next open_files call; each call takes them all and leaves the queue empty,
  // so a second pick with nothing queued returns no files.
  std::vector<fs::path> pick;
  std::vector<fs::path> open_files(const tk::Widget& p, const std::string& title, const tk::FileTypes& types,
                                   const fs::path&) override {
    // The last field is the first pattern of the first file type, or empty when no types are given
    // or that type has no patterns.
    shown.push_back({"open_files", p.path(), title, types.empty() ? "" : types[0].second.empty() ? "" : types[0].second[0]});
    // std::exchange returns the queued files and resets pick to empty in one step.
    return std::exchange(pick, {});
  }
};

// The real runner and the real merge handler, as the application runs them.
std::vector<std::string> run_real(const std::vector<fs::path>& files, const fs::path& out, const std::string& id,
                                  ToolOptions& opts) {
  // Passes straight through to run_tool, so tests that call make() with no runner drive the real
  // processor and its handlers.
  return run_tool(files, out, id, opts);
}

// Each test gets a fresh 1180x740 toplevel with one content frame, a temporary directory whose
// "out" folder is the host's output directory, and one screen built by make() with a runner the
// test chooses.
class BatchScreenView : public fixtures::TkTest {
 protected:
  void SetUp() override {
    window_ = std::make_unique<tk::Toplevel>(root_, "Batch");
    window_->geometry("1180x740+0+0");
    content_ = std::make_unique<tk::Frame>(*window_, tk::FrameStyle{.bg = get_theme().bg});
    content_->pack({"-fill", "both", "-expand", 1});
    // Weight 1 on row 0 and column 0 lets the screen frame gridded into this cell fill the window
    // as it is resized.
    tk().call({"grid", "rowconfigure", content_->path(), 0, "-weight", 1});
    tk().call({"grid", "columnconfigure", content_->path(), 0, "-weight", 1});
    // The folder is not created here; run_folders treats a missing folder as no runs.
    host_.out = dir_.path() / "out";
  }
  void TearDown() override {
    // A run may still be going on the worker; waiting up to 20 s for busy() to clear keeps the
    // screen from being destroyed in the middle of a run.
    if (screen_) wait_for([&] { return !screen_->busy(); }, 20s);
    // The screen goes first, then the frame and window that hold its widgets, the reverse of the
    // order they were built in.
    screen_.reset();
    content_.reset();
    window_.reset();
    // Lets Tk process the events left by destroying the widgets before the next test starts.
    settle();
  }
  // Tests that pass a lambda replace the real runner with a scripted one; the screen runs it off
  // the UI thread, which is why the scripted runners can spin until the test releases them.
  app::BatchToolScreen& make(app::RunToolFn run = run_real) {
    screen_ = app::make_batch_tool_screen(*content_, host_, std::move(run));
    // The host needs the screen before any show_tool, because enter_batch_view grids the screen's
    // frame.
    host_.screen = screen_.get();
    settle();
    return *screen_;
  }
  // Writes a PDF with the given number of numbered pages into the "in" folder, creating the folder
  // on first use; reusing a name overwrites that file.
  fs::path pdf(const std::string& name, int pages) {
    fs::path p = dir_.path() / "in" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << fixtures::numbered_pdf(pages);
    return p;
  }
  // True once the screen stops being busy within 30 s; false means the run did not finish in time.
  bool finish() { return wait_for([&] { return !screen_->busy(); }, 30s); }
  // Sorted top-level entries of the output folder, one per run; empty when the folder is absent,
  // which is how tests check that a run left nothing behind.
  std::vector<fs::path> run_folders() {
    std::vector<fs::path> out;
    if (fs::exists(host_.out))
      for (const auto& e : fs::directory_iterator(host_.out)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  tk::Root root_;
  fixtures::TempDir dir_;
  PickingDialogs dialogs_;
  TestHost host_;
  std::unique_ptr<tk::Toplevel> window_;
  std::unique_ptr<tk::Frame> content_;
  std::unique_ptr<app::BatchToolScreen> screen_;
};

}  // namespace

TEST_F(BatchScreenView, MergeRunThroughTheScreenLeavesTheMergedFileAndShowsComplete) {
  app::BatchToolScreen& s = make();
  // show_tool goes through the host, so entered becoming 1 shows the batch view was entered once.
  s.show_tool(*find_tool("merge"));
  settle();
  EXPECT_EQ(host_.entered, 1);
  EXPECT_EQ(s.process_button().text(), "\u25b6  Merge in this order");
  EXPECT_EQ(s.status_label().text(), "Select PDFs, then drag rows to set merge order");
  EXPECT_EQ(s.options_frame().path().empty(), false);

  // 2 + 3 + 1 pages, so the merged file must have six pages, in the order the list holds.
  fs::path alpha = pdf("alpha.pdf", 2), beta = pdf("beta.pdf", 3), gamma = pdf("gamma.pdf", 1);
  dialogs_.pick = {alpha, beta};
  // pick_files shows the open dialog through dialogs_, which returns the two queued files.
  s.pick_files();
  settle();
  ASSERT_EQ(s.merge_list().rows().size(), 2u);
  EXPECT_EQ(s.file_label().text(), "2 file(s) selected");
  EXPECT_EQ(dialogs_.shown.at(0).title, "Select files for Merge PDF");

  // The user moves beta to the top, then adds gamma: it goes after the user's order.
  s.merge_list().rows()[1].up->invoke();
  settle();
  dialogs_.pick = {gamma};
  s.pick_files();
  settle();
  // Beta was moved above alpha and gamma was appended after them; the screen keeps canonical
  // paths, so the expected list is canonical too.
  std::vector<fs::path> order{fs::canonical(beta), fs::canonical(alpha), fs::canonical(gamma)};
  EXPECT_EQ(s.merge_list().get_files(), order);
  // The files the screen runs on follow the merge list's order, not the order they were picked in.
  EXPECT_EQ(s.selected_files(), order);

  s.process_button().invoke();
  // Checked straight after invoke: the run is handed to the worker, so the button returns while
  // the screen is still busy.
  EXPECT_TRUE(s.busy());
  ASSERT_TRUE(finish());
  settle();

  auto folders = run_folders();
  ASSERT_EQ(folders.size(), 1u);
  // rfind with position 0 returns 0 only when the run folder's name starts with "merge_".
  EXPECT_EQ(folders[0].filename().string().rfind("merge_", 0), 0u);
  // The merged file is named after beta, the first file in the merge order, not alpha, the first
  // file picked.
  fs::path merged = folders[0] / "beta_merged.pdf";
  ASSERT_TRUE(fs::exists(merged));
  Bytes bytes = read_file_bytes(merged);
  std::vector<std::string> texts;
  // Page text can carry whitespace around it; trimming leaves just the "Page n" labels to compare.
  for (const auto& t : fixtures::page_texts(bytes)) texts.push_back(text::trim_ascii(t));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 1", "Page 2", "Page 1"}));

  std::string log = s.log_text();
  EXPECT_TRUE(has(log, "] Tool: Merge PDF")) << log;
  EXPECT_TRUE(has(log, "] Output: " + folders[0].string())) << log;
  EXPECT_TRUE(has(log, "] Saved: " + merged.string())) << log;
  EXPECT_TRUE(has(log, "] [3/3] file: File 3/3")) << log;  // the merge reports each file it joins
  EXPECT_TRUE(has(log, "\u2713 Complete")) << log;
  // The tool line must come before the output line, and the saved line before the completion mark.
  EXPECT_LT(log.find("Tool: Merge PDF"), log.find("Output: "));
  EXPECT_LT(log.find("Saved: "), log.find("\u2713 Complete"));
  EXPECT_EQ(s.status_label().text(), "Done!");
  EXPECT_EQ(s.progress_label().text(), "Complete");
  // The bar is full at the end of a successful run.
  EXPECT_DOUBLE_EQ(s.progress_bar().get(), 1.0);
  EXPECT_EQ(s.process_button().text(), "\u25b6  Merge in this order");
  EXPECT_EQ(s.process_button().cget("-state"), "normal");
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().title, "Done");
  // The closing box names the run folder, the same path the log reported as the output.
  EXPECT_EQ(dialogs_.shown.back().message, "Processing complete!\n\nOutput:\n" + folders[0].string());

  // The capture goes under the build directory; a file above 5000 bytes rules out an empty or
  // near-empty PNG.
  fs::path out = fs::path(VELLORA_BINARY_DIR) / "screenshots" / "batch_merge_done.png";
  fs::create_directories(out.parent_path());
  tk::capture_window_png(window_->path(), out);
  EXPECT_GT(fs::file_size(out), 5000u);
}

TEST_F(BatchScreenView, AFailedRunShowsTheErrorEverywhereAndTwoClicksStartOneRun) {
  // calls counts how many times the runner started; release holds the runner until the test has
  // checked the busy state of the screen.
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  app::BatchToolScreen& s = make([&](const std::vector<fs::path>&, const fs::path&, const std::string&,
                                     ToolOptions& opts) -> std::vector<std::string> {
    ++calls;
    while (!release) std::this_thread::sleep_for(5ms);
    // A page report of 2/10 whose detail holds none of OK, complete or done, so it should show
    // only in the progress panel, never in the log.
    opts.progress(2, 10, "page", "rendering");
    // The message holds quotes, braces, brackets and a dollar sign, which are special to Tcl, plus
    // 100 letters so it runs past the 80-character detail line.
    throw std::runtime_error("Could not read \"{a}\" [$x]: " + std::string(100, 'z'));
  });
  s.show_tool(*find_tool("compress"));
  dialogs_.pick = {pdf("a.pdf", 1)};
  s.pick_files();
  s.process_button().invoke();
  // Called directly while the first run is still held; calls staying at 1 shows this second
  // request starts nothing.
  s.process();  // a second click while the first run is going
  settle();
  EXPECT_EQ(s.process_button().text(), "Processing\u2026");
  EXPECT_EQ(s.process_button().cget("-state"), "disabled");
  EXPECT_EQ(s.status_label().text(), "Processing\u2026");
  release = true;
  ASSERT_TRUE(finish());
  settle();
  EXPECT_EQ(calls.load(), 1);
  // The run wrote nothing: it leaves no empty folder behind.
  EXPECT_TRUE(run_folders().empty());

  std::string error = "Could not read \"{a}\" [$x]: " + std::string(100, 'z');
  EXPECT_EQ(s.status_label().text(), "Failed");
  // After the failure the label shows "0/100 · error", not the 2/10 the runner reported.
  EXPECT_EQ(s.progress_label().text(), "0/100  \u00b7  error");
  // Only the first 80 characters of the message fit in the detail line.
  EXPECT_EQ(s.progress_detail().text(), error.substr(0, 80));
  std::string log = s.log_text();
  EXPECT_TRUE(has(log, "] ERROR: " + error)) << log;
  EXPECT_TRUE(has(log, "Details:\n  " + error)) << log;
  // The log shows the exception's message, with no C++ type names.
  EXPECT_FALSE(has(log, "std::")) << log;
  EXPECT_FALSE(has(log, "rendering")) << "a page report without OK/complete/done only moves the panel";
  EXPECT_FALSE(has(log, "\u2713 Complete"));
  EXPECT_EQ(dialogs_.shown.back().kind, "error");
  EXPECT_EQ(dialogs_.shown.back().title, "Error");
  EXPECT_EQ(dialogs_.shown.back().message, error);
  EXPECT_EQ(s.process_button().text(), "\u25b6  Process");
  EXPECT_EQ(s.process_button().cget("-state"), "normal");
}

TEST_F(BatchScreenView, ARunLeftBehindNeverWritesIntoTheNextToolsScreen) {
  std::atomic<bool> release{false};
  // Blocks until released, then reports one file and returns a single Saved line as the run's
  // result.
  app::BatchToolScreen& s = make([&](const std::vector<fs::path>&, const fs::path&, const std::string&, ToolOptions& opts) {
    while (!release) std::this_thread::sleep_for(5ms);
    opts.progress(1, 1, "file", "a.pdf");
    return std::vector<std::string>{"Saved: a_compressed.pdf"};
  });
  s.show_tool(*find_tool("compress"));
  dialogs_.pick = {pdf("a.pdf", 1)};
  s.pick_files();
  s.process();
  settle();
  // The tool is switched while the compress run is still held on the worker.
  s.show_tool(*find_tool("rotate"));
  settle();
  release = true;
  ASSERT_TRUE(finish());
  settle();

  std::string log = s.log_text();
  // The rotate screen's log takes none of the compress run's lines, even though that run finished
  // afterwards.
  EXPECT_FALSE(has(log, "Saved:")) << log;
  EXPECT_FALSE(has(log, "Complete")) << log;
  EXPECT_EQ(s.status_label().text(), "Select files to begin");
  // The finished run's lines are kept apart from the shown log: first the tool line, last the
  // completion mark, with the runner's Saved line in between.
  auto run_log = s.last_run_log();
  ASSERT_TRUE(run_log);
  EXPECT_TRUE(run_log->finished);
  EXPECT_EQ(run_log->lines.front(), "Tool: Compress PDF");
  EXPECT_EQ(run_log->lines.back(), "\u2713 Complete");
  EXPECT_NE(std::find(run_log->lines.begin(), run_log->lines.end(), "Saved: a_compressed.pdf"), run_log->lines.end());
  EXPECT_EQ(dialogs_.shown.back().title, "Done") << "the run's own closing box still appears";
  EXPECT_FALSE(s.busy());
  // Busy clears and the button goes back to the new tool's idle label.
  EXPECT_EQ(s.process_button().text(), "\u25b6  Process");
  EXPECT_EQ(s.process_button().cget("-state"), "normal");
}

TEST_F(BatchScreenView, DroppedFilesAreReadAsATclListAndJudged) {
  app::BatchToolScreen& s = make();
  // Spaces, brackets and braces in the name check that the drop string is read as a Tcl list and
  // not split on spaces.
  fs::path spaced = pdf("case file [1] {x}.pdf", 1), plain = pdf("b.pdf", 1);
  fs::path word = dir_.path() / "in" / "brief.docx";
  std::ofstream(word) << "w";
  // A Tcl list of three paths; drop receives its string form, the shape tkdnd delivers.
  tk::Word list(std::vector<std::string>{spaced.string(), plain.string(), word.string()});

  // No tool yet: the user is asked to open one.
  s.drop(tk::Obj(list.get()).str());
  settle();
  ASSERT_FALSE(dialogs_.shown.empty());
  // Dropping before any tool is open adds nothing and asks the user to open a tool.
  EXPECT_EQ(dialogs_.shown.back().title, "Open a tool first");

  s.show_tool(*find_tool("merge"));
  s.drop(tk::Obj(list.get()).str());
  // The same paths dropped twice still give two files: duplicates are not added again.
  s.drop(tk::Obj(list.get()).str());  // the same files again
  settle();
  // The .docx file is left out because Merge takes only .pdf files.
  EXPECT_EQ(s.selected_files(), (std::vector<fs::path>{fs::canonical(spaced), fs::canonical(plain)}));
  std::string log = s.log_text();
  EXPECT_TRUE(has(log, "] Added 2 file(s)\n")) << log;
  EXPECT_TRUE(has(log, "]   + case file [1] {x}.pdf\n")) << log;
  EXPECT_TRUE(has(log, "] Skipped 1: brief.docx (need .pdf)")) << log;

  // A folder alone on Compress: the warning names it and the list stays.
  s.show_tool(*find_tool("compress"));
  dialogs_.pick = {plain};
  s.pick_files();
  // A drop holding only the "in" folder.
  s.drop(tk::Obj(tk::Word(std::vector<std::string>{(dir_.path() / "in").string()}).get()).str());
  settle();
  EXPECT_EQ(dialogs_.shown.back().title, "No matching files");
  // The box lists the allowed extension and then each rejected item, the folder shown by name with
  // "(folder)".
  EXPECT_EQ(dialogs_.shown.back().message, "Dropped files do not match this tool.\n\nAllowed: .pdf\nin (folder)");
  EXPECT_EQ(s.selected_files(), std::vector<fs::path>{fs::canonical(plain)});
  // The size is shown in whole KB: integer division of the byte size by 1024.
  EXPECT_EQ(s.file_box().text(), "  b.pdf  (" + std::to_string(fs::file_size(plain) / 1024) + " KB)");

  // Picking for Compress replaces the list; a single-file tool keeps the first of several.
  dialogs_.pick = {spaced};
  s.pick_files();
  // For Compress a new pick replaces the earlier file instead of adding to it.
  EXPECT_EQ(s.selected_files(), std::vector<fs::path>{fs::canonical(spaced)});
  s.show_tool(*find_tool("rotate"));
  s.add_files({plain.string(), spaced.string()});
  // Rotate takes one file, so of the two paths added only the first, plain, is kept.
  EXPECT_EQ(s.selected_files(), std::vector<fs::path>{fs::canonical(plain)});
}

TEST_F(BatchScreenView, ExtractPagesPanelChecksRangesAgainstThePageCount) {
  app::BatchToolScreen& s = make();
  s.show_tool(*find_tool("extract_pages"));
  settle();
  ASSERT_TRUE(s.selection_entry() && s.preview_label() && s.page_count_label());
  EXPECT_EQ(s.process_button().text(), "\u25b6  Extract selected pages");
  // With no file yet the selection starts at "1-1", one page.
  EXPECT_EQ(s.selection_entry()->get(), "1-1");
  EXPECT_EQ(s.preview_label()->text(), "Will extract: 1  (1 page)");
  EXPECT_EQ(s.page_count_label()->text(), "Select a PDF first to see its page count.");

  s.add_files({pdf("ten.pdf", 10).string()});
  // The page count is read from the added file, and the label then gives the valid range from 1 to
  // that count.
  EXPECT_EQ(s.pdf_page_count(), 10);
  EXPECT_EQ(s.page_count_label()->text(), "File: ten.pdf  \u00b7  10 pages total  (valid pages: 1\u201310)");
  s.from_entry()->set("9");
  s.to_entry()->set("12");
  // 12 is past the ten pages, so the range is refused with "Out of range" and the selection stays
  // as it was.
  s.apply_quick_range();
  EXPECT_EQ(dialogs_.shown.back().title, "Out of range");
  EXPECT_EQ(s.selection_entry()->get(), "1-1");
  s.from_entry()->set("5");
  s.to_entry()->set("2");
  s.apply_quick_range();
  // From 5 to 2 is stored in ascending order, 2-5, which is 4 pages.
  EXPECT_EQ(s.selection_entry()->get(), "2-5");
  EXPECT_EQ(s.preview_label()->text(), "Will extract: 2-5  (4 pages)");
  // The selection reaches the tool's options under the "ranges" key.
  EXPECT_EQ(s.option_values()["ranges"], "2-5");

  s.selection_entry()->set("");
  size_t before = dialogs_.shown.size();
  // With an empty selection process refuses before any run: exactly one dialog appears and no run
  // folder is made.
  s.process();
  ASSERT_EQ(dialogs_.shown.size(), before + 1);
  EXPECT_EQ(dialogs_.shown.back().title, "Choose pages to extract");
  EXPECT_FALSE(s.busy());
  EXPECT_TRUE(run_folders().empty());
}

TEST_F(BatchScreenView, OptionsFormStoresValuesByKindAndNoFilesIsRefused) {
  app::BatchToolScreen& s = make();
  s.show_tool(*find_tool("rotate"));
  settle();
  // The form stores the bare number, while the combobox shows it with a degree sign.
  EXPECT_EQ(s.option_values()["angle"], "90");
  std::vector<std::string> combos;
  for (const auto& w : tk::descendants(s.options_frame().path()))
    if (tk().str({"winfo", "class", w}) == "TCombobox") combos.push_back(w);
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(tk().str({combos[0], "get"}), "90\u00b0");
  tk().call({combos[0], "set", "180\u00b0"});
  // Setting the text alone changes no stored value; generating <<ComboboxSelected>> runs the
  // screen's binding, which stores "180".
  tk().call({"event", "generate", combos[0], "<<ComboboxSelected>>"});
  settle();
  EXPECT_EQ(s.option_values()["angle"], "180");

  // Process with no files selected only shows the "No files" box.
  s.process();
  EXPECT_EQ(dialogs_.shown.back().title, "No files");
  EXPECT_EQ(dialogs_.shown.back().message, "Please select files first.");
  EXPECT_FALSE(s.busy());

  // A refused document close keeps the screen on the previous tool.
  host_.allow_close = false;
  s.show_tool(*find_tool("compress"));
  // The host refused to close the document, so the screen stays on Rotate.
  EXPECT_EQ(s.current_tool()->id, "rotate");
}

TEST_F(BatchScreenView, DropTargetsRegisteredThroughTkdndAddFiles) {
  host_.dnd = true;
  app::BatchToolScreen& s = make();
  // Drag and drop becomes ready some time after the screen is built, so the test waits for it for
  // up to 3 s.
  wait_for([&] { return s.drag_and_drop_ready(); }, 3s);
  ASSERT_TRUE(s.drag_and_drop_ready());
  EXPECT_EQ(s.drop_hint().text(), "\u2b07  Drag & drop files onto this panel  \u00b7  release to add");
  EXPECT_TRUE(has(s.log_text(), "] Drag & drop ready \u2014 drop files on the file panel"));

  s.show_tool(*find_tool("merge"));
  fs::path a = pdf("a $x [b].pdf", 1);
  // The drop target is the hint label's parent: its Tk path up to the last dot.
  const std::string target = s.drop_hint().path().substr(0, s.drop_hint().path().rfind('.'));
  // tkdnd fills in %D itself and runs the binding at global level: do the same.
  std::string enter = tk().str({"bind", target, "<<DropEnter>>"});
  // The DropEnter binding changes the hint text to the release prompt.
  tk().call({"uplevel", "#0", enter});
  EXPECT_EQ(s.drop_hint().text(), "\u2b07  Release to add files\u2026");
  std::string script = tk().str({"bind", target, "<<Drop:DND_Files>>"});
  tk::Obj data(tk::Word(std::vector<std::string>{a.string()}).get());
  // %D is replaced by the file list quoted as one Tcl word, so the dollar sign and brackets in the
  // name stay data when the script is evaluated.
  std::string filled = tk().str({"string", "map", tk::Word(std::vector<std::string>{"%D", tk::Obj(tk::Word(std::vector<std::string>{data.str()}).get()).str()}), script});
  tk().call({"uplevel", "#0", filled});
  settle();
  EXPECT_EQ(s.selected_files(), std::vector<fs::path>{fs::canonical(a)});
  // After the drop the hint goes back to its idle text.
  EXPECT_EQ(s.drop_hint().text(), "\u2b07  Drag & drop files onto this panel  \u00b7  release to add");
}

// The window outlives each tool screen: once a screen is gone, a file dropped on the window must
// find no binding naming the screen's deleted commands ("invalid command name").
TEST_F(BatchScreenView, LeavingTheScreenTakesItsDropBindingsOffTheWindow) {
  host_.dnd = true;
  // The bindings are made on the toplevel, which outlives every screen built in it.
  const std::string top = window_->path();
  const std::vector<std::string> events = {"<<Drop:DND_Files>>", "<<DropEnter>>", "<<DropLeave>>"};
  // Two rounds: the second screen must set its own bindings and remove them again, like the first.
  for (int round = 0; round < 2; ++round) {
    app::BatchToolScreen& s = make();
    wait_for([&] { return s.drag_and_drop_ready(); }, 3s);
    ASSERT_TRUE(s.drag_and_drop_ready());
    for (const std::string& event : events) {
      std::string script = tk().str({"bind", top, event});
      ASSERT_FALSE(script.empty()) << event;
      // The first word of each binding script is the command it calls, which must exist while the
      // screen does.
      std::string command = tk().list({"lrange", script, 0, 0}).at(0);
      EXPECT_FALSE(tk().str({"info", "commands", command}).empty()) << event << " names " << command;
    }
    // Only the screen is destroyed; the window stays with whatever bindings are left on it.
    screen_.reset();
    settle();
    // Every one of the three events must end with no binding on the window.
    for (const std::string& event : events) EXPECT_EQ(tk().str({"bind", top, event}), "") << event;
  }
}

TEST_F(BatchScreenView, TranslationRunsOnlyAfterYesAndCarriesIt) {
  std::atomic<int> calls{0};
  // Copied from the options inside the runner and read only after finish() reports the run done.
  Value seen;
  app::BatchToolScreen& s = make([&](const std::vector<fs::path>&, const fs::path&, const std::string& id,
                                     ToolOptions& opts) -> std::vector<std::string> {
    ++calls;
    seen = opts.values;
    return {"ran " + id};
  });
  s.show_tool(*find_tool("translate"));
  dialogs_.pick = {pdf("a.pdf", 1)};
  s.pick_files();
  // The consent question is answered No.
  dialogs_.answers = {false};
  s.process_button().invoke();
  settle();
  EXPECT_EQ(dialogs_.shown.back().kind, "yesno");
  EXPECT_EQ(dialogs_.shown.back().title, "Translate with Google?");
  EXPECT_FALSE(s.busy());
  // A No starts no run and creates no run folder.
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(run_folders().empty());
  EXPECT_EQ(s.status_label().text(), "Translation cancelled \u2014 nothing was sent to Google Translate.");

  // Yes starts the run, and the runner sees _online_consent set to true in its option values.
  dialogs_.answers = {true};
  s.process_button().invoke();
  ASSERT_TRUE(finish());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(seen.value("_online_consent", Value()), Value(true)) << seen;
  // Other tools never carry it.
  s.show_tool(*find_tool("compress"));
  dialogs_.pick = {pdf("b.pdf", 1)};
  s.pick_files();
  s.process_button().invoke();
  ASSERT_TRUE(finish());
  EXPECT_EQ(calls.load(), 2);
  // seen was overwritten by the compress run, whose values hold no consent key.
  EXPECT_FALSE(seen.contains("_online_consent")) << seen;
}
