/*
 * Makes PDF pages searchable with OCR. It finds the Tesseract program and points PATH and
 * TESSDATA_PREFIX at it, then decides for each page whether to recognise the whole page, only its
 * pictures, or nothing. Recognised words are written back as invisible text (render mode 3)
 * through InvisibleTextLayer. The layer collects text operators with placeholder font names, and
 * flush() then registers the fonts on the page and appends the operators after the page's content
 * wrapped in q/Q. For full-page OCR the page is first covered by a picture of itself, and that
 * same picture is recognised. ocr_pdf drives the run over the selected pages, keeps the outline,
 * counts each outcome, and returns the saved bytes with a metadata Value.
 */
#include "services/ocr.h"

#include <unicode/uchar.h>

extern "C" {
#include <mupdf/ucdn.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "services/base.h"
#include "services/preserve.h"
#include "services/progress.h"

namespace vellora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------
// Locating Tesseract

namespace {

#ifdef _WIN32
// Separator between entries of PATH and PATHEXT on this platform.
constexpr char PATH_SEP = ';';
const char* const PROGRAM_NAME = "tesseract.exe";
#else
constexpr char PATH_SEP = ':';
const char* const PROGRAM_NAME = "tesseract";
#endif

// Guards g_fixed_override and the PATH and TESSDATA_PREFIX writes in ensure_tesseract_env; the
// PATH search itself reads the environment without it.
std::mutex g_env_mutex;
// When set, replaces the built-in list that tesseract_fixed_candidates returns; nullopt brings the
// built-in list back.
std::optional<std::vector<std::string>> g_fixed_override;

// An unset variable and an empty one both give "".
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

// On Windows any regular file counts; elsewhere at least one execute bit must be set, and a status
// error counts as not a program.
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

// Keeps empty entries: "a::b" gives {"a", "", "b"}, "" gives {""}, and "a:" gives {"a", ""}.
std::vector<std::string> split_path_list(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the loop run once more after a trailing separator, which is what keeps the empty
  // last entry.
  while (start <= s.size()) {
    size_t end = s.find(PATH_SEP, start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// PATH entries are tried in order, and the first directory holding a usable program wins.
std::optional<std::string> which_on_path() {
  std::vector<std::string> names = {PROGRAM_NAME};
#ifdef _WIN32
  // On Windows the bare name is tried first, then the name with each PATHEXT extension lower-cased
  // (".EXE" gives "tesseract.exe"); a fixed extension list stands in when PATHEXT is unset or
  // empty.
  names = {"tesseract"};
  for (auto ext : split_path_list(env_text("PATHEXT").empty() ? ".COM;.EXE;.BAT;.CMD" : env_text("PATHEXT")))
    if (!ext.empty()) names.push_back("tesseract" + to_lower_ascii(ext));
#endif
  for (const auto& dir : split_path_list(env_text("PATH"))) {
    // Empty entries are skipped instead of being read as the current directory.
    if (dir.empty()) continue;
    for (const auto& n : names) {
      fs::path p = fs::path(dir) / n;
      if (is_program(p)) return p.string();
    }
  }
  return std::nullopt;
}

// Empty when the variable is unset; callers then leave out the home-based places.
std::string home_folder() {
#ifdef _WIN32
  std::string h = env_text("USERPROFILE");
#else
  std::string h = env_text("HOME");
#endif
  return h;
}

// One place under each of ProgramFiles and ProgramFiles(x86), and two under LOCALAPPDATA; an unset
// variable adds nothing. This list is built on every platform, and it is searched after the fixed
// candidates even when the override is set.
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

// The lock is held only to read the override, so the default list is built outside it.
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

// nullopt goes back to the built-in list; any other value, an empty list included, replaces it.
void set_tesseract_fixed_candidates(std::optional<std::vector<std::string>> places) {
  std::lock_guard<std::mutex> lock(g_env_mutex);
  g_fixed_override = std::move(places);
}

// Search order: PATH, then the fixed candidates, then the environment-based places; the first
// executable found wins. When nothing is found it returns nullopt and leaves the environment
// untouched.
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

  // Only the environment rewrite runs under the lock.
  std::lock_guard<std::mutex> lock(g_env_mutex);
  std::string folder = fs::path(*found).parent_path().string();
  std::string path = env_text("PATH");
  bool listed = false;
  for (const auto& entry : split_path_list(path))
    if (to_lower_ascii(entry) == to_lower_ascii(folder)) listed = true;
  // The folder is placed in front, so it is searched before whatever PATH already held.
  if (!listed) set_env("PATH", folder + PATH_SEP + path);
  fs::path tessdata = fs::path(folder) / "tessdata";
  std::error_code ec;
  // Set only when the tessdata folder exists next to the program and the variable does not already
  // name it.
  if (fs::is_directory(tessdata, ec) && env_text("TESSDATA_PREFIX") != tessdata.string())
    set_env("TESSDATA_PREFIX", tessdata.string());
  return found;
}

// The default Windows path and the restart hint appear on every platform; only the install line
// differs.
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

// UTF-8 to code points via fz_chartorune; decoding stops early if a step reports that it consumed
// no bytes.
std::vector<int> code_points(const std::string& s) {
  std::vector<int> out;
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end) {
    int r = 0;
    int n = fz_chartorune(&r, p);
    if (n <= 0) break;
    out.push_back(r);
    p += n;
  }
  return out;
}

// Unicode white space plus the ASCII separators 0x1C to 0x1F all count as blanks.
bool is_space_cp(int c) { return u_isUWhiteSpace(c) || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x1F; }

// Trims blanks at both ends by code point and re-encodes the rest; blanks inside are kept as they
// are.
std::string strip_text(const std::string& s) {
  std::vector<int> cps = code_points(s);
  size_t a = 0, b = cps.size();
  while (a < b && is_space_cp(cps[a])) ++a;
  while (b > a && is_space_cp(cps[b - 1])) --b;
  std::string out;
  char buf[8];
  for (size_t i = a; i < b; ++i) out.append(buf, fz_runetochar(buf, cps[i]));
  return out;
}

// Empty unless width and height are both strictly positive; a NaN edge also counts as empty,
// because the comparisons fail.
bool rect_empty(fz_rect r) { return !(r.x1 > r.x0 && r.y1 > r.y0); }
double rect_area(fz_rect r) { return rect_empty(r) ? 0.0 : double(r.x1 - r.x0) * double(r.y1 - r.y0); }

fz_rect page_bounds(fz_page* page) {
  return fz::call([&] { return fz_bound_page(fz::ctx(), page); });
}

// Records where every picture lands on the page, one rectangle per placement.
struct PlacementDevice {
  // super must stay the first member, because the callbacks cast the fz_device* that MuPDF hands
  // them back to PlacementDevice*.
  fz_device super;
  // Borrowed: the vector belongs to the caller and outlives the device, which only appends to it.
  std::vector<fz_rect>* out;
};

// A picture is drawn into the unit square mapped by m, so transforming fz_unit_rect gives its
// page-space bounds; m = [200 0 0 100 50 60] gives [50,60,250,160].
void pd_fill_image(fz_context*, fz_device* d, fz_image*, fz_matrix m, float, fz_color_params) {
  reinterpret_cast<PlacementDevice*>(d)->out->push_back(fz_transform_rect(fz_unit_rect, m));
}
// Stencil masks are recorded as pictures too.
void pd_fill_image_mask(fz_context*, fz_device* d, fz_image*, fz_matrix m, fz_colorspace*, const float*, float,
                        fz_color_params) {
  reinterpret_cast<PlacementDevice*>(d)->out->push_back(fz_transform_rect(fz_unit_rect, m));
}

// Only the two image callbacks are set, so every other drawing operation leaves no trace. Only the
// page contents are run, not annotations. It throws through fz_throw, so it must run inside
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

// length is the text's code-point count once blank runs are collapsed to one blank and trimmed.
// The page passes when length >= min_chars, at least min_words words hold a letter or digit, and
// there are at least min_chars/2 letters and digits. Example: "ab  12 !" gives the words ab, 12
// and !, so length 7, two real words and 4 alphanumerics; with min_chars 6 and min_words 2 it
// passes (7>=6, 2>=2, 4>=3).
bool text_is_already_searchable(const std::string& text, int min_chars, int min_words) {
  // Collapse white space runs into one blank, then trim.
  std::vector<std::vector<int>> words;
  bool in_word = false;
  for (int c : code_points(text)) {
    if (is_space_cp(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back().push_back(c);
  }
  // words.size() - 1 counts the single blanks between the words.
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

// Drops empty or non-finite placements, such as ones from a degenerate or infinite matrix.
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

// A sum of areas, not a union, so overlapping pictures count twice before the cap at 1; a page
// with no area gives 0.
double _image_coverage(fz_page* page, const std::vector<fz_rect>& rects) {
  double page_area = rect_area(page_bounds(page));
  if (page_area <= 0) return 0.0;
  double sum = 0;
  for (const auto& r : rects) sum += rect_area(r);
  return std::min(1.0, sum / page_area);
}

// A box counts as over a picture when the overlap covers at least min_overlap of the box, or when
// the box's centre lies inside the picture. Example: a 10 x 10 box with a 40-point overlap has a
// share of 0.4, which passes at min_overlap 0.3. No pictures or an empty box gives false.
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
// Pictures covering less than 3% of the page in total do not count as image content.
constexpr double IMAGE_COVERAGE_MIN = 0.03;

// existing is the code-point length of the trimmed page text. The result is "full", "images" or
// "skip".
std::string strategy_for(const std::string& page_text, const std::vector<fz_rect>& rects, double coverage, bool force,
                         int min_existing_text, bool searchable_test) {
  size_t existing = fz::utf8_length(strip_text(page_text));
  bool has_images = !rects.empty() && coverage >= IMAGE_COVERAGE_MIN;
  // When forced, "images" needs both pictures covering at least 3% of the page and more than
  // min_existing_text characters of text; everything else gets full-page OCR. ocr_pdf passes 0
  // here, so any text plus pictures gives "images".
  if (force) return (!rects.empty() && static_cast<long long>(existing) > min_existing_text && has_images) ? "images" : "full";
  // A page that is already searchable is OCR'd only in its pictures, if it has any.
  if (searchable_test && text_is_already_searchable(page_text)) return has_images ? "images" : "skip";
  // Little or no text means full-page OCR: with the threshold at 12, a page of 12 characters gets
  // "full" and one of 13 does not.
  if (static_cast<long long>(existing) <= min_existing_text) return "full";
  if (has_images) return "images";
  return "skip";
}
}  // namespace

// Makes the same decision that ocr_pdf makes for each page, starting from the page alone.
std::string _ocr_strategy(fz_page* page, bool force, int min_existing_text, bool searchable_test) {
  std::vector<fz_rect> rects = _page_image_rects(page);
  return strategy_for(fz::page_text(page), rects, _image_coverage(page, rects), force, min_existing_text,
                      searchable_test);
}

// ---------------------------------------------------------------------------------------------------
// Fonts and invisible text

namespace {

// Drops its font with the calling thread's context; held in thread_local caches, so each thread
// drops its own fonts when it ends.
struct FontOwner {
  fz_font* f = nullptr;
  ~FontOwner() {
    if (f) fz_drop_font(fz::ctx(), f);
  }
};

// Made once per thread and kept until the thread ends.
fz_font* helvetica() {
  thread_local FontOwner helv;
  if (!helv.f) helv.f = fz::call([&] { return fz_new_base14_font(fz::ctx(), "Helvetica"); });
  return helv.f;
}

// MuPDF's own Noto font for a script, for words Helvetica cannot encode; null when it has none.
fz_font* script_font(int script) {
  // Null results are cached too, so a script without a Noto font is looked up only once per
  // thread.
  thread_local std::map<int, FontOwner> cache;
  auto it = cache.find(script);
  if (it != cache.end()) return it->second.f;
  fz_font* f = fz::call([&]() -> fz_font* {
    fz_context* c = fz::ctx();
    int len = 0, sub = 0;
    // sub selects the face inside the returned font data; no data means MuPDF has no font for this
    // script.
    const unsigned char* data = fz_lookup_noto_font(c, script, 0, &len, &sub);
    if (!data) return nullptr;
    return fz_new_font_from_memory(c, nullptr, data, len, sub, 0);
  });
  cache[script].f = f;
  return f;
}

// A text run ready to show: the font, the codes to write and its width at size 1.
struct Encoded {
  // Borrowed from the thread-local caches; never dropped by Encoded.
  fz_font* font = nullptr;
  bool simple = true;  // one byte per character (WinAnsi), else two-byte glyph ids
  // One entry per code point: a WinAnsi byte when simple, a glyph id otherwise.
  std::vector<int> codes;
  // Advances at font size 1, one per code point, in the same order as codes.
  std::vector<float> advances;
};

// The script of the first character outside Windows-1252 picks one Noto font for the whole text,
// so a text mixing two foreign scripts is encoded in that single font, whatever glyph ids it
// reports.
Encoded encode_text(const std::string& text) {
  std::vector<int> cps = code_points(text);
  Encoded e;
  int foreign = -1;
  for (int u : cps)
    if (fz_windows_1252_from_unicode(u) < 0) {
      foreign = u;
      break;
    }
  if (foreign >= 0) {
    fz_font* f = script_font(ucdn_get_script(static_cast<uint32_t>(foreign)));
    if (f) {
      e.font = f;
      e.simple = false;
    }
  }
  // Helvetica is used when the text fits Windows-1252 or no Noto font exists for the script.
  if (!e.font) e.font = helvetica();
  fz_font* font = e.font;
  for (int u : cps) {
    int uni = u, code = 0;
    if (e.simple) {
      code = fz_windows_1252_from_unicode(u);
      // With Helvetica, every character outside Windows-1252 becomes '?' and is measured as '?',
      // so the word keeps its character count.
      if (code < 0) code = uni = '?';  // no font for this script: keep the word's length at least
    }
    float adv = fz::call([&] {
      fz_context* c = fz::ctx();
      return fz_advance_glyph(c, font, fz_encode_character(c, font, uni), 0);
    });
    // In the two-byte case the code written is the glyph id itself.
    if (!e.simple) code = fz::call([&] { return fz_encode_character(fz::ctx(), font, uni); });
    e.codes.push_back(code);
    e.advances.push_back(adv);
  }
  return e;
}

// Sum over [from, to) at size 1; multiply by the font size to get points.
float width_of(const Encoded& e, size_t from, size_t to) {
  float w = 0;
  for (size_t i = from; i < to; ++i) w += e.advances[i];
  return w;
}

float ascender(fz_font* f) {
  return fz::call([&] { return fz_font_ascender(fz::ctx(), f); });
}
float descender(fz_font* f) {
  return fz::call([&] { return fz_font_descender(fz::ctx(), f); });
}

// Two hex digits per code for simple fonts and four otherwise: simple codes 0x48 and 0x69 give
// "<4869>", and glyph id 0x01A3 gives "<01A3>".
std::string hex_codes(const Encoded& e, size_t from, size_t to) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "<";
  for (size_t i = from; i < to; ++i) {
    int c = e.codes[i];
    if (!e.simple) {
      s += digits[(c >> 12) & 15];
      s += digits[(c >> 8) & 15];
    }
    s += digits[(c >> 4) & 15];
    s += digits[c & 15];
  }
  return s + ">";
}

// Values within 1e-4 of zero are written as 0, so near-zero matrix entries never come out in
// exponent form; %g keeps six significant digits.
std::string num(float v) {
  char buf[32];
  fz_snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-4f ? 0.0f : v);
  return buf;
}

// Page-to-PDF matrix of a page (inverse of the page transform), correct on rotated pages.
fz_matrix page_to_pdf_c(fz_context* c, fz_page* page) {
  // Throws through fz_throw for a page that is not PDF, so it must run inside fz::call.
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  if (!pp) fz_throw(c, FZ_ERROR_GENERIC, "not a PDF page");
  fz_rect mediabox;
  fz_matrix ctm;
  pdf_page_transform(c, pp, &mediabox, &ctm);
  return fz_invert_matrix(ctm);
}

// The page's own resource dictionary (an inherited one is copied onto the page first).
pdf_obj* own_resources_c(fz_context* c, pdf_obj* page_obj) {
  // A page's own dictionary is used as it is. An inherited one is copied onto the page, so entries
  // added later stay on this page and do not reach the others sharing the parent's dictionary. A
  // page with none gets a new empty dictionary.
  pdf_obj* res = pdf_dict_get(c, page_obj, PDF_NAME(Resources));
  if (pdf_is_dict(c, res)) return res;
  pdf_obj* inherited = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources));
  pdf_obj* copy = pdf_is_dict(c, inherited) ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, pdf_get_bound_document(c, page_obj), 2);
  // The page takes the copy's reference; the pointer returned is borrowed from the page.
  pdf_dict_put_drop(c, page_obj, PDF_NAME(Resources), copy);
  return copy;
}

// Wraps the existing content in q/Q and appends `ops` after it, so nothing the page left in its graphics
// state moves or clips the added drawing.
void append_overlay_c(fz_context* c, pdf_document* doc, pdf_obj* page_obj, const char* ops, size_t len) {
  fz_buffer* pre = nullptr;
  fz_buffer* post = nullptr;
  pdf_obj* arr = nullptr;
  // fz_var keeps these pointers valid in fz_always after a longjmp, so the buffers and the array
  // are dropped on every path.
  fz_var(pre);
  fz_var(post);
  fz_var(arr);
  fz_try(c) {
    // The page ends up with Contents = [q stream, old streams..., stream of "Q" then ops]; the Q
    // closes the q around the old content before the added operators run.
    pre = fz_new_buffer_from_copied_data(c, (const unsigned char*)"q\n", 2);
    post = fz_new_buffer(c, len + 4);
    fz_append_string(c, post, "Q\n");
    fz_append_data(c, post, ops, len);
    pdf_obj* old = pdf_dict_get(c, page_obj, PDF_NAME(Contents));
    arr = pdf_new_array(c, doc, 4);
    pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, pre, nullptr, 0));
    // The entries of an old array are copied in order; a single stream becomes one entry; a page
    // without Contents gets only the two new streams.
    if (pdf_is_array(c, old)) {
      int n = pdf_array_len(c, old);
      for (int i = 0; i < n; ++i) pdf_array_push(c, arr, pdf_array_get(c, old, i));
    } else if (old) {
      pdf_array_push(c, arr, old);
    }
    pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, post, nullptr, 0));
    // pdf_dict_put takes its own reference, and the drop in fz_always balances the array's
    // creation.
    pdf_dict_put(c, page_obj, PDF_NAME(Contents), arr);
  }
  fz_always(c) {
    pdf_drop_obj(c, arr);
    fz_drop_buffer(c, pre);
    fz_drop_buffer(c, post);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// Adds `font` to the page's fonts under a free name (reusing `hint` when it already names this kind of
// font there) and writes the name into `name` (at most 31 bytes).
void add_font_resource_c(fz_context* c, pdf_document* doc, pdf_obj* page_obj, fz_font* font, int simple,
                         const char* hint, char* name) {
  pdf_obj* res = own_resources_c(c, page_obj);
  pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
  if (!pdf_is_dict(c, fonts)) fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 4);
  // Tries hint, hint1, hint2 and so on up to hint999, stopping at the first name not yet in the
  // page's Font dictionary.
  for (int i = 0; i < 1000; ++i) {
    if (i == 0)
      fz_snprintf(name, 32, "%s", hint);
    else
      fz_snprintf(name, 32, "%s%d", hint, i);
    if (!pdf_dict_gets(c, fonts, name)) break;
  }
  // Simple fonts are added with Latin (one byte) encoding and others as CID fonts; each call adds
  // a new font object, even for a font added before.
  pdf_obj* ref = simple ? pdf_add_simple_font(c, doc, font, PDF_SIMPLE_ENCODING_LATIN) : pdf_add_cid_font(c, doc, font);
  pdf_dict_puts_drop(c, fonts, name, ref);
}

}  // namespace

