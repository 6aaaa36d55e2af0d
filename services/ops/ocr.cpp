/*
 * Makes a PDF searchable with Tesseract. It finds the tesseract program, adjusts PATH and
 * TESSDATA_PREFIX for it, and then decides for each page whether to skip it, read only its
 * pictures, or read the whole page. The recognised words go back onto the page as invisible text,
 * sized and spaced to cover the scanned letters. ocr_pdf opens the document, selects the pages and
 * hands them to OcrRun. OcrRun prepares each page on the calling thread, recognises the rendered
 * pictures on worker threads a few pages ahead, and writes the results back in page order.
 * Whole-page OCR first flattens a page that is not already a scan into one picture, and the counts
 * gathered in a Tally become the returned note and metadata.
 */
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
#include "services/ops/ocr_hidden_text.h"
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

// Guards g_fixed_override and the PATH / TESSDATA_PREFIX writes in ensure_tesseract_env.
std::mutex g_env_mutex;
// When set, replaces the built-in list of fixed install places returned by
// tesseract_fixed_candidates; std::nullopt brings the built-in list back.
std::optional<std::vector<std::string>> g_fixed_override;

// An unset variable and an empty one both come back as "".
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

// On Windows any regular file counts; elsewhere the file needs at least one of the owner, group or
// other execute bits, and a failed status call counts as not a program.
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

// Every separator starts a new entry, so empty entries are kept: "a::b" gives "a", "", "b", a
// trailing separator adds a final "", and an empty string gives one "".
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

// Returns the first match in PATH order; within one folder, the names are tried in the order built
// below.
std::optional<std::string> which_on_path() {
  std::vector<std::string> names = {PROGRAM_NAME};
#ifdef _WIN32
  // On Windows the bare name comes first, then one name per PATHEXT extension lowered, for example
  // ".EXE" gives "tesseract.exe"; an unset PATHEXT uses the four common extensions.
  names = {"tesseract"};
  for (auto ext : split_path_list(env_text("PATHEXT").empty() ? ".COM;.EXE;.BAT;.CMD" : env_text("PATHEXT")))
    if (!ext.empty()) names.push_back("tesseract" + text::to_lower_ascii(ext));
#endif
  for (const auto& dir : split_path_list(env_text("PATH"))) {
    // An empty PATH entry is skipped rather than read as the current folder.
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

// Install places derived from the environment; for LOCALAPPDATA both the plain and the Programs
// subfolder are listed.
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

// The override, when set, is returned as is and the home-folder entries are not added.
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

// Search order: PATH first, then the fixed places, then the environment-derived places; the first
// executable wins.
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
  // The folder is prepended to PATH only when no PATH entry already names it, compared ASCII
  // case-insensitively, so repeated calls do not keep growing PATH.
  std::string folder = fs::path(*found).parent_path().string();
  std::string path = env_text("PATH");
  bool listed = false;
  for (const auto& entry : split_path_list(path))
    if (text::to_lower_ascii(entry) == text::to_lower_ascii(folder)) listed = true;
  if (!listed) set_env("PATH", folder + PATH_SEP + path);
  fs::path tessdata = fs::path(folder) / "tessdata";
  std::error_code ec;
  // TESSDATA_PREFIX is pointed at a tessdata folder beside the program only when that folder
  // exists and the variable differs, so an existing value for any other setup is otherwise left
  // alone.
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

// A rectangle counts as empty unless it has positive width and height, so inverted and zero-size
// rectangles have area 0.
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
    // The unit square mapped through the image matrix is the placement's bounding box on the page.
    reinterpret_cast<PlacementDevice*>(d)->out->push_back(fz_transform_rect(fz_unit_rect, m));
  } catch (...) {
    // Out of memory for one rectangle: the placement is left out rather than unwinding through MuPDF.
  }
}
void pd_fill_image(fz_context*, fz_device* d, fz_image*, fz_matrix m, float, fz_color_params) {
  record_placement(d, m);
}
void pd_fill_image_mask(fz_context*, fz_device* d, fz_image*, fz_matrix m, fz_colorspace*, const float*, float,
                        fz_color_params) {
  record_placement(d, m);
}

