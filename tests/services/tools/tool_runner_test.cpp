/*
 * Tests run_tool, which reads input files from disk, normalises options, runs a handler, writes
 * its outputs into an output folder and returns summary lines, and tests the bench run_tool_cli
 * driver around it. Runner tests pass a HandlerTable of recorder stubs. This lets them inspect the
 * options and names a handler received and the lines built from fixed meta. Tests without a table
 * use the real handlers. Each Runner test works in a fresh temporary folder, with inputs under in
 * and outputs under run. Several tests check that an error leaves the run folder empty.
 */
#include <gtest/gtest.h>

#include "services/ops/security_ops.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/fixtures.h"
#include "services/core/files.h"
#include "services/core/number_text.h"

using namespace vellora;
namespace fx = vellora::fixtures;
namespace fs = std::filesystem;

namespace {

// Holds what the last recorder call received. One Capture can be shared by several stubs in a
// table, so it keeps only the latest run.
struct Capture {
  Value opts;
  std::vector<std::string> names;
};

// A handler that records what it was given and returns the given outputs and meta.
ToolHandler recorder(Capture& cap, FileMap outputs, Value meta = Value::object()) {
  // cap is captured by reference and must outlive the handler; outputs and meta are copied into
  // it.
  return [&cap, outputs, meta](const std::vector<Bytes>&, const std::vector<std::string>& names, ToolOptions& o) {
    // These are the options after run_tool's normalisation, which the OptionNormalisation cases
    // read back.
    cap.opts = o.values;
    cap.names = names;
    return ToolResult{outputs, meta};
  };
}

FileMap one(const std::string& name, const Bytes& data) {
  FileMap m;
  m.put(name, data);
  return m;
}

// One small sound PDF: inputs are refused unless they are PDFs, and results unless they are whole.
const Bytes& pdf() {
  // Built once on first use and reused, so every input and every stub output are the same valid
  // PDF.
  static const Bytes doc = fx::text_pdf({"a"});
  return doc;
}

// Counts entries in dir, treating a missing folder as empty, so a run that never made its output
// folder still counts zero.
size_t files_in(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class Runner : public ::testing::Test {
 protected:
  fx::TempDir tmp;
  // Writes data to in/name under the temporary folder and returns that path for run_tool to read.
  fs::path input(const std::string& name, const Bytes& data) {
    fs::path p = tmp.path() / "in" / name;
    write_file_bytes(p, data);
    return p;
  }
  // Nothing here creates this folder; the tests check whether run_tool did.
  fs::path out() const { return tmp.path() / "run"; }
};

}  // namespace

TEST_F(Runner, WritesOutputsAndReturnsSavedLines) {
  Capture cap;
  HandlerTable t = {{"merge", recorder(cap, one("First_merged.pdf", pdf()))}};
  ToolOptions o;
  // The handler's output name is used as given. The one Saved line gives the full written path and
  // format_size of the bytes.
  auto lines = run_tool({input("First.pdf", pdf()), input("Second.pdf", pdf())}, out(), "merge", o, t);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Saved: " + (out() / "First_merged.pdf").string() + " (" +
                          format_size(static_cast<long long>(pdf().size())) + ")");
  EXPECT_EQ(read_file_bytes(out() / "First_merged.pdf"), pdf());
  // Handlers receive the inputs' file names, in order, not the paths they were read from.
  EXPECT_EQ(cap.names, (std::vector<std::string>{"First.pdf", "Second.pdf"}));
}

TEST_F(Runner, NormalisationErrorsStopBeforeAnythingIsWritten) {
  Capture cap;
  HandlerTable t = {{"remove_pages", recorder(cap, one("x.pdf", pdf()))},
                    {"ocr", recorder(cap, one("x.pdf", pdf()))},
                    {"digital_sign", recorder(cap, one("x.pdf", pdf()))}};
  struct Case {
    const char* tool;
    Value opts;
    std::string error_start;
  } cases[] = {
      {"remove_pages", {{"pages", "abc"}},
       "Please choose which pages to delete.\nExamples: 2   |   1,3,5   |   2-4   |   1-2,5,8-10"},
      {"ocr", {{"scope", "pages"}, {"pages", "x"}}, "You chose specific pages for OCR, but no valid pages were entered."},
      {"digital_sign", {{"scope", "pages"}, {"pages", ""}}, "Choose which pages to sign.\n\nExamples:\n  \u2022 Single page:  2"},
  };
  // Each bad selection must throw invalid_argument whose message starts with the given text, and
  // the run folder must stay empty.
  for (const auto& c : cases) {
    ToolOptions o;
    o.values = c.opts;
    try {
      run_tool({input("a.pdf", pdf())}, out(), c.tool, o, t);
      ADD_FAILURE() << c.tool;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error_start, 0), 0u) << e.what();
    }
    EXPECT_EQ(files_in(out()), 0u);
  }
  // An empty OCR page list gets a message that also points back to the Entire PDF choice.
  ToolOptions o;
  o.values = {{"scope", "pages"}, {"pages", ""}};
  try {
    run_tool({input("a.pdf", pdf())}, out(), "ocr", o, t);
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Or set \u201cPages to OCR\u201d back to Entire PDF."), std::string::npos);
  }
}