// ops gathers the text operators, fonts records each font in order of first use, and a font's
// index i stands as the placeholder @Fi@ until flush().
struct InvisibleTextLayer::Impl {
  fz_matrix to_pdf = fz_identity;
  std::string ops;
  std::vector<std::pair<fz_font*, bool>> fonts;  // index -> font, simple

  // Fonts are matched by pointer; a font's simple flag comes from its first use.
  size_t font_index(fz_font* f, bool simple) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i].first == f) return i;
    fonts.emplace_back(f, simple);
    return fonts.size() - 1;
  }

  // One line of text; (x, baseline) and size in page coordinates. Font names are placeholders until
  // flush() knows the resource names.
  void show(const Encoded& e, size_t from, size_t to, float x, float baseline, float size) {
    // Tf stays at 1 and all scaling lives in Tm: size with the y axis flipped, origin at (x,
    // baseline), then mapped by to_pdf. On an unrotated 792-high page whose media box starts at 0,
    // to_pdf is [1 0 0 -1 0 792], so size 10 at (72, 100) gives Tm 10 0 0 10 72 692.
    fz_matrix trm = fz_concat(fz_make_matrix(size, 0, 0, -size, x, baseline), to_pdf);
    size_t fi = font_index(e.font, e.simple);
    // Render mode 3 neither fills nor strokes, so the text stays unseen but can be selected and
    // searched; each line gets its own BT/ET.
    ops += "BT 3 Tr /@F" + std::to_string(fi) + "@ 1 Tf " + num(trm.a) + " " + num(trm.b) + " " + num(trm.c) + " " +
           num(trm.d) + " " + num(trm.e) + " " + num(trm.f) + " Tm " + hex_codes(e, from, to) + " Tj ET\n";
  }
};

