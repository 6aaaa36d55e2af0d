/*
 * Checks the helpers behind the batch tool screen without opening a window. They cover how form
 * widgets become stored option values and how dropped text and file URLs become paths. They also
 * cover how picked files are judged, combined and logged, the extract-pages preview and quick
 * range, and how progress turns into labels and log lines. Most tests run a table of cases through
 * one helper and echo the input on failure. Files live in a temporary folder per test. The worker
 * tests pass a lambda in place of the tool and a Recorder that turns each reporter call into one
 * string, so the whole call order is compared at once.
 */
#include "app/batch/batch_logic.h"

#include <gtest/gtest.h>

#include <fstream>

#include "services/desktop/ui_theme.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using namespace vellora::app;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first so nested paths can be written in one call. The stream is a
// temporary, so it is flushed and closed at the end of the statement, before anything reads the
// file. The default content makes a one-byte file, enough for the existence and extension checks.
void write(const fs::path& p, const std::string& data = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Two choices share the label "Same", so the tests can show which value that label maps back to.
// The default "90" is what the label list falls back to once the choices are cleared.
ToolOption angle_option() {
  ToolOption o;
  o.key = "angle";
  o.label = "Angle";
  o.kind = "dropdown";
  o.default_ = "90";
  o.choices = {{"90", "90\u00b0"}, {"180", "180\u00b0"}, {"x", "Same"}, {"y", "Same"}};
  return o;
}

}  // namespace

TEST(BatchOptionValues, EachKindStoresWhatTheFormShows) {
  ToolOption o = angle_option();
  EXPECT_EQ(dropdown_value(o, "180\u00b0"), Value("180"));
  EXPECT_EQ(dropdown_value(o, "Same"), Value("x")) << "the first choice with the label wins";
  EXPECT_EQ(dropdown_value(o, "45 typed"), Value("45 typed")) << "a typed text is kept unchanged";
  EXPECT_EQ(dropdown_display(o, Value("180")), "180\u00b0");
  EXPECT_EQ(dropdown_display(o, Value("weird")), "weird");
  EXPECT_EQ(dropdown_labels(o), (std::vector<std::string>{"90\u00b0", "180\u00b0", "Same", "Same"}));
  ToolOption bare = o;
  bare.choices.clear();
  EXPECT_EQ(dropdown_labels(bare), std::vector<std::string>{"90"});

  // The fraction is dropped rather than rounded: 72.9 stores 72, not 73.
  EXPECT_EQ(slider_value(72.9), Value(72));
  EXPECT_EQ(slider_value(5.0), Value(5));
  EXPECT_EQ(checkbox_value(true), Value(1));
  EXPECT_EQ(checkbox_value(false), Value(0));

  ToolOption cb;
  cb.kind = "checkbox";
  cb.default_ = 1;
  // An empty stored value falls back to the option's default of 1, so the box starts ticked; a
  // stored 0 wins over that default.
  EXPECT_TRUE(checkbox_initial(cb, Value()));
  EXPECT_FALSE(checkbox_initial(cb, Value(0)));
  EXPECT_TRUE(checkbox_initial(cb, Value(true)));
  EXPECT_EQ(entry_text(Value(300)), "300");
  EXPECT_EQ(entry_text(Value("1-3")), "1-3");
}

TEST(BatchDropData, SplitsBracedListsAndCleansEachItem) {
  // Splits only the one known text and answers nullopt for anything else. The unbalanced-brace and
  // quoted case therefore falls through to the code's own splitting even with a splitter given.
  auto tcl = [](const std::string& t) -> std::optional<std::vector<std::string>> {
    if (t == "{/a b/c.pdf} /d.pdf") return std::vector<std::string>{"/a b/c.pdf", "/d.pdf"};
    return std::nullopt;  // as when the text is no valid list
  };
  struct Case {
    std::string data;
    bool with_tcl;
    std::vector<std::string> want;
  } cases[] = {
      {"", true, {}},
      {"   \n ", true, {}},
      {"{/a b/c.pdf} /d.pdf", true, {"/a b/c.pdf", "/d.pdf"}},
      {"{/a b/c.pdf} /d.pdf", false, {"/a b/c.pdf", "/d.pdf"}},
      {"{/x y/un{bal.pdf} \"/q.pdf\" '/s.pdf'", true, {"/x y/un{bal.pdf", "/q.pdf", "/s.pdf"}},
      {"{ } {\"\"} /e.pdf", false, {"/e.pdf"}},
  };
  // The branches are wrapped in std::function so the conditional has one type; the null branch
  // means no splitter at all. The fourth case shows braces are still honoured in that case.
  for (const auto& c : cases)
    EXPECT_EQ(parse_drop_data(c.data, c.with_tcl ? std::function<std::optional<std::vector<std::string>>(const std::string&)>(tcl)
                                                 : nullptr),
              c.want)
        << c.data;
}