// Only image fills are hooked, so text, paths and shadings draw nothing into `out`; the device is
// dropped on both paths, and an error is rethrown into MuPDF's error chain for the enclosing
// fz::call.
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

// Examples: "  ab  c " gives the words "ab" and "c" and a length of 3 (2 + 1 letters plus one
// blank between them). The page passes only if that length reaches min_chars, at least min_words
// words hold a letter or digit, and the letters and digits number at least half of min_chars.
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
  // One blank for each gap between words, matching the collapsed, trimmed text.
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

// Placements with empty or non-finite corners are dropped so area and overlap sums stay finite.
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

// Overlapping placements are counted twice, so the sum is capped at the whole page (1.0); a page
// with no area gives 0.
double _image_coverage(fz_page* page, const std::vector<fz_rect>& rects) {
  double page_area = rect_area(page_bounds(page));
  if (page_area <= 0) return 0.0;
  double sum = 0;
  for (const auto& r : rects) sum += rect_area(r);
  return std::min(1.0, sum / page_area);
}

// A box counts as over a picture when at least min_overlap of its area lies inside one rectangle,
// or when its centre lies inside one, which catches small boxes on a picture's edge.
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
// Pictures must cover at least 3% of the page for image-region OCR; smaller ones, such as logos,
// are not worth reading.
constexpr double IMAGE_COVERAGE_MIN = 0.03;

// Decision, in order. With force, the result is "images" only when there is existing text above
// min_existing_text and pictures of real coverage; otherwise it is "full". With the searchable
// test, a searchable page becomes "images" if it has such pictures, else "skip". Otherwise,
// trimmed text of at most min_existing_text characters gives "full", for example 5 characters
// against 12. Text beyond that gives "images" with pictures and "skip" without.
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

// A pdf_page's document and its 0-based page number, which draw::Overlay needs.
struct PageRef {
  pdf_document* doc;
  int index;
};

// Throws when the page does not belong to a PDF document.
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

// The font set is built on first use with Helvetica as its primary, so a layer that writes nothing
// never creates it.
draw::FontSet& OcrFonts::set() {
  if (!set_) set_ = std::make_unique<draw::FontSet>(doc_, draw::DrawFont::base14(doc_, "helv"));
  return *set_;
}

const draw::DrawFont& OcrFonts::helv() { return set().primary(); }

// Helvetica's WinAnsi encoding has no Devanagari (or any other Indian script): such a word would come
// out as question marks, so it goes in the script's own font instead.
const draw::DrawFont& OcrFonts::for_text(const std::string& text) { return set().for_text(text); }

// Text render mode 3 draws neither fill nor stroke, so the words can be found and selected but
// never show over the scan. Without borrowed fonts, the layer owns a set for this page alone.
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

// Words are only written by flush(); the destructor flushes as a last resort and swallows its
// failure.
InvisibleTextLayer::~InvisibleTextLayer() {
  try {
    flush();
  } catch (...) {
    // A destructor must not throw; callers that need the words written call flush() themselves.
  }
}

fz_rect InvisibleTextLayer::page_rect() const { return overlay_->rect(); }

void InvisibleTextLayer::flush() { overlay_->commit(); }

