/*
 * Tests the data-folder path helpers and the version stamp written at each start. DataHome points
 * XDG_DATA_HOME at a temporary folder and puts the previous value back in its destructor, so the
 * stamp tests touch only that folder; it must be constructed before any call that reads the data
 * folder. The per-system case table passes a lookup built by env_of instead of the real
 * environment. The last tests cover the UTC time texts and the writer that replaces a whole file.
 */
#include "services/desktop/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "services/core/files.h"
#include "services/core/types.h"
#include "tests/support/env_lookup.h"
#include "tests/support/fixtures.h"

using namespace vellora;
using fixtures::env_of;
namespace fs = std::filesystem;

namespace {

// Points the process's data folder at a temporary one for the test's lifetime.
class DataHome {
 public:
  DataHome() {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The prior value is saved only when the variable was set, so the destructor can tell an unset
    // variable from one it must restore.
    if (old) old_ = old;
    // The overwrite flag 1 replaces any existing value. dir_ is constructed before the body runs,
    // so its folder already exists here.
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~DataHome() {
    if (old_)
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  fs::path path() const { return dir_.path(); }

 private:
  fixtures::TempDir dir_;
  // Empty means XDG_DATA_HOME was unset on entry, and the destructor then unsets it instead of
  // setting it to an empty string.
  std::optional<std::string> old_;
};
}  // namespace

TEST(AppPaths, DataFolderPerOperatingSystem) {
  struct Case {
    OsKind os;
    std::map<std::string, std::string> env;
    fs::path want;
  } cases[] = {
      {OsKind::Windows, {{"LOCALAPPDATA", "/w/Local"}, {"USERPROFILE", "/u"}}, "/w/Local/Vrex-PDFTool"},
      {OsKind::Windows, {{"USERPROFILE", "/u"}}, "/u/AppData/Local/Vrex-PDFTool"},
      {OsKind::MacOS, {{"HOME", "/Users/a"}}, "/Users/a/Library/Application Support/Vrex-PDFTool"},
      {OsKind::Other, {{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/x/data"}}, "/x/data/Vrex-PDFTool"},
      {OsKind::Other, {{"HOME", "/home/a"}, {"XDG_DATA_HOME", ""}}, "/home/a/.local/share/Vrex-PDFTool"},
  };
  // An empty XDG_DATA_HOME counts as unset, so the last case falls back to HOME plus .local/share.
  // On Windows a missing LOCALAPPDATA falls back to USERPROFILE/AppData/Local.
  for (const auto& c : cases) EXPECT_EQ(app_data_dir(c.os, env_of(c.env)), c.want);
}

TEST(AppPaths, StampIsReplacedWithEachStart) {
  DataHome home;
  EXPECT_EQ(version_stamp_path(), home.path() / "Vrex-PDFTool" / "app_version.json");
  EXPECT_FALSE(fs::exists(app_data_dir()));  // naming it does not create it
  record_app_update();
  std::string first = read_file_bytes(version_stamp_path());
  // Waiting 2 ms means the two updated_at values, which carry microseconds, cannot be equal, so
  // the inequality check below has meaning.
  usleep(2000);
  record_app_update();
  std::string text = read_file_bytes(version_stamp_path());
  Value stamp = Value::parse(text);
  ASSERT_EQ(stamp.size(), 3u);
  // The key order is checked, so the stamp's keys must be written in insertion order, not sorted.
  auto it = stamp.begin();
  EXPECT_EQ(it.key(), "app_version");
  EXPECT_EQ(*it, "2.1.0");
  EXPECT_EQ((++it).key(), "updated_at");
  EXPECT_EQ((++it).key(), "platform");
  EXPECT_EQ(stamp["platform"], "Linux");
  std::string at = stamp["updated_at"];
  EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00)"))) << at;
  EXPECT_NE(Value::parse(first)["updated_at"], stamp["updated_at"]);
  // A newline and two spaces before the first key show that the file is pretty-printed with an
  // indent of 2.
  EXPECT_NE(text.find("\n  \"app_version\": \"2.1.0\""), std::string::npos) << text;
  // Only the stamp is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data_dir()), fs::directory_iterator()), 1);
}

TEST(AppPaths, UnwritableFolderIsIgnored) {
  if (geteuid() == 0) {
    // root writes anywhere: make the data folder's place a file instead.
    DataHome home;
    std::ofstream(home.path() / "Vrex-PDFTool") << "not a folder";
    EXPECT_NO_THROW(record_app_update());
    // The file standing where the folder should be must come through unchanged, so the failed
    // update neither throws nor replaces it.
    EXPECT_EQ(read_file_bytes(home.path() / "Vrex-PDFTool"), "not a folder");
    return;
  }
  DataHome home;
  fs::create_directories(app_data_dir());
  record_app_update();
  std::string before = read_file_bytes(version_stamp_path());
  // With read and execute only, the stamp cannot be replaced, and the second update must swallow
  // that failure.
  chmod(app_data_dir().c_str(), 0555);
  EXPECT_NO_THROW(record_app_update());
  // Write permission comes back before the check so that TempDir can still delete the folder
  // afterwards.
  chmod(app_data_dir().c_str(), 0755);
  EXPECT_EQ(read_file_bytes(version_stamp_path()), before);
}

TEST(AppPaths, UtcTimeTexts) {
  // A fixed count of microseconds since the epoch. The micro form keeps all six fractional digits
  // and the seconds form leaves them out.
  auto t = std::chrono::system_clock::time_point(std::chrono::microseconds(1797305539123456LL));
  EXPECT_EQ(utc_iso_micro(t), "2026-12-15T03:32:19.123456+00:00");
  EXPECT_EQ(utc_iso_seconds(t), "2026-12-15T03:32:19+00:00");
}

TEST(AppPaths, AtomicWriteReplacesWholeFile) {
  fixtures::TempDir dir;
  fs::path target = dir.path() / "sub" / "x.json";
  // A long first write followed by a short one shows the file is replaced, not overwritten in
  // place, which would leave trailing 'a' bytes. The missing sub folder is created along the way.
  write_file_atomic(target, std::string(10000, 'a'));
  write_file_atomic(target, "short");
  EXPECT_EQ(read_file_bytes(target), "short");
  // A path whose parent is a regular file cannot be created, so the call must throw and leave the
  // earlier content intact.
  EXPECT_THROW(write_file_atomic(dir.path() / "sub" / "x.json" / "under-a-file", "x"), std::exception);
  EXPECT_EQ(read_file_bytes(target), "short");
}
