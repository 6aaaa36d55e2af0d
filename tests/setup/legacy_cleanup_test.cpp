/*
 * Runs the legacy-installation migration against an in-memory fake machine and checks what it
 * removes and what it leaves. The fixture records every log line and every confirmation question,
 * and the answer field decides what confirm returns. install_second_edition seeds files, registry
 * values and one running process laid out like an older edition's setup would leave them. Each
 * test calls migrate_legacy_installations on sys, which is built from the fake machine before the
 * test body runs. A test that changes the machine therefore has to build a new system with
 * m.system(), as the test for other systems does.
 */
#include "setup/legacy_cleanup.h"

#include <gtest/gtest.h>

#include "setup/win_app_register.h"
#include "tests/setup/support/fake_machine.h"

namespace vellora::setup {
namespace {

const std::string LOCAL = "C:\\Users\\ana\\AppData\\Local";
// The older edition's program folder under the per-user Programs folder; the expected log line
// names only its last part.
const std::string OLD_DIR = LOCAL + "\\Programs\\DovrinsPDFSolution";
const std::string MENU = "C:\\Users\\ana\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
// The older edition's uninstall key; its removal is logged with this full path, so the expected
// lines reuse it.
const std::string OLD_UNINSTALL = std::string(UNINSTALL_ROOT) + "\\DovrinsPDFSolution";

struct Legacy : ::testing::Test {
  fakes::FakeMachine m;
  // m.system() copies the environment map at this point, so later edits to m.env are not seen
  // through sys.
  SetupSystem sys = m.system();
  std::vector<std::string> lines;
  // Each log line is kept in order, so tests can compare the whole sequence or look at a single
  // index.
  LogFn log = [this](const std::string& l) { lines.push_back(l); };
  std::vector<std::string> questions;
  // What confirm returns for every question; tests flip it between runs to see both the refusal
  // path and the consent path.
  bool answer = true;
  ConfirmFn confirm = [this](const std::string& q) {
    questions.push_back(q);
    return answer;
  };

