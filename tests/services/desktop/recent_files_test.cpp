/*
 * Tests the recent-files list stored as JSON: its location, order, format, lenient reading, size
 * limit and behavior when a write fails. The RecentFiles fixture sets LOCALAPPDATA to a TempDir in
 * SetUp and unsets it in TearDown, so recent_file_path() with no arguments resolves inside that
 * folder. pdf creates a small file to add, and write_store puts hand-written text where the store
 * lives. load_entries returns the stored list, while list_recent(true) filters it to files that
 * still exist. same_os_path is checked separately for its path comparison rules on each system.
 */
#include "services/desktop/recent_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "services/core/files.h"
#include "services/core/types.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

// LOCALAPPDATA points at a temporary folder; PDFs are created under it on demand.
class RecentFiles : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LOCALAPPDATA", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("LOCALAPPDATA"); }
  fs::path pdf(const std::string& name) {
    fs::path p = dir_.path() / "docs" / name;
    fs::create_directories(p.parent_path());
    // Only a PDF header line is written, because the tests need the file to exist, not to be a
    // valid document.
    std::ofstream(p) << "%PDF-1.7";
    return p;
  }
  void write_store(const std::string& text) {
    fs::create_directories(recent_file_path().parent_path());
    std::ofstream(recent_file_path(), std::ios::binary) << text;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : load_entries()) out.push_back(e.name);
    return out;
  }
  fixtures::TempDir dir_;
};

}  // namespace

TEST_F(RecentFiles, StorageFileLocation) {
  EXPECT_EQ(recent_file_path(), dir_.path() / "DovrinsPDFSolution" / "recent_files.json");
  auto env = [](const std::string& n) -> std::optional<std::string> {
    if (n == "HOME") return "/home/u";
    // An empty LOCALAPPDATA is treated as unset, which forces the fallback based on HOME.
    if (n == "LOCALAPPDATA") return "";
    return std::nullopt;
  };
  // The AppData\Local fallback holds on every system.
  EXPECT_EQ(recent_file_path(OsKind::Other, env), "/home/u/AppData/Local/DovrinsPDFSolution/recent_files.json");
}

TEST_F(RecentFiles, ReopeningMovesEntryToFrontWithNewCount) {
  fs::path a = pdf("a.pdf"), b = pdf("b.pdf");
  add_recent(a, 3);
  add_recent(b, 5);
  // This spelling of a's path through . and .. is matched after normalizing, so it replaces a's
  // entry and moves it to the front with the new count of 7.
  add_recent(dir_.path() / "docs" / "." / ".." / "docs" / "a.pdf", 7);
  auto entries = load_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, fs::canonical(a).string());
  EXPECT_EQ(entries[0].name, "a.pdf");
  EXPECT_EQ(entries[0].page_count, 7);
  EXPECT_EQ(entries[1].name, "b.pdf");
  // opened_at carries whole seconds and a +00:00 offset.
  EXPECT_TRUE(std::regex_match(entries[0].opened_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")));
}

TEST_F(RecentFiles, FileFormatKeysOrderAndUnescapedText) {
  add_recent(pdf("Brief – Sharma.pdf"), 2);
  std::string text = read_file_bytes(recent_file_path());
  EXPECT_NE(text.find("Brief – Sharma.pdf"), std::string::npos) << text;  // written as itself
  Value doc = Value::parse(text);
  ASSERT_TRUE(doc.is_array());
  std::vector<std::string> keys;
  for (auto it = doc[0].begin(); it != doc[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "opened_at", "page_count"}));
  // page_count must be stored as a JSON integer, not as a float or a string.
  EXPECT_TRUE(doc[0]["page_count"].is_number_integer());
  EXPECT_NE(text.find("\n  {\n    \"path\""), std::string::npos);  // indent 2
}

TEST_F(RecentFiles, KeepsTwentyNewest) {
  // The page count is left out here. The 21st add pushes out the oldest, f1, leaving f21 first and
  // f2 last.
  for (int i = 1; i <= 21; ++i) add_recent(pdf("f" + std::to_string(i) + ".pdf"));
  auto n = names();
  ASSERT_EQ(n.size(), 20u);
  EXPECT_EQ(n.front(), "f21.pdf");
  EXPECT_EQ(n.back(), "f2.pdf");
}