// If the page is not PDF, the matrix lookup throws; impl_ is freed here because the destructor
// does not run for a constructor that throws. bounds_ is kept for page_rect().
InvisibleTextLayer::InvisibleTextLayer(fz_page* page) : impl_(new Impl), page_(page) {
  try {
    impl_->to_pdf = fz::call([&] { return page_to_pdf_c(fz::ctx(), page); });
    bounds_ = page_bounds(page);
  } catch (...) {
    delete impl_;
    throw;
  }
}

// Writes whatever is still pending and swallows its errors; after an explicit flush() nothing is
// pending, so this does nothing.
InvisibleTextLayer::~InvisibleTextLayer() {
  try {
    flush();
  } catch (...) {
  }
  delete impl_;
}

float InvisibleTextLayer::insert_textbox(fz_rect box, const std::string& text, float size) {
  Encoded e = encode_text(text);
  float width = box.x1 - box.x0, height = box.y1 - box.y0;
  if (e.codes.empty() || size <= 0) return height;
  float asc = ascender(e.font), desc = descender(e.font);
  // The descender is negative, so asc - desc is the full line height.
  float line_h = size * (asc - desc);
  // Greedy breaking at blanks; a piece wider than the box is broken between characters.
  std::vector<std::pair<size_t, size_t>> lines;
  size_t n = e.codes.size();
  // cps lines up with e.codes, because encode_text writes one code per code point.
  std::vector<int> cps = code_points(text);
  size_t start = 0;
  while (start < n) {
    while (start < n && cps[start] == ' ') ++start;
    if (start >= n) break;
    size_t end = start, last_break = std::string::npos;
    // Grows the line while its width at this size stays within the box width plus 1e-3.
    while (end < n && width_of(e, start, end + 1) * size <= width + 1e-3f) {
      if (cps[end] == ' ') last_break = end;
      ++end;
    }
    // When the line stops short of the text's end, it breaks back at the last blank after start;
    // with no such blank, the word is cut where it overflowed.
    if (end < n && last_break != std::string::npos && last_break > start) end = last_break;
    if (end == start) ++end;  // not even one character fits: take it anyway, the height test decides
    size_t trimmed = end;
    while (trimmed > start && cps[trimmed - 1] == ' ') --trimmed;
    lines.emplace_back(start, trimmed);
    start = end;
  }
  bool too_wide = false;
  for (auto [a, b] : lines)
    if (width_of(e, a, b) * size > width + 1e-3f) too_wide = true;
  float used = static_cast<float>(lines.size()) * line_h;
  float left = height - used;
  // Too tall wins over too wide: the overshoot is returned even when a line is also too wide.
  if (too_wide || left < 0) return left < 0 ? left : -1.0f;
  // The first baseline sits one ascent below the box top; each next line sits line_h lower, since
  // page y grows downward.
  float baseline = box.y0 + size * asc;
  for (auto [a, b] : lines) {
    impl_->show(e, a, b, box.x0, baseline, size);
    baseline += line_h;
  }
  return left;
}