  // The second edition as its own setup left it, and its data folder with recent files.
  void install_second_edition() {
    m.files.put(OLD_DIR + "\\Dovrins-PDF-Solution.exe", "MZ old");
    m.files.put(OLD_DIR + "\\Uninstall.bat", "@echo off");
    m.files.put(OLD_DIR + "\\dovrins_pdf.ico", "ICO");
    m.files.put("C:\\Users\\ana\\Desktop\\Dovrins PDF Solution.lnk", "LNK");
    m.files.put("C:\\Users\\ana\\Desktop\\Dovrins PDF Solution.bat", "BAT");
    m.files.put(MENU + "\\Dovrins PDF Solution\\Dovrins PDF Solution.lnk", "LNK");
    m.files.put(LOCAL + "\\DovrinsPDFSolution\\recent_files.json", "[]");
    m.files.put(LOCAL + "\\Vrex-PDFTool\\settings.json", "{}");
    m.registry.set_string(OLD_UNINSTALL, "DisplayName", "Dovrins PDF Solution");
    m.registry.set_string("Software\\Classes\\DovrinsPDF.Document\\shell\\open\\command", "", "x");
    m.registry.set_string("Software\\Classes\\Applications\\Dovrins-PDF-Solution.exe", "FriendlyAppName", "x");
    m.registry.set_string(std::string(APP_PATHS_ROOT) + "\\Dovrins-PDF-Solution.exe", "", "x");
    // Two open-with entries share one key: only the legacy ProgID value should go, and the other
    // must keep its empty data.
    m.registry.set_string(PDF_OPEN_WITH_PROGIDS, "DovrinsPDF.Document", "");
    m.registry.set_string(PDF_OPEN_WITH_PROGIDS, "AcroExch.Document", "");
    // Pid 41 runs from inside the old program folder, which is what makes it a candidate for
    // ending.
    m.processes.running = {{41, "Dovrins-PDF-Solution.exe", OLD_DIR + "\\Dovrins-PDF-Solution.exe"}};
  }
};

// With nothing seeded, only the step header is logged and confirm is never called, so a clean
// machine gets no prompt.
TEST_F(Legacy, AMachineWithoutOlderEditionsLogsOnlyTheStepLine) {
  migrate_legacy_installations(sys, log, confirm);
  EXPECT_EQ(lines, std::vector<std::string>{"Step 0 - Auditing and replacing legacy installations (Fennick / Dovrins)..."});
  EXPECT_TRUE(questions.empty());
}

TEST_F(Legacy, TheSecondEditionIsRemovedAndItsDataFoldersStay) {
  install_second_edition();
  migrate_legacy_installations(sys, log, confirm);
  // The order is part of the contract: processes end first, then shortcuts, the Start Menu folder
  // and the program folder go, and registry keys are cleaned last.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Step 0 - Auditing and replacing legacy installations (Fennick / Dovrins)...",
                       "  Ended legacy process: Dovrins-PDF-Solution.exe",
                       "  Removed legacy shortcut: Dovrins PDF Solution.lnk",
                       "  Removed legacy shortcut: Dovrins PDF Solution.bat",
                       "  Removed legacy Start Menu folder: Dovrins PDF Solution",
                       "  Removed legacy program directory: DovrinsPDFSolution",
                       "  Cleaned legacy registry: " + OLD_UNINSTALL,
                       "  Cleaned legacy registry: Software\\Classes\\DovrinsPDF.Document",
                       "  Cleaned legacy registry: Software\\Classes\\Applications\\Dovrins-PDF-Solution.exe",
                       "  Cleaned legacy registry: " + std::string(APP_PATHS_ROOT) + "\\Dovrins-PDF-Solution.exe"}));
  // One question is asked for the running legacy process, and because answer is true the process
  // is ended.
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(m.processes.terminated, std::vector<uint32_t>{41});
  EXPECT_FALSE(m.files.exists(OLD_DIR));
  EXPECT_FALSE(m.files.exists(MENU + "\\Dovrins PDF Solution"));
  // The Start Menu Programs root itself must survive; only the legacy subfolder under it is
  // removed.
  EXPECT_TRUE(m.files.is_dir(MENU));
  EXPECT_FALSE(m.registry.has("Software\\Classes\\DovrinsPDF.Document"));
  EXPECT_FALSE(m.registry.text(PDF_OPEN_WITH_PROGIDS, "DovrinsPDF.Document"));
  EXPECT_EQ(m.registry.text(PDF_OPEN_WITH_PROGIDS, "AcroExch.Document"), "");
  // The new program's recent files and the older tool's settings are data: they stay.
  EXPECT_EQ(m.files.data(LOCAL + "\\DovrinsPDFSolution\\recent_files.json"), "[]");
  EXPECT_TRUE(m.files.is_file(LOCAL + "\\Vrex-PDFTool\\settings.json"));
}

// The first run is refused, so nothing is ended and the folder stays. The second run consents with
// the old exe locked, and pid 41 is the only process ended.
TEST_F(Legacy, OnlyLegacyCopiesRunningFromTheirOwnFoldersAreEndedAndOnlyAfterAsking) {
  install_second_edition();
  // Same image name but a path outside the old program folder, followed by a setup tool with a
  // different name; neither may be ended.
  m.processes.running.push_back({52, "Dovrins-PDF-Solution.exe", "C:\\Users\\ana\\Downloads\\Dovrins-PDF-Solution.exe"});
  m.processes.running.push_back({53, "Dovrins-PDF-Solution-Setup.exe", "C:\\Users\\ana\\Downloads\\Dovrins-PDF-Solution-Setup.exe"});
  answer = false;
  migrate_legacy_installations(sys, log, confirm);
  EXPECT_TRUE(m.processes.terminated.empty());
  // Index 1 because index 0 is always the step header.
  EXPECT_EQ(lines.at(1), "  Left running: Dovrins-PDF-Solution.exe (its program folder is kept)");
  m.files.lock(OLD_DIR + "\\Dovrins-PDF-Solution.exe");  // the running copy holds its file
  // Cleared so that only the second run's lines are recorded.
  lines.clear();
  answer = true;
  migrate_legacy_installations(sys, log, confirm);
  EXPECT_EQ(m.processes.terminated, std::vector<uint32_t>{41});  // never 52 or 53: they run from elsewhere
}

