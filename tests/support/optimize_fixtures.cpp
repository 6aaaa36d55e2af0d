/*
 * Generates PDFs for the optimisation tests and reads back facts about files. Generators compose
 * content with text_lines_ops and image_ops and write it through PdfWriter. They cover text pages,
 * scanned pages with an invisible text layer, embedded TrueType text in simple or Identity-H form,
 * photo-like images, and single-image pages chosen by ImageSpec. Images come from raw samples
 * through image_from_samples, with fixed random seeds. damage_xref corrupts a saved file's
 * cross-reference offsets. image_facts, font_file_sizes and render_difference reopen PDFs with
 * MuPDF to inspect image dictionaries, embedded font streams and pixel drift.
 */
#include "tests/support/optimize_fixtures.h"

#include <cmath>
#include <cstring>
#include <random>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

namespace {

// 612x792 is a US Letter page in points.
constexpr float PAGE_W = 612, PAGE_H = 792;
constexpr float FONT_SIZE = 11, LEADING = 15;

// Lines from the top left; `render_mode` 3 draws nothing (an OCR layer).
std::string text_ops(const std::vector<std::string>& lines, int render_mode) {
  // The first baseline sits 72 below the top edge, and lines step down 15 at size 11.
  return text_lines_ops(lines, PAGE_H - 72, LEADING, {.size = FONT_SIZE, .render_mode = render_mode});
}

// One page with Helvetica as /F1 and, when given, the image as /Im1.
void add_page(PdfWriter& w, const std::string& content, fz_image* img = nullptr) {
  // Only /F1 and, when img is given, /Im1 are declared, so content passed here may name no other
  // resources.
  PdfWriter::Page page;
  page.fonts = {{"F1", w.base14_font("Helvetica")}};
  if (img) page.images = {{"Im1", w.image(img)}};
  page.content = content;
  w.page(page);
}

fz::Image image_from_samples(const std::vector<unsigned char>& samples, int w, int h, int n,
                             const fz::Image* mask = nullptr) {
  // samples must hold w*h*n bytes, packed row by row with no alpha; a non-null mask becomes the
  // image's mask.
  const unsigned char* s = samples.data();
  fz_image* m = mask ? mask->get() : nullptr;
  return fz::Image(fz::call([&] {
    fz_context* c = fz::ctx();
    fz_colorspace* cs = n == 1 ? fz_device_gray(c) : fz_device_rgb(c);
    // With no alpha the pixmap stride is w*n, which is why one memcpy of w*h*n bytes fills it.
    fz_pixmap* pix = fz_new_pixmap(c, cs, w, h, nullptr, 0);
    memcpy(pix->samples, s, static_cast<size_t>(w) * h * n);
    fz_image* img = nullptr;
    // fz_always drops this reference to pix whether or not image creation succeeds.
    fz_try(c) { img = fz_new_image_from_pixmap(c, pix, m); }
    fz_always(c) { fz_drop_pixmap(c, pix); }
    fz_catch(c) { fz_rethrow(c); }
    return img;
  }));
}

// Each channel is a smooth sine-cosine wave around 128 with amplitude 90, its period shifted per
// channel, plus noise from -12 to 12, clamped to 0..255. At x=y=0 the wave term is 0, so the pixel
// is 128 plus noise.
std::vector<unsigned char> photo_samples(int w, int h, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<unsigned char> s(static_cast<size_t>(w) * h * n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < n; ++k) {
        double v = 128 + 90 * std::sin(x / (40.0 + 13 * k)) * std::cos(y / (55.0 + 7 * k)) + noise(rng);
        s[(static_cast<size_t>(y) * w + x) * n + k] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
      }
  return s;
}

Bytes finish(PdfWriter& w, const Outline& outline) {
  w.outline(outline);
  return w.save();
}

}  // namespace