// No fitting or line breaking: one line with its baseline at origin.
void InvisibleTextLayer::insert_text(fz_point origin, const std::string& text, float size) {
  Encoded e = encode_text(text);
  if (e.codes.empty()) return;
  impl_->show(e, 0, e.codes.size(), origin.x, origin.y, size);
}

// Each font gets a page resource, and its placeholder is replaced everywhere in a copy of ops.
// Because the placeholder ends in @, @F1@ never matches inside @F10@. Each flush adds new font
// objects and a new overlay, then clears the pending state.
void InvisibleTextLayer::flush() {
  if (impl_->ops.empty()) return;
  pdf_page* pp = fz::call([&] { return pdf_page_from_fz_page(fz::ctx(), page_); });
  if (!pp) throw std::runtime_error("not a PDF page");
  pdf_obj* page_obj = pp->obj;
  pdf_document* doc = pp->doc;
  std::string ops = impl_->ops;
  for (size_t i = 0; i < impl_->fonts.size(); ++i) {
    char name[32] = {0};
    fz_font* f = impl_->fonts[i].first;
    int simple = impl_->fonts[i].second ? 1 : 0;
    // "helv" for simple fonts and "VOcrU" for CID fonts; add_font_resource_c numbers the hint
    // until it finds a free name.
    const char* hint = simple ? "helv" : "VOcrU";
    fz::call([&] { add_font_resource_c(fz::ctx(), doc, page_obj, f, simple, hint, name); });
    std::string placeholder = "@F" + std::to_string(i) + "@";
    for (size_t pos = ops.find(placeholder); pos != std::string::npos; pos = ops.find(placeholder, pos))
      ops.replace(pos, placeholder.size(), name);
  }
  const char* data = ops.data();
  size_t len = ops.size();
  // Runs only after every placeholder has its real name, so no @Fi@ reaches the page.
  fz::call([&] { append_overlay_c(fz::ctx(), doc, page_obj, data, len); });
  impl_->ops.clear();
  impl_->fonts.clear();
}

