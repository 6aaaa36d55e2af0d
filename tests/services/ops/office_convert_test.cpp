// Conversions through LibreOffice: real soffice runs for each document kind, and a stand-in soffice
// on PATH for the failure paths (missing, failing, silent, hanging).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/process.h"
#include "services/ops/convert.h"
#include "services/tools/processor.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/fixtures.h"
#include "services/core/files.h"

namespace vellora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string OFFICE_MISSING = "Office conversion requires LibreOffice (soffice) or Microsoft Office. ";
// This machine converts with LibreOffice, and the message says so.
const std::string WORD_MISSING = "Word to PDF needs LibreOffice on this computer. ";

// Checks for a prefix: rfind anchored at position 0 matches only at the start, so "abc" with
// prefix "ab" gives 0 and true.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Joins every page's text, each followed by a newline, so a search spans the whole document
// without caring which page holds a cell.
std::string all_text(const Bytes& pdf) {
  std::string text;
  for (const auto& t : fixtures::page_texts(pdf)) text += t + "\n";
  return text;
}

// Each test gets its own temporary folder; the conversions must leave it empty and leave no process
// running that works in it.
class OfficeTest : public ::testing::Test {
 protected:
  // TMPDIR points at a private scratch folder, so the converter's temporary folders and profile
  // land where TearDown can check that they were removed.
  void SetUp() override {
    root_ = std::make_unique<fixtures::TempDir>();
    scratch_ = root_->path() / "tmp";
    fs::create_directories(scratch_);
    env_ = std::make_unique<fixtures::ScopedEnv>("TMPDIR", scratch_.string());
  }
  // The checks run before the environment is restored, while scratch_ is still the folder the
  // conversions used.
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(scratch_)) << "a conversion left files behind";
    EXPECT_TRUE(fixtures::processes_mentioning(scratch_.string()).empty()) << "a converter is still running";
    path_.reset();
    env_.reset();
  }
  void need_soffice() {
    // Marks the test skipped when no soffice is found on PATH, so machines without LibreOffice do
    // not report failures.
    if (platform::find_program("soffice").empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  }
  // Puts a stand-in "soffice" (a shell script body) first on PATH.
  void fake_soffice(const std::string& body) {
    // The script goes into its own bin folder under root_, so it is removed together with the
    // test's temporary folder.
    fs::path bin = root_->path() / "bin";
    fs::create_directories(bin);
    fs::path script = bin / "soffice";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    // owner_all includes the execute bit, which the shebang script needs to run as a program.
    fs::permissions(script, fs::perms::owner_all);
    // ScopedEnv restores the variable when it is destroyed; if the old one were destroyed after
    // the new one was built, it would put back the old PATH and undo the new setting.
    path_.reset();  // the previous stand-in restores PATH first
    // /usr/bin and /bin stay on PATH so the script can still find sh, sleep and echo.
    path_ = std::make_unique<fixtures::ScopedEnv>("PATH", bin.string() + ":/usr/bin:/bin");
  }
  // Runs a tool on one file and returns its one output, which must carry `output_name`.
  Bytes run(const std::string& tool, const Bytes& file, const std::string& name, const std::string& output_name,
            std::vector<std::string>* progress = nullptr);

  std::unique_ptr<fixtures::TempDir> root_;
  fs::path scratch_;
  std::unique_ptr<fixtures::ScopedEnv> env_, path_;
};

Bytes OfficeTest::run(const std::string& tool, const Bytes& file, const std::string& name,
                      const std::string& output_name, std::vector<std::string>* progress) {
  ToolOptions opts;
  // Each report is stored as "current/total unit stage detail", for example "20/100 percent
  // Converting with LibreOffice…".
  if (progress)
    opts.progress = [progress](long long c, long long t, const std::string& s, const std::string& d) {
      progress->push_back(std::to_string(c) + "/" + std::to_string(t) + " " + s + " " + d);
    };
  ToolResult r = process_tool(tool, {file}, {name}, opts);
  EXPECT_EQ(r.outputs.size(), 1u);
  // Returns empty bytes rather than indexing outputs[0] when the count is wrong; the EXPECT above
  // has already recorded the failure.
  if (r.outputs.size() != 1) return {};
  EXPECT_EQ(r.outputs[0].first, output_name);
  return r.outputs[0].second;
}