// Returns the number of words placed. Words with blank text, or with a box under half a point wide
// or tall, are dropped.
int InvisibleTextLayer::write_line(const std::vector<OcrWord>& words) {
  // A little room around each recognised box, so that whatever covers the hidden word (a search
  // highlight, a redaction) also covers the anti-aliased edge of the scanned letters.
  struct Piece {
    std::string text;
    fz_rect box;
    const draw::DrawFont* font;
    size_t chars;
  };
  std::vector<Piece> pieces;
  const fz_rect page = page_rect();
  for (const auto& w : words) {
    std::string text = text::trim(w.text);
    float ww = w.rect.x1 - w.rect.x0, wh = w.rect.y1 - w.rect.y0;
    if (text.empty() || rect_empty(w.rect) || ww < 0.5f || wh < 0.5f) continue;
    // Padding is 4% of the width, clamped to 0.3..1.2 points, and 15% of the height, clamped to
    // 0.5..2 points. A 50x10 word gets 1.2 and 1.5, and the padded box is clipped to the page.
    float px = std::clamp(ww * 0.04f, 0.3f, 1.2f), py = std::clamp(wh * 0.15f, 0.5f, 2.0f);
    fz_rect box = fz_intersect_rect(
        fz_make_rect(w.rect.x0 - px, w.rect.y0 - py, w.rect.x1 + px, w.rect.y1 + py), page);
    if (rect_empty(box)) continue;
    pieces.push_back({text, box, &fonts_->for_text(text), text::code_points(text).size()});
  }
  if (pieces.empty()) return 0;

  // One size for the line: its glyph boxes (ascender to descender) span the line's height.
  float top = pieces[0].box.y0, bottom = pieces[0].box.y1;
  for (const auto& p : pieces) {
    top = std::min(top, p.box.y0);
    bottom = std::max(bottom, p.box.y1);
  }
  const draw::DrawFont& helv = fonts_->helv();
  double em = helv.ascender() - helv.descender();
  if (!(em > 0.1)) em = 1.2;
  double size = std::clamp((bottom - top) / em, 1.0, 300.0);
  double baseline = bottom + helv.descender() * size;

  // One horizontal scale for the line (so its words stay one run of one size for every reader); each
  // word's character spacing then makes its last letter end at its box's right edge.
  std::vector<double> natural(pieces.size()), ratios;
  for (size_t i = 0; i < pieces.size(); ++i) {
    natural[i] = pieces[i].font->text_width(pieces[i].text, size);
    if (natural[i] > 0) ratios.push_back((pieces[i].box.x1 - pieces[i].box.x0) / natural[i]);
  }
  double scale = 1.0;
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    scale = std::clamp(ratios[ratios.size() / 2], 0.05, 20.0);
  }
  std::vector<draw::PlacedWord> placed;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    double width = p.box.x1 - p.box.x0;
    draw::PlacedWord w;
    w.font = p.font;
    w.text = p.text;
    w.origin = fz_make_point(p.box.x0, static_cast<float>(baseline));
    // PDF character spacing is added after each glyph and then scaled, so spreading width/scale -
    // natural over chars - 1 gaps puts the last glyph's edge on the box edge. Example: width 40,
    // scale 1, natural 36, 5 characters gives 1.
    w.char_spacing = p.chars > 1 ? (width / scale - natural[i]) / static_cast<double>(p.chars - 1) : 0.0;
    if (i + 1 < pieces.size()) {
      // The blank reaches exactly to the next word, so no reader sees a gap wider than one blank.
      double end = p.box.x0 + scale * (natural[i] + static_cast<double>(p.chars) * w.char_spacing);
      double gap = pieces[i + 1].box.x0 - end;
      w.blank_after = true;
      w.blank_spacing = gap / scale - p.font->text_width(" ", size);
    }
    placed.push_back(std::move(w));
  }
  // Overlay takes the horizontal scale as a percentage, so a scale of 0.9 becomes 90.
  overlay_->words_line(placed, size, scale * 100.0, BLACK);
  return static_cast<int>(placed.size());
}

// Starts at 92% of the box height, clamped to 3.5..72, and shrinks when the text runs over 105% of
// the width. Example: a height of 10 gives 9.2; text 60 wide in a 40 wide box gives 9.2 * 40/60 *
// 0.98, about 6.0. A box under 1 point or empty text gives 6.
float _fit_fontsize_for_rect(fz_rect box, const std::string& text, const draw::DrawFont& font) {
  float w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (h < 1 || w < 1 || text.empty()) return 6.0f;
  float size = std::clamp(h * 0.92f, 3.5f, 72.0f);
  try {
    float tw = static_cast<float>(font.text_width(text, size));
    if (tw > w * 1.05f) size = std::max(3.5f, size * (w / tw) * 0.98f);
  } catch (const std::exception&) {
    // Unmeasurable text keeps the size taken from the box height.
  }
  return size;
}

