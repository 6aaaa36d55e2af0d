#include "services/ops/ocr_internal.h"

#include <unicode/uchar.h>

extern "C" {
#include <mupdf/ucdn.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/draw.h"
#include "services/pdf/preserve.h"
#include "services/core/progress.h"

namespace vellora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------
// Locating Tesseract

namespace {

#ifdef _WIN32
constexpr char PATH_SEP = ';';
const char* const PROGRAM_NAME = "tesseract.exe";
#else
constexpr char PATH_SEP = ':';
const char* const PROGRAM_NAME = "tesseract";
#endif

std::mutex g_env_mutex;
std::optional<std::vector<std::string>> g_fixed_override;

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool is_program(const fs::path& p) {
  if (!is_file(p)) return false;
#ifdef _WIN32
  return true;
#else
  std::error_code ec;
  auto perms = fs::status(p, ec).permissions();
  return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
#endif
}

std::vector<std::string> split_path_list(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(PATH_SEP, start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> which_on_path() {
  std::vector<std::string> names = {PROGRAM_NAME};
#ifdef _WIN32
  names = {"tesseract"};
  for (auto ext : split_path_list(env_text("PATHEXT").empty() ? ".COM;.EXE;.BAT;.CMD" : env_text("PATHEXT")))
    if (!ext.empty()) names.push_back("tesseract" + text::to_lower_ascii(ext));
#endif
  for (const auto& dir : split_path_list(env_text("PATH"))) {
    if (dir.empty()) continue;
    for (const auto& n : names) {
      fs::path p = fs::path(dir) / n;
      if (is_program(p)) return p.string();
    }
  }
  return std::nullopt;
}

std::string home_folder() {
#ifdef _WIN32
  std::string h = env_text("USERPROFILE");
#else
  std::string h = env_text("HOME");
#endif
  return h;
}

std::vector<std::string> env_candidates() {
  std::vector<std::string> out;
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    std::string v = env_text(var);
    if (v.empty()) continue;
    out.push_back((fs::path(v) / "Tesseract-OCR" / PROGRAM_NAME).string());
    if (std::string(var) == "LOCALAPPDATA") out.push_back((fs::path(v) / "Programs" / "Tesseract-OCR" / PROGRAM_NAME).string());
  }
  return out;
}

}  // namespace

std::vector<std::string> tesseract_fixed_candidates() {
  {
    std::lock_guard<std::mutex> lock(g_env_mutex);
    if (g_fixed_override) return *g_fixed_override;
  }
  std::vector<std::string> out;
#ifdef _WIN32
  out = {"C:\\Program Files\\Tesseract-OCR\\tesseract.exe", "C:\\Program Files (x86)\\Tesseract-OCR\\tesseract.exe"};
  std::string home = home_folder();
  if (!home.empty()) {
    out.push_back((fs::path(home) / "AppData" / "Local" / "Programs" / "Tesseract-OCR" / "tesseract.exe").string());
    out.push_back((fs::path(home) / "AppData" / "Local" / "Tesseract-OCR" / "tesseract.exe").string());
  }
#else
  out = {"/usr/bin/tesseract", "/usr/local/bin/tesseract"};
  std::string home = home_folder();
  if (!home.empty()) {
    out.push_back((fs::path(home) / ".local" / "bin" / "tesseract").string());
    out.push_back((fs::path(home) / ".local" / "share" / "Tesseract-OCR" / "tesseract").string());
  }
#endif
  return out;
}

void set_tesseract_fixed_candidates(std::optional<std::vector<std::string>> places) {
  std::lock_guard<std::mutex> lock(g_env_mutex);
  g_fixed_override = std::move(places);
}

std::optional<std::string> ensure_tesseract_env() {
  std::optional<std::string> found = which_on_path();
  if (!found) {
    std::vector<std::string> candidates = tesseract_fixed_candidates();
    for (auto& c : env_candidates()) candidates.push_back(std::move(c));
    for (const auto& c : candidates)
      if (is_program(c)) {
        found = c;
        break;
      }
  }
  if (!found) return std::nullopt;

  std::lock_guard<std::mutex> lock(g_env_mutex);
  std::string folder = fs::path(*found).parent_path().string();
  std::string path = env_text("PATH");
  bool listed = false;
  for (const auto& entry : split_path_list(path))
    if (text::to_lower_ascii(entry) == text::to_lower_ascii(folder)) listed = true;
  if (!listed) set_env("PATH", folder + PATH_SEP + path);
  fs::path tessdata = fs::path(folder) / "tessdata";
  std::error_code ec;
  if (fs::is_directory(tessdata, ec) && env_text("TESSDATA_PREFIX") != tessdata.string())
    set_env("TESSDATA_PREFIX", tessdata.string());
  return found;
}

std::string tesseract_missing_message() {
  return "Tesseract OCR was not found, so scanned pages / images cannot be made searchable.\n\n"
#ifdef _WIN32
         "Please install Tesseract OCR (with the English and Hindi language data).\n\n"
#else
         "Please install Tesseract OCR with the English and Hindi language data "
         "(Debian/Ubuntu: sudo apt-get install tesseract-ocr tesseract-ocr-eng tesseract-ocr-hin).\n\n"
#endif
         "Default Windows path:\n"
         "C:\\Program Files\\Tesseract-OCR\\tesseract.exe\n\n"
         "Then restart the application.";
}

// ---------------------------------------------------------------------------------------------------
// Page tests

namespace {

bool rect_empty(fz_rect r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }
double rect_area(fz_rect r) { return rect_empty(r) ? 0.0 : double(r.x1 - r.x0) * double(r.y1 - r.y0); }

fz_rect page_bounds(fz_page* page) {
  return fz::call([&] { return fz_bound_page(fz::ctx(), page); });
}

// Records where every picture lands on the page, one rectangle per placement.
struct PlacementDevice {
  fz_device super;
  std::vector<fz_rect>* out;
};

// Called from inside MuPDF: no C++ exception may leave it.
void record_placement(fz_device* d, fz_matrix m) noexcept {
  try {
    reinterpret_cast<PlacementDevice*>(d)->out->push_back(fz_transform_rect(fz_unit_rect, m));
  } catch (...) {
  }
}
void pd_fill_image(fz_context*, fz_device* d, fz_image*, fz_matrix m, float, fz_color_params) {
  record_placement(d, m);
}
void pd_fill_image_mask(fz_context*, fz_device* d, fz_image*, fz_matrix m, fz_colorspace*, const float*, float,
                        fz_color_params) {
  record_placement(d, m);
}

void image_placements_c(fz_context* c, fz_page* page, std::vector<fz_rect>* out) {
  fz_device* dev = fz_new_device_of_size(c, sizeof(PlacementDevice));
  auto* pd = reinterpret_cast<PlacementDevice*>(dev);
  pd->out = out;
  dev->fill_image = pd_fill_image;
  dev->fill_image_mask = pd_fill_image_mask;
  fz_try(c) {
    fz_run_page_contents(c, page, dev, fz_identity, nullptr);
    fz_close_device(c, dev);
  }
  fz_always(c) { fz_drop_device(c, dev); }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

bool text_is_already_searchable(const std::string& text, int min_chars, int min_words) {
  // Collapse white space runs into one blank, then trim.
  std::vector<std::vector<int>> words;
  bool in_word = false;
  for (int c : text::code_points(text)) {
    if (text::is_space_cp(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back().push_back(c);
  }
  size_t length = words.empty() ? 0 : words.size() - 1;
  long long alnum = 0;
  int real_words = 0;
  for (const auto& w : words) {
    length += w.size();
    bool has = false;
    for (int c : w)
      if (u_isalnum(c)) {
        ++alnum;
        has = true;
      }
    if (has) ++real_words;
  }
  if (static_cast<long long>(length) < min_chars) return false;
  if (real_words < min_words) return false;
  return static_cast<double>(alnum) >= min_chars * 0.5;
}

bool page_is_already_searchable(fz_page* page, int min_chars, int min_words) {
  return text_is_already_searchable(fz::page_text(page), min_chars, min_words);
}

std::vector<fz_rect> _page_image_rects(fz_page* page) {
  std::vector<fz_rect> all;
  std::vector<fz_rect>* out = &all;
  fz::call([&] { image_placements_c(fz::ctx(), page, out); });
  std::vector<fz_rect> kept;
  for (const auto& r : all)
    if (!rect_empty(r) && std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1))
      kept.push_back(r);
  return kept;
}

double _image_coverage(fz_page* page, const std::vector<fz_rect>& rects) {
  double page_area = rect_area(page_bounds(page));
  if (page_area <= 0) return 0.0;
  double sum = 0;
  for (const auto& r : rects) sum += rect_area(r);
  return std::min(1.0, sum / page_area);
}

bool _bbox_overlaps_images(fz_rect box, const std::vector<fz_rect>& rects, double min_overlap) {
  if (rects.empty() || rect_empty(box)) return false;
  double area = rect_area(box);
  float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  for (const auto& r : rects) {
    fz_rect inter = fz_intersect_rect(box, r);
    if (rect_empty(inter)) continue;
    double share = area > 0 ? rect_area(inter) / area : 1.0;
    if (share >= min_overlap) return true;
    if (cx >= r.x0 && cx <= r.x1 && cy >= r.y0 && cy <= r.y1) return true;
  }
  return false;
}

namespace {
constexpr double IMAGE_COVERAGE_MIN = 0.03;

std::string strategy_for(const std::string& page_text, const std::vector<fz_rect>& rects, double coverage, bool force,
                         int min_existing_text, bool searchable_test) {
  size_t existing = text::length(text::trim(page_text));
  bool has_images = !rects.empty() && coverage >= IMAGE_COVERAGE_MIN;
  if (force) return (!rects.empty() && static_cast<long long>(existing) > min_existing_text && has_images) ? "images" : "full";
  if (searchable_test && text_is_already_searchable(page_text)) return has_images ? "images" : "skip";
  if (static_cast<long long>(existing) <= min_existing_text) return "full";
  if (has_images) return "images";
  return "skip";
}
}  // namespace

std::string _ocr_strategy(fz_page* page, bool force, int min_existing_text, bool searchable_test) {
  std::vector<fz_rect> rects = _page_image_rects(page);
  return strategy_for(fz::page_text(page), rects, _image_coverage(page, rects), force, min_existing_text,
                      searchable_test);
}

// ---------------------------------------------------------------------------------------------------
// Invisible words

namespace {

// MuPDF's own Noto font for a script; null when it has none.
fz_font* script_font_c(fz_context* c, int script) {
  int len = 0, sub = 0;
  const unsigned char* data = fz_lookup_noto_font(c, script, 0, &len, &sub);
  if (!data) return nullptr;
  return fz_new_font_from_memory(c, nullptr, data, len, sub, 0);
}

struct PageRef {
  pdf_document* doc;
  int index;
};

PageRef pdf_page_ref(fz_page* page) {
  PageRef ref{nullptr, -1};
  ref.index = fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_page* pp = pdf_page_from_fz_page(c, page);
    if (!pp) fz_throw(c, FZ_ERROR_GENERIC, "not a PDF page");
    ref.doc = pp->doc;
    return pdf_lookup_page_number(c, pp->doc, pp->obj);
  });
  return ref;
}

const draw::Rgb BLACK{0, 0, 0};

}  // namespace

OcrFonts::OcrFonts(pdf_document* doc) : doc_(doc) {}
OcrFonts::~OcrFonts() = default;

const draw::DrawFont& OcrFonts::helv() {
  if (!helv_) helv_ = std::make_unique<draw::DrawFont>(draw::DrawFont::base14(doc_, "helv"));
  return *helv_;
}

const draw::DrawFont& OcrFonts::for_text(const std::string& text) {
  // Helvetica's WinAnsi encoding has no Devanagari (or any other Indian script): such a word would
  // come out as question marks, so it goes in the script's own font instead.
  for (int u : text::code_points(text)) {
    if (fz_windows_1252_from_unicode(u) >= 0) continue;
    int script = ucdn_get_script(static_cast<uint32_t>(u));
    auto it = scripts_.find(script);
    if (it == scripts_.end()) {
      fz::Font font(fz::call([&] { return script_font_c(fz::ctx(), script); }));
      std::unique_ptr<draw::DrawFont> f;
      if (font) f = std::make_unique<draw::DrawFont>(draw::DrawFont::cid(doc_, font.get()));
      it = scripts_.emplace(script, std::move(f)).first;
    }
    if (it->second) return *it->second;
    break;
  }
  return helv();
}

InvisibleTextLayer::InvisibleTextLayer(fz_page* page, OcrFonts* fonts) {
  PageRef ref = pdf_page_ref(page);
  overlay_ = std::make_unique<draw::Overlay>(ref.doc, ref.index);
  overlay_->set_text_render_mode(3);
  if (!fonts) {
    own_fonts_ = std::make_unique<OcrFonts>(ref.doc);
    fonts = own_fonts_.get();
  }
  fonts_ = fonts;
}

InvisibleTextLayer::~InvisibleTextLayer() {
  try {
    flush();
  } catch (...) {
  }
}

bool InvisibleTextLayer::insert_textbox(fz_rect box, const std::string& text, float size) {
  return overlay_->textbox(fonts_->for_text(text), text, box, size, BLACK);
}

void InvisibleTextLayer::insert_text(fz_point origin, const std::string& text, float size) {
  overlay_->text(fonts_->for_text(text), text, origin, size, BLACK);
}

fz_rect InvisibleTextLayer::page_rect() const { return overlay_->rect(); }

void InvisibleTextLayer::flush() { overlay_->commit(); }

float _fit_fontsize_for_rect(fz_rect box, const std::string& text, const draw::DrawFont& font) {
  float w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (h < 1 || w < 1 || text.empty()) return 6.0f;
  float size = std::clamp(h * 0.92f, 3.5f, 72.0f);
  try {
    float tw = static_cast<float>(font.text_width(text, size));
    if (tw > w * 1.05f) size = std::max(3.5f, size * (w / tw) * 0.98f);
  } catch (const std::exception&) {
  }
  return size;
}

bool _insert_invisible_word(InvisibleTextLayer& layer, fz_rect rect, const std::string& raw) {
  std::string text = text::trim(raw);
  float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  if (text.empty() || rect_empty(rect) || w < 0.5f || h < 0.5f) return false;
  float px = std::clamp(w * 0.04f, 0.3f, 1.2f), py = std::clamp(h * 0.15f, 0.5f, 2.0f);
  fz_rect grown =
      fz_intersect_rect(fz_make_rect(rect.x0 - px, rect.y0 - py, rect.x1 + px, rect.y1 + py), layer.page_rect());
  if (rect_empty(grown)) return false;
  float size = _fit_fontsize_for_rect(grown, text, layer.fonts().for_text(text));
  for (int attempt = 0; attempt < 10; ++attempt) {
    try {
      if (layer.insert_textbox(grown, text, size)) return true;
    } catch (const std::exception&) {
      break;
    }
    size = std::max(2.8f, size * 0.82f);
  }
  float fsize = std::clamp(h * 0.88f, 3.0f, 48.0f);
  try {
    layer.insert_text(fz_make_point(rect.x0, rect.y1 - std::max(fsize * 0.15f, 0.5f)), text, fsize);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool _insert_invisible_word(fz_page* page, fz_rect rect, const std::string& text) {
  InvisibleTextLayer layer(page);
  bool ok = _insert_invisible_word(layer, rect, text);
  layer.flush();
  return ok;
}

int _insert_ocr_spans(fz_page* page, const OcrTextPage& ocr, const std::vector<fz_rect>* only_in_images,
                      OcrFonts* fonts) {
  InvisibleTextLayer layer(page, fonts);
  int count = 0;
  for (const auto& word : ocr.words) {
    if (only_in_images && !_bbox_overlaps_images(word.rect, *only_in_images)) continue;
    if (_insert_invisible_word(layer, word.rect, word.text)) ++count;
  }
  if (count == 0) {
    for (const auto& block : ocr.blocks)
      for (const auto& line : block.lines) {
        std::string text = text::trim(line.text);
        if (text.empty()) continue;
        if (only_in_images && !_bbox_overlaps_images(line.rect, *only_in_images)) continue;
        if (_insert_invisible_word(layer, line.rect, text)) ++count;
      }
  }
  layer.flush();
  return count;
}

// ---------------------------------------------------------------------------------------------------
// Flattening

namespace {

void clean_contents_c(fz_context* c, fz_page* page) {
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  pdf_filter_options opts = {};
  pdf_filter_page_contents(c, pp->doc, pp, &opts);
}

// Covers the page with a picture of itself at `dpi`; returns that picture.
fz::Pixmap flatten_page(fz_page* page, float dpi) {
  PageRef ref = pdf_page_ref(page);
  // Annotations stay live on the page above the picture: baking them in as well would show every
  // highlight, stamp and form field twice.
  fz_matrix ctm = fz_scale(dpi / 72, dpi / 72);
  fz::Pixmap pix(fz::call([&] {
    fz_context* c = fz::ctx();
    return fz_new_pixmap_from_page_contents(c, page, ctm, fz_device_rgb(c), 0);
  }));
  try {
    fz::call([&] { clean_contents_c(fz::ctx(), page); });
  } catch (const fz::PdfError&) {
    // a page whose streams can't be cleaned keeps them as they are
  }
  fz_pixmap* p = pix.get();
  fz::Image img(fz::call([&] { return fz_new_image_from_pixmap(fz::ctx(), p, nullptr); }));
  draw::Overlay overlay(ref.doc, ref.index);
  overlay.fill_rect(overlay.rect(), {1, 1, 1});
  overlay.image(img.get(), overlay.rect(), false);
  overlay.commit();
  return pix;
}

float flatten_dpi(float dpi) {
  if (!(dpi > 0)) return 220;
  return std::clamp(dpi, 120.0f, 300.0f);
}

}  // namespace

void _flatten_page_to_image(fz_page* page, float dpi) { flatten_page(page, flatten_dpi(dpi)); }

// ---------------------------------------------------------------------------------------------------
// The document run

std::pair<Bytes, Value> ocr_pdf(const Bytes& data, const std::string& language, bool force, bool skip_searchable,
                                const std::optional<std::vector<int>>& pages, const ProgressCb& progress) {
  std::optional<std::string> tesseract = ensure_tesseract_env();
  const std::string lang = text::trim_ascii(language).empty() ? std::string("eng") : text::trim_ascii(language);

  fz::Doc doc = open_pdf(data);
  const int page_count = doc.page_count();
  std::vector<int> selected;
  if (pages && !pages->empty()) {
    std::set<int> s;
    for (int p : *pages)
      if (p >= 1 && p <= page_count) s.insert(p);
    selected.assign(s.begin(), s.end());
    if (selected.empty())
      throw std::runtime_error("No valid pages selected for OCR (PDF has " + std::to_string(page_count) +
                               " page(s)).\nExamples: 2  |  1,3,5  |  2-4  |  1-2,8-10");
  } else {
    for (int p = 1; p <= page_count; ++p) selected.push_back(p);
  }
  const long long selected_n = static_cast<long long>(selected.size());
  const long long total = std::max<long long>(1, selected_n);
  const bool all_selected = selected_n == page_count;
  Outline toc;
  try {
    toc = read_toc(doc);
  } catch (const std::exception&) {
  }
  const int min_existing_text = force ? 0 : 12;
  const bool searchable_test = skip_searchable && !force;
  std::optional<OcrFonts> fonts_holder(std::in_place, doc.pdf());
  OcrFonts& fonts = *fonts_holder;

  report(progress, 0, total, "starting",
         "OCR scope: " + (all_selected ? "entire PDF (" + std::to_string(page_count) + " pages)"
                                       : std::to_string(selected_n) + " selected page(s) of " + std::to_string(page_count)));

  long long ocr_pages = 0, full_pages = 0, image_pages = 0, skipped = 0, skipped_searchable = 0, waiting = 0;
  std::vector<std::string> errors;

  // Pages are prepared (strategy, flattening, rendering) and written in order on this thread; only the
  // recognition of the rendered pictures runs on worker threads, a few pages ahead. Reports come out in
  // page order as each page is written, exactly as a page-by-page run would give them.
  struct Job {
    long long step = 0;
    int page_no = 0;
    fz::Page page;
    std::string strategy;
    bool searchable = false;
    std::vector<fz_rect> rects;
    std::string flatten_error;
    std::string error;  // failure while preparing
    std::future<OcrTextPage> recognised;
  };
  const bool parallel = selected.size() > 1;
  const size_t ahead = parallel ? std::max(1u, std::min(8u, std::thread::hardware_concurrency())) : 1;
  auto recognise = [&](OcrPicture picture) {
    std::string l = lang;
    if (!parallel) {
      std::promise<OcrTextPage> done;
      try {
        done.set_value(recognize_picture(picture, l));
      } catch (...) {
        done.set_exception(std::current_exception());
      }
      return done.get_future();
    }
    return std::async(std::launch::async, [picture = std::move(picture), l]() {
      use_one_core_for_recognition();
      return recognize_picture(picture, l);
    });
  };

  auto prepare = [&](Job& job) {
    try {
      job.page = doc.load_page(job.page_no - 1);
      std::string text = fz::page_text(job.page.get());
      job.rects = _page_image_rects(job.page.get());
      job.strategy = strategy_for(text, job.rects, _image_coverage(job.page.get(), job.rects), force,
                                  min_existing_text, searchable_test);
      job.searchable = text_is_already_searchable(text);
      if (job.strategy == "skip" || !tesseract) return;
      if (job.strategy == "images") {
        job.recognised = recognise(render_images_for_ocr(job.page.get(), 250));
        return;
      }
      OcrPicture picture;
      try {
        picture.pix = flatten_page(job.page.get(), 220);
        picture.to_page = fz_scale(72.0f / 220, 72.0f / 220);
        picture.dpi = 220;
      } catch (const std::exception& flat_exc) {
        job.flatten_error = flat_exc.what();
      }
      // The picture now on the page is what a fresh render would give: recognise it directly.
      if (!picture.pix) picture = render_region_for_ocr(job.page.get(), page_bounds(job.page.get()), 220);
      job.recognised = recognise(std::move(picture));
    } catch (const std::exception& exc) {
      job.error = exc.what();
    }
  };

  auto finish = [&](Job& job) {
    const long long step = job.step;
    const std::string page_no = std::to_string(job.page_no);
    auto fail = [&](const std::string& msg) {
      errors.push_back(msg);
      report(progress, step, total, "error", msg);
    };
    if (job.error.empty() && job.strategy == "skip") {
      ++skipped;
      if (job.searchable) {
        ++skipped_searchable;
        report(progress, step, total, "skip", "page " + page_no + ": already searchable \u2014 skipped");
      } else {
        report(progress, step, total, "skip", "page " + page_no + ": no OCR needed");
      }
      return;
    }
    if (job.error.empty() && !tesseract) {
      ++waiting;
      report(progress, step, total, "error", "page " + page_no + ": Tesseract not found");
      return;
    }
    const bool images = job.strategy == "images";
    if (images)
      report(progress, step, total, "ocr", "page " + page_no + ": OCR image regions\u2026");
    else if (!job.strategy.empty())
      report(progress, step, total, "ocr", "page " + page_no + ": Full-page OCR\u2026");
    try {
      if (!job.error.empty()) throw std::runtime_error(job.error);
      if (!job.flatten_error.empty())
        report(progress, step, total, "ocr", "page " + page_no + ": flatten skipped (" + job.flatten_error + ")");
      OcrTextPage words = job.recognised.get();
      if (images) {
        int added = _insert_ocr_spans(job.page.get(), words, &job.rects, &fonts);
        std::string how = "image OCR OK";
        if (added == 0) {
          added = _insert_ocr_spans(job.page.get(), recognize_page(job.page.get(), 200, lang), &job.rects, &fonts);
          how = "image OCR fallback OK";
        }
        if (added > 0) {
          ++ocr_pages;
          ++image_pages;
          report(progress, step, total, "ocr", "page " + page_no + ": " + how + " (" + std::to_string(added) + " span(s))");
        } else {
          fail("page " + page_no + ": image OCR returned no text");
        }
      } else {
        int added = _insert_ocr_spans(job.page.get(), words, nullptr, &fonts);
        if (added > 0) {
          ++ocr_pages;
          ++full_pages;
          report(progress, step, total, "ocr", "page " + page_no + ": full-page OCR OK (" + std::to_string(added) + " word(s))");
        } else {
          fail("page " + page_no + ": OCR returned no text");
        }
      }
    } catch (const std::exception& exc) {
      fail("page " + page_no + ": " + exc.what());
    }
  };

  std::deque<Job> queue;
  long long step = 0;
  for (int p : selected) {
    queue.emplace_back();
    queue.back().step = ++step;
    queue.back().page_no = p;
    prepare(queue.back());
    while (queue.size() >= ahead) {
      finish(queue.front());
      queue.pop_front();
    }
  }
  while (!queue.empty()) {
    finish(queue.front());
    queue.pop_front();
  }

  if (!toc.empty()) {
    try {
      write_toc(doc, toc);
    } catch (const std::exception&) {
    }
  }
  Bytes out = save_pdf(doc);
  fonts_holder.reset();
  doc.reset();

  if (!tesseract && waiting > 0) throw std::runtime_error(tesseract_missing_message());

  const long long out_of_scope = page_count - selected_n;
  std::string note;
  if (ocr_pages > 0) {
    note = "OCR applied to " + std::to_string(ocr_pages) + " of " + std::to_string(selected_n) + " selected page(s)";
    if (!all_selected) note += " (PDF has " + std::to_string(page_count) + " total)";
    if (full_pages > 0 || image_pages > 0) {
      std::string parts;
      if (full_pages > 0) parts = std::to_string(full_pages) + " full-page";
      if (image_pages > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(image_pages) + " image-region";
      note += " (" + parts + ")";
    }
    note += ".";
    if (skipped_searchable > 0)
      note += " Skipped " + std::to_string(skipped_searchable) + " already-searchable page(s).";
    else if (skipped > 0)
      note += " Skipped " + std::to_string(skipped) + " page(s).";
    if (out_of_scope > 0) note += " Left " + std::to_string(out_of_scope) + " unselected page(s) unchanged.";
  } else if (skipped == selected_n) {
    note = "All " + std::to_string(selected_n) +
           " selected page(s) already searchable \u2014 OCR skipped (no time wasted on digital/OCR text).";
    if (out_of_scope > 0) note += " " + std::to_string(out_of_scope) + " other page(s) were not in scope.";
  } else {
    note = "OCR could not extract text from scanned pages/images.";
  }
  if (!errors.empty()) {
    note += " Errors: ";
    for (size_t i = 0; i < errors.size() && i < 3; ++i) note += (i ? "; " : "") + errors[i];
  }

  report(progress, total, total, "done",
         "Done: " + std::to_string(ocr_pages) + " OCR\u2019d, " + std::to_string(skipped) + " skipped / " +
             std::to_string(selected_n) + " selected");

  Value meta = Value::object();
  meta["ocr_pages"] = ocr_pages;
  meta["full_ocr_pages"] = full_pages;
  meta["image_ocr_pages"] = image_pages;
  meta["skipped_pages"] = skipped;
  meta["skipped_searchable"] = skipped_searchable;
  meta["page_count"] = page_count;
  meta["selected_pages"] = selected;
  meta["selected_count"] = selected_n;
  meta["scope"] = all_selected ? "all" : "pages";
  meta["note"] = note;
  meta["tesseract"] = tesseract.has_value();
  meta["tesseract_path"] = tesseract ? Value(*tesseract) : Value(nullptr);
  return {std::move(out), std::move(meta)};
}

}  // namespace vellora