TEST(BatchDropData, FileUrlsBecomeDecodedPaths) {
  // The scheme is matched without regard to case, and percent escapes are decoded (%20 to a space,
  // %25 to a percent sign).
  EXPECT_EQ(file_url_to_path("file:///home/me/My%20Case.pdf"), "/home/me/My Case.pdf");
  EXPECT_EQ(file_url_to_path("FILE:///C:/Docs/a%25b.pdf"), "C:/Docs/a%b.pdf");
  // A host after the two slashes is dropped, leaving only its path.
  EXPECT_EQ(file_url_to_path("file://host/share/x.pdf"), "/share/x.pdf");
  EXPECT_EQ(file_url_to_path("/plain/path.pdf"), "/plain/path.pdf");
  EXPECT_EQ(clean_path_text("  \"'/p.pdf'\"  "), "/p.pdf");
}

TEST(BatchAddFiles, SkipReasonsNameTheFileAndWhatWasExpected) {
  fixtures::TempDir dir;
  write(dir.path() / "a.pdf");
  write(dir.path() / "B.PDF");
  write(dir.path() / "brief.docx");
  fs::create_directories(dir.path() / "bundle");
  std::vector<std::string> pdf{"pdf"};

  // Six inputs are given: a.pdf, B.PDF (taken, since the extension match ignores case), a .docx, a
  // folder, a missing file and a file URL of a.pdf. The URL is taken as a third entry, so repeats
  // are not removed at this stage. Taken paths are canonical.
  Collected c = collect_files({(dir.path() / "a.pdf").string(), (dir.path() / "B.PDF").string(),
                               (dir.path() / "brief.docx").string(), (dir.path() / "bundle").string(),
                               (dir.path() / "gone.pdf").string(), "file://" + (dir.path() / "a.pdf").string()},
                              pdf);
  ASSERT_EQ(c.taken.size(), 3u);
  EXPECT_EQ(c.taken[0], fs::canonical(dir.path() / "a.pdf"));
  EXPECT_EQ(c.reasons, (std::vector<std::string>{"brief.docx (need .pdf)", "bundle (folder)", "gone.pdf (not found)"}));

  const Tool* image = find_tool("image_to_pdf");
  ASSERT_NE(image, nullptr);
  auto allowed = allowed_extensions(*image);
  // The allowed extensions come back sorted. The reason joins them with "/" after a single dot.
  EXPECT_EQ(judge_path((dir.path() / "a.pdf").string(), allowed).reason, "a.pdf (need .bmp/gif/jpeg/jpg/png/tiff/webp)");
  EXPECT_EQ(no_match_message(allowed, {"a.pdf (need .bmp/gif/jpeg/jpg/png/tiff/webp)"}),
            "Dropped files do not match this tool.\n\nAllowed: .bmp, .gif, .jpeg, .jpg, .png, .tiff, .webp\n"
            "a.pdf (need .bmp/gif/jpeg/jpg/png/tiff/webp)");
  EXPECT_EQ(no_match_message({}, {}), "Dropped files do not match this tool.\n\nAllowed: any");

  // Twelve reasons are passed; the message lists r0 to r7 only.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("r" + std::to_string(i));
  std::string msg = no_match_message(pdf, many);
  EXPECT_NE(msg.find("\nr7"), std::string::npos);
  EXPECT_EQ(msg.find("\nr8"), std::string::npos) << "only the first 8 reasons";

  EXPECT_EQ(added_log_lines(c), (std::vector<std::string>{"Added 3 file(s)", "  + a.pdf", "  + B.PDF", "  + a.pdf",
                                                           "Skipped 3: brief.docx (need .pdf), bundle (folder), "
                                                           "gone.pdf (not found)"}));
  // The size argument, not the one-byte file, sets the figure: 5000 bytes is 4.88 KB and is shown
  // as 4 KB, rounded down.
  EXPECT_EQ(file_display_line(dir.path() / "a.pdf", 5000), "  a.pdf  (4 KB)");
}

