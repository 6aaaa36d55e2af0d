/*
 * Recognises text on PDF pages with Tesseract, which is loaded on first use through a table of
 * function pointers. A page region, or only the area its pictures cover, is rendered to a grey
 * pixmap at the requested resolution; an OcrPicture carries that pixmap together with the inverse
 * of the render matrix. recognize_pixmap hands the pixels to Tesseract and walks its result word
 * by word. It maps each word box back to page coordinates and builds blocks and lines from
 * Tesseract's layout starts. group_lines separately regroups loose words into lines by how much
 * they overlap vertically.
 */
#include "services/pdf/ocr_engine.h"

#include <tesseract/capi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/dynamic_library.h"

namespace vellora {

const char* const kTesseractLibrary = "libtesseract.so.5";

namespace {

// libtesseract's C interface. Linking it would load it and some fifty libraries it needs on every start
// of the program; most starts never recognise anything.
struct TesseractApi {
  explicit TesseractApi(const std::string& name) : lib(name) {}
  // lib is declared before the TESS_FN members, and members are initialised in declaration order,
  // so the library is open when each symbol is looked up.
  platform::DynamicLibrary lib;
#define TESS_FN(fn) decltype(&::fn) fn = lib.function<decltype(::fn)>(#fn)
  TESS_FN(TessBaseAPICreate);
  TESS_FN(TessBaseAPIDelete);
  TESS_FN(TessBaseAPIInit2);
  TESS_FN(TessBaseAPISetPageSegMode);
  TESS_FN(TessBaseAPISetImage);
  TESS_FN(TessBaseAPISetSourceResolution);
  TESS_FN(TessBaseAPIRecognize);
  TESS_FN(TessBaseAPIGetIterator);
  TESS_FN(TessResultIteratorDelete);
  TESS_FN(TessResultIteratorNext);
  TESS_FN(TessResultIteratorGetUTF8Text);
  TESS_FN(TessResultIteratorConfidence);
  TESS_FN(TessResultIteratorGetPageIteratorConst);
  TESS_FN(TessPageIteratorBoundingBox);
  TESS_FN(TessPageIteratorIsAtBeginningOf);
  TESS_FN(TessDeleteText);
#undef TESS_FN
  // OpenMP comes with Tesseract (absent from builds without it).
  using SetInt = void (*)(int);
  // find can return null; both pointers are checked before every call.
  SetInt omp_set_dynamic = reinterpret_cast<SetInt>(lib.find("omp_set_dynamic"));
  SetInt omp_set_max_active_levels = reinterpret_cast<SetInt>(lib.find("omp_set_max_active_levels"));
};

// Function-local static: created on first call and shared by every later call.
platform::LazyLibrary<TesseractApi>& tesseract_library() {
  static platform::LazyLibrary<TesseractApi> library(kTesseractLibrary);
  return library;
}

// Forwards only what draws pictures (and the clips, groups and masks around them) to another device,
// so a render shows a page's images without its text and vector drawing.
struct ImageOnlyDevice {
  // super must stay the first member: the callbacks cast the fz_device* they receive back to
  // ImageOnlyDevice*.
  fz_device super;
  fz_device* target;
  int mask_depth;  // inside a soft mask everything counts: the mask decides what the picture shows
};

fz_device* target_of(fz_device* d) { return reinterpret_cast<ImageOnlyDevice*>(d)->target; }
bool in_mask(fz_device* d) { return reinterpret_cast<ImageOnlyDevice*>(d)->mask_depth > 0; }

// Paths, text and shadings are dropped unless a soft mask is being drawn. Clips are always
// forwarded so each pop_clip at the target has its matching clip and pictures stay clipped.
void iod_fill_path(fz_context* c, fz_device* d, const fz_path* p, int eo, fz_matrix m, fz_colorspace* cs,
                   const float* col, float a, fz_color_params cp) {
  if (in_mask(d)) fz_fill_path(c, target_of(d), p, eo, m, cs, col, a, cp);
}
void iod_stroke_path(fz_context* c, fz_device* d, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                     fz_colorspace* cs, const float* col, float a, fz_color_params cp) {
  if (in_mask(d)) fz_stroke_path(c, target_of(d), p, st, m, cs, col, a, cp);
}
void iod_clip_path(fz_context* c, fz_device* d, const fz_path* p, int eo, fz_matrix m, fz_rect s) {
  fz_clip_path(c, target_of(d), p, eo, m, s);
}
void iod_clip_stroke_path(fz_context* c, fz_device* d, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                          fz_rect s) {
  fz_clip_stroke_path(c, target_of(d), p, st, m, s);
}
void iod_fill_text(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_colorspace* cs, const float* col,
                   float a, fz_color_params cp) {
  if (in_mask(d)) fz_fill_text(c, target_of(d), t, m, cs, col, a, cp);
}
void iod_stroke_text(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                     fz_colorspace* cs, const float* col, float a, fz_color_params cp) {
  if (in_mask(d)) fz_stroke_text(c, target_of(d), t, st, m, cs, col, a, cp);
}
void iod_clip_text(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_rect s) {
  fz_clip_text(c, target_of(d), t, m, s);
}
void iod_clip_stroke_text(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                          fz_rect s) {
  fz_clip_stroke_text(c, target_of(d), t, st, m, s);
}
void iod_fill_shade(fz_context* c, fz_device* d, fz_shade* sh, fz_matrix m, float a, fz_color_params cp) {
  if (in_mask(d)) fz_fill_shade(c, target_of(d), sh, m, a, cp);
}
// Pictures, including image masks, are always forwarded.
void iod_fill_image(fz_context* c, fz_device* d, fz_image* img, fz_matrix m, float a, fz_color_params cp) {
  fz_fill_image(c, target_of(d), img, m, a, cp);
}
void iod_fill_image_mask(fz_context* c, fz_device* d, fz_image* img, fz_matrix m, fz_colorspace* cs,
                         const float* col, float a, fz_color_params cp) {
  fz_fill_image_mask(c, target_of(d), img, m, cs, col, a, cp);
}
void iod_clip_image_mask(fz_context* c, fz_device* d, fz_image* img, fz_matrix m, fz_rect s) {
  fz_clip_image_mask(c, target_of(d), img, m, s);
}
void iod_pop_clip(fz_context* c, fz_device* d) { fz_pop_clip(c, target_of(d)); }
void iod_begin_mask(fz_context* c, fz_device* d, fz_rect area, int lum, fz_colorspace* cs, const float* bc,
                    fz_color_params cp) {
  // The depth rises before the mask content is drawn and falls after end_mask, so it is above zero
  // exactly while a mask is being defined.
  reinterpret_cast<ImageOnlyDevice*>(d)->mask_depth++;
  fz_begin_mask(c, target_of(d), area, lum, cs, bc, cp);
}
void iod_end_mask(fz_context* c, fz_device* d) {
  fz_end_mask(c, target_of(d));
  reinterpret_cast<ImageOnlyDevice*>(d)->mask_depth--;
}
void iod_begin_group(fz_context* c, fz_device* d, fz_rect area, fz_colorspace* cs, int iso, int ko, int bm, float a) {
  fz_begin_group(c, target_of(d), area, cs, iso, ko, bm, a);
}
void iod_end_group(fz_context* c, fz_device* d) { fz_end_group(c, target_of(d)); }
int iod_begin_tile(fz_context* c, fz_device* d, fz_rect area, fz_rect view, float xs, float ys, fz_matrix m, int id) {
  // The target's answer is returned, so when it reports a tile as already cached, the tile's
  // content is skipped as it would be without the filter.
  return fz_begin_tile_id(c, target_of(d), area, view, xs, ys, m, id);
}
void iod_end_tile(fz_context* c, fz_device* d) { fz_end_tile(c, target_of(d)); }

fz_device* new_image_only_device_c(fz_context* c, fz_device* target) {
  // fz_new_device_of_size gives a zeroed device, so callbacks left unset stay null and those calls
  // do nothing.
  auto* dev = static_cast<ImageOnlyDevice*>(static_cast<void*>(fz_new_device_of_size(c, sizeof(ImageOnlyDevice))));
  dev->target = target;
  dev->mask_depth = 0;
  dev->super.fill_path = iod_fill_path;
  dev->super.stroke_path = iod_stroke_path;
  dev->super.clip_path = iod_clip_path;
  dev->super.clip_stroke_path = iod_clip_stroke_path;
  dev->super.fill_text = iod_fill_text;
  dev->super.stroke_text = iod_stroke_text;
  dev->super.clip_text = iod_clip_text;
  dev->super.clip_stroke_text = iod_clip_stroke_text;
  dev->super.fill_shade = iod_fill_shade;
  dev->super.fill_image = iod_fill_image;
  dev->super.fill_image_mask = iod_fill_image_mask;
  dev->super.clip_image_mask = iod_clip_image_mask;
  dev->super.pop_clip = iod_pop_clip;
  dev->super.begin_mask = iod_begin_mask;
  dev->super.end_mask = iod_end_mask;
  dev->super.begin_group = iod_begin_group;
  dev->super.end_group = iod_end_group;
  dev->super.begin_tile = iod_begin_tile;
  dev->super.end_tile = iod_end_tile;
  return &dev->super;
}

// Area (page coordinates) covered by the pictures a page draws, clips applied.
fz_rect image_area_c(fz_context* c, fz_page* page) {
  // fz_var keeps these values valid in fz_always after a throw. The bbox device writes into
  // `area`, which therefore has to outlive it.
  fz_rect area = fz_empty_rect;
  fz_device* bbox = nullptr;
  fz_device* filter = nullptr;
  fz_var(bbox);
  fz_var(filter);
  fz_try(c) {
    bbox = fz_new_bbox_device(c, &area);
    filter = new_image_only_device_c(c, bbox);
    fz_run_page(c, page, filter, fz_identity, nullptr);
    // The filter is closed before the bbox device it feeds, then both are dropped; dropping a null
    // device does nothing.
    fz_close_device(c, filter);
    fz_close_device(c, bbox);
  }
  fz_always(c) {
    fz_drop_device(c, filter);
    fz_drop_device(c, bbox);
  }
  fz_catch(c) { fz_rethrow(c); }
  return area;
}

// Grey render of `region` of the page on white; null when the region is empty.
fz_pixmap* render_region_c(fz_context* c, fz_page* page, fz_rect region, fz_matrix ctm, int images_only) {
  // The region is clipped to the page first. For example, a 612x792 page at 300 dpi scales by
  // 300/72 and gives a 2550x3300 pixel box.
  fz_rect r = fz_intersect_rect(region, fz_bound_page(c, page));
  if (fz_is_empty_rect(r)) return nullptr;
  fz_irect box = fz_round_rect(fz_transform_rect(r, ctm));
  if (fz_is_empty_irect(box)) return nullptr;
  // The pixmap's origin is the box's top-left, so the page can be drawn with ctm and an identity
  // device matrix and still land in place.
  fz_pixmap* pix = fz_new_pixmap_with_bbox(c, fz_device_gray(c), box, nullptr, 0);
  fz_device* draw = nullptr;
  fz_device* filter = nullptr;
  fz_var(draw);
  fz_var(filter);
  fz_try(c) {
    // Cleared to 255 first, so unpainted areas read as white paper.
    fz_clear_pixmap_with_value(c, pix, 255);
    draw = fz_new_draw_device(c, fz_identity, pix);
    if (images_only) filter = new_image_only_device_c(c, draw);
    fz_run_page(c, page, filter ? filter : draw, ctm, nullptr);
    if (filter) fz_close_device(c, filter);
    fz_close_device(c, draw);
  }
  fz_always(c) {
    fz_drop_device(c, filter);
    fz_drop_device(c, draw);
  }
  fz_catch(c) {
    // The caller never receives the pixmap on failure, so it is dropped here.
    fz_drop_pixmap(c, pix);
    fz_rethrow(c);
  }
  return pix;
}

bool valid_language(const std::string& lang) {
  // Only letters, digits, '_', '-' and '+' are allowed, with no empty part between '+' signs:
  // "eng+deu" passes, while "+eng" and "eng++deu" fail. No '/' or '.' can reach the file path
  // built from the name.
  if (lang.empty() || lang.front() == '+' || lang.back() == '+' || lang.find("++") != std::string::npos) return false;
  return std::all_of(lang.begin(), lang.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-' || ch == '+';
  });
}

std::vector<std::string> split_plus(const std::string& lang) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= keeps the last part: "eng+deu" gives {"eng", "deu"}.
  while (start <= lang.size()) {
    size_t end = lang.find('+', start);
    if (end == std::string::npos) end = lang.size();
    out.push_back(lang.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string join_words(const std::vector<OcrWord>& words) {
  std::string s;
  for (const auto& w : words) {
    if (!s.empty()) s += ' ';
    s += w.text;
  }
  return s;
}

fz_rect union_of(const std::vector<OcrWord>& words) {
  fz_rect r = fz_empty_rect;
  for (const auto& w : words) r = fz_union_rect(r, w.rect);
  return r;
}

// Tesseract's OpenMP teams spin while they wait; on a busy machine (or with several pages recognised
// at once) fixed-size teams slow recognition down many times over. Dynamic teams shrink with the load.
void adapt_openmp_to_load(const TesseractApi& tess) {
  // Skipped when the library exports no omp_set_dynamic.
  if (tess.omp_set_dynamic) tess.omp_set_dynamic(1);
}

}  // namespace

std::string recognition_library_problem() { return tesseract_library().problem(); }

void set_recognition_library(const std::string& name) { tesseract_library().reload_as(name); }

std::vector<OcrLine> OcrTextPage::lines() const {
  std::vector<OcrLine> out;
  // Lines come out in block order, and in line order within each block.
  for (const auto& b : blocks) out.insert(out.end(), b.lines.begin(), b.lines.end());
  return out;
}

std::string OcrTextPage::text() const {
  std::string s;
  for (const auto& l : lines()) {
    if (!s.empty()) s += '\n';
    s += l.text;
  }
  return s;
}

std::string tessdata_dir() {
  const char* env = std::getenv("TESSDATA_PREFIX");
  // A non-empty TESSDATA_PREFIX is returned without checking that it exists; otherwise the first
  // existing folder is used, and "" means none was found.
  if (env && *env) return env;
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                          "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return "";
}

bool ocr_language_available(const std::string& lang) {
  if (!valid_language(lang)) return false;
  std::filesystem::path dir = tessdata_dir();
  if (dir.empty()) return false;
  for (const auto& code : split_plus(lang)) {
    std::error_code ec;
    // Every '+'-separated language needs its own .traineddata file in the one folder.
    if (!std::filesystem::is_regular_file(dir / (code + ".traineddata"), ec)) return false;
  }
  return true;
}

OcrTextPage recognize_pixmap(fz_pixmap* pix, fz_matrix to_page, float dpi, const std::string& lang) {
  if (!valid_language(lang)) throw std::runtime_error("Invalid OCR language: '" + lang + "'");
  std::string dir = tessdata_dir();
  if (!ocr_language_available(lang))
    throw std::runtime_error("OCR language '" + lang + "' is not installed (no traineddata in " +
                             (dir.empty() ? std::string("any tessdata folder") : dir) + ")");

  // Tesseract reads 8-bit grey fastest; convert anything else once.
  fz::Pixmap grey;
  fz_pixmap* src = pix;
  bool is_grey = fz::call([&] {
    return fz_pixmap_colorspace(fz::ctx(), pix) == fz_device_gray(fz::ctx()) && fz_pixmap_alpha(fz::ctx(), pix) == 0;
  });
  if (!is_grey) {
    grey.reset(fz::call([&] {
      fz_context* c = fz::ctx();
      return fz_convert_pixmap(c, pix, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
    }));
    src = grey.get();
  }
  // Tesseract's boxes start at the image's top-left, so the pixmap's origin x0, y0 is added back
  // below.
  int w = src->w, h = src->h, x0 = src->x, y0 = src->y;
  // An empty pixmap yields a page with no words.
  if (w <= 0 || h <= 0) return {};

  // Declared before api and it, so the library stays loaded until both are destroyed, since
  // destruction runs in reverse order.
  std::shared_ptr<const TesseractApi> loaded;
  try {
    loaded = tesseract_library().get();
  } catch (const platform::LibraryError& e) {
    throw std::runtime_error(std::string("Tesseract could not start: ") + e.what());
  }
  const TesseractApi& tess = *loaded;
  adapt_openmp_to_load(tess);
  std::unique_ptr<TessBaseAPI, decltype(tess.TessBaseAPIDelete)> api(tess.TessBaseAPICreate(),
                                                                      tess.TessBaseAPIDelete);
  // A null handle from TessBaseAPICreate is treated like a failed Init2.
  if (!api || tess.TessBaseAPIInit2(api.get(), dir.c_str(), lang.c_str(), tesseract::OEM_DEFAULT) != 0)
    throw std::runtime_error("Tesseract could not start with language '" + lang + "'");
  tess.TessBaseAPISetPageSegMode(api.get(), tesseract::PSM_AUTO);
  // One byte per pixel; the row stride is taken from the pixmap, not assumed from the width.
  tess.TessBaseAPISetImage(api.get(), src->samples, w, h, 1, static_cast<int>(src->stride));
  // Rounded to the nearest whole dpi: 299.6 becomes 300.
  tess.TessBaseAPISetSourceResolution(api.get(), static_cast<int>(dpi + 0.5f));
  if (tess.TessBaseAPIRecognize(api.get(), nullptr) != 0)
    throw std::runtime_error("Tesseract could not recognise the page");

  OcrTextPage out;
  std::unique_ptr<TessResultIterator, decltype(tess.TessResultIteratorDelete)> it(
      tess.TessBaseAPIGetIterator(api.get()), tess.TessResultIteratorDelete);
  if (!it) return out;
  const TessPageIterator* at = tess.TessResultIteratorGetPageIteratorConst(it.get());
  const auto word_level = tesseract::RIL_WORD;
  // do-while because the iterator already stands on the first word. A continue still runs the
  // condition, so a skipped word also advances the iterator.
  do {
    std::unique_ptr<char, decltype(tess.TessDeleteText)> txt(tess.TessResultIteratorGetUTF8Text(it.get(), word_level),
                                                             tess.TessDeleteText);
    if (!txt || txt.get()[0] == 0) continue;
    std::string text = txt.get();
    // Tesseract may return blank "words" for noise.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    int l, t, r, b;
    if (!tess.TessPageIteratorBoundingBox(at, word_level, &l, &t, &r, &b)) continue;
    // For example, a pixmap origin of (100, 200) and a word at l = 10 gives x = 110 pixels, which
    // to_page then scales by 72/dpi.
    fz_rect px = fz_make_rect(static_cast<float>(x0 + l), static_cast<float>(y0 + t), static_cast<float>(x0 + r),
                              static_cast<float>(y0 + b));
    OcrWord word{fz_transform_rect(px, to_page), std::move(text),
                 tess.TessResultIteratorConfidence(it.get(), word_level)};
    // The first kept word always opens a block and a line, whatever Tesseract reports.
    bool new_block = out.blocks.empty() || tess.TessPageIteratorIsAtBeginningOf(at, tesseract::RIL_BLOCK);
    bool new_line = new_block || out.blocks.back().lines.empty() ||
                    tess.TessPageIteratorIsAtBeginningOf(at, tesseract::RIL_TEXTLINE);
    if (new_block) out.blocks.emplace_back();
    if (new_line) out.blocks.back().lines.emplace_back();
    // The word is copied into the hierarchy before it is moved into the flat list; the reverse
    // order would store an emptied word.
    out.blocks.back().lines.back().words.push_back(word);
    out.words.push_back(std::move(word));
  } while (tess.TessResultIteratorNext(it.get(), word_level));

  // Line and block boxes and line texts are derived only after all words are placed; a block's box
  // is the union of its lines' boxes.
  for (auto& block : out.blocks) {
    block.rect = fz_empty_rect;
    for (auto& line : block.lines) {
      line.rect = union_of(line.words);
      line.text = join_words(line.words);
      block.rect = fz_union_rect(block.rect, line.rect);
    }
  }
  return out;
}

OcrTextPage recognize_page(fz_page* page, float dpi, const std::string& lang) {
  fz_rect bounds = fz::call([&] { return fz_bound_page(fz::ctx(), page); });
  return recognize_region(page, bounds, dpi, lang);
}

OcrPicture render_region_for_ocr(fz_page* page, fz_rect region, float dpi) {
  // !(dpi > 0) rejects zero, negative values and NaN alike.
  if (!(dpi > 0)) throw std::invalid_argument("OCR resolution must be positive");
  fz::require_render_budget(region, dpi);
  fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
  OcrPicture out;
  out.pix.reset(fz::call([&] { return render_region_c(fz::ctx(), page, region, ctm, 0); }));
  // to_page is the inverse render scale: at 144 dpi the ctm scales by 2 and to_page by 0.5.
  out.to_page = fz_invert_matrix(ctm);
  out.dpi = dpi;
  return out;
}

OcrPicture render_images_for_ocr(fz_page* page, float dpi) {
  if (!(dpi > 0)) throw std::invalid_argument("OCR resolution must be positive");
  fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
  OcrPicture out;
  out.to_page = fz_invert_matrix(ctm);
  out.dpi = dpi;
  fz_rect area = fz::call([&] { return image_area_c(fz::ctx(), page); });
  // A page without pictures needs no budget check and leaves pix null, which recognize_picture
  // turns into an empty page.
  if (!fz_is_empty_rect(area)) fz::require_render_budget(area, dpi);
  if (!fz_is_empty_rect(area)) out.pix.reset(fz::call([&] { return render_region_c(fz::ctx(), page, area, ctm, 1); }));
  return out;
}

OcrTextPage recognize_picture(const OcrPicture& picture, const std::string& lang) {
  // A null pixmap, from an empty region or a page without pictures, gives an empty page without
  // loading Tesseract.
  if (!picture.pix) return {};
  return recognize_pixmap(picture.pix.get(), picture.to_page, picture.dpi, lang);
}

void use_one_core_for_recognition() {
  // Tesseract parallelises with OpenMP; no active levels means every team has one thread. The
  // setting belongs to the calling thread.
  try {
    auto tess = tesseract_library().get();
    if (tess->omp_set_max_active_levels) tess->omp_set_max_active_levels(0);
  } catch (const platform::LibraryError&) {
    // Nothing to limit: the recognition that follows reports the missing library.
  }
}

OcrTextPage recognize_region(fz_page* page, fz_rect region, float dpi, const std::string& lang) {
  return recognize_picture(render_region_for_ocr(page, region, dpi), lang);
}

OcrTextPage recognize_page_images(fz_page* page, float dpi, const std::string& lang) {
  return recognize_picture(render_images_for_ocr(page, dpi), lang);
}

std::vector<OcrLine> group_lines(std::vector<OcrWord> words) {
  // Ordered by y0 + y1, twice the vertical centre, which avoids a division; stable sorts keep the
  // input order for ties.
  std::stable_sort(words.begin(), words.end(), [](const OcrWord& a, const OcrWord& b) {
    return (a.rect.y0 + a.rect.y1) < (b.rect.y0 + b.rect.y1);
  });
  std::vector<OcrLine> lines;
  for (auto& w : words) {
    float wh = w.rect.y1 - w.rect.y0;
    OcrLine* home = nullptr;
    for (auto& line : lines) {
      float overlap = std::min(line.rect.y1, w.rect.y1) - std::max(line.rect.y0, w.rect.y0);
      float lh = line.rect.y1 - line.rect.y0;
      // A word joins the first earlier line that it overlaps by at least half the smaller height.
      // For example, a line spanning 100 to 112 and a word spanning 106 to 118 overlap by 6, which
      // is at least 0.5 times 12, so the word joins and the line grows to span 100 to 118.
      if (overlap > 0 && overlap >= 0.5f * std::min(lh, wh)) {
        home = &line;
        break;
      }
    }
    if (!home) {
      lines.emplace_back();
      home = &lines.back();
      home->rect = w.rect;
    } else {
      home->rect = fz_union_rect(home->rect, w.rect);
    }
    home->words.push_back(std::move(w));
  }
  for (auto& line : lines) {
    std::stable_sort(line.words.begin(), line.words.end(),
                     [](const OcrWord& a, const OcrWord& b) { return a.rect.x0 < b.rect.x0; });
    line.text = join_words(line.words);
  }
  // Lines are returned by their top edge, and each line's words run left to right by x0.
  std::stable_sort(lines.begin(), lines.end(), [](const OcrLine& a, const OcrLine& b) { return a.rect.y0 < b.rect.y0; });
  return lines;
}

}  // namespace vellora
