// Throughput of the "ocr" tool on a scanned document against ocrmypdf on the same file.
//
//   ocr_bench [pages=20] [dpi=250]
//
// Builds a document of pages that are pictures of typed text (no text layer), runs our tool once and
// `ocrmypdf --skip-text -l eng --output-type pdf -O0` once, and prints pages per second of both.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/base.h"
#include "services/processor.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

const char* const WORDS[] = {"petitioner", "respondent", "court",   "order",    "hearing", "affidavit", "section",
                             "the",        "of",         "and",     "in",       "filed",   "before",    "learned",
                             "counsel",    "submitted",  "that",    "judgment", "appeal",  "dated",     "police",
                             "station",    "accused",    "bail",    "evidence", "witness", "record",    "matter"};

std::string page_content(int page, std::mt19937& rng) {
  std::string c = "BT /F1 11 Tf 72 740 Td 14 TL\n(Page " + std::to_string(page) + ") Tj T*\n";
  std::uniform_int_distribution<size_t> pick(0, std::size(WORDS) - 1);
  for (int line = 0; line < 44; ++line) {
    std::string text;
    while (text.size() < 80) text += std::string(WORDS[pick(rng)]) + " ";
    c += "(" + text + ") Tj T*\n";
  }
  return c + "ET\n";
}

// One text page rendered to a grey picture at dpi and placed as the whole page of `out`.
void add_scanned_page_c(fz_context* c, pdf_document* out, const char* content, float dpi) {
  pdf_document* tmp = pdf_create_document(c);
  fz_page* page = nullptr;
  fz_pixmap* pix = nullptr;
  fz_image* img = nullptr;
  fz_buffer* buf = nullptr;
  pdf_obj* res = nullptr;
  fz_var(page);
  fz_var(pix);
  fz_var(img);
  fz_var(buf);
  fz_var(res);
  fz_try(c) {
    fz_font* font = fz_new_base14_font(c, "Helvetica");
    pdf_obj* fref = pdf_add_simple_font(c, tmp, font, PDF_SIMPLE_ENCODING_LATIN);
    fz_drop_font(c, font);
    res = pdf_new_dict(c, tmp, 1);
    pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
    pdf_dict_puts_drop(c, fonts, "F1", fref);
    buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)content, strlen(content));
    pdf_obj* pobj = pdf_add_page(c, tmp, fz_make_rect(0, 0, 612, 792), 0, res, buf);
    pdf_insert_page(c, tmp, -1, pobj);
    pdf_drop_obj(c, pobj);
    pdf_drop_obj(c, res);
    res = nullptr;
    fz_drop_buffer(c, buf);
    buf = nullptr;
    page = fz_load_page(c, (fz_document*)tmp, 0);
    pix = fz_new_pixmap_from_page(c, page, fz_scale(dpi / 72, dpi / 72), fz_device_gray(c), 0);
    img = fz_new_image_from_pixmap(c, pix, nullptr);

    res = pdf_new_dict(c, out, 1);
    pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
    pdf_dict_puts_drop(c, xo, "Im1", pdf_add_image(c, out, img));
    buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)"q 612 0 0 792 0 0 cm /Im1 Do Q\n", 31);
    pobj = pdf_add_page(c, out, fz_make_rect(0, 0, 612, 792), 0, res, buf);
    pdf_insert_page(c, out, -1, pobj);
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    pdf_drop_obj(c, res);
    fz_drop_buffer(c, buf);
    fz_drop_image(c, img);
    fz_drop_pixmap(c, pix);
    fz_drop_page(c, page);
    pdf_drop_document(c, tmp);
  }
  fz_catch(c) { fz_rethrow(c); }
}

Bytes scanned_document(int pages, float dpi) {
  std::mt19937 rng(42);
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  for (int p = 1; p <= pages; ++p) {
    std::string content = page_content(p, rng);
    const char* text = content.c_str();
    fz::call([&] { add_scanned_page_c(fz::ctx(), pdf, text, dpi); });
  }
  return save_pdf(doc);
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
  write_pdf_file(in, scanned_document(pages, dpi));
  std::printf("document: %d scanned pages at %.0f dpi, %.1f MB\n", pages, dpi, fs::file_size(in) / 1e6);

  Bytes data = read_file_bytes(in);
  ToolOptions opts;
  auto t0 = std::chrono::steady_clock::now();
  ToolResult ours = process_tool("ocr", {data}, {"scan.pdf"}, opts);
  double ours_s = seconds_since(t0);
  std::printf("ours:     %.2f s, %.2f pages/s (%s)\n", ours_s, pages / ours_s, ours.meta["note"].get<std::string>().c_str());

  std::string cmd = "ocrmypdf --skip-text -l eng --output-type pdf -O0 -q '" + in.string() + "' '" +
                    (dir / "peer.pdf").string() + "'";
  t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double peer_s = seconds_since(t0);
  if (rc != 0) {
    std::printf("ocrmypdf:  failed (exit %d); is the Debian package ocrmypdf installed?\n", WEXITSTATUS(rc));
  } else {
    std::printf("ocrmypdf: %.2f s, %.2f pages/s\n", peer_s, pages / peer_s);
    std::printf("ratio (ours / ocrmypdf throughput): %.2f\n", peer_s / ours_s);
  }
  fs::remove_all(dir);
  return 0;
}
