// compress_bench_tool corpus DIR       writes scanned.pdf, report.pdf and mixed.pdf into DIR
// compress_bench_tool stats IN OUT     prints "<text pages kept>/<text pages> <outline rows kept>/<rows>"
// Helper of compress_bench.sh: builds the benchmark corpus and measures what a compressor kept.
#include <cstdio>
#include <iostream>

#include "services/ops/optimize_internal.h"
#include "tests/support/optimize_fixtures.h"
#include "services/core/files.h"
#include "services/pdf/document_io.h"

using namespace vellora;

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  try {
    if (cmd == "corpus" && argc == 3) {
      std::filesystem::path dir = argv[2];
      write_file_bytes(dir / "scanned.pdf",
                     fixtures::scanned_ocr_pdf(fixtures::legal_text(10, 30), 300, fixtures::page_outline(10)));
      write_file_bytes(dir / "report.pdf", fixtures::truetype_pdf(fixtures::legal_text(20, 40),
                                                                fixtures::liberation_serif_path(), false,
                                                                fixtures::page_outline(20)));
      write_file_bytes(dir / "mixed.pdf", fixtures::photo_pdf(8, 1800, 1350, fixtures::page_outline(8)));
      return 0;
    }
    if (cmd == "stats" && argc == 4) {
      fz::Doc in = open_pdf(read_file_bytes(argv[2]));
      fz::Doc out = open_pdf(read_file_bytes(argv[3]));
      std::vector<size_t> a = _page_text_lens(in), b = _page_text_lens(out);
      int with_text = 0, kept = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == 0) continue;
        ++with_text;
        // A page keeps its text when at least 90 % of the characters are still extracted.
        if (i < b.size() && b[i] > 0 && static_cast<double>(b[i]) >= 0.9 * static_cast<double>(a[i])) ++kept;
      }
      size_t rows_in = read_toc(in).size(), rows_out = read_toc(out).size();
      std::printf("%d/%d %zu/%zu\n", kept, with_text, std::min(rows_in, rows_out), rows_in);
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: compress_bench_tool corpus DIR | stats IN OUT\n";
  return 2;
}