TEST_F(Runner, OptionNormalisation) {
  Capture cap;
  HandlerTable t;
  for (const char* id : {"redact", "remove_pages", "ocr", "extract_pages", "split", "digital_sign"})
    t[id] = recorder(cap, one("x.pdf", pdf()));
  struct Case {
    const char* tool;
    Value in;
    const char* key;
    Value want;
  } cases[] = {
      {"redact", {{"terms", " secret , ,Name  "}}, "terms", Value::parse(R"(["secret", "Name"])")},
      {"remove_pages", {{"pages", "4-2, 9"}}, "pages", Value::parse("[2, 3, 4, 9]")},
      {"ocr", {{"scope", "Pages"}, {"pages", "2-3"}}, "pages", Value::parse("[2, 3]")},
      {"ocr", {{"scope", "all"}, {"pages", "2-3"}}, "pages", nullptr},
      {"ocr", Value::object(), "pages", nullptr},
      {"extract_pages", {{"ranges", "5-2, 7"}}, "ranges", Value::parse("[[2, 5], [7, 7]]")},
      {"split", {{"ranges", ""}}, "ranges", Value::parse("[[1, 1]]")},
      {"digital_sign", {{"scope", "entire"}, {"pages", "zzz"}}, "pages", nullptr},
      {"digital_sign", {{"pages", "1,3"}, {"signature_path", "   "}}, "signature_path", ""},
      {"digital_sign", {{"pages", "1,3"}, {"signature", nullptr}}, "signature", ""},
  };
  // Reads back what the stub saw. Page specs become sorted lists with each range expanded, and
  // ranges become ordered pairs. A blank range means page 1. A scope other than pages, in any
  // case, sets pages to null. A blank or null signature field becomes an empty string.
  for (const auto& c : cases) {
    ToolOptions o;
    o.values = c.in;
    run_tool({input("a.pdf", pdf())}, out(), c.tool, o, t);
    EXPECT_EQ(cap.opts[c.key], c.want) << c.tool << " " << c.in.dump();
  }
}