TEST(BatchAddFiles, SeveralFilesAppendWithoutRepeatsSingleFileToolsKeepTheFirst) {
  fixtures::TempDir dir;
  write(dir.path() / "a.pdf");
  write(dir.path() / "b.pdf");
  write(dir.path() / "c.pdf");
  fs::create_symlink(dir.path() / "a.pdf", dir.path() / "link.pdf");
  fs::path a = dir.path() / "a.pdf", b = dir.path() / "b.pdf", c = dir.path() / "c.pdf", link = dir.path() / "link.pdf";

  // Here the new picks are appended. b is already listed and the link resolves to a, so only c is
  // added.
  EXPECT_EQ(combine_selection({a, b}, {b, c, link}, true, true), (std::vector<fs::path>{a, b, c}))
      << "a link to a listed file is the same file";
  // Without appending, the new list replaces the old one, still without repeats: {c, c} becomes
  // {c}.
  EXPECT_EQ(combine_selection({a, b}, {c, c}, true, false), (std::vector<fs::path>{c}));
  // A single-file tool keeps only the first new pick even when appending, and an empty pick leaves
  // the list as it was.
  EXPECT_EQ(combine_selection({a}, {b, c}, false, true), (std::vector<fs::path>{b}));
  EXPECT_EQ(combine_selection({a}, {}, true, true), (std::vector<fs::path>{a}));

  const Tool* merge = find_tool("merge");
  const Tool* compress = find_tool("compress");
  const Tool* extract = find_tool("extract_pages");
  ASSERT_TRUE(merge && compress && extract);
  EXPECT_TRUE(takes_several_files(*merge));
  EXPECT_TRUE(takes_several_files(*compress));
  EXPECT_FALSE(takes_several_files(*extract));
}

TEST(BatchExtractPanel, PreviewsHintsAndQuickRanges) {
  struct Case {
    std::string selection;
    long long pages;
    std::string want;
  } previews[] = {
      {"", 10, "Preview: nothing selected yet \u2014 pick a range or type pages above."},
      {"   ", 10, "Preview: nothing selected yet \u2014 pick a range or type pages above."},
      {"abc", 10, "Preview: invalid range. Try 1-3 or 1,3,5."},
      {"2-5", 10, "Will extract: 2-5  (4 pages)"},
      {"8-12", 10, "Will extract: 8-10  (3 pages)"},
      {"1-1", 0, "Will extract: 1  (1 page)"},
      {"1,3,5-6", 0, "Will extract: 1, 3, 5-6  (4 pages)"},
  };
  // A page count of 0 means unknown, so nothing is clipped. With 10 pages, 8-12 becomes 8-10,
  // which is 3 pages.
  for (const auto& c : previews) EXPECT_EQ(selection_preview(c.selection, c.pages), c.want) << c.selection;

  // With no file, a prompt is shown. A count of 0 is reported as unreadable rather than as an
  // empty PDF.
  EXPECT_EQ(page_count_hint(std::nullopt, 0), "Select a PDF first to see its page count.");
  EXPECT_EQ(page_count_hint(fs::path("/x/Bundle.pdf"), 0), "File: Bundle.pdf  \u00b7  could not read page count");
  EXPECT_EQ(page_count_hint(fs::path("/x/Bundle.pdf"), 1), "File: Bundle.pdf  \u00b7  1 page total  (valid pages: 1\u20131)");
  EXPECT_EQ(page_count_hint(fs::path("/x/Bundle.pdf"), 10),
            "File: Bundle.pdf  \u00b7  10 pages total  (valid pages: 1\u201310)");

  struct Quick {
    std::string from, to;
    long long pages;
    std::optional<std::string> selection;
    std::string title;
  } quick[] = {
      {"5", "2", 10, "2-5", ""},
      {" 3 ", "3", 10, "3", ""},
      {"9", "12", 10, std::nullopt, "Out of range"},
      {"0", "2", 10, std::nullopt, "Out of range"},
      {"9", "12", 0, "9-12", ""},
      {"2.5", "4", 10, std::nullopt, "Invalid range"},
      {"", "4", 10, std::nullopt, "Invalid range"},
      {"-1", "4", 10, std::nullopt, "Invalid range"},
      {"99999999999999999999", "4", 10, std::nullopt, "Invalid range"},
  };
  // A reversed pair is swapped ("5", "2" gives "2-5"), and equal ends give one page. An end of 0
  // or past the count is "Out of range", but only when the count is known. Fractions, blanks,
  // negatives and numbers too large to hold are "Invalid range".
  for (const auto& q : quick) {
    QuickRange r = quick_range(q.from, q.to, q.pages);
    EXPECT_EQ(r.selection, q.selection) << q.from << ".." << q.to;
    EXPECT_EQ(r.warning_title, q.title) << q.from << ".." << q.to;
  }
  EXPECT_EQ(quick_range("9", "12", 10).warning, "This PDF has 10 page(s).\nChoose pages between 1 and 10.");
  EXPECT_EQ(quick_range("x", "1", 10).warning, "Enter whole page numbers in From and To\n(e.g. From 2  To 5).");
}

