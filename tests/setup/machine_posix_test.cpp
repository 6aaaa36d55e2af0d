// This machine's own file operations and processes, as the setup logic uses them on Linux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_ops.h"
#include "platform/process_list.h"

namespace vellora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PosixMachine : ::testing::Test {
  // The folder name combines the process id and the test name, so parallel runs and consecutive
  // tests never share a folder.
  fs::path dir = fs::temp_directory_path() / ("setup-posix-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A reference to the process-wide real file operations, not a copy.
  FileOps& files = system_files();
  void SetUp() override { fs::create_directories(dir); }
  // remove_all clears whatever a test left behind, including the directory symlink created in the
  // link test.
  void TearDown() override { fs::remove_all(dir); }
  std::string p(const std::string& name) { return (dir / name).string(); }
};

TEST_F(PosixMachine, CopyKeepsTheModificationTimeAndAtomicWriteLeavesNoTemporaryFile) {
  files.write_atomic(p("a.exe"), "MZ payload");
  // The source is back-dated three days, so a copy stamped with the current time would fail the
  // comparison below.
  auto old_time = fs::file_time_type::clock::now() - 72h;
  fs::last_write_time(p("a.exe"), old_time);
  files.copy_file(p("a.exe"), p("b.exe"));
  EXPECT_EQ(fs::last_write_time(p("b.exe")), old_time);
  // 10 is the byte length of "MZ payload".
  EXPECT_EQ(files.file_size(p("b.exe")), 10u);
  files.write_atomic(p("b.exe"), "new");
  // Only the two target names are listed, which shows that rewriting b.exe left no temporary file
  // beside it.
  EXPECT_EQ(files.list(dir.string()), (std::vector<std::string>{"a.exe", "b.exe"}));
  // The parent folder does not exist, so the write throws FileError instead of creating it.
  EXPECT_THROW(files.write_atomic(p("missing/x.txt"), "x"), FileError);
  EXPECT_THROW(files.copy_file(p("nope"), p("c")), FileError);
}

TEST_F(PosixMachine, FoldersAreRemovedOnlyWhenEmptyAndLinksAreNeverEntered) {
  fs::create_directories(dir / "full");
  files.write_atomic(p("full/keep.txt"), "keep");
  EXPECT_FALSE(files.remove_empty_dir(p("full")));
  EXPECT_TRUE(fs::exists(dir / "full" / "keep.txt"));
  fs::create_directory_symlink(dir / "full", dir / "link");
  EXPECT_TRUE(files.is_link(p("link")));
  // remove_empty_dir refuses a link even when its target is a directory.
  EXPECT_FALSE(files.remove_empty_dir(p("link")));
  EXPECT_TRUE(files.remove_file(p("link")));  // the link goes, never what it points at
  EXPECT_TRUE(fs::exists(dir / "full" / "keep.txt"));
  EXPECT_TRUE(files.remove_file(p("full/keep.txt")));
  // Removing a file that is already gone returns false rather than throwing.
  EXPECT_FALSE(files.remove_file(p("full/keep.txt")));
  EXPECT_TRUE(files.remove_empty_dir(p("full")));
  // A path that does not exist reports no download mark.
  EXPECT_FALSE(files.has_download_mark(p("a")));
}

TEST_F(PosixMachine, ProcessesAreListedWithImagePathsAndStartDetached) {
  bool found = false;
  for (const auto& e : system_processes().list())
    if (e.pid == static_cast<uint32_t>(::getpid())) found = e.image_path == fs::read_symlink("/proc/self/exe").string();
  EXPECT_TRUE(found);
  // A script that writes its working folder proves it ran there, detached, without us waiting.
  std::string script = p("app.sh");
  files.write_atomic(script, "#!/bin/sh\npwd > started.txt\n");
  fs::permissions(script, fs::perms::owner_all);
  system_processes().start_detached(script, dir.string());
  // Polls up to 100 times at 20 ms, about two seconds, for the detached script's file; the extra
  // 50 ms lets the write finish before it is read.
  for (int i = 0; i < 100 && !fs::exists(dir / "started.txt"); ++i) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(50ms);
  std::ifstream in(dir / "started.txt");
  std::string where;
  std::getline(in, where);
  EXPECT_EQ(fs::path(where), dir);
  // Starting a missing program throws here instead of failing silently in the background.
  EXPECT_THROW(system_processes().start_detached(p("missing.exe"), dir.string()), std::runtime_error);
}

}  // namespace
}  // namespace vellora::platform