// Each meta yields fixed lines after Saved:. Missing counts read as 0 or a placeholder, page lists
// fold into ranges such as 1-3, 7, and a rotate result with only preserved_toc adds nothing.
TEST_F(Runner, SummaryChain) {
  struct Case {
    const char* tool;
    Value meta;
    std::vector<std::string> want;  // lines after the Saved: line
  } cases[] = {
      {"compress", {{"original_size", 2097152}, {"compressed_size", 1084000}, {"reduction_percent", 48.3}, {"note", "n"}},
       {"Size: 2.00 MB \u2192 1.03 MB (48.3% smaller)"}},
      {"compress", {{"files", Value::parse(R"([{"original_size": 2048, "compressed_size": 1024, "reduction_percent": 50}, {"x": 1}])")}},
       {"Compressed: 2.0 KB \u2192 1.0 KB"}},
      {"compare", {{"pages_a", 3}, {"pages_b", 4}, {"difference_count", 2}, {"identical", false}},
       {"Compare: 3 vs 4 pages, 2 difference(s), identical: no", "Detailed report saved to out.pdf"}},
      {"repair", {{"repaired", true}, {"issues", Value::array()}}, {"Repaired: yes \u2014 no problems found"}},
      {"repair", {{"repaired", true}, {"issues", Value::parse(R"(["xref rebuilt", "b"])")}},
       {"Repaired: yes \u2014 xref rebuilt; b"}},
      {"ocr", {{"scope", "pages"}, {"page_count", 9}, {"selected_count", 3}, {"ocr_pages", 2}, {"skipped_searchable", 1},
               {"selected_pages", Value::parse("[1, 2, 5]")}, {"note", "done"}},
       {"OCR scope: 3 selected page(s) of 9", "OCR: 2 page(s) processed, 1 skipped (already searchable)",
        "Selected pages: 1-2, 5", "done"}},
      {"ocr", {{"page_count", 4}}, {"OCR scope: entire PDF of 4", "OCR: 0 page(s) processed, 0 skipped (already searchable)"}},
      {"uniform_pages", {{"target", "a4"}, {"changed_count", 2}},
       {"Uniform size: a4 (fit) \u2014 2 page(s) resized, 0 already matching"}},
      {"remove_pages", {{"note", "Removed 2 page(s)"}, {"original_size", 2048}, {"result_size", 1024}, {"bookmarks_before", 5}, {"bookmarks_after", 3}},
       {"Removed 2 page(s)", "Size: 2.0 KB \u2192 1.0 KB (lossless compact save; OCR & quality preserved)",
        "Bookmarks remapped: 5 \u2192 3"}},
      {"bookmarks", {{"bookmark_count", 4}, {"removed", 1}}, {"Bookmarks: 4", "Removed: 1"}},
      {"digital_sign", {{"signed_pages", Value::parse("[1, 2, 3, 7]")}, {"has_signature_image", true}, {"detail_lines", 3}, {"preserved_toc", true}},
       {"Signed 4 page(s): 1-3, 7", "Light-blue signature image applied (details in black)",
        "Detail lines on each signed page: 3", "Bookmarks restored after save"}},
      {"digital_sign", {{"detail_lines", 0}}, {"Signed 0 page(s): \u2014"}},
      {"summarize", {{"key_points", Value::parse(R"(["a", "b"])")}, {"headline", "H"}},
       {"Summary: 2 main point(s) \u00b7 0 words read \u00b7 engine=?", "Headline: H",
        "Output: Word document (.docx) \u2014 Times New Roman 14, main points list."}},
      {"translate", {{"target_language", "Hindi"}},
       {"Translation \u2192 Hindi (engine=google_translate)", "Output: Word document (.docx) with full translation."}},
      {"rotate", {{"preserved_toc", true}}, {}},
      {"watermark", {{"note", "Watermark added"}}, {"Watermark added"}},
  };
  // A fresh Capture and table for each case, so one tool's stub never answers for another.
  for (const auto& c : cases) {
    Capture cap;
    HandlerTable t = {{c.tool, recorder(cap, one("out.pdf", pdf()), c.meta)}};
    ToolOptions o;
    o.values = {{"pages", "1"}};  // page tools refuse an empty selection before dispatch
    auto lines = run_tool({input("a.pdf", pdf())}, out(), c.tool, o, t);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Saved: ", 0), 0u);
    // Compares everything after the Saved line, so an extra or missing summary line fails the
    // case.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.want) << c.tool << " " << c.meta.dump();
  }
  // no output and no summary
  Capture cap;
  // With no outputs there is no Saved line, only a single Done line.
  HandlerTable t = {{"rotate", recorder(cap, FileMap{})}};
  ToolOptions o;
  EXPECT_EQ(run_tool({input("a.pdf", pdf())}, out(), "rotate", o, t),
            std::vector<std::string>{"Done (no file output \u2014 see metadata above)"});
}

TEST_F(Runner, BadInputsAndUnsafeOutputNames) {
  ToolOptions o;
  try {
    // A missing input throws runtime_error naming the file, and the output folder is never
    // created.
    run_tool({tmp.path() / "missing.pdf"}, out(), "rotate", o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(out()));
  try {
    // Without a table the built-in handlers are used; an unknown tool is refused before any output
    // is written.
    run_tool({input("a.pdf", pdf())}, out(), "nope", o);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown tool: nope");
  }
  EXPECT_EQ(files_in(out()), 0u);
  Capture cap;
  // An output name with ../ is written as its bare file name inside the run folder, never beside
  // it.
  HandlerTable t = {{"rotate", recorder(cap, one("../escape.pdf", pdf()))}};
  run_tool({input("a.pdf", pdf())}, out(), "rotate", o, t);
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.pdf"));
  EXPECT_TRUE(fs::exists(out() / "escape.pdf"));
}

TEST(RunnerDriver, UnknownToolPrintsTheErrorAndFails) {
  // The driver is found under the build folder; its stderr goes to a file so the exact message can
  // be compared.
  std::string cli = std::string(VELLORA_BINARY_DIR) + "/bench/run_tool_cli";
  fx::TempDir tmp;
  write_file_bytes(tmp.path() / "a.pdf", fx::text_pdf({"x"}));
  std::string cmd = cli + " nope " + (tmp.path() / "out").string() + " " + (tmp.path() / "a.pdf").string() + " 2>" +
                    (tmp.path() / "err.txt").string();
  int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 0);
  // The error is the driver's only stderr output, followed by one newline.
  EXPECT_EQ(read_file_bytes(tmp.path() / "err.txt"), "Unknown tool: nope\n");
}

