/*
 * Checks that DynamicLibrary loads libraries by name and resolves typed functions, with errors
 * naming what is missing. It also checks that LazyLibrary builds its API once under concurrent
 * first use and keeps a failed load until reload_as, and that built programs neither link nor map
 * the OCR and HTTP libraries at start.
 */
#include "platform/dynamic_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace vellora::platform {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

TEST(DynamicLibrary, MissingLibraryIsNamedInTheError) {
  try {
    DynamicLibrary lib("libvellora-absent.so.7");
    FAIL() << "a library that is not installed must not load";
  } catch (const LibraryError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr("libvellora-absent.so.7"), HasSubstr("could not be loaded")));
  }
}

TEST(DynamicLibrary, FunctionsComeTypedAndMissingOnesAreNamed) {
  DynamicLibrary libc("libc.so.6");
  // The template argument is the function type, so the result is a pointer callable like strlen
  // itself.
  auto* length = libc.function<decltype(::strlen)>("strlen");
  EXPECT_EQ(length("seven"), 5u);
  // find gives null for an absent symbol, while symbol throws an error naming both the symbol and
  // the library.
  EXPECT_EQ(libc.find("vellora_no_such_function"), nullptr);
  try {
    libc.symbol("vellora_no_such_function");
    FAIL() << "an absent symbol must not resolve";
  } catch (const LibraryError& e) {
    EXPECT_THAT(e.what(), AllOf(HasSubstr("vellora_no_such_function"), HasSubstr("libc.so.6")));
  }
}

// Counts how often a library was opened, to show the lazy loader opens it once.
struct CountingApi {
  // Static and atomic so racing threads can increment it without a data race; it outlives each
  // test, which therefore resets it first.
  static inline std::atomic<int> opened{0};
  // The count rises only in the constructor body, after lib opened; a failed open throws before
  // it.
  explicit CountingApi(const std::string& name) : lib(name) { ++opened; }
  DynamicLibrary lib;
  // Members initialise in declaration order, so lib is already open when strlen is looked up.
  decltype(&::strlen) length = lib.function<decltype(::strlen)>("strlen");
};

TEST(LazyLibrary, ThreadsRacingForTheFirstUseShareOneLoad) {
  CountingApi::opened = 0;
  LazyLibrary<CountingApi> lazy("libc.so.6");
  EXPECT_EQ(CountingApi::opened, 0) << "nothing is opened before the first use";
  std::vector<std::shared_ptr<const CountingApi>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = lazy.get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CountingApi::opened, 1);
  for (const auto& api : got) EXPECT_EQ(api.get(), got[0].get());
  EXPECT_EQ(got[0]->length("abc"), 3u);
  EXPECT_EQ(lazy.problem(), "");
}

TEST(LazyLibrary, FailureIsKeptUntilAnotherLibraryIsNamed) {
  CountingApi::opened = 0;
  LazyLibrary<CountingApi> lazy("libvellora-absent.so.7");
  // problem() already reports the failure before any get(), so asking for the problem attempts the
  // load.
  std::string first = lazy.problem();
  EXPECT_THAT(first, HasSubstr("libvellora-absent.so.7"));
  EXPECT_THROW(lazy.get(), LibraryError);
  EXPECT_EQ(lazy.problem(), first);

  lazy.reload_as("libc.so.6");
  EXPECT_EQ(lazy.problem(), "");
  EXPECT_EQ(lazy.get()->length("ab"), 2u);
  lazy.reload_as("libvellora-absent.so.7");
  EXPECT_THROW(lazy.get(), LibraryError);
  // Only the libc load succeeded, so the failed loads before and after it left the count at 1.
  EXPECT_EQ(CountingApi::opened, 1);
}

// The libraries opened on first use must stay out of the programs' start: neither linked (NEEDED)
// nor brought in by a linked library.
TEST(LazyLinking, ProgramsDoNotLoadOcrOrHttpLibrariesAtStart) {
  const std::filesystem::path build = VELLORA_BINARY_DIR;
  const std::vector<std::filesystem::path> programs = {build / "bench" / "run_tool_cli",
                                                       build / "app" / "Vellora-PDF-Solution"};
  int checked = 0;
  for (const auto& program : programs) {
    if (!std::filesystem::exists(program)) continue;
    ++checked;
    // readelf -d lists the dynamic section, whose NEEDED entries are the libraries linked
    // directly.
    ProcessResult needed = run_checked({"readelf", "-d", program.string()});
    ASSERT_THAT(needed.out, HasSubstr("(NEEDED)")) << program;
    // What the loader maps for it, following every NEEDED entry (as ldd does).
    ProcessOptions trace;
    // With this variable the glibc loader prints every object it maps, indirect dependencies
    // included, and exits without running the program.
    trace.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
    ProcessResult loaded = run_checked({program.string()}, trace);
    ASSERT_THAT(loaded.out, HasSubstr("libc.so.6")) << program;
    for (const char* lib : {"libtesseract", "liblept", "libcurl"}) {
      EXPECT_THAT(needed.out, ::testing::Not(HasSubstr(lib))) << program << " links " << lib;
      EXPECT_THAT(loaded.out, ::testing::Not(HasSubstr(lib))) << program << " loads " << lib << " at start";
    }
  }
  EXPECT_GE(checked, 1) << "no program built under " << build;
}

}  // namespace
}  // namespace vellora::platform