// Each page opens with "Page p of the written submissions", followed by lines-1 phrases chosen by
// (p+i) mod 7, so each page shifts the cycle by one; page 1 starts with phrases[2]. A lines value
// of 1 or less gives the heading alone.
PageLines legal_text(int pages, int lines) {
  static const char* phrases[] = {
      "The petitioner submits that the impugned order was passed without notice",
      "and in breach of the principles of natural justice, as held by this Court",
      "in a long line of decisions. The respondent has filed its reply affidavit,",
      "denying each averment made in paragraphs 4 to 11 of the petition, and the",
      "matter was listed for final hearing after the pleadings were completed.",
      "Learned counsel for the parties were heard at length on the question of",
      "limitation, the maintainability of the petition and the relief sought.",
  };
  PageLines out;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::string> page{"Page " + std::to_string(p) + " of the written submissions"};
    for (int i = 1; i < lines; ++i) page.push_back(phrases[(p + i) % 7]);
    out.push_back(std::move(page));
  }
  return out;
}

Outline page_outline(int pages) {
  Outline rows;
  for (int p = 1; p <= pages; ++p) {
    // Every page gets a level-1 "Part p" row, and every even page adds a level-2 "Annexure p" row
    // after it, so 4 pages give 6 rows.
    rows.push_back({1, "Part " + std::to_string(p), p});
    if (p % 2 == 0) rows.push_back({2, "Annexure " + std::to_string(p), p});
  }
  return rows;
}

// Each page is rendered in grey at dpi, darkened by 6 and jittered by -10..+4 per pixel, then
// clamped, so a white 255 lands between 239 and 253. The scan fills the page as /Im1, and the same
// lines follow in render mode 3, invisible but extractable.
Bytes scanned_ocr_pdf(const PageLines& pages, int dpi, const Outline& outline) {
  PdfWriter w;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> paper(-10, 4);
  for (const auto& lines : pages) {
    fz::Pixmap pix = scan_pixmap(text_ops(lines, 0), PAGE_W, PAGE_H, static_cast<float>(dpi));
    // Paper is never pure white: a scanner leaves grain everywhere.
    size_t count = static_cast<size_t>(pix->w) * pix->h;
    std::vector<unsigned char> samples(pix->samples, pix->samples + count);
    for (auto& v : samples) v = static_cast<unsigned char>(std::clamp(v - 6 + paper(rng), 0, 255));
    fz::Image img = image_from_samples(samples, pix->w, pix->h, 1);
    add_page(w, image_ops("Im1", 0, 0, PAGE_W, PAGE_H) + text_ops(lines, 3), img.get());
  }
  return finish(w, outline);
}

std::string liberation_serif_path() { return "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"; }

// simple selects both the embedding mode and how text is written. Simple fonts take the lines as
// plain strings through text_ops; the other branch writes glyph ids as hex.
Bytes truetype_pdf(const PageLines& pages, const std::string& font_path, bool simple, const Outline& outline) {
  PdfWriter w;
  const char* path = font_path.c_str();
  fz::Font font(fz::call([&] { return fz_new_font_from_file(fz::ctx(), nullptr, path, 0, 0); }));
  // One Page value is reused for every page, and only its content is replaced, so all pages refer
  // to the one embedded font.
  PdfWriter::Page page;
  page.fonts = {{"F1", w.embedded_font(font.get(), simple)}};
  for (const auto& lines : pages) {
    if (simple) {
      page.content = text_ops(lines, 0);
    } else {
      // Identity-H: two-byte glyph ids.
      page.content.clear();
      PdfTextRun run{.y = PAGE_H - 72, .size = FONT_SIZE};
      for (const auto& line : lines) {
        run.encoded = "<";
        // Each byte is mapped to a glyph id and written as four hex digits, so a gid of 36 becomes
        // 0024. Bytes of multi-byte UTF-8 characters are mapped one at a time.
        for (unsigned char ch : line) {
          fz_font* f = font.get();
          int gid = fz::call([&] { return fz_encode_character(fz::ctx(), f, ch); });
          char b[8];
          std::snprintf(b, sizeof b, "%04X", gid);
          run.encoded += b;
        }
        run.encoded += ">";
        page.content += text_ops(run);
        // Lines step down by LEADING from the first baseline, the same spacing text_ops gives the
        // simple branch.
        run.y -= LEADING;
      }
    }
    w.page(page);
  }
  return finish(w, outline);
}