// The driver keeps a text option as typed: a password "1.50" must not become the number 1.5.
TEST(RunnerDriver, TextOptionsKeepWhatWasTyped) {
  std::string cli = std::string(VELLORA_BINARY_DIR) + "/bench/run_tool_cli";
  fx::TempDir tmp;
  write_file_bytes(tmp.path() / "a.pdf", fx::text_pdf({"x"}));
  // -o key=value passes one option to the driver; stdout and stderr are discarded, and only the
  // exit code and the output file are checked.
  std::string cmd = cli + " protect " + (tmp.path() / "out").string() + " -o password=1.50 " +
                    (tmp.path() / "a.pdf").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes locked = read_file_bytes(tmp.path() / "out" / "a_protected.pdf");
  // The locked result must open with the exact typed text and must not open with "1.5".
  EXPECT_NO_THROW(unlock_pdf(locked, "1.50"));
  EXPECT_THROW(unlock_pdf(locked, "1.5"), std::exception);
}

// Values outside the catalogue's limits fail the run by the option's name before any work, and write
// nothing: no page numbers from a trillion, no 2400 dpi pictures, no OCR in a language not installed.
TEST(RunnerDriver, ValuesOutsideTheCatalogueAreRefusedByName) {
  std::string cli = std::string(VELLORA_BINARY_DIR) + "/bench/run_tool_cli";
  fx::TempDir tmp;
  // A three-page text PDF shared by every case; each case writes into its own out_ folder, so
  // counts never mix.
  write_file_bytes(tmp.path() / "a.pdf", fx::text_pdf({"x", "y", "z"}));
  struct Case {
    const char* tool;
    const char* option;
    const char* says;
  } cases[] = {
      {"page_numbers", "start=1000000000000", "\u201cstart\u201d must be a whole number from 1 to 9999"},
      {"page_numbers", "font_size=1000000000", "\u201cfont_size\u201d must be a whole number from 8 to 36"},
      {"page_numbers", "margin=1e308", "\u201cmargin\u201d must be a number"},
      {"pdf_to_image", "dpi=2400", "\u201cdpi\u201d must be a whole number from 72 to 300"},
      {"crop", "margin_top=10000", "\u201cmargin_top\u201d must be a number from 0 to 100"},
      {"ocr", "language=xx", "\u201clanguage\u201d must be an OCR language installed on this computer"},
      {"rotate", "angle=4294967386", "\u201cangle\u201d must be a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.option);
    fs::path out = tmp.path() / (std::string("out_") + c.tool);
    std::string cmd = cli + " " + c.tool + " " + out.string() + " -o " + c.option + " " +
                      (tmp.path() / "a.pdf").string() + " >/dev/null 2>" + (tmp.path() / "err.txt").string();
    // Each refusal must exit nonzero, name the option on stderr, and leave that case's output
    // folder empty.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    std::string err = read_file_bytes(tmp.path() / "err.txt");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(files_in(out), 0u);
  }
}

// A result never replaces one of the files it was made from, even when the output folder is the
// inputs' folder and an input carries the result's name.
TEST_F(Runner, AResultNeverReplacesAnInput) {
  fs::path first = input("First.pdf", fx::text_pdf({"first"}));
  // The second input already bears the name a merge of First.pdf would get, and the output folder
  // is the inputs' own folder.
  fs::path second = input("First_merged.pdf", fx::text_pdf({"an older merge the user keeps"}));
  ToolOptions o;
  try {
    // No table, so the real merge handler builds the result before the write is refused.
    run_tool({first, second}, first.parent_path(), "merge", o);
    ADD_FAILURE() << "merged over an input";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("would replace the input file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("First_merged.pdf"), std::string::npos) << e.what();
  }
  // The kept file still starts with its own text, and the folder still holds only the two inputs.
  EXPECT_EQ(fx::page_text(read_file_bytes(second), 0).find("an older merge"), 0u);
  EXPECT_EQ(files_in(first.parent_path()), 2u);
}