TEST_F(Legacy, AFolderHoldingOtherFilesIsKeptWithThem) {
  install_second_edition();
  // A user file inside the program folder keeps the folder, even though the old exe is removed
  // from it.
  m.files.put(OLD_DIR + "\\My Briefs\\draft.pdf", "%PDF");
  // A foreign shortcut in the legacy Start Menu subfolder keeps that subfolder as well.
  m.files.put(MENU + "\\Dovrins PDF Solution\\Other tool.lnk", "LNK");
  migrate_legacy_installations(sys, log, confirm);
  EXPECT_TRUE(m.files.is_file(OLD_DIR + "\\My Briefs\\draft.pdf"));
  EXPECT_FALSE(m.files.exists(OLD_DIR + "\\Dovrins-PDF-Solution.exe"));
  EXPECT_TRUE(m.files.is_file(MENU + "\\Dovrins PDF Solution\\Other tool.lnk"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  Kept legacy program directory (it holds other files): DovrinsPDFSolution"),
            lines.end());
}

// OLD_DIR is marked as a link node, so the cleanup must not delete anything through it: the file
// seen there survives, and so does the copy elsewhere.
TEST_F(Legacy, AJunctionInPlaceOfAProgramFolderIsNeverEntered) {
  m.files.put("D:\\Work\\Dovrins-PDF-Solution.exe", "user's own copy");
  m.files.create_directories(OLD_DIR);
  // Nodes are keyed by a normalized path, but name keeps the spelling given, so comparing name
  // with OLD_DIR finds the folder node.
  for (auto& [k, n] : m.files.nodes)
    if (n.name == OLD_DIR) n.link = true;
  m.files.put(OLD_DIR + "\\Dovrins-PDF-Solution.exe", "seen through the link");
  migrate_legacy_installations(sys, log, confirm);
  EXPECT_TRUE(m.files.is_file(OLD_DIR + "\\Dovrins-PDF-Solution.exe"));
  EXPECT_TRUE(m.files.is_file("D:\\Work\\Dovrins-PDF-Solution.exe"));
}

TEST_F(Legacy, ASubkeyThatDeniesDeletionStopsThatTreeSilently) {
  install_second_edition();
  m.registry.set_string(OLD_UNINSTALL + "\\Locked", "x", "y");
  m.registry.deny(OLD_UNINSTALL + "\\Locked");
  // Called directly first: the denied subkey makes the tree delete return false, and the parent
  // key stays in place.
  EXPECT_FALSE(delete_reg_key_tree(m.registry, OLD_UNINSTALL));
  EXPECT_TRUE(m.registry.has(OLD_UNINSTALL));
  lines.clear();
  migrate_legacy_installations(sys, log, confirm);
  // No "cleaned" line may appear for the uninstall key, because its tree could not be removed.
  for (const auto& l : lines) EXPECT_EQ(l.find("Cleaned legacy registry: " + OLD_UNINSTALL), std::string::npos) << l;
  EXPECT_FALSE(m.registry.has("Software\\Classes\\DovrinsPDF.Document"));  // the others still go
}

TEST_F(Legacy, DoesNothingOnOtherSystems) {
  install_second_edition();
  // sys was built while the OS kind was Windows, so a fresh system is needed to pick up Other.
  m.os = OsKind::Other;
  auto other = m.system();
  migrate_legacy_installations(other, log, confirm);
  // On other systems not even the step header is logged.
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(m.registry.has(OLD_UNINSTALL));
  EXPECT_TRUE(m.processes.terminated.empty());
}

}  // namespace
}  // namespace vellora::setup