Bytes photo_pdf(int pages, int w, int h, const Outline& outline) {
  PdfWriter doc;
  for (int p = 1; p <= pages; ++p) {
    // Seeding with the page number gives each page a different image. The w x h RGB picture goes
    // into a 288x216 box at (72, 300), below the two caption lines.
    fz::Image img = image_from_samples(photo_samples(w, h, 3, static_cast<unsigned>(p)), w, h, 3);
    std::vector<std::string> lines{"Exhibit P-" + std::to_string(p) + ": photograph of the site",
                                   "taken on the date of inspection by the court commissioner."};
    add_page(doc, text_ops(lines, 0) + image_ops("Im1", 72, 300, 288, 216), img.get());
  }
  return finish(doc, outline);
}

Bytes image_pdf(const ImageSpec& wanted) {
  PdfWriter doc;
  if (wanted.kind == ImageSpec::BITONAL_BOX) {
    // White (1) everywhere except a black (0) box in the middle third.
    size_t stride = (static_cast<size_t>(wanted.w) + 7) / 8;
    std::vector<unsigned char> bits(stride * wanted.h, 0xFF);
    for (int y = wanted.h / 3; y < 2 * wanted.h / 3; ++y)
      for (int x = wanted.w / 3; x < 2 * wanted.w / 3; ++x) bits[y * stride + x / 8] &= ~(0x80 >> (x % 8));
    PdfWriter::Page page;
    page.images = {{"Im1", doc.bitonal_image(bits, wanted.w, wanted.h)}};
    page.content = image_ops("Im1", 72, 72, wanted.placed_w, wanted.placed_h);
    doc.page(page);
    return doc.save();
  }
  // FLAT fills every sample with 90, giving a single-colour image; the other kinds use the photo
  // pattern with seed 3.
  std::vector<unsigned char> samples =
      wanted.kind == ImageSpec::FLAT ? std::vector<unsigned char>(static_cast<size_t>(wanted.w) * wanted.h * wanted.n, 90)
                                   : photo_samples(wanted.w, wanted.h, wanted.n, 3);
  fz::Image mask;
  if (wanted.alpha) {
    // The soft mask ramps from 0 at the left edge toward 255 at the right; with w=100 the columns
    // read 0, 2, 5 and so on up to 252.
    std::vector<unsigned char> m(static_cast<size_t>(wanted.w) * wanted.h);
    for (int y = 0; y < wanted.h; ++y)
      for (int x = 0; x < wanted.w; ++x) m[static_cast<size_t>(y) * wanted.w + x] = static_cast<unsigned char>(255 * x / wanted.w);
    mask = image_from_samples(m, wanted.w, wanted.h, 1);
  }
  fz::Image img = image_from_samples(samples, wanted.w, wanted.h, wanted.n, wanted.alpha ? &mask : nullptr);
  std::string content = image_ops("Im1", 72, 72, wanted.placed_w, wanted.placed_h);
  // A positive second_scale draws the same /Im1 again at (72, 300), scaled, so one image object
  // appears at two sizes.
  if (wanted.second_scale > 0)
    content += image_ops("Im1", 72, 300, wanted.placed_w * wanted.second_scale, wanted.placed_h * wanted.second_scale);
  add_page(doc, content, img.get());
  return doc.save();
}

// Only the last classic xref table is touched, and the bytes come back unchanged when none is
// found. Each entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, the
// type byte at 17, and a two-byte end of line.
Bytes damage_xref(const Bytes& pdf) {
  Bytes out = pdf;
  size_t pos = out.rfind("\nxref");
  if (pos == Bytes::npos) return out;
  size_t line = out.find('\n', pos + 1);  // end of "xref"
  line = out.find('\n', line + 1);        // end of the subsection header
  // Every in-use "n" entry has its offset overwritten and free entries are skipped. Any other type
  // byte ends the walk, and p + 18 < size keeps index 17 in range.
  for (size_t p = line + 1; p + 18 < out.size(); p += 20) {
    if (out[p + 17] == 'n') {
      out.replace(p, 10, "0000000017");
    } else if (out[p + 17] != 'f') {
      break;
    }
  }
  return out;
}

