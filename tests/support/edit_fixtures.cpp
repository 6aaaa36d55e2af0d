#include "tests/support/edit_fixtures.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <stdexcept>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/inspect.h"

namespace vellora::fixtures {

namespace {

// Helvetica as /F1 in a resource dictionary.
void add_helvetica_c(fz_context* c, pdf_document* doc, pdf_obj* res) {
  fz_font* font = fz_new_base14_font(c, "Helvetica");
  pdf_obj* fref = nullptr;
  fz_try(c) { fref = pdf_add_simple_font(c, doc, font, PDF_SIMPLE_ENCODING_LATIN); }
  fz_always(c) { fz_drop_font(c, font); }
  fz_catch(c) { fz_rethrow(c); }
  pdf_obj* fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 1);
  pdf_dict_puts_drop(c, fonts, "F1", fref);
}

void add_raw_page_c(fz_context* c, pdf_document* doc, const char* content, fz_rect mb, int rotate) {
  pdf_obj* res = pdf_new_dict(c, doc, 1);
  fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)content, strlen(content));
  fz_try(c) {
    add_helvetica_c(c, doc, res);
    pdf_obj* pobj = pdf_add_page(c, doc, mb, rotate, res, buf);
    pdf_insert_page(c, doc, -1, pobj);
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

std::vector<Word> page_words(const Bytes& pdf, int page) {
  fz::Doc d = open_pdf(pdf);
  fz::Page p = d.load_page(page);
  fz_page* pg = p.get();
  fz_stext_options opts{};
  fz_stext_options* o = &opts;
  fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), pg, o); }));
  std::vector<Word> out;
  for (fz_stext_block* b = st->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
      Word cur{"", fz_empty_rect};
      auto flush = [&] {
        if (!cur.text.empty()) out.push_back(cur);
        cur = Word{"", fz_empty_rect};
      };
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        if (ch->c == ' ') {
          flush();
          continue;
        }
        char buf[8];
        int n = fz_runetochar(buf, ch->c);
        cur.text.append(buf, n);
        cur.box = fz_union_rect(cur.box, fz_rect_from_quad(ch->quad));
      }
      flush();
    }
  }
  return out;
}

const Word* find_word(const std::vector<Word>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

fz_rect page_bounds(const Bytes& pdf, int page) {
  fz::Doc d = open_pdf(pdf);
  fz::Page p = d.load_page(page);
  fz_page* pg = p.get();
  return fz::call([&] { return fz_bound_page(fz::ctx(), pg); });
}

Render::Render(const Bytes& pdf, int page, float dpi) : scale_(dpi / 72.0f) {
  fz::Doc d = open_pdf(pdf);
  fz::Page p = d.load_page(page);
  fz::Pixmap pix = fz::render_page(p.get(), dpi, false);
  fz_context* c = fz::ctx();
  w_ = fz_pixmap_width(c, pix.get());
  h_ = fz_pixmap_height(c, pix.get());
  int n = fz_pixmap_components(c, pix.get());
  ptrdiff_t stride = fz_pixmap_stride(c, pix.get());
  const unsigned char* s = fz_pixmap_samples(c, pix.get());
  rgb_.resize(static_cast<size_t>(w_) * h_ * 3);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      for (int k = 0; k < 3; ++k) rgb_[(static_cast<size_t>(y) * w_ + x) * 3 + k] = s[y * stride + x * n + k];
}

std::array<int, 3> Render::at(float x, float y) const {
  int px = std::clamp(static_cast<int>(x * scale_), 0, w_ - 1);
  int py = std::clamp(static_cast<int>(y * scale_), 0, h_ - 1);
  const unsigned char* p = &rgb_[(static_cast<size_t>(py) * w_ + px) * 3];
  return {p[0], p[1], p[2]};
}

double Render::dark_share(fz_rect r, int level) const {
  int x0 = std::max(0, static_cast<int>(r.x0 * scale_)), x1 = std::min(w_, static_cast<int>(r.x1 * scale_));
  int y0 = std::max(0, static_cast<int>(r.y0 * scale_)), y1 = std::min(h_, static_cast<int>(r.y1 * scale_));
  long total = 0, dark = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = &rgb_[(static_cast<size_t>(y) * w_ + x) * 3];
      ++total;
      if ((p[0] + p[1] + p[2]) / 3 < level) ++dark;
    }
  return total ? static_cast<double>(dark) / total : 0.0;
}

std::array<int, 3> pixel(const Bytes& pdf, int page, float x, float y, float dpi) {
  return Render(pdf, page, dpi).at(x, y);
}

Bytes raw_content_pdf(const std::string& content, fz_rect mediabox, int rotate) {
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  const char* c = content.c_str();
  fz::call([&] { add_raw_page_c(fz::ctx(), pdf, c, mediabox, rotate); });
  return save_pdf(doc);
}

Bytes png_from_rgba(int w, int h, const std::vector<unsigned char>& rgba) {
  PIX* pix = pixCreate(w, h, 32);
  pixSetSpp(pix, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      l_uint32 v = 0;
      composeRGBAPixel(p[0], p[1], p[2], p[3], &v);
      pixSetPixel(pix, x, y, v);
    }
  l_uint8* data = nullptr;
  size_t size = 0;
  int bad = pixWriteMem(&data, &size, pix, IFF_PNG);
  pixDestroy(&pix);
  if (bad) throw std::runtime_error("PNG encoding failed");
  Bytes out(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return out;
}

std::vector<unsigned char> solid_rgba(int w, int h, std::array<unsigned char, 4> c) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < out.size(); i += 4) std::memcpy(&out[i], c.data(), 4);
  return out;
}