TEST(BatchExtractPanel, PageCountOfARealFileAndOfJunk) {
  fixtures::TempDir dir;
  write(dir.path() / "ten.pdf", fixtures::numbered_pdf(10));
  write(dir.path() / "junk.pdf", "not a pdf");
  EXPECT_EQ(pdf_page_count(dir.path() / "ten.pdf"), 10);
  // Junk and a missing file both give 0, the same value page_count_hint reads as "could not read".
  EXPECT_EQ(pdf_page_count(dir.path() / "junk.pdf"), 0);
  EXPECT_EQ(pdf_page_count(dir.path() / "missing.pdf"), 0);
}

TEST(BatchProgress, LabelsColoursAndFractions) {
  const std::string accent = get_theme().accent;
  struct Case {
    long long c, t;
    std::string status, detail, label, colour, detail_line;
    double fraction;
  } cases[] = {
      {3, 0, "page", "", "Page 1/1  (100%)", accent, "100% complete", 1.0},
      {7, 5, "working", "", "Page 5/5  (100%)", accent, "100% complete", 1.0},
      {-2, 4, "page", "", "Page 0/4  (0%)", accent, "0% complete", 0.0},
      {1, 8, "percent", "", "12%", accent, "12% complete", 0.125},  // 12.5 rounds to the even 12
      {3, 8, "percent", "", "38%", accent, "38% complete", 0.375},  // 37.5 rounds to the even 38
      {100, 100, "done", "Complete", "Complete", "#27ae60", "100% complete", 1.0},
      {4, 4, "DONE", "", "Complete \u2014 4/4 (100%)", "#27ae60", "100% complete", 1.0},
      {2, 9, "skip", "blank", "Page 2/9  \u00b7  skipped", "#1E88E5", "blank", 2.0 / 9},
      {2, 9, "ocr", "x", "Page 2/9  \u00b7  OCR\u2026", accent, "x", 2.0 / 9},
      {1, 2, "file", "a.pdf", "a.pdf", accent, "50% complete", 0.5},
      {1, 2, "file", "", "File 1/2", accent, "50% complete", 0.5},
      {0, 100, "error", "boom", "0/100  \u00b7  error", "#c0392b", "boom", 0.0},
      {0, 100, "starting", "", "Starting\u2026 (100)", accent, "0% complete", 0.0},
      {1, 4, "whatever", "", "1/4  (25%)", accent, "25% complete", 0.25},
  };
  // The current page is kept within 0..total, and a total of 0 is treated as 1 (3 of 0 shows Page
  // 1/1). Status is matched without regard to case, as "DONE" shows. For skip, ocr and error the
  // detail replaces the percent line, while the fraction still follows current over total (2 of 9
  // is 0.222).
  for (const auto& c : cases) {
    ProgressView v = progress_view(c.c, c.t, c.status, c.detail);
    EXPECT_EQ(v.label, c.label) << c.status;
    EXPECT_EQ(v.colour, c.colour) << c.status;
    EXPECT_EQ(v.detail, c.detail_line) << c.status;
    EXPECT_DOUBLE_EQ(v.fraction, c.fraction) << c.status;
  }
}