// Each page holds its listed lines.
void expect_pages(const Bytes& pdf, const std::vector<std::vector<std::string>>& pages) {
  // ASSERT stops here on a page-count mismatch, so the loop never asks for a page the PDF does not
  // have.
  ASSERT_EQ(fixtures::page_count(pdf), static_cast<int>(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string text = fixtures::page_text(pdf, static_cast<int>(i));
    for (const auto& line : pages[i]) EXPECT_TRUE(contains(text, line)) << line << " not on page " << i + 1;
  }
}

// ---- real LibreOffice -------------------------------------------------------------------------------

TEST_F(OfficeTest, WordDocumentWithoutExtensionConvertsPageByPage) {
  need_soffice();
  // The form feed in the third line starts a second page, as the expected pages below show.
  Bytes docx = fixtures::word_document({"Affidavit of service", "Served on the respondent", "\fSecond page annexure"});
  std::vector<std::string> progress;
  // The name has no extension, so the output name is the bare name plus "_pdf.pdf".
  Bytes pdf = run("word_to_pdf", docx, "affidavit", "affidavit_pdf.pdf", &progress);
  expect_pages(pdf, {{"Affidavit of service", "Served on the respondent"}, {"Second page annexure"}});
  // The Word path reports three stages, while the spreadsheet path below reports only two and uses
  // "done" as the unit of its last report.
  std::vector<std::string> expected = {"5/100 percent Preparing Word document\u2026",
                                       "20/100 percent Converting with LibreOffice\u2026",
                                       "100/100 percent Word conversion complete"};
  EXPECT_EQ(progress, expected);
}

TEST_F(OfficeTest, SpreadsheetConvertsWithItsCells) {
  need_soffice();
  Bytes xlsx = fixtures::spreadsheet({{"Item", "Amount"}, {"Court fee", "1250"}, {"Stamp", "75"}});
  std::vector<std::string> progress;
  std::string text = all_text(run("excel_to_pdf", xlsx, "Costs.xlsx", "Costs_pdf.pdf", &progress));
  for (const char* cell : {"Item", "Amount", "Court fee", "1250", "Stamp", "75"})
    EXPECT_TRUE(contains(text, cell)) << cell << " missing from:\n" << text;
  std::vector<std::string> expected = {"15/100 percent Converting Office document\u2026",
                                       "100/100 done Office conversion complete"};
  EXPECT_EQ(progress, expected);
}

TEST_F(OfficeTest, PresentationConvertsOneSlidePerPage) {
  need_soffice();
  // A real .pptx, saved by LibreOffice Impress from a flat presentation written here.
  fs::path work = root_->path() / "make";
  fs::create_directories(work);
  std::ofstream(work / "deck.fodp") << fixtures::flat_presentation({"Chronology of events", "Prayer for relief"});
  // The .pptx is made by a real soffice run, allowed up to 120 seconds, with its own profile
  // folder under work rather than the scratch folder.
  platform::run_checked(platform::soffice_convert_command(work / "deck.fodp", work, work / "profile", "pptx"),
                        {.timeout = 120s});
  Bytes pptx = read_file_bytes(work / "deck.pptx");
  // A .pptx is a zip archive, so a file that does not begin with "PK" means the save failed.
  ASSERT_EQ(pptx.compare(0, 2, "PK"), 0);

  Bytes pdf = run("ppt_to_pdf", pptx, "Hearing deck.pptx", "Hearing deck_pdf.pdf");
  expect_pages(pdf, {{"Chronology of events"}, {"Prayer for relief"}});
}

TEST_F(OfficeTest, PdfToWordOpensInWriterWithItsText) {
  need_soffice();
  Bytes pdf = fixtures::PdfBuilder()
                  .text_page({"IN THE HIGH COURT OF DELHI", "Writ Petition (Civil) No. 1234 of 2026"})
                  .text_page({"Prayer: quash the impugned order dated 3 March 2026."})
                  .build();
  // Round trip: the PDF becomes a .docx, then the .docx is converted back so its text can be read
  // page by page.
  Bytes docx = pdf_to_word(pdf);
  Bytes back = word_to_pdf(docx, "roundtrip.docx");
  expect_pages(back, {{"IN THE HIGH COURT OF DELHI", "Writ Petition (Civil) No. 1234 of 2026"},
                      {"Prayer: quash the impugned order dated 3 March 2026."}});
}

TEST_F(OfficeTest, CorruptOfficeDocumentsFailWithTheirTexts) {
  need_soffice();
  // The data begins with a zip signature so it passes as an Office file, but the rest is filler
  // bytes and readable text.
  Bytes corrupt = std::string("PK\x03\x04", 4) + std::string(400, '\x17') + "not really a zip archive";
  for (const char* name : {"broken.pptx", "broken.xlsx"}) {
    SCOPED_TRACE(name);
    try {
      office_to_pdf(corrupt, name);
      ADD_FAILURE() << "a corrupt document converted";
    } catch (const std::runtime_error& e) {
      // LibreOffice ends normally and writes nothing for a document it can't load.
      EXPECT_STREQ(e.what(), "Office conversion produced no output");
    }
  }
  try {
    word_to_pdf(corrupt, "broken.docx");
    ADD_FAILURE() << "a corrupt document converted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Word conversion produced no output");
  }
}

// ---- stand-in soffice ---------------------------------------------------------------------------------

TEST_F(OfficeTest, MissingLibreOfficeIsNamedInTheMessage) {
  fs::path empty = root_->path() / "empty";
  fs::create_directories(empty);
  // PATH holds only an empty folder, so no soffice can be found; this local ScopedEnv restores
  // PATH when the test ends.
  fixtures::ScopedEnv path("PATH", empty.string());
  try {
    office_to_pdf("data", "deck.pptx");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(starts_with(e.what(), OFFICE_MISSING)) << e.what();
  }
  try {
    word_to_pdf("data", "brief.docx");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(starts_with(e.what(), WORD_MISSING)) << e.what();
  }
}