std::vector<unsigned char> rgba_from_png(const Bytes& png, int& w, int& h) {
  PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size());
  if (!pix) throw std::runtime_error("PNG decoding failed");
  PIX* p32 = pixConvertTo32(pix);
  w = pixGetWidth(p32);
  h = pixGetHeight(p32);
  bool alpha = pixGetSpp(pix) == 4;
  std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_uint32 v = 0;
      pixGetPixel(p32, x, y, &v);
      l_int32 r, g, b, a;
      extractRGBAValues(v, &r, &g, &b, &a);
      unsigned char* o = &out[(static_cast<size_t>(y) * w + x) * 4];
      o[0] = r;
      o[1] = g;
      o[2] = b;
      o[3] = alpha ? a : 255;
    }
  pixDestroy(&p32);
  pixDestroy(&pix);
  return out;
}

}  // namespace vellora::fixtures

namespace vellora::fixtures {

namespace {

std::string lines_content(const std::vector<std::string>& lines, bool invisible) {
  std::string c;
  float y = 792 - 72;
  for (const auto& l : lines) {
    c += std::string("BT ") + (invisible ? "3 Tr " : "") + "/F1 20 Tf 72 " + std::to_string(y) + " Td (" + l +
         ") Tj ET\n";
    y -= 28;
  }
  return c;
}

void add_scan_page_c(fz_context* c, pdf_document* doc, fz_pixmap* pix, const char* content) {
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  fz_buffer* buf = fz_new_buffer_from_copied_data(c, (const unsigned char*)content, strlen(content));
  fz_image* img = nullptr;
  fz_var(img);
  fz_try(c) {
    add_helvetica_c(c, doc, res);
    img = fz_new_image_from_pixmap(c, pix, nullptr);
    pdf_obj* xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1);
    pdf_dict_puts_drop(c, xo, "Im1", pdf_add_image(c, doc, img));
    pdf_obj* pobj = pdf_add_page(c, doc, fz_make_rect(0, 0, 612, 792), 0, res, buf);
    pdf_insert_page(c, doc, -1, pobj);
    pdf_drop_obj(c, pobj);
  }
  fz_always(c) {
    fz_drop_image(c, img);
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

Bytes ocr_scan_pdf(const std::vector<std::string>& lines) {
  Bytes visible = raw_content_pdf(lines_content(lines, false));
  fz::Doc src = open_pdf(visible);
  fz::Page page = src.load_page(0);
  fz_page* pg = page.get();
  fz::Pixmap pix(fz::call(
      [&] { return fz_new_pixmap_from_page(fz::ctx(), pg, fz_scale(150.0f / 72, 150.0f / 72), fz_device_gray(fz::ctx()), 0); }));
  std::string content = "q 612 0 0 792 0 0 cm /Im1 Do Q\n" + lines_content(lines, true);
  fz::Doc doc = fz::new_pdf_document();
  pdf_document* pdf = doc.pdf();
  fz_pixmap* p = pix.get();
  const char* cs = content.c_str();
  fz::call([&] { add_scan_page_c(fz::ctx(), pdf, p, cs); });
  return save_pdf(doc);
}

GrayImage first_page_image(const Bytes& pdf, int page) {
  fz::Doc doc = open_pdf(pdf);
  std::vector<int> xrefs = page_image_xrefs(doc, page);
  if (xrefs.empty()) throw std::runtime_error("page shows no image");
  pdf_document* d = doc.pdf();
  int num = xrefs[0];
  fz::Obj obj(fz::call([&] { return pdf_new_indirect(fz::ctx(), d, num, 0); }));
  pdf_obj* o = obj.get();
  fz::Image img(fz::call([&] { return pdf_load_image(fz::ctx(), d, o); }));
  fz_image* im = img.get();
  fz::Pixmap pix(fz::call([&] { return fz_get_pixmap_from_image(fz::ctx(), im, nullptr, nullptr, nullptr, nullptr); }));
  fz_pixmap* px = pix.get();
  fz::Pixmap gray(fz::call([&] {
    return fz_convert_pixmap(fz::ctx(), px, fz_device_gray(fz::ctx()), nullptr, nullptr, fz_default_color_params, 0);
  }));
  fz_context* c = fz::ctx();
  GrayImage out;
  out.w = fz_pixmap_width(c, gray.get());
  out.h = fz_pixmap_height(c, gray.get());
  ptrdiff_t stride = fz_pixmap_stride(c, gray.get());
  const unsigned char* s = fz_pixmap_samples(c, gray.get());
  out.px.resize(static_cast<size_t>(out.w) * out.h);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) out.px[static_cast<size_t>(y) * out.w + x] = s[y * stride + x];
  return out;
}

Bytes uncompressed(const Bytes& pdf) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_decompress = 1;
  return save_pdf_with(open_pdf(pdf), opts);
}

}  // namespace vellora::fixtures
