/*
 * Produces PDFs whose page text exists only in grey raster pictures, optionally beside real
 * Helvetica text, for the recognition tests. ocr_pdf_fixture walks each OcrPageDef. text_picture_c
 * rasterises each PictureDef's lines into a white grey pixmap at the requested dpi. The page
 * content places each picture as /Im1, /Im2 and so on in the given order, then appends the real
 * text lines, and add_ocr_page_c builds the resources and appends the page. The _c functions use
 * MuPDF's fz_try scheme and are reached through fz::call, which supplies the context.
 */
#include "tests/support/ocr_fixtures.h"

#include "tests/support/fixtures.h"

#include <mupdf/ucdn.h>

#include <cstring>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"

namespace vellora::fixtures {

namespace {

// Devanagari lines need a font that has those glyphs, so one is taken from MuPDF's built-in Noto
// fonts; when none is available the fixture throws.
fz_font* picture_font_c(fz_context* c, int devanagari) {
  if (!devanagari) return fz_new_base14_font(c, "Helvetica");
  int len = 0, sub = 0;
  const unsigned char* data = fz_lookup_noto_font(c, UCDN_SCRIPT_DEVANAGARI, 0, &len, &sub);
  if (!data) fz_throw(c, FZ_ERROR_GENERIC, "no Devanagari font in this MuPDF");
  return fz_new_font_from_memory(c, "NotoSansDevanagari", data, len, sub, 0);
}

// Black text on white, drawn straight into a grey pixmap (pixel space, y down).
fz_image* text_picture_c(fz_context* c, const PictureDef* def, const char* const* lines, int n, float dpi) {
  // Pixel size is the page-unit size times dpi/72, rounded; for example, a 612x792 picture at 200
  // dpi gives 1700x2200 pixels.
  float scale = dpi / 72.0f;
  int pw = (int)(def->w * scale + 0.5f), ph = (int)(def->h * scale + 0.5f);
  fz_pixmap* pix = fz_new_pixmap(c, fz_device_gray(c), pw, ph, nullptr, 0);
  fz_font* font = nullptr;
  fz_text* text = nullptr;
  fz_device* dev = nullptr;
  fz_image* img = nullptr;
  // fz_var keeps these locals valid after a longjmp out of fz_try, so fz_always can drop whatever
  // had been created by then.
  fz_var(font);
  fz_var(text);
  fz_var(dev);
  fz_try(c) {
    fz_clear_pixmap_with_value(c, pix, 255);
    font = picture_font_c(c, def->devanagari);
    text = fz_new_text(c);
    // Pictures at least 400 units in each direction count as page scans and get a 72-unit margin.
    // Smaller ones get 0.6 of the text size, for example 12 for size 20.
    float inset = (def->w >= 400 && def->h >= 400) ? 72.0f : def->size * 0.6f;  // a page scan keeps its margins
    float baseline = inset + def->size;
    for (int i = 0; i < n; ++i) {
      // The negative y scale keeps glyphs upright in y-down pixel space. Positions are in page
      // units, the draw device scales them by dpi/72, and each line steps down 1.4 times the size.
      fz_matrix trm = fz_make_matrix(def->size, 0, 0, -def->size, inset, baseline);
      fz_show_string(c, text, font, trm, lines[i], 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
      baseline += def->size * 1.4f;
    }
    dev = fz_new_draw_device(c, fz_scale(scale, scale), pix);
    float black = 0;
    fz_fill_text(c, dev, text, fz_identity, fz_device_gray(c), &black, 1, fz_default_color_params);
    fz_close_device(c, dev);
    // The image is made inside fz_try, so fz_always drops pix only after the image has been built
    // from it.
    img = fz_new_image_from_pixmap(c, pix, nullptr);
  }
  fz_always(c) {
    fz_drop_device(c, dev);
    fz_drop_text(c, text);
    fz_drop_font(c, font);
    fz_drop_pixmap(c, pix);
  }
  fz_catch(c) { fz_rethrow(c); }
  return img;
}

void add_ocr_page_c(fz_context* c, pdf_document* doc, const OcrPageDef* def, const char* content,
                    fz_image* const* images, int n_images) {
  // res is created before fz_try, so a failure there leaves nothing to drop; fz_always drops this
  // function's reference whatever happens.
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(c) {
    put_helvetica_f1_c(c, doc, res);
    pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
    for (int i = 0; i < n_images; ++i) {
      char name[16];
      // Names follow the same 1-based /Im numbering that ocr_pdf_fixture writes into the content
      // stream for the same index.
      fz_snprintf(name, sizeof name, "Im%d", i + 1);
      pdf_dict_puts_drop(c, xo, name, pdf_add_image(c, doc, images[i]));
    }
    buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)content, strlen(content));
    pdf_obj* pobj = pdf_add_page(c, doc, fz_make_rect(0, 0, def->width, def->height), def->rotate, res, buf);
    // An index of -1 appends, so pages keep the order of the definitions.
    pdf_insert_page(c, doc, -1, pobj);
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// Applies the same escaping as a PDF literal string and adds the enclosing parentheses.
std::string literal(const std::string& s) {
  std::string out = "(";
  for (char ch : s) {
    if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + ")";
}

}  // namespace

// PictureDef's defaults place the picture at the origin at 612x792, the default page size, so it
// fills the page unless the page size is changed.
OcrPageDef scanned_lines_page(std::vector<std::string> lines, bool devanagari, float size) {
  OcrPageDef page;
  PictureDef pic;
  pic.lines = std::move(lines);
  pic.devanagari = devanagari;
  pic.size = size;
  page.pictures.push_back(std::move(pic));
  return page;
}

Bytes ocr_pdf_fixture(const std::vector<OcrPageDef>& pages, float dpi) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  for (const auto& def : pages) {
    // owned is rebuilt for each page and outlives the add_ocr_page_c call, so the raw image
    // pointers in imgs and the c_str pointers stay valid while the page is written.
    std::vector<fz::Image> owned;
    std::string content;
    for (size_t i = 0; i < def.pictures.size(); ++i) {
      const PictureDef* pic = &def.pictures[i];
      std::vector<const char*> lines;
      for (const auto& l : pic->lines) lines.push_back(l.c_str());
      const char* const* lp = lines.data();
      int n = static_cast<int>(lines.size());
      owned.emplace_back(fz::call([&] { return text_picture_c(fz::ctx(), pic, lp, n, dpi); }));
      // std::to_string prints floats with six decimals, for example "612.000000". The cm matrix
      // stretches the unit-square image to w x h at (x, y).
      content += "q " + std::to_string(pic->w) + " 0 0 " + std::to_string(pic->h) + " " + std::to_string(pic->x) +
                 " " + std::to_string(pic->y) + " cm /Im" + std::to_string(i + 1) + " Do Q\n";
    }
    // Real text starts 72 below the top and steps 16.8 per line (12 x 1.4); on a 792-high page
    // that gives 720, then 703.2.
    float y = def.height - 72;
    for (const auto& line : def.text_lines) {
      content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td " + literal(line) + " Tj ET\n";
      y -= 12 * 1.4f;
    }
    std::vector<fz_image*> imgs;
    for (auto& o : owned) imgs.push_back(o.get());
    fz_image* const* ip = imgs.data();
    int ni = static_cast<int>(imgs.size());
    const OcrPageDef* d = &def;
    // Plain pointers and counts are copied to locals so the lambda passes only what add_ocr_page_c
    // takes.
    const char* cs = content.c_str();
    fz::call([&] { add_ocr_page_c(fz::ctx(), pdf, d, cs, ip, ni); });
  }
  return save_pdf(doc);
}

}  // namespace vellora::fixtures