bool _insert_invisible_word(InvisibleTextLayer& layer, fz_rect rect, const std::string& text) {
  return layer.write_line({OcrWord{rect, text, 0}}) > 0;
}

// Builds a layer for this single word and flushes it at once.
bool _insert_invisible_word(fz_page* page, fz_rect rect, const std::string& text) {
  InvisibleTextLayer layer(page);
  bool ok = _insert_invisible_word(layer, rect, text);
  layer.flush();
  return ok;
}

// Returns the number of words written; only_in_images, when given, keeps just the words over those
// picture rectangles, and `fonts` may be null for a layer-owned set.
int _insert_ocr_spans(fz_page* page, const OcrTextPage& ocr, const std::vector<fz_rect>* only_in_images,
                      OcrFonts* fonts) {
  InvisibleTextLayer layer(page, fonts);
  int count = 0;
  if (!ocr.words.empty()) {
    std::vector<OcrLine> lines = ocr.lines();
    bool structured = std::any_of(lines.begin(), lines.end(), [](const OcrLine& l) { return !l.words.empty(); });
    // When no line carries its words, they are regrouped into lines from their boxes alone.
    if (!structured) lines = group_lines(ocr.words);
    for (const auto& line : lines) {
      std::vector<OcrWord> kept;
      for (const auto& w : line.words)
        if (!only_in_images || _bbox_overlaps_images(w.rect, *only_in_images)) kept.push_back(w);
      count += layer.write_line(kept);
    }
  }
  // Fallback when no word was written: each line's whole text goes in as one word over the line's
  // box, still subject to the picture filter.
  if (count == 0) {
    for (const auto& line : ocr.lines()) {
      if (only_in_images && !_bbox_overlaps_images(line.rect, *only_in_images)) continue;
      count += layer.write_line({OcrWord{line.rect, line.text, 0}});
    }
  }
  layer.flush();
  return count;
}

// ---------------------------------------------------------------------------------------------------
// Flattening

