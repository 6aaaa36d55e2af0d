// Offline summary speed: summarises a generated Hindi-heavy court paper (80 pages by default) and
// reports the time per page and the peak memory. With --write DIR it also leaves the fixture papers
// there (court.pdf, civil.pdf, scan.pdf, hindi.pdf) for run_tool_cli.
//   summary_bench [PAGES=80] [RUNS=3] [--write DIR]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/ai/summarizer.h"
#include "services/core/files.h"
#include "tests/support/court_paper_fixtures.h"

int main(int argc, char** argv) {
  using namespace vellora;
  int pages = 80, runs = 3;
  std::string write_dir;
  int pos = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--write" && i + 1 < argc) {
      write_dir = argv[++i];
    } else if (pos == 0) {
      pages = std::atoi(argv[i]);
      ++pos;
    } else {
      runs = std::atoi(argv[i]);
    }
  }
  Bytes paper = fixtures::hindi_heavy_pdf(pages);
  if (!write_dir.empty()) {
    std::filesystem::path d(write_dir);
    write_file_bytes(d / "court.pdf", fixtures::status_report_pdf());
    write_file_bytes(d / "civil.pdf", fixtures::civil_petition_pdf());
    write_file_bytes(d / "scan.pdf", fixtures::scanned_paper_pdf());
    write_file_bytes(d / "hindi.pdf", paper);
  }
  double best = 1e18;
  ai::SummaryResult r;
  for (int i = 0; i < runs; ++i) {
    ai::SummarizeOptions o;
    o.prefer_ollama = false;
    auto t0 = std::chrono::steady_clock::now();
    r = ai::summarize_pdf(paper, o);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    std::printf("run %d: %.3f s\n", i + 1, s);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("pages=%d words=%lld points=%zu engine=%s\n", pages, r.word_count, r.key_points.size(),
              r.engine.c_str());
  std::printf("best %.3f s total, %.1f ms per page, peak memory %.1f MiB (target: under 2 s for 80 pages)\n", best,
              1000.0 * best / pages, ru.ru_maxrss / 1024.0);
  return 0;
}
