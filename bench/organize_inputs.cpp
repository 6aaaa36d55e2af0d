// organize_inputs DIR [DOCS PAGES BIG_PAGES]
// Writes the page-organisation benchmark inputs: DOCS documents "doc_NNN.pdf" of PAGES pages and one
// "big.pdf" of BIG_PAGES pages; every page carries a line of text and its own small image.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "services/fz/fz.h"
#include "services/pdf/document_io.h"

namespace {

using namespace vellora;

// Appends one 612 by 792 page. Its content stream draws two text lines with the shared font and a
// 160 by 120 RGB picture scaled to 320 by 240 points, and the picture's bytes depend on `seed`, so
// pages with different seeds carry different images.
void add_page_c(fz_context* c, pdf_document* doc, pdf_obj* font, int seed, const char* text) {
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_rgb(c), 160, 120, nullptr, 0);
  fz_image* img = nullptr;
  fz_buffer* buf = nullptr;
  pdf_obj* res = nullptr;
  pdf_obj* page = nullptr;
  // fz_var keeps these pointers readable in fz_always after an error jumps out of fz_try, so
  // whatever was created before the failure is still dropped.
  fz_var(img);
  fz_var(buf);
  fz_var(res);
  fz_var(page);
  fz_try(c) {
    unsigned char* s = fz_pixmap_samples(c, pix);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        unsigned char* p = s + (y * 160 + x) * 3;
        // The casts wrap modulo 256. Seed 300 gives red x+44, adds (300>>8)*7 = 7 to green, and
        // gives blue (x^y)+60, because 300*13 = 3900 wraps to 60.
        p[0] = (unsigned char)(x + seed);
        p[1] = (unsigned char)(y * 2 + (seed >> 8) * 7);
        p[2] = (unsigned char)((x ^ y) + seed * 13);
      }
    img = fz_new_image_from_pixmap(c, pix, nullptr);
    res = pdf_new_dict(c, doc, 2);
    pdf_dict_puts(c, pdf_dict_put_dict(c, res, PDF_NAME(Font), 1), "F1", font);
    pdf_dict_puts_drop(c, pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1), "Im1", pdf_add_image(c, doc, img));
    buf = fz_new_buffer(c, 256);
    fz_append_printf(c, buf, "BT /F1 14 Tf 72 720 Td (%s) Tj ET\nBT /F1 10 Tf 72 700 Td (%s) Tj ET\n", text,
                     "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.");
    fz_append_printf(c, buf, "q 320 0 0 240 72 300 cm /Im1 Do Q\n");
    page = pdf_add_page(c, doc, fz_make_rect(0, 0, 612, 792), 0, res, buf);
    // Index -1 appends after the existing pages; the local reference to the page object is then
    // dropped in fz_always.
    pdf_insert_page(c, doc, -1, page);
  }
  fz_always(c) {
    pdf_drop_obj(c, page);
    pdf_drop_obj(c, res);
    fz_drop_buffer(c, buf);
    fz_drop_image(c, img);
    fz_drop_pixmap(c, pix);
  }
  // Rethrowing passes the error on to the enclosing fz_try level after the cleanup above has run.
  fz_catch(c) { fz_rethrow(c); }
}

// Adds Helvetica as a simple font with Latin encoding and returns the new PDF object; the fz_font
// is dropped whether or not that succeeds.
pdf_obj* helvetica_c(fz_context* c, pdf_document* doc) {
  fz_font* f = fz_new_base14_font(c, "Helvetica");
  pdf_obj* ref = nullptr;
  fz_try(c) { ref = pdf_add_simple_font(c, doc, f, PDF_SIMPLE_ENCODING_LATIN); }
  fz_always(c) { fz_drop_font(c, f); }
  fz_catch(c) { fz_rethrow(c); }
  return ref;
}

void write_doc(const std::filesystem::path& path, const std::string& label, int pages, int seed_base) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  // One font object per document is shared by every page's resources, and fz::Obj releases the
  // reference when write_doc returns.
  fz::Obj font(fz::call([&] { return helvetica_c(fz::ctx(), pdf); }));
  pdf_obj* f = font.get();
  for (int i = 0; i < pages; ++i) {
    std::string text = label + " page " + std::to_string(i + 1);
    const char* t = text.c_str();
    // main passes d * pages as the base, so with 10-page documents, document 2 uses seeds 20 to 29
    // and no two doc_ pages repeat a seed.
    int seed = seed_base + i;
    // `t` points into `text`, which lives until the end of this iteration, past the call that uses
    // it.
    fz::call([&] { add_page_c(fz::ctx(), pdf, f, seed, t); });
  }
  save_pdf_file(doc, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: organize_inputs DIR [DOCS PAGES BIG_PAGES]\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  // The defaults are 100 documents of 10 pages and a 1000-page big.pdf. atoi gives 0 for a
  // non-numeric argument, which makes that count zero.
  int docs = argc > 2 ? std::atoi(argv[2]) : 100;
  int pages = argc > 3 ? std::atoi(argv[3]) : 10;
  int big = argc > 4 ? std::atoi(argv[4]) : 1000;
  try {
    for (int d = 0; d < docs; ++d) {
      char name[32];
      // Zero padding to three digits keeps the names sorting in creation order up to doc_999.
      std::snprintf(name, sizeof name, "doc_%03d.pdf", d);
      write_doc(dir / name, "Document " + std::to_string(d + 1), pages, d * pages);
    }
    write_doc(dir / "big.pdf", "Bundle", big, 7);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