TEST(BatchProgress, OnlyMeaningfulReportsReachTheLog) {
  struct Case {
    std::string status, detail;
    std::optional<std::string> line;
  } cases[] = {
      {"page", "rendering", std::nullopt},
      {"page", "", std::nullopt},
      {"page", "ok", std::nullopt},  // "OK" counts only in capitals
      {"page", "page 2 OK", "[2/5] page: page 2 OK"},
      {"working", "Step Complete", "[2/5] working: Step Complete"},
      {"ocr", "DONE", "[2/5] ocr: DONE"},
      {"percent", "done", std::nullopt},
      {"starting", "", std::nullopt},
      {"file", "", "[2/5] file"},
      {"skip", "blank", "[2/5] skip: blank"},
      {"error", "bad", "[2/5] error: bad"},
      {"done", "", "[2/5] done"},
  };
  // Per these cases, page reports reach the log only when the detail holds "OK", working and ocr
  // reports only when it holds "Complete" or "DONE", and percent and starting reports never. File,
  // skip, error and done reports always reach the log, with ": detail" added only when there is a
  // detail.
  for (const auto& c : cases) EXPECT_EQ(progress_log_line(2, 5, c.status, c.detail), c.line) << c.status << c.detail;
}

TEST(BatchRunFolder, RunsInTheSameSecondGetTheirOwnFolders) {
  fixtures::TempDir dir;
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2025-03-01 14:05:09. A tm_isdst of -1
  // lets mktime settle daylight saving, so the local time comes back unchanged in the name.
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  fs::path out = dir.path() / "out";
  fs::path first = claim_run_folder(out, "merge", when);
  // Each claim creates its folder, which is how the next claim in the same second sees the name
  // taken and adds _2, then _3. Another tool name starts its own sequence.
  fs::path second = claim_run_folder(out, "merge", when);
  fs::path third = claim_run_folder(out, "merge", when);
  EXPECT_EQ(first, out / "merge_20250301_140509");
  EXPECT_EQ(second, out / "merge_20250301_140509_2");
  EXPECT_EQ(third, out / "merge_20250301_140509_3");
  EXPECT_TRUE(fs::is_directory(third));
  EXPECT_EQ(claim_run_folder(out, "split", when), out / "split_20250301_140509");
  EXPECT_EQ(log_line("Hello", when), "[14:05:09] Hello");
}

namespace {

// Each RunReporter call becomes one string. A failure adds a second entry saying whether the trace
// starts with "Details:", so the trace text need not be matched whole.
struct Recorder : RunReporter {
  std::vector<std::string> events;
  void started(const std::string& name) override { events.push_back("started " + name); }
  void progress(long long c, long long t, const std::string& s, const std::string& d) override {
    events.push_back("progress " + std::to_string(c) + "/" + std::to_string(t) + " " + s + " " + d);
  }
  void log(const std::string& line) override { events.push_back("log " + line); }
  void succeeded(const fs::path& folder) override { events.push_back("ok " + folder.string()); }
  void failed(const std::string& error, const std::string& trace) override {
    events.push_back("failed " + error);
    events.push_back(trace.rfind("Details:", 0) == 0 ? "trace" : "no trace");
  }
  void finished() override { events.push_back("finished"); }
};

}  // namespace

TEST(BatchWorker, SuccessReportsEveryEffectInOrder) {
  RunRequest req;
  req.tool_id = "compress";
  req.tool_name = "Compress PDF";
  req.files = {"/in/a.pdf"};
  req.options = {{"level", "medium"}};
  req.run_folder = "/out/compress_1";
  Value seen;
  auto fake = [&](const std::vector<fs::path>& files, const fs::path& out, const std::string& id, ToolOptions& opts) {
    seen = {{"files", files.size()}, {"out", out.string()}, {"id", id}, {"level", opts.values["level"]}};
    EXPECT_TRUE(opts.progress);
    opts.progress(1, 2, "page", "rendering");
    opts.progress(2, 2, "file", "a.pdf");
    return std::vector<std::string>{"Saved: a_compressed.pdf", "Smaller by 50%"};
  };
  Recorder r;
  // The events show the run folder is logged before any progress, and every report is forwarded.
  // Only the file report is logged; the page "rendering" report is not. Each line the tool returns
  // is logged, then a closing 100/100 done report, success and finished.
  run_batch(req, fake, r);
  EXPECT_EQ(seen, (Value{{"files", 1}, {"out", "/out/compress_1"}, {"id", "compress"}, {"level", "medium"}}));
  EXPECT_EQ(r.events, (std::vector<std::string>{
                          "started Compress PDF", "log Output: /out/compress_1", "progress 1/2 page rendering",
                          "progress 2/2 file a.pdf", "log [2/2] file: a.pdf", "log Saved: a_compressed.pdf",
                          "log Smaller by 50%", "progress 100/100 done Complete", "ok /out/compress_1", "finished"}));
}