TEST_F(OfficeTest, CommandLineAndOutputSearch) {
  fs::path log = root_->path() / "args";
  // Writes its arguments, one a line, and a PDF under another name than input.pdf.
  fake_soffice("for a in \"$@\"; do echo \"$a\" >> '" + log.string() +
               "'; done\n"
               "while [ $# -gt 0 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
               "echo '%PDF-1.4 converted' > \"$out/other.pdf\"");
  // The returned bytes are exactly what the script echoed, including echo's trailing newline.
  EXPECT_EQ(office_to_pdf("deck bytes", "Deck.PPTX"), "%PDF-1.4 converted\n");
  std::ifstream in(log);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // Seven arguments: the profile setting, --headless, --convert-to, pdf, --outdir, the output
  // folder and the input file.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_TRUE(starts_with(args[0], "-env:UserInstallation=file://" + scratch_.string() + "/vellora-convert-"))
      << args[0];
  EXPECT_TRUE(contains(args[0], "/profile"));
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 4),
            (std::vector<std::string>{"--headless", "--convert-to", "pdf"}));
  EXPECT_EQ(args[4], "--outdir");
  // The input file is written inside the output folder, and it is named input with the original
  // extension, keeping its capital letters.
  EXPECT_EQ(fs::path(args[6]).parent_path(), fs::path(args[5]));
  EXPECT_EQ(fs::path(args[6]).filename(), "input.PPTX");
}

TEST_F(OfficeTest, FailureStatusAndSilenceHaveTheirTexts) {
  // Even a run that starts and exits with a failure status gets the OFFICE_MISSING prefix,
  // followed by the status and the converter's stderr.
  fake_soffice("echo 'Error: source file could not be loaded' >&2; exit 81");
  try {
    office_to_pdf("x", "a.xlsx");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(starts_with(e.what(), OFFICE_MISSING)) << e.what();
    EXPECT_TRUE(contains(e.what(), "exit status 81")) << e.what();
    EXPECT_TRUE(contains(e.what(), "source file could not be loaded")) << e.what();
  }
  // A run that exits with status 0 but writes nothing gives the plain "produced no output" text,
  // without the prefix.
  fake_soffice("exit 0");
  try {
    office_to_pdf("x", "a.xlsx");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Office conversion produced no output");
  }
  try {
    word_to_pdf("x", "a.docx");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Word conversion produced no output");
  }
}

TEST_F(OfficeTest, HangingConverterIsStoppedWithEverythingItStarted) {
  fs::path pids = root_->path() / "pids";
  // The shell records the pid of a background sleep and its own pid, then sleeps in the
  // foreground, so a time-out must stop the child as well as the shell.
  fake_soffice("sleep 300 & echo $! >> '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; sleep 300");
  auto started = std::chrono::steady_clock::now();
  try {
    office_to_pdf("x", "slow.pptx", 1s);
    FAIL() << "no time-out";
  } catch (const platform::ProcessTimeout& e) {
    std::string msg = e.what();
    EXPECT_FALSE(starts_with(msg, OFFICE_MISSING)) << msg;
    EXPECT_TRUE(contains(msg, "soffice")) << msg;
    EXPECT_TRUE(contains(msg, "--convert-to pdf")) << msg;
    EXPECT_TRUE(contains(msg, "timed out after 1 seconds")) << msg;
  }
  try {
    // word_to_pdf turns the time-out into a runtime_error whose text starts with WORD_MISSING and
    // still carries the time-out text.
    word_to_pdf("x", "slow.docx", {}, 1s);
    FAIL() << "no time-out";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(starts_with(e.what(), WORD_MISSING)) << e.what();
    EXPECT_TRUE(contains(e.what(), "timed out after 1 seconds")) << e.what();
  }
  // Both runs hit the 1-second limit; 30 seconds is far below the 300-second sleeps, so passing
  // shows the processes were stopped rather than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  std::ifstream in(pids);
  int n = 0;
  // Each line of the pids file is one pid; n counts them as they are read.
  for (long pid; in >> pid; ++n) {
    bool gone = false;
    // Polls each pid up to 100 times, 20 ms apart, which gives it about two seconds to disappear.
    for (int i = 0; i < 100 && !gone; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      // A pid counts as gone when its /proc stat file can't be read or its state is Z (zombie).
      // The state comes two characters after the last ')', because the command name in parentheses
      // may itself contain ')'.
      gone = !std::getline(stat, line) || line[line.rfind(')') + 2] == 'Z';
      if (!gone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "process " << pid << " still runs";
  }
  // Two runs, each recording two pids, give four.
  EXPECT_EQ(n, 4);
}

// Checks that the product's time-out for Office conversions is 120 seconds.
TEST(OfficeLimit, TheProductAllowsTwoMinutes) { EXPECT_EQ(platform::OFFICE_TIMEOUT, std::chrono::seconds(120)); }

}  // namespace
}  // namespace vellora
