/*
 * Reads back what PDF edits produced and writes small inputs for them. page_words splits MuPDF's
 * structured text into space-separated words with boxes. Render rasterises a page once into packed
 * RGB, so at and dark_share can sample it in PDF point coordinates, while pixel renders again on
 * every call. raw_content_pdf and ocr_scan_pdf build one-page PDFs through PdfWriter, the PNG
 * helpers move RGBA buffers to and from PNG through Leptonica, and first_page_image and
 * uncompressed read a page's image or its raw objects back.
 */
#include "tests/support/edit_fixtures.h"

#include <leptonica/allheaders.h>

#include <cstring>
#include <stdexcept>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

// Uses default extraction options and skips image blocks. Words split only on the space character
// and never cross a line. Each box is the union of its glyphs' quad bounds, starting from the
// empty rect.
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
      // Only non-empty words are kept, so repeated spaces and line ends add no empty entries.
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
        // The character is encoded as UTF-8, which takes at most four bytes, so the 8-byte buffer
        // is enough.
        int n = fz_runetochar(buf, ch->c);
        cur.text.append(buf, n);
        cur.box = fz_union_rect(cur.box, fz_rect_from_quad(ch->quad));
      }
      flush();
    }
  }
  return out;
}

// Returns the first exact match. The pointer points into `words` and is valid only while that
// vector is alive and unchanged.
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

// scale_ turns points into pixels; at 144 dpi it is 2. Only the first three components of each
// pixel are copied and any extra ones are skipped through n, with rows read by stride. The
// document and page are closed on return; only the RGB copy is kept.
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

// Coordinates are truncated and then clamped to the picture. For example, at 72 dpi a point at x =
// 700 on a 612-pixel-wide render reads column 611.
std::array<int, 3> Render::at(float x, float y) const {
  int px = std::clamp(static_cast<int>(x * scale_), 0, w_ - 1);
  int py = std::clamp(static_cast<int>(y * scale_), 0, h_ - 1);
  const unsigned char* p = &rgb_[(static_cast<size_t>(py) * w_ + px) * 3];
  return {p[0], p[1], p[2]};
}

// The rectangle is clipped to the picture, and an empty or fully outside area gives 0. The channel
// mean is integer-divided, so 100, 100, 101 averages to 100 and counts as dark for level 101.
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

// Renders the whole page for a single sample, so Render should be kept when many points are read.
std::array<int, 3> pixel(const Bytes& pdf, int page, float x, float y, float dpi) {
  return Render(pdf, page, dpi).at(x, y);
}

// Makes one page whose content stream is used exactly as given, with Helvetica available as F1.
Bytes raw_content_pdf(const std::string& content, fz_rect mediabox, int rotate) {
  PdfWriter w;
  PdfWriter::Page page;
  page.mediabox = mediabox;
  page.rotate = rotate;
  page.fonts = {{"F1", w.base14_font("Helvetica")}};
  page.content = content;
  w.page(page);
  return w.save();
}

// Uses 32 bits with four samples per pixel so the PNG keeps alpha. rgba must hold w * h * 4 bytes
// in row order.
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
  // A nonzero result means failure. The Pix is freed before the throw, and the Leptonica buffer is
  // freed with lept_free only after it has been copied.
  int bad = pixWriteMem(&data, &size, pix, IFF_PNG);
  pixDestroy(&pix);
  if (bad) throw std::runtime_error("PNG encoding failed");
  Bytes out(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return out;
}

// Fills w * h pixels with c, four bytes each.
std::vector<unsigned char> solid_rgba(int w, int h, std::array<unsigned char, 4> c) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < out.size(); i += 4) std::memcpy(&out[i], c.data(), 4);
  return out;
}

// Throws before setting w and h when decoding fails. Any depth is converted to 32 bits, and alpha
// is taken only when the source had four samples per pixel; otherwise every pixel is opaque (255).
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

// Draws the lines at 20 pt, 28 apart from y = 720, into a 150 dpi picture that fills the page. The
// same lines are then laid over it in text render mode 3, which is invisible, so the words are
// findable at the positions the picture shows.
Bytes ocr_scan_pdf(const std::vector<std::string>& lines) {
  const PdfTextRun style{.size = 20};
  fz::Image scan = image_of(scan_pixmap(text_lines_ops(lines, 792 - 72, 28, style), 612, 792, 150));
  PdfWriter w;
  PdfWriter::Page page;
  page.fonts = {{"F1", w.base14_font("Helvetica")}};
  page.images = {{"Im1", w.image(scan.get())}};
  PdfTextRun invisible = style;
  invisible.render_mode = 3;
  page.content = image_ops("Im1", 0, 0, 612, 792) + text_lines_ops(lines, 792 - 72, 28, invisible);
  w.page(page);
  return w.save();
}

// Only the first image listed for the page is read, and a page with none throws. The image is
// decoded and converted to gray without alpha, so each pixel is one byte; rows are copied by
// stride into a packed w * h buffer.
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

// Rewrites the file with every stream decompressed, so content operators can be searched as plain
// text.
Bytes uncompressed(const Bytes& pdf) {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_decompress = 1;
  return save_pdf_with(open_pdf(pdf), opts);
}

}  // namespace vellora::fixtures
