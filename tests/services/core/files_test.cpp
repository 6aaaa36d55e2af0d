// Output files appear whole or not at all: a write that fails part-way (a full disk) leaves the file
// that was there before, and no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "services/core/files.h"
#include "tests/support/fixtures.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Files, WritesCreateFoldersAndReplaceWholeFiles) {
  fixtures::TempDir tmp;
  fs::path target = tmp.path() / "a" / "b" / "order.pdf";
  write_file_bytes(target, "first version");
  write_file_bytes(target, "second");
  EXPECT_EQ(read_file_bytes(target), "second");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"order.pdf"});
}

TEST(Files, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  fixtures::TempDir tmp;
  fs::path target = tmp.path() / "order.pdf";
  write_file_bytes(target, "the signed order");
  // The writer fails after writing part of the new content.
  EXPECT_THROW(write_file_atomically(target,
                                     [](const fs::path& temp) {
                                       write_file_bytes(temp, "half of");
                                       throw std::runtime_error("disk full");
                                     }),
               std::runtime_error);
  EXPECT_EQ(read_file_bytes(target), "the signed order");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"order.pdf"});
}

TEST(Files, ADiskThatFillsUpMidWriteLeavesTheOldFile) {
  fixtures::TempDir tmp;
  fs::path target = tmp.path() / "order.pdf";
  write_file_bytes(target, "the signed order");
  // A file-size limit stands in for a full disk: the write stops after 4 KB.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit fsize{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    int code = 3;
    try {
      write_file_bytes(target, std::string(100000, 'x'));
      code = 0;
    } catch (const std::runtime_error& e) {
      code = std::string(e.what()).find(target.string()) != std::string::npos ? 1 : 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: the write passed, 2: the error did not name the file";
  EXPECT_EQ(read_file_bytes(target), "the signed order");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"order.pdf"});
}
