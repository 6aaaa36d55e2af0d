// The damaged-input corpus: every tool that takes one PDF, run as the user runs it (files in a folder,
// results written to another) on damaged and hostile files made in code. Each run happens in a child
// process under an address-space and CPU limit, and must end in one of two ways: results a reader
// accepts (qpdf finds nothing wrong, the pages a careful reader finds are all there, their text is
// kept), or a failure whose message names the file and that leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>

#include "services/core/files.h"
#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/tools/processor.h"
#include "services/tools/tools_registry.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/damaged_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/whole_fixtures.h"

using namespace vellora;
namespace fx = vellora::fixtures;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define VELLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORA_ASAN 1
#endif
#endif

namespace {

// What one run may take: more than any of these inputs needs when read with care.
constexpr rlim_t kAddressSpace = rlim_t(2) << 30;
#ifdef VELLORA_ASAN
// The sanitizer lane records every allocation's stack with the slow unwinder (MuPDF has no frame
// pointers), which makes a run about 25 times slower: an unlock of the 20,000-level outline takes
// 121 s of CPU there against 5 s with the fast one.
constexpr rlim_t kCpuSeconds = 60 * 25;
// Four runs at once there, so the slowest case ends within its time; one at a time elsewhere, where
// ctest keeps every core busy.
constexpr size_t kRunsAtOnce = 4;
#else
constexpr rlim_t kCpuSeconds = 60;
constexpr size_t kRunsAtOnce = 1;
#endif

struct Outcome {
  bool ran = false;        // the run finished (either way) instead of being killed
  bool saved = false;      // the runner reported success
  std::string text;        // its log lines, or the failure message
  std::string death;       // how the child ended when it did not finish
};

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A run in a child process: a runaway allocation or loop there ends the child, not the suite.
struct Child {
  pid_t pid = -1;
  int fd = -1;
};

Child start_limited(const fs::path& input, const fs::path& out, const std::string& tool, const Value& options) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
#ifndef VELLORA_ASAN
    // The sanitizers reserve terabytes of shadow memory; their lane runs without this limit.
    rlimit as{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    rlimit cpu{kCpuSeconds, kCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string report;
    int code = 0;
    try {
      ToolOptions opts;
      opts.values = options;
      report = "S";
      for (const auto& line : run_tool({input}, out, tool, opts)) report += line + "\n";
    } catch (const std::exception& e) {
      report = std::string("F") + e.what();
      code = 1;
    }
    write_all(fds[1], report);
    ::close(fds[1]);
    ::_exit(code);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

Outcome finish_limited(Child child) {
  if (child.pid < 0) return {false, false, "", "could not start the run"};
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(child.fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(child.fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  Outcome o;
  if (WIFSIGNALED(status)) {
    o.death = "killed by signal " + std::to_string(WTERMSIG(status)) + (WTERMSIG(status) == SIGXCPU ? " (CPU limit)" : "");
    return o;
  }
  if (got.empty()) {
    o.death = "exited " + std::to_string(WEXITSTATUS(status)) + " without a report";
    return o;
  }
  o.ran = true;
  o.saved = got[0] == 'S';
  o.text = got.substr(1);
  return o;
}

std::vector<fs::path> files_under(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

// Pages as a reader counts them, reading with `password` when one is needed.
int reader_pages(const Bytes& pdf, const std::string& password) {
  fz::Doc doc = fz::open_pdf_bytes(pdf);
  pdf_document* p = doc.pdf();
  const char* pw = password.c_str();
  if (fz::call([&] { return pdf_needs_password(fz::ctx(), p); }))
    if (!fz::call([&] { return pdf_authenticate_password(fz::ctx(), p, pw); })) return -1;
  return doc.page_count();
}

std::string all_text(const Bytes& pdf) {
  std::string all;
  for (const auto& t : fx::page_texts(pdf)) all += t;
  return all;
}

struct CorpusRun {
  std::string tool;
  std::string options;  // JSON
  std::string label;    // the column of the table
};

// The shared one-PDF runs, with a redaction term these inputs hold, plus the outline export and the
// offline summary.
std::vector<CorpusRun> corpus_runs() {
  std::vector<CorpusRun> runs;
  for (const auto& r : fx::one_pdf_tool_runs()) {
    std::string opts = std::string(r.tool) == "redact" ? R"({"terms": "filing"})" : r.options;
    runs.push_back({r.tool, opts, r.tool});
  }
  runs.push_back({"bookmarks", R"({"mode": "export"})", "bookmarks_export"});
  runs.push_back({"summarize", R"({"use_ollama": "no"})", "summarize"});
  return runs;
}

// The pages one PDF result of `tool` must hold, from the `pages` of its input.
int expected_pages(const std::string& tool, int pages) {
  if (tool == "remove_pages" || tool == "manage_pages") return pages - 1;
  if (tool == "extract_pages") return std::min(2, pages);
  return pages;
}

// A reader's checks of one PDF result; returns its pages.
int check_pdf(const std::string& where, const Bytes& pdf, const std::string& tool) {
  SCOPED_TRACE(where);
  std::string password = tool == "protect" ? "newpass" : "";
  fx::QpdfCheck check = fx::qpdf_check(pdf, password);
  EXPECT_TRUE(check.clean) << check.output;
  int pages = reader_pages(pdf, password);
  EXPECT_GT(pages, 0);
  if (password.empty() && pages > 0) {
    EXPECT_NE(all_text(pdf).find(fx::kCorpusText), std::string::npos);
  }
  return pages;
}

// A reader's checks of everything a run saved.
void check_results(const std::vector<fs::path>& saved, const CorpusRun& run, const fx::DamagedInput& in) {
  int pdf_pages = 0, pictures = 0;
  bool pdf_seen = false;
  for (const auto& path : saved) {
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    Bytes data = read_file_bytes(path);
    ASSERT_FALSE(data.empty());
    std::string ext = text::to_lower_ascii(path.extension().string());
    if (ext == ".pdf") {
      pdf_seen = true;
      pdf_pages += check_pdf(name, data, run.tool);
    } else if (ext == ".zip") {
      FileMap parts = fx::read_zip(data);
      EXPECT_FALSE(parts.empty());
      for (const auto& [part, bytes] : parts) {
        EXPECT_EQ(part.find(".."), std::string::npos) << part;
        EXPECT_EQ(part.find('/'), std::string::npos) << part;
        std::string pext = text::to_lower_ascii(fs::path(part).extension().string());
        if (pext == ".pdf") {
          pdf_seen = true;
          pdf_pages += check_pdf(name + "/" + part, bytes, run.tool);
        } else {
          EXPECT_GT(fx::decode_picture(bytes).width, 0) << part;
          ++pictures;
        }
      }
    } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
      EXPECT_GT(fx::decode_picture(data).width, 0);
      ++pictures;
    } else if (ext == ".docx") {
      FileMap parts = fx::read_zip(data);
      const Bytes* body = parts.find("word/document.xml");
      ASSERT_NE(body, nullptr);
      if (run.tool == "pdf_to_word") {
        EXPECT_NE(body->find(fx::kCorpusText), std::string::npos);
      }
    } else {
      // Reports (the outline export): bounded by what the input holds, a line per bookmark; an
      // outline 20,000 levels deep indented level by level would take 400 MB.
      EXPECT_LT(data.size(), 4u << 20);
    }
  }
  if (pdf_seen) {
    EXPECT_EQ(pdf_pages, expected_pages(run.tool, in.pages)) << "pages a careful reader finds: " << in.pages;
  }
  if (run.tool == "pdf_to_image") {
    EXPECT_EQ(pictures, in.pages);
  }
}

// Words of the C++ runtime and of MuPDF's allocator that say nothing to a lawyer. A library's own
// words may follow the plain ones in parentheses, as the organise tools give them.
const char* const kRawTexts[] = {"std::bad_alloc", "malloc of", "calloc", "realloc"};

class DamagedInput : public ::testing::TestWithParam<std::string> {};

// Runs every run on one input and checks each outcome; returns the input's row of the corpus table.
std::string run_corpus(const fx::DamagedInput& in, const std::vector<CorpusRun>& runs) {
  fx::TempDir tmp;
  fs::path input = tmp.path() / "in" / in.file_name;
  write_file_bytes(input, in.data);
  std::string row = in.label + ":";
  // Children ahead of the one being checked, started before it is waited for.
  std::vector<Child> started;
  auto start = [&](size_t k) {
    if (k < runs.size())
      started.push_back(start_limited(input, tmp.path() / ("out_" + runs[k].label), runs[k].tool, Value::parse(runs[k].options)));
  };
  for (size_t k = 0; k < kRunsAtOnce; ++k) start(k);
  for (size_t k = 0; k < runs.size(); ++k) {
    const CorpusRun& run = runs[k];
    SCOPED_TRACE(run.label + " on " + in.label);
    fs::path out = tmp.path() / ("out_" + run.label);
    Outcome o = finish_limited(started[k]);
    start(k + kRunsAtOnce);
    if (!o.ran) {
      ADD_FAILURE() << o.death;
      row += " " + run.label + "=DIED";
      continue;
    }
    std::vector<fs::path> saved = files_under(out);
    row += " " + run.label + "=" + (o.saved ? "valid" : "refused");
    // The input is never written over.
    EXPECT_EQ(read_file_bytes(input), in.data);
    if (!o.saved) {
      EXPECT_NE(o.text.find(in.file_name), std::string::npos) << o.text;
      for (const char* raw : kRawTexts) EXPECT_EQ(o.text.find(raw), std::string::npos) << o.text;
      EXPECT_TRUE(saved.empty()) << o.text;
      // Inputs that show every page they hold are read, not refused.
      if (in.whole) ADD_FAILURE() << "refused a whole input: " << o.text;
      // Repair exists to salvage: it keeps whatever pages a careful reader still finds.
      if (run.tool == "repair" && in.pages > 0) ADD_FAILURE() << "repair gave up on readable pages: " << o.text;
      continue;
    }
    EXPECT_GT(in.pages, 0) << "ran on an input without pages: " << o.text;
    if (saved.empty()) {
      ADD_FAILURE() << "reported success and wrote nothing: " << o.text;
      continue;
    }
    EXPECT_EQ(o.text.find("Saved"), 0u) << o.text;
    check_results(saved, run, in);
  }
  return row;
}

}  // namespace

TEST_P(DamagedInput, EveryToolGivesAWholeResultOrRefusesByNameWithinItsBudget) {
  std::cout << "[corpus] " << run_corpus(fx::damaged_input(GetParam()), corpus_runs()) << "\n";
}

// The outline ten times deeper, for the tools that read and write it in about a second. Compress
// (several trial saves, each checked), PDF/A, OCR, uniform pages, page removal, rotate, repair,
// protect and adding bookmarks take longer on it, linearly, and meet the 2,000-level outline above.
TEST(DamagedInputDeep, AnOutline20000LevelsDeepIsKeptOrRefusedByNameWithinItsBudget) {
  static const std::set<std::string> fast = {"split",       "extract_pages", "page_numbers", "watermark",
                                             "crop",        "annotate",      "redact",       "unlock",
                                             "digital_sign", "pdf_to_image", "pdf_to_word",  "bookmarks_export",
                                             "summarize"};
  std::vector<CorpusRun> runs;
  for (const auto& r : corpus_runs())
    if (fast.count(r.label)) runs.push_back(r);
  ASSERT_EQ(runs.size(), fast.size());
  fx::DamagedInput in{"deep_outline_20000", "Deep Outline.pdf", fx::deep_outline_pdf(20000), 3, false};
  std::cout << "[corpus] " << run_corpus(in, runs) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedInput, ::testing::ValuesIn(fx::damaged_input_labels()),
                         [](const auto& info) { return info.param; });