TEST(BatchWorker, FailureReportsTheErrorAndTraceThenFinishes) {
  RunRequest req;
  req.tool_id = "merge";
  req.tool_name = "Merge PDF";
  req.run_folder = "/out/m";
  auto failing = [](const std::vector<fs::path>&, const fs::path&, const std::string&, ToolOptions& opts) -> std::vector<std::string> {
    opts.progress(1, 3, "error", "page 1 unreadable");
    throw std::runtime_error("Could not open a.pdf");
  };
  Recorder r;
  run_batch(req, failing, r);
  // After the throw there is no closing 100/100 report and no success, but finished still comes
  // last.
  EXPECT_EQ(r.events, (std::vector<std::string>{"started Merge PDF", "log Output: /out/m", "progress 1/3 error page 1 unreadable",
                                                "log [1/3] error: page 1 unreadable", "failed Could not open a.pdf",
                                                "trace", "finished"}));
  try {
    std::throw_with_nested(std::runtime_error("outer"));
  } catch (const std::exception& e) {
    // no nested cause here; only the outer text, without the code's type names
    EXPECT_EQ(error_trace(e), "Details:\n  outer");
  }
  try {
    try {
      throw std::invalid_argument("inner cause");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (const std::exception& e) {
    std::string t = error_trace(e);
    // Each nested cause goes on its own line after "because:", beneath the outermost message.
    EXPECT_EQ(t, "Details:\n  outer\n  because: inner cause");
  }
}

TEST(BatchWorker, MergeRunsTakeTheListOrderAndNoOptions) {
  const Tool* merge = find_tool("merge");
  const Tool* compress = find_tool("compress");
  ASSERT_TRUE(merge && compress);
  std::vector<fs::path> selected{"/a.pdf", "/b.pdf"}, order{"/b.pdf", "/a.pdf"};
  Value opts = {{"merge_type", "x"}};
  // A merge takes the user's arranged order and drops every option. Other tools take the selection
  // as picked and pass the options through unchanged.
  RunRequest m = make_run_request(*merge, selected, order, opts, "/out");
  EXPECT_EQ(m.files, order);
  EXPECT_EQ(m.options, Value::object());
  RunRequest c = make_run_request(*compress, selected, order, opts, "/out");
  EXPECT_EQ(c.files, selected);
  EXPECT_EQ(c.options, opts);
  EXPECT_EQ(idle_label(*merge), "\u25b6  Merge in this order");
  EXPECT_EQ(idle_label(*compress), "\u25b6  Process");
  EXPECT_EQ(idle_label(*find_tool("extract_pages")), "\u25b6  Extract selected pages");
  // The count is in characters, not bytes: each é is two bytes, so the prefix is four bytes long.
  EXPECT_EQ(utf8_prefix("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

TEST(RangeClipNotes, NameWhatEachCutPartHolds) {
  struct Case {
    const char* ranges;
    long long pages;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"1-3, 5", 30, {}},
      {"25-40", 30, {"Range 25-40: a.pdf has 30 pages, so this part holds pages 25-30."}},
      {"1-2, 40-50", 30, {"Range 40-50: a.pdf has 30 pages, so this part holds only page 30."}},
      {"1-5", 1, {"Range 1-5: a.pdf has 1 page, so this part holds only page 1."}},
      {"25-40", 0, {}},  // page count unknown: nothing to say
  };
  // A range that runs past the page count gets a note. 25-40 of 30 keeps pages 25-30, and 40-50 of
  // 30 falls back to the last page alone. Ranges within the count get no note, and a count of 0
  // gives none at all.
  for (const Case& c : cases) EXPECT_EQ(range_clip_notes(Value(c.ranges), c.pages, "a.pdf"), c.notes) << c.ranges;
}
