// Throughput and output size of the "ocr" tool on a scanned document against ocrmypdf on the same file.
//
//   ocr_bench [pages=20] [dpi=250]
//
// Builds a document of pages that are grey pictures of typed text (no text layer), runs our tool once and
// `ocrmypdf --skip-text -l eng --output-type pdf -O0` once, and prints the time per page of both (ours:
// the median gap between finished pages as the run delivers them; ocrmypdf: its wall time per page) and
// the size of both results. The target is a result at most 1.2 times the size of ocrmypdf's.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/core/files.h"
#include "services/core/types.h"
#include "services/tools/processor.h"
#include "tests/support/ocr_fixtures.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

const char* const WORDS[] = {"petitioner", "respondent", "court",   "order",    "hearing", "affidavit", "section",
                             "the",        "of",         "and",     "in",       "filed",   "before",    "learned",
                             "counsel",    "submitted",  "that",    "judgment", "appeal",  "dated",     "police",
                             "station",    "accused",    "bail",    "evidence", "witness", "record",    "matter"};

std::vector<std::string> page_lines(int page, std::mt19937& rng) {
  std::vector<std::string> lines = {"Page " + std::to_string(page)};
  std::uniform_int_distribution<size_t> pick(0, std::size(WORDS) - 1);
  for (int line = 0; line < 42; ++line) {
    std::string text;
    while (text.size() < 80) text += std::string(WORDS[pick(rng)]) + " ";
    lines.push_back(text);
  }
  return lines;
}

Bytes scanned_document(int pages, float dpi) {
  std::mt19937 rng(42);
  std::vector<fixtures::OcrPageDef> defs;
  for (int p = 1; p <= pages; ++p) defs.push_back(fixtures::scanned_lines_page(page_lines(p, rng), false, 11));
  return fixtures::ocr_pdf_fixture(defs, dpi);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int pages = argc > 1 ? std::atoi(argv[1]) : 20;
  float dpi = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 250;
  fs::path dir = fs::temp_directory_path() / ("vellora_ocr_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path in = dir / "scan.pdf";
  write_file_bytes(in, scanned_document(pages, dpi));
  std::printf("document: %d scanned pages at %.0f dpi, %.1f MB\n", pages, dpi, fs::file_size(in) / 1e6);

  Bytes data = read_file_bytes(in);
  ToolOptions opts;
  auto t0 = std::chrono::steady_clock::now();
  std::vector<double> finished;  // seconds since the start at which each page was written
  opts.progress = [&](long long, long long, const std::string& status, const std::string& detail) {
    if (status == "ocr" && detail.find(" OK") != std::string::npos) finished.push_back(seconds_since(t0));
  };
  ToolResult ours = process_tool("ocr", {data}, {"scan.pdf"}, opts);
  double ours_s = seconds_since(t0);
  std::vector<double> gaps;
  for (size_t i = 0; i < finished.size(); ++i) gaps.push_back(finished[i] - (i ? finished[i - 1] : 0.0));
  std::sort(gaps.begin(), gaps.end());
  double median = gaps.empty() ? 0 : gaps[gaps.size() / 2];
  size_t ours_size = ours.outputs.empty() ? 0 : ours.outputs[0].second.size();
  std::printf("ours:     %.2f s, %.2f pages/s, median %.3f s per page, %.2f MB (%s)\n", ours_s, pages / ours_s, median,
              ours_size / 1e6, ours.meta["note"].get<std::string>().c_str());

  std::string cmd = "ocrmypdf --skip-text -l eng --output-type pdf -O0 -q '" + in.string() + "' '" +
                    (dir / "peer.pdf").string() + "'";
  t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double peer_s = seconds_since(t0);
  if (rc != 0) {
    std::printf("ocrmypdf:  failed (exit %d); is the Debian package ocrmypdf installed?\n", WEXITSTATUS(rc));
  } else {
    double peer_size = static_cast<double>(fs::file_size(dir / "peer.pdf"));
    std::printf("ocrmypdf: %.2f s, %.2f pages/s, %.3f s per page, %.2f MB\n", peer_s, pages / peer_s, peer_s / pages,
                peer_size / 1e6);
    std::printf("ratio (ours / ocrmypdf throughput): %.2f\n", peer_s / ours_s);
    std::printf("size ratio (ours / ocrmypdf, target <= 1.20): %.3f\n", ours_size / peer_size);
  }
  fs::remove_all(dir);
  return 0;
}