namespace {

// Drops the page's own content and resources; annotations and the page's boxes stay.
void clear_contents_c(fz_context* c, pdf_document* doc, int index) {
  // Replacing Resources with a fresh empty dictionary, rather than deleting it, keeps a Resources
  // entry for the overlay to add the picture to. Removing Group drops the page's transparency
  // group along with the content it described.
  pdf_obj* page = fz::lookup_page_obj_c(c, doc, index);
  pdf_dict_del(c, page, PDF_NAME(Contents));
  pdf_dict_put_drop(c, page, PDF_NAME(Resources), pdf_new_dict(c, doc, 1));
  pdf_dict_del(c, page, PDF_NAME(Group));
}

// The same picture in grey when every pixel is grey: a scan of black text needs a third of the bytes.
fz_pixmap* grey_if_possible_c(fz_context* c, fz_pixmap* pix) {
  // Only 3-component pixmaps (RGB without alpha) are tested; either way, a new reference is
  // returned that the caller owns.
  if (pix->n != 3) return fz_keep_pixmap(c, pix);
  for (int y = 0; y < pix->h; ++y) {
    const unsigned char* row = pix->samples + static_cast<ptrdiff_t>(y) * pix->stride;
    for (int x = 0; x < pix->w; ++x, row += 3)
      if (row[0] != row[1] || row[1] != row[2]) return fz_keep_pixmap(c, pix);
  }
  return fz_convert_pixmap(c, pix, fz_device_gray(c), nullptr, nullptr, fz_default_color_params, 0);
}

// Replaces the page's drawing by a picture of it at `dpi`; returns that picture. The old content does
// not stay beneath: text would be found twice and the file would carry the page twice.
fz::Pixmap flatten_page(fz_page* page, float dpi) {
  PageRef ref = pdf_page_ref(page);
  // Annotations stay live on the page above the picture: baking them in as well would show every
  // highlight, stamp and form field twice.
  fz_matrix ctm = fz_scale(dpi / 72, dpi / 72);
  fz::Pixmap pix(fz::call([&] {
    fz_context* c = fz::ctx();
    return fz_new_pixmap_from_page_contents(c, page, ctm, fz_device_rgb(c), 0);
  }));
  fz_pixmap* p = pix.get();
  // The stored picture, grey or RGB, is both what the page carries and what is returned for
  // recognition.
  fz::Pixmap stored(fz::call([&] { return grey_if_possible_c(fz::ctx(), p); }));
  fz_pixmap* sp = stored.get();
  fz::Image img(fz::call([&] { return fz_new_image_from_pixmap(fz::ctx(), sp, nullptr); }));
  // Clearing must come after rendering, since the render reads the content being removed.
  fz::call([&] { clear_contents_c(fz::ctx(), ref.doc, ref.index); });
  draw::Overlay overlay(ref.doc, ref.index);
  // The picture is stretched over the whole page rectangle.
  overlay.image(img.get(), overlay.rect(), false);
  overlay.commit();
  return stored;
}

// A page that is one picture covering the page (a scan): recognised from that picture, which stays.
bool is_one_page_picture(fz_page* page, const std::vector<fz_rect>& rects) {
  // Exactly one placement whose part inside the page covers at least 90% of the page's area.
  if (rects.size() != 1) return false;
  double page_area = rect_area(page_bounds(page));
  return page_area > 0 && rect_area(fz_intersect_rect(rects[0], page_bounds(page))) >= 0.9 * page_area;
}

float flatten_dpi(float dpi) {
  // Zero, negative or NaN gives 220; anything else is clamped to 120..300.
  if (!(dpi > 0)) return 220;
  return std::clamp(dpi, 120.0f, 300.0f);
}

}  // namespace

void _flatten_page_to_image(fz_page* page, float dpi) { flatten_page(page, flatten_dpi(dpi)); }

// ---------------------------------------------------------------------------------------------------
// The document run

namespace {

std::string n2s(long long v) { return std::to_string(v); }

// The selected pages, sorted and distinct; every page without a selection.
std::vector<int> select_pages(const std::optional<std::vector<int>>& pages, int page_count) {
  std::vector<int> selected;
  if (!pages || pages->empty()) {
    for (int p = 1; p <= page_count; ++p) selected.push_back(p);
    return selected;
  }
  std::set<int> s;
  for (int p : *pages)
    if (p >= 1 && p <= page_count) s.insert(p);
  if (s.empty())
    throw std::runtime_error("No valid pages selected for OCR (PDF has " + n2s(page_count) +
                             " page(s)).\nExamples: 2  |  1,3,5  |  2-4  |  1-2,8-10");
  return {s.begin(), s.end()};
}

struct Tally {
  // `waiting` counts pages that needed OCR while Tesseract was unavailable; ocr_pdf turns any such
  // page into the missing-Tesseract error.
  long long ocr_pages = 0, full_pages = 0, image_pages = 0, skipped = 0, skipped_searchable = 0, waiting = 0;
  std::vector<std::string> errors;
};

// One selected page on its way through the run: prepared (strategy, picture for recognition) on the
// document's thread, recognised on a worker, written back on the document's thread.
struct PageJob {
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

// The recognition pipeline: pages are prepared and written in order on the calling thread; only the
// recognition of the rendered pictures runs on worker threads, a few pages ahead. Reports come out in
// page order as each page is written, exactly as a page-by-page run would give them.
class OcrRun {
 public:
  // progress and doc are held by reference and must outlive the run. With force, min_existing_text
  // is 0 and the searchable test is off. Worker threads are used only for more than one page.
  OcrRun(fz::Doc& doc, std::string lang, bool force, bool skip_searchable, bool have_tesseract,
         const ProgressCb& progress, long long total, size_t pages)
      : doc_(doc),
        lang_(std::move(lang)),
        force_(force),
        searchable_test_(skip_searchable && !force),
        min_existing_text_(force ? 0 : 12),
        tesseract_(have_tesseract),
        progress_(progress),
        total_(total),
        parallel_(pages > 1),
        fonts_(doc.pdf()) {}