TEST_F(RecentFiles, HandWrittenFileIsReadLeniently) {
  Value arr = Value::array();
  // Non-object items, items with no path and a blank path are skipped. Paths are trimmed, and a
  // missing or empty name is taken from the file name.
  arr.push_back(5);
  arr.push_back({{"name", "no path"}});
  arr.push_back({{"path", "   "}});
  // 4.9 is truncated to 4 and the numeric string "12" is parsed, while null and "many" both give
  // 0.
  arr.push_back({{"path", " /x/first.pdf "}, {"page_count", 4.9}});
  arr.push_back({{"path", "/x/second.pdf"}, {"name", ""}, {"page_count", "12"}});
  arr.push_back({{"path", "/x/third.pdf"}, {"name", "Third"}, {"page_count", nullptr}, {"opened_at", "t"}});
  arr.push_back({{"path", "/x/fourth.pdf"}, {"page_count", "many"}});
  // These 25 entries bring the valid count to 29. Only the first 20 are kept, so the list ends at
  // /y/15.pdf.
  for (int i = 0; i < 25; ++i) arr.push_back({{"path", "/y/" + std::to_string(i) + ".pdf"}});
  write_store(arr.dump());
  auto entries = load_entries();
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries[0].path, "/x/first.pdf");
  EXPECT_EQ(entries[0].name, "first.pdf");
  EXPECT_EQ(entries[0].page_count, 4);
  EXPECT_EQ(entries[1].page_count, 12);
  EXPECT_EQ(entries[1].name, "second.pdf");
  EXPECT_EQ(entries[2].name, "Third");
  EXPECT_EQ(entries[2].opened_at, "t");
  EXPECT_EQ(entries[2].page_count, 0);
  EXPECT_EQ(entries[3].page_count, 0);
  EXPECT_EQ(entries[19].path, "/y/15.pdf");
  // The next change writes those 20 with the change applied.
  remove_recent("/x/third.pdf");
  Value written = Value::parse(read_file_bytes(recent_file_path()));
  ASSERT_EQ(written.size(), 19u);
  EXPECT_EQ(written[2]["path"], "/x/fourth.pdf");
}

TEST_F(RecentFiles, DamagedOrForeignFilesReadEmpty) {
  // Empty text, broken JSON, an object, a string and null each read as an empty list.
  for (std::string text : {"", "{not json", "{\"path\": \"/a.pdf\"}", "\"text\"", "null"}) {
    write_store(text);
    EXPECT_TRUE(load_entries().empty()) << text;
  }
  add_recent(pdf("a.pdf"));
  // A damaged store does not block adding, because the next add replaces it with a one-entry list.
  EXPECT_EQ(names(), std::vector<std::string>{"a.pdf"});
}

TEST_F(RecentFiles, RemoveClearAndExistingOnly) {
  fs::path a = pdf("a.pdf"), b = pdf("b.pdf"), c = pdf("c.pdf");
  add_recent(a);
  add_recent(b);
  add_recent(c);
  // Removal compares normalized paths, so the ./ spelling still removes b.
  remove_recent(dir_.path() / "docs" / "." / "b.pdf");
  EXPECT_EQ(names(), (std::vector<std::string>{"c.pdf", "a.pdf"}));
  fs::remove(a);
  // Without the flag, an entry whose file was deleted is still listed.
  EXPECT_EQ(list_recent().size(), 2u);
  auto existing = list_recent(true);
  ASSERT_EQ(existing.size(), 1u);
  EXPECT_EQ(existing[0].name, "c.pdf");
  // A folder does not count as an existing entry even though its path exists.
  EXPECT_FALSE((RecentEntry{(dir_.path() / "docs").string(), "docs", "", 0}.exists()));  // a folder
  clear_recent();
  // Clearing writes an empty array instead of deleting the store.
  EXPECT_EQ(Value::parse(read_file_bytes(recent_file_path())), Value::array());
  EXPECT_TRUE(list_recent().empty());
}

TEST_F(RecentFiles, FailedWriteKeepsPreviousList) {
  add_recent(pdf("a.pdf"));
  std::string before = read_file_bytes(recent_file_path());
  // A file name that is not UTF-8 cannot be written as JSON text: the stored list stays whole.
  EXPECT_NO_THROW(add_recent(pdf("bad\xff.pdf")));
  EXPECT_EQ(read_file_bytes(recent_file_path()), before);
  // A store that cannot be replaced at all (a folder in its place) reads as empty and never throws.
  fs::remove(recent_file_path());
  // A folder with the store's name makes both reading and replacing the store fail.
  fs::create_directories(recent_file_path());
  EXPECT_NO_THROW(add_recent(pdf("b.pdf")));
  EXPECT_NO_THROW(clear_recent());
  // The folder is still in place after the failed writes.
  EXPECT_TRUE(fs::is_directory(recent_file_path()));
  EXPECT_TRUE(load_entries().empty());
}

TEST(RecentPaths, SameEntryRulesPerSystem) {
  struct Case {
    std::string a, b;
    OsKind os;
    bool same;
  } cases[] = {
      {"C:\\Docs\\Brief.pdf", "c:/docs/brief.pdf", OsKind::Windows, true},
      {"C:\\Docs\\\\.\\Brief.pdf", "C:/Docs/Brief.pdf", OsKind::Windows, true},
      {"/docs/Brief.pdf", "/docs/brief.pdf", OsKind::Other, false},
      {"/docs//./Brief.pdf", "/docs/Brief.pdf", OsKind::Other, true},
      {"/docs/a\\b.pdf", "/docs/a/b.pdf", OsKind::Other, false},
      {"/docs/../Brief.pdf", "/Brief.pdf", OsKind::Other, false},
      {"docs/Brief.pdf", "/docs/Brief.pdf", OsKind::Other, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_os_path(c.a, c.b, c.os), c.same) << c.a << " vs " << c.b;
}