// Starts at 92% of the box height, clamped to 3.5 to 72. If the text then runs wider than 105% of
// the box, the size shrinks in proportion with a 2% margin, never below 3.5. Box 100 x 20 with
// text 8 wide at size 1: size 18.4 gives a width of 147.2 > 105, so size becomes 18.4 x
// (100/147.2) x 0.98, about 12.25. A box under 1 point or empty text gives 6, and encoding errors
// keep the height-based size.
float _fit_fontsize_for_rect(fz_rect box, const std::string& text) {
  float w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (h < 1 || w < 1 || text.empty()) return 6.0f;
  float size = std::clamp(h * 0.92f, 3.5f, 72.0f);
  try {
    Encoded e = encode_text(text);
    float tw = width_of(e, 0, e.codes.size()) * size;
    if (tw > w * 1.05f) size = std::max(3.5f, size * (w / tw) * 0.98f);
  } catch (const std::exception&) {
  }
  return size;
}

bool _insert_invisible_word(InvisibleTextLayer& layer, fz_rect rect, const std::string& raw) {
  std::string text = strip_text(raw);
  float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  if (text.empty() || rect_empty(rect) || w < 0.5f || h < 0.5f) return false;
  // Pads the word box by 4% of its width (0.3 to 1.2) and 15% of its height (0.5 to 2), then clips
  // it to the page.
  float px = std::clamp(w * 0.04f, 0.3f, 1.2f), py = std::clamp(h * 0.15f, 0.5f, 2.0f);
  fz_rect grown = fz_intersect_rect(fz_make_rect(rect.x0 - px, rect.y0 - py, rect.x1 + px, rect.y1 + py), layer.page_rect());
  if (rect_empty(grown)) return false;
  float size = _fit_fontsize_for_rect(grown, text);
  // Up to ten tries, each 18% smaller down to 2.8 (12, 9.84, 8.07...); an exception ends the
  // retries at once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    try {
      if (layer.insert_textbox(grown, text, size) >= 0) return true;
    } catch (const std::exception&) {
      break;
    }
    size = std::max(2.8f, size * 0.82f);
  }
  // Fallback without any fit check: one line at 88% of the word's height (3 to 48), so it is
  // placed whenever encoding succeeds.
  float fsize = std::clamp(h * 0.88f, 3.0f, 48.0f);
  try {
    // The baseline sits 15% of the font size (at least 0.5) above the word's bottom edge.
    layer.insert_text(fz_make_point(rect.x0, rect.y1 - std::max(fsize * 0.15f, 0.5f)), text, fsize);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One-shot version with its own layer, flushed here; the result says whether the word was placed.
bool _insert_invisible_word(fz_page* page, fz_rect rect, const std::string& text) {
  InvisibleTextLayer layer(page);
  bool ok = _insert_invisible_word(layer, rect, text);
  layer.flush();
  return ok;
}

// Places words, only those over the given pictures when only_in_images is set, all in one layer
// flushed once; returns how many were placed.
int _insert_ocr_spans(fz_page* page, const OcrTextPage& ocr, const std::vector<fz_rect>* only_in_images) {
  InvisibleTextLayer layer(page);
  int count = 0;
  for (const auto& word : ocr.words) {
    if (only_in_images && !_bbox_overlaps_images(word.rect, *only_in_images)) continue;
    if (_insert_invisible_word(layer, word.rect, word.text)) ++count;
  }
  // Line rectangles are used only when no single word went in, so the same text is never placed
  // twice.
  if (count == 0) {
    for (const auto& block : ocr.blocks)
      for (const auto& line : block.lines) {
        std::string text = strip_text(line.text);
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

// Covers the page with a picture of itself; returns that picture (page pixels at `dpi`).
fz_pixmap* flatten_page_c(fz_context* c, fz_page* page, float dpi) {
  // Renders the page first, so the picture shows it as it was. It then runs
  // pdf_filter_page_contents with default options, adds the picture as an XObject named VOcrPageN,
  // paints the page bounds white, and draws the picture over them as an appended overlay. The
  // caller owns the returned pixmap.
  pdf_page* pp = pdf_page_from_fz_page(c, page);
  if (!pp) fz_throw(c, FZ_ERROR_GENERIC, "not a PDF page");
  pdf_document* doc = pp->doc;
  fz_rect bounds = fz_bound_page(c, page);
  fz_matrix to_pdf = page_to_pdf_c(c, page);
  fz_pixmap* pix = fz_new_pixmap_from_page(c, page, fz_scale(dpi / 72, dpi / 72), fz_device_rgb(c), 0);
  fz_image* img = nullptr;
  fz_buffer* ops = nullptr;
  fz_var(img);
  fz_var(ops);
  fz_try(c) {
    fz_try(c) {
      pdf_filter_options opts = {};
      pdf_filter_page_contents(c, doc, pp, &opts);
    }
    fz_catch(c) {}  // a page that can't be cleaned keeps its streams as they are

    img = fz_new_image_from_pixmap(c, pix, nullptr);
    pdf_obj* res = own_resources_c(c, pp->obj);
    pdf_obj* xobjs = pdf_dict_get(c, res, PDF_NAME(XObject));
    if (!pdf_is_dict(c, xobjs)) xobjs = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 2);
    char name[32];
    // The first free name wins: VOcrPage0, then VOcrPage1, and so on.
    for (int i = 0;; ++i) {
      fz_snprintf(name, sizeof name, "VOcrPage%d", i);
      if (!pdf_dict_gets(c, xobjs, name)) break;
    }
    pdf_dict_puts_drop(c, xobjs, name, pdf_add_image(c, doc, img));

    ops = fz_new_buffer(c, 256);
    // White is both filled and stroked (B) over the page bounds, mapped into PDF space.
    fz_rect white = fz_transform_rect(bounds, to_pdf);
    fz_append_printf(c, ops, "q 1 1 1 RG 1 1 1 rg %g %g %g %g re B Q\n", white.x0, white.y0, white.x1 - white.x0,
                     white.y1 - white.y0);
    // Unit square to the page rectangle (first image row at the top), then into PDF space.
    fz_matrix m = fz_concat(fz_make_matrix(bounds.x1 - bounds.x0, 0, 0, -(bounds.y1 - bounds.y0), bounds.x0, bounds.y1),
                            to_pdf);
    fz_append_printf(c, ops, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(c, ops, &data);
    // Appended in the same q/Q overlay form as the invisible text, so later text lands above the
    // picture.
    append_overlay_c(c, doc, pp->obj, (const char*)data, len);
  }
  fz_always(c) {
    fz_drop_buffer(c, ops);
    fz_drop_image(c, img);
  }
  // On failure the pixmap is dropped before rethrowing; on success ownership passes to the caller.
  fz_catch(c) {
    fz_drop_pixmap(c, pix);
    fz_rethrow(c);
  }
  return pix;
}

// A dpi that is not positive, NaN included, gives 220; others are clamped to 120 to 300, so 600
// becomes 300 and 72 becomes 120.
float flatten_dpi(float dpi) {
  if (!(dpi > 0)) return 220;
  return std::clamp(dpi, 120.0f, 300.0f);
}

}  // namespace

void _flatten_page_to_image(fz_page* page, float dpi) {
  float d = flatten_dpi(dpi);
  // The returned picture is dropped at once; only the change to the page matters here.
  fz::Pixmap pix(fz::call([&] { return flatten_page_c(fz::ctx(), page, d); }));
}

// ---------------------------------------------------------------------------------------------------
// The document run

std::pair<Bytes, Value> ocr_pdf(const Bytes& data, const std::string& language, bool force, bool skip_searchable,
                                const std::optional<std::vector<int>>& pages, const ProgressCb& progress) {
  // The run goes on without Tesseract: pages needing OCR are only counted as waiting, and the
  // error comes after saving, replacing the result.
  std::optional<std::string> tesseract = ensure_tesseract_env();
  // A blank or all-white language falls back to "eng".
  const std::string lang = trim(language).empty() ? std::string("eng") : trim(language);

  fz::Doc doc = open_pdf(data);
  const int page_count = doc.page_count();
  std::vector<int> selected;
  // Pages are 1-based; out-of-range numbers are dropped, and the set sorts them and removes
  // duplicates. A list with no valid page is an error; an absent or empty list means every page.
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
  // Never 0, so progress always has a non-zero total, even for a document with no pages.
  const long long total = std::max<long long>(1, selected_n);
  const bool all_selected = selected_n == page_count;
  Outline toc;
  // If the outline cannot be read, toc stays empty and is not written back.
  try {
    toc = read_toc(doc);
  } catch (const std::exception&) {
  }
  // Without force, a page with 12 characters or fewer gets full-page OCR; with force the threshold
  // is 0.
  const int min_existing_text = force ? 0 : 12;
  const bool searchable_test = skip_searchable && !force;

  report(progress, 0, total, "starting",
         "OCR scope: " + (all_selected ? "entire PDF (" + std::to_string(page_count) + " pages)"
                                       : std::to_string(selected_n) + " selected page(s) of " + std::to_string(page_count)));

  // waiting counts pages that needed OCR while Tesseract was missing.
  long long ocr_pages = 0, full_pages = 0, image_pages = 0, skipped = 0, skipped_searchable = 0, waiting = 0;
  std::vector<std::string> errors;
  long long step = 0;
  for (int p : selected) {
    ++step;
    const std::string page_no = std::to_string(p);
    // Records the message for the final note and reports it as an "error" event.
    auto fail = [&](const std::string& msg) {
      errors.push_back(msg);
      report(progress, step, total, "error", msg);
    };
    try {
      fz::Page page = doc.load_page(p - 1);
      std::string text = fz::page_text(page.get());
      std::vector<fz_rect> rects = _page_image_rects(page.get());
      std::string strategy =
          strategy_for(text, rects, _image_coverage(page.get(), rects), force, min_existing_text, searchable_test);
      if (strategy == "skip") {
        ++skipped;
        // Picks the message only, using the test's default thresholds even when searchable_test is
        // off.
        if (text_is_already_searchable(text)) {
          ++skipped_searchable;
          report(progress, step, total, "skip", "page " + page_no + ": already searchable \u2014 skipped");
        } else {
          report(progress, step, total, "skip", "page " + page_no + ": no OCR needed");
        }
        continue;
      }
      if (!tesseract) {
        ++waiting;
        report(progress, step, total, "error", "page " + page_no + ": Tesseract not found");
        continue;
      }
      if (strategy == "images") {
        report(progress, step, total, "ocr", "page " + page_no + ": OCR image regions\u2026");
        // Pictures are recognised at 250 dpi, keeping only words over the picture rectangles. If
        // none is placed, the whole page is recognised at 200 dpi, still filtered to the pictures.
        int added = _insert_ocr_spans(page.get(), recognize_page_images(page.get(), 250, lang), &rects);
        std::string how = "image OCR OK";
        if (added == 0) {
          added = _insert_ocr_spans(page.get(), recognize_page(page.get(), 200, lang), &rects);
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
        report(progress, step, total, "ocr", "page " + page_no + ": Full-page OCR\u2026");
        // The page is flattened at 220 dpi and that picture is recognised directly, with scale
        // 72/220 turning pixel coordinates into points (pixel x 440 becomes 144). If flattening
        // fails, the page is rendered by recognize_page at 220 dpi instead.
        fz::Pixmap picture;
        try {
          picture.reset(fz::call([&] { return flatten_page_c(fz::ctx(), page.get(), 220); }));
        } catch (const std::exception& flat_exc) {
          report(progress, step, total, "ocr", "page " + page_no + ": flatten skipped (" + flat_exc.what() + ")");
        }
        // The picture now on the page is what a fresh render would give: recognise it directly.
        OcrTextPage recognised = picture ? recognize_pixmap(picture.get(), fz_scale(72.0f / 220, 72.0f / 220), 220, lang)
                                         : recognize_page(page.get(), 220, lang);
        // No picture filter here: every recognised word is placed.
        int added = _insert_ocr_spans(page.get(), recognised, nullptr);
        if (added > 0) {
          ++ocr_pages;
          ++full_pages;
          report(progress, step, total, "ocr", "page " + page_no + ": full-page OCR OK (" + std::to_string(added) + " word(s))");
        } else {
          fail("page " + page_no + ": OCR returned no text");
        }
      }
    } catch (const std::exception& exc) {
      // Any page error is recorded, and the run moves on to the next page.
      fail("page " + page_no + ": " + exc.what());
    }
  }

  if (!toc.empty()) {
    try {
      write_toc(doc, toc);
    } catch (const std::exception&) {
    }
  }
  // Saved even when some pages failed.
  Bytes out = save_pdf(doc);
  doc.reset();

  // Raised only when some page actually needed OCR; a run where every page was skipped succeeds
  // without Tesseract.
  if (!tesseract && waiting > 0) throw std::runtime_error(tesseract_missing_message());

  const long long out_of_scope = page_count - selected_n;
  std::string note;
  // Note text: what was OCR'd and how, what was skipped (the already-searchable count preferred),
  // the unselected pages, then the first three errors.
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
    // Only the first three errors go into the note; all of them were already reported as progress
    // events.
    for (size_t i = 0; i < errors.size() && i < 3; ++i) note += (i ? "; " : "") + errors[i];
  }

  // The final event always reports total of total.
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
  // 1-based, sorted and without duplicates, as chosen above.
  meta["selected_pages"] = selected;
  meta["selected_count"] = selected_n;
  meta["scope"] = all_selected ? "all" : "pages";
  meta["note"] = note;
  meta["tesseract"] = tesseract.has_value();
  // null when no Tesseract program was found.
  meta["tesseract_path"] = tesseract ? Value(*tesseract) : Value(nullptr);
  return {std::move(out), std::move(meta)};
}

}  // namespace vellora