  Tally run(const std::vector<int>& selected) {
    // hardware_concurrency may report 0, hence the floor of 1, with a cap of 8. With ahead 1, each
    // page is finished right after it is prepared.
    const size_t ahead = parallel_ ? std::max(1u, std::min(8u, std::thread::hardware_concurrency())) : 1;
    std::deque<PageJob> queue;
    long long step = 0;
    for (int p : selected) {
      queue.emplace_back();
      queue.back().step = ++step;
      queue.back().page_no = p;
      prepare(queue.back());
      // Finishing from the front keeps the writes and reports in page order; at most `ahead` pages
      // are prepared but unwritten at once.
      while (queue.size() >= ahead) {
        finish(queue.front());
        queue.pop_front();
      }
    }
    while (!queue.empty()) {
      finish(queue.front());
      queue.pop_front();
    }
    return tally_;
  }

 private:
  // Both paths return a future, so finish() sees a recognition failure the same way, through
  // get(). The language is copied so the worker holds its own string.
  std::future<OcrTextPage> recognise(OcrPicture picture) {
    std::string l = lang_;
    if (!parallel_) {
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
  }

  void prepare(PageJob& job) {
    try {
      job.page = doc_.load_page(job.page_no - 1);
      fz_page* page = job.page.get();
      std::string text = fz::page_text(page);
      job.rects = _page_image_rects(page);
      job.strategy = strategy_for(text, job.rects, _image_coverage(page, job.rects), force_, min_existing_text_,
                                  searchable_test_);
      job.searchable = text_is_already_searchable(text);
      // Without Tesseract, a page is neither flattened nor rendered, so the document stays
      // unchanged for it.
      if (job.strategy == "skip" || !tesseract_) return;
      if (job.strategy == "images") {
        job.recognised = recognise(render_images_for_ocr(page, 250));
        return;
      }
      // A scan is read from its own picture and keeps it; any other page becomes one picture.
      OcrPicture picture;
      if (!is_one_page_picture(page, job.rects)) {
        try {
          picture.pix = flatten_page(page, 220);
          // Maps picture pixels back to page points: a 220 dpi pixel is 72/220 of a point.
          picture.to_page = fz_scale(72.0f / 220, 72.0f / 220);
          picture.dpi = 220;
        } catch (const std::exception& flat_exc) {
          // A flatten failure is not fatal: the page is still read from a plain render below, and
          // the failure is reported in finish().
          job.flatten_error = flat_exc.what();
        }
      }
      // The picture now on the page is what a fresh render would give: recognise it directly.
      if (!picture.pix) picture = render_region_for_ocr(page, page_bounds(page), 220);
      job.recognised = recognise(std::move(picture));
    } catch (const std::exception& exc) {
      // The failure is kept and reported when the page's turn comes in finish(), so error reports
      // stay in page order.
      job.error = exc.what();
    }
  }

  void say(const PageJob& job, const char* status, const std::string& what) {
    report(progress_, job.step, total_, status, "page " + n2s(job.page_no) + ": " + what);
  }

  void fail(const PageJob& job, const std::string& what) {
    tally_.errors.push_back("page " + n2s(job.page_no) + ": " + what);
    report(progress_, job.step, total_, "error", tally_.errors.back());
  }

  void finish(PageJob& job) {
    // Skips are counted and reported first. A page that failed while preparing falls through to
    // the failure report below, even without Tesseract.
    if (job.error.empty() && job.strategy == "skip") {
      ++tally_.skipped;
      if (job.searchable) {
        ++tally_.skipped_searchable;
        say(job, "skip", "already searchable \u2014 skipped");
      } else {
        say(job, "skip", "no OCR needed");
      }
      return;
    }
    if (job.error.empty() && !tesseract_) {
      ++tally_.waiting;
      say(job, "error", "Tesseract not found");
      return;
    }
    const bool images = job.strategy == "images";
    if (images)
      say(job, "ocr", "OCR image regions\u2026");
    else if (!job.strategy.empty())
      say(job, "ocr", "Full-page OCR\u2026");
    try {
      // Rethrown here so a preparation failure reaches the same error report as a recognition
      // failure.
      if (!job.error.empty()) throw std::runtime_error(job.error);
      if (!job.flatten_error.empty()) say(job, "ocr", "flatten skipped (" + job.flatten_error + ")");
      OcrTextPage words = job.recognised.get();
      images ? write_image_words(job, words) : write_page_words(job, words);
    } catch (const std::exception& exc) {
      fail(job, exc.what());
    }
  }

  void write_image_words(PageJob& job, const OcrTextPage& words) {
    // The new words replace an earlier hidden layer; it comes back when nothing new was read.
    fz::Obj earlier = strip_invisible_text(job.page.get());
    int added = _insert_ocr_spans(job.page.get(), words, &job.rects, &fonts_);
    std::string how = "image OCR OK";
    if (added == 0) {
      // Second try: a plain 200 dpi recognition of the whole page, still filtered to the picture
      // rectangles.
      added = _insert_ocr_spans(job.page.get(), recognize_page(job.page.get(), 200, lang_), &job.rects, &fonts_);
      how = "image OCR fallback OK";
    }
    if (added == 0) {
      // Puts the stripped hidden layer back so a failed read leaves the page's searchable text as
      // it was.
      restore_page_contents(job.page.get(), earlier);
      return fail(job, "image OCR returned no text");
    }
    ++tally_.ocr_pages;
    ++tally_.image_pages;
    say(job, "ocr", how + " (" + n2s(added) + " span(s))");
  }

  void write_page_words(PageJob& job, const OcrTextPage& words) {
    // Any earlier hidden layer is stripped so the page does not carry two; it is restored if
    // nothing new was read.
    fz::Obj earlier = strip_invisible_text(job.page.get());
    int added = _insert_ocr_spans(job.page.get(), words, nullptr, &fonts_);
    if (added == 0) {
      restore_page_contents(job.page.get(), earlier);
      return fail(job, "OCR returned no text");
    }
    ++tally_.ocr_pages;
    ++tally_.full_pages;
    say(job, "ocr", "full-page OCR OK (" + n2s(added) + " word(s))");
  }

  fz::Doc& doc_;
  std::string lang_;
  bool force_, searchable_test_;
  int min_existing_text_;
  bool tesseract_;
  const ProgressCb& progress_;
  long long total_;
  bool parallel_;
  // One font set serves every page of the run, created on first use.
  OcrFonts fonts_;
  Tally tally_;
};

// Example: 20 pages, 10 selected, 6 read (4 full, 2 image-region) and 3 skipped gives "OCR applied
// to 6 of 10 selected page(s) (PDF has 20 total) (4 full-page, 2 image-region). Skipped 3 page(s).
// Left 10 unselected page(s) unchanged." Only the first three errors are listed.
std::string compose_note(const Tally& t, long long selected_n, int page_count) {
  const long long out_of_scope = page_count - selected_n;
  std::string note;
  if (t.ocr_pages > 0) {
    note = "OCR applied to " + n2s(t.ocr_pages) + " of " + n2s(selected_n) + " selected page(s)";
    if (out_of_scope > 0) note += " (PDF has " + n2s(page_count) + " total)";
    if (t.full_pages > 0 || t.image_pages > 0) {
      std::string parts;
      if (t.full_pages > 0) parts = n2s(t.full_pages) + " full-page";
      if (t.image_pages > 0) parts += (parts.empty() ? "" : ", ") + n2s(t.image_pages) + " image-region";
      note += " (" + parts + ")";
    }
    note += ".";
    // When some skips were searchable pages, only those are counted here.
    if (t.skipped_searchable > 0)
      note += " Skipped " + n2s(t.skipped_searchable) + " already-searchable page(s).";
    else if (t.skipped > 0)
      note += " Skipped " + n2s(t.skipped) + " page(s).";
    if (out_of_scope > 0) note += " Left " + n2s(out_of_scope) + " unselected page(s) unchanged.";
  } else if (t.skipped == selected_n) {
    note = "All " + n2s(selected_n) +
           " selected page(s) already searchable \u2014 OCR skipped (no time wasted on digital/OCR text).";
    if (out_of_scope > 0) note += " " + n2s(out_of_scope) + " other page(s) were not in scope.";
  } else {
    note = "OCR could not extract text from scanned pages/images.";
  }
  if (!t.errors.empty()) {
    note += " Errors: ";
    for (size_t i = 0; i < t.errors.size() && i < 3; ++i) note += (i ? "; " : "") + t.errors[i];
  }
  return note;
}

}  // namespace

std::pair<Bytes, Value> ocr_pdf(const Bytes& data, const std::string& language, bool force, bool skip_searchable,
                                const std::optional<std::vector<int>>& pages, const ProgressCb& progress) {
  std::optional<std::string> tesseract = ensure_tesseract_env();
  // Recognition itself is libtesseract's, loaded on first use: without it Tesseract is missing.
  if (tesseract && !recognition_library_problem().empty()) tesseract.reset();
  const std::string lang = text::trim_ascii(language).empty() ? std::string("eng") : text::trim_ascii(language);

  // Page selection.
  fz::Doc doc = open_pdf(data);
  const int page_count = doc.page_count();
  const std::vector<int> selected = select_pages(pages, page_count);
  const long long selected_n = static_cast<long long>(selected.size());
  // Progress needs a total of at least 1, even when the document has no pages.
  const long long total = std::max<long long>(1, selected_n);
  const bool all_selected = selected_n == page_count;
  Outline toc;
  try {
    toc = read_toc(doc);
  } catch (const std::exception&) {
    // An unreadable outline is not rewritten; the dispatcher's preservation step compares outlines.
  }
  report(progress, 0, total, "starting",
         "OCR scope: " + (all_selected ? "entire PDF (" + n2s(page_count) + " pages)"
                                       : n2s(selected_n) + " selected page(s) of " + n2s(page_count)));

  // Recognition.
  Tally tally;
  {
    // Scoped so the run and its font set are gone before the outline is written and the document
    // saved.
    OcrRun run(doc, lang, force, skip_searchable, tesseract.has_value(), progress, total, selected.size());
    tally = run.run(selected);
  }
  if (!toc.empty()) {
    try {
      write_toc(doc, toc);
    } catch (const std::exception&) {
      // The dispatcher's preservation step restores the input's outline when this write failed.
    }
  }
  Bytes out = save_pdf(doc);
  doc.reset();
  // Thrown after saving, so the saved bytes are dropped and the caller gets the install message
  // instead.
  if (!tesseract && tally.waiting > 0) throw std::runtime_error(tesseract_missing_message());

  // The note and the result.
  std::string note = compose_note(tally, selected_n, page_count);
  report(progress, total, total, "done",
         "Done: " + n2s(tally.ocr_pages) + " OCR\u2019d, " + n2s(tally.skipped) + " skipped / " + n2s(selected_n) +
             " selected");
  Value meta = Value::object();
  meta["ocr_pages"] = tally.ocr_pages;
  meta["full_ocr_pages"] = tally.full_pages;
  meta["image_ocr_pages"] = tally.image_pages;
  meta["skipped_pages"] = tally.skipped;
  meta["skipped_searchable"] = tally.skipped_searchable;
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