namespace {

struct RawImageFacts {
  int width, height, bpc, smask;
  char filter[64];
  char colorspace[64];
};

// Missing keys read as 0 or leave the strings empty, and smask is the /SMask object number, or 0
// when absent. A colour-space array is reported by its first name, while a filter array leaves
// filter empty.
RawImageFacts image_facts_c(fz_context* c, pdf_document* pdf, int num) {
  RawImageFacts f{};
  pdf_obj* obj = pdf_load_object(c, pdf, num);
  f.width = pdf_dict_get_int(c, obj, PDF_NAME(Width));
  f.height = pdf_dict_get_int(c, obj, PDF_NAME(Height));
  f.bpc = pdf_dict_get_int(c, obj, PDF_NAME(BitsPerComponent));
  pdf_obj* sm = pdf_dict_get(c, obj, PDF_NAME(SMask));
  f.smask = sm ? pdf_to_num(c, sm) : 0;
  pdf_obj* filter = pdf_dict_get(c, obj, PDF_NAME(Filter));
  if (pdf_is_name(c, filter)) fz_strlcpy(f.filter, pdf_to_name(c, filter), sizeof f.filter);
  pdf_obj* cs = pdf_dict_get(c, obj, PDF_NAME(ColorSpace));
  if (pdf_is_array(c, cs)) cs = pdf_array_get(c, cs, 0);
  if (pdf_is_name(c, cs)) fz_strlcpy(f.colorspace, pdf_to_name(c, cs), sizeof f.colorspace);
  pdf_drop_obj(c, obj);
  return f;
}

}  // namespace

// Only the first image object listed for the page is described; a page with none gives a default
// ImageFacts. stream_length is the raw, still-encoded length, so it reflects compression.
ImageFacts image_facts(const Bytes& bytes, int page) {
  fz::Doc doc = open_pdf(bytes);
  std::vector<int> nums = page_image_xrefs(doc, page);
  if (nums.empty()) return {};
  pdf_document* pdf = doc.pdf();
  int num = nums[0];
  RawImageFacts raw = fz::call([&] { return image_facts_c(fz::ctx(), pdf, num); });
  fz::Buffer stream(fz::call([&] { return pdf_load_raw_stream_number(fz::ctx(), pdf, num); }));
  ImageFacts f;
  f.width = raw.width;
  f.height = raw.height;
  f.bpc = raw.bpc;
  f.smask = raw.smask;
  f.filter = raw.filter;
  f.colorspace = raw.colorspace;
  f.stream_length = stream->len;
  return f;
}

// Checks every object number for a FontDescriptor and reports its /FontFile2 object number with
// the decoded stream length. Descriptors without /FontFile2 are skipped, and a stream shared by
// two descriptors is listed twice.
std::vector<std::pair<int, size_t>> font_file_sizes(const Bytes& bytes) {
  fz::Doc doc = open_pdf(bytes);
  pdf_document* pdf = doc.pdf();
  std::vector<std::pair<int, size_t>> out;
  int len = fz::call([&] { return pdf_xref_len(fz::ctx(), pdf); });
  for (int num = 1; num < len; ++num) {
    int file = fz::call([&] {
      fz_context* c = fz::ctx();
      pdf_obj* obj = pdf_load_object(c, pdf, num);
      int ff = 0;
      if (pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(FontDescriptor)))
        ff = pdf_to_num(c, pdf_dict_get(c, obj, PDF_NAME(FontFile2)));
      pdf_drop_obj(c, obj);
      return ff;
    });
    if (file <= 0) continue;
    fz::Buffer data(fz::call([&] { return pdf_load_stream_number(fz::ctx(), pdf, file); }));
    out.emplace_back(file, data->len);
  }
  return out;
}

// Renders the same page of both files at 72 dpi and returns the mean absolute byte difference over
// the sample buffer, 0 for identical renders. 255, the largest possible mean, marks renders of
// different pixel size.
double render_difference(const Bytes& a, const Bytes& b, int page) {
  fz::Doc da = open_pdf(a), db = open_pdf(b);
  fz::Page pa = da.load_page(page), pb = db.load_page(page);
  fz::Pixmap xa = fz::render_page(pa.get(), 72), xb = fz::render_page(pb.get(), 72);
  if (xa->w != xb->w || xa->h != xb->h) return 255;
  size_t n = static_cast<size_t>(xa->stride) * xa->h;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(xa->samples[i]) - int(xb->samples[i]));
  return sum / static_cast<double>(n);
}

}  // namespace vellora::fixtures
