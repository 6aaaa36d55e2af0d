/*
 * Applies page-level edits to PDF bytes: page numbers, a watermark, crop boxes, a uniform page
 * size, a line of text at a point, and redaction of search terms. Each public operation opens the
 * PDF from its bytes, walks the pages while reporting progress, changes pages through
 * draw::Overlay or the page dictionaries, then saves and returns new bytes. Page numbers and
 * watermarks open the document in place and hold a PageTreeCache for the page loop, releasing it
 * before save_pdf_pages; the other operations use open_pdf and save_pdf. uniform_page_size and
 * redact_text also return a Value of counts and a readable note. Redaction searches every page
 * before applying any mark, then scrubs form fields, annotations, bookmarks, Info and XMP.
 */
#include "services/ops/edit_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/number_text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "services/pdf/draw.h"
#include "services/pdf/fonts.h"
#include "services/pdf/input_check.h"
#include "services/pdf/page_tree.h"
#include "services/ops/ocr.h"
#include "services/pdf/preserve.h"
#include "services/core/progress.h"

namespace vellora {

// Sizes are in points, portrait, width before height. The function-local static is built on the
// first call and shared after that. Keys are lower case, and uniform_page_size compares the
// lowercased target against them.
const std::vector<PaperSize>& STANDARD_PAGE_SIZES() {
  static const std::vector<PaperSize> sizes = {{"a4", 595.28, 841.89},  {"letter", 612, 792},
                                               {"legal", 612, 1008},    {"a3", 841.89, 1190.55},
                                               {"a5", 419.53, 595.28},  {"tabloid", 792, 1224}};
  return sizes;
}

// These are the names number_box recognises. Any other string gets number_box's bottom-center box.
const std::vector<std::string>& PAGE_POSITIONS() {
  static const std::vector<std::string> p = {"bottom-center", "bottom-left", "bottom-right",
                                             "top-center",    "top-left",    "top-right"};
  return p;
}

namespace {

// Fallback from _parse_rgb for any colour that is neither three numbers nor six hex digits.
const RgbColor DEFAULT_NUMBER_GREY{0.15, 0.15, 0.15};

// Narrows each channel to float for the draw API. Values are not clamped.
draw::Rgb to_rgb(const RgbColor& c) {
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Text box and alignment of a page-number position on a page of width W and height H.
std::pair<fz_rect, draw::Align> number_box(const std::string& position, double W, double H, double m, double h) {
  // Builds an fz_rect from doubles, so the boxes below can be written with plain arithmetic.
  auto r = [](double a, double b, double c, double d) {
    return fz_make_rect(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d));
  };
  // m is the margin and h the box height. Left and right boxes are 200 pt wide. For a 612×792 page
  // with m=24 and h=20, bottom-right spans x 388..588 and y 748..768.
  if (position == "bottom-left") return {r(m, H - m - h, m + 200, H - m), draw::Align::Left};
  if (position == "bottom-right") return {r(W - 200 - m, H - m - h, W - m, H - m), draw::Align::Right};
  if (position == "top-center") return {r(0, m, W, m + h), draw::Align::Center};
  if (position == "top-left") return {r(m, m, m + 200, m + h), draw::Align::Left};
  if (position == "top-right") return {r(W - 200 - m, m, W - m, m + h), draw::Align::Right};
  // Used for "bottom-center" and for any unrecognised position: the full page width, centred text.
  return {r(0, H - m - h, W, H - m), draw::Align::Center};
}

// Fixed targets in the given order, or every page.
std::vector<int> targets_or_all(const std::vector<int>& pages, int n) {
  // A given list comes back unchanged, so out-of-range numbers stay in it and callers must skip
  // them. A page listed twice is processed twice.
  if (!pages.empty()) return pages;
  std::vector<int> all;
  for (int p = 1; p <= n; ++p) all.push_back(p);
  return all;
}

// Rounds to two decimals for the reported sizes, e.g. 595.276 becomes 595.28.
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Integer text for size labels, e.g. 841.89 becomes "842".
std::string whole(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(v));
  return buf;
}


// Where a turned watermark starts and at what size: its middle on the page centre, and small enough
// that the turned text stays inside the page.
struct WatermarkPlace {
  // Baseline start point of the turned text, in page space.
  fz_point start;
  // Font size after any shrinking needed to fit the page.
  double size;
};
// Ascent and descent are the widest extents of the primary font and of the font chosen for this
// text. The rotated bounding box is w|cos|+h|sin| by w|sin|+h|cos|. k only shrinks the text, to
// fit 90% of each page side. Example: w=1000, h=50, 45° on 612×792 gives about 742 both ways, so k
// = min(1, 550.8/742, 712.8/742) ≈ 0.742.
WatermarkPlace place_watermark(draw::FontSet& font, const std::string& text, double size, double angle, fz_rect page) {
  const draw::DrawFont& tall = font.for_text(text);
  double asc = std::max(font.primary().ascender(), tall.ascender());
  double desc = std::min(font.primary().descender(), tall.descender());
  // The angle arrives in degrees.
  double rad = angle * M_PI / 180.0, co = std::cos(rad), si = std::sin(rad);
  double w = font.text_width(text, size), h = (asc - desc) * size;
  double pw = page.x1 - page.x0, ph = page.y1 - page.y0;
  double turned_w = w * std::fabs(co) + h * std::fabs(si), turned_h = w * std::fabs(si) + h * std::fabs(co);
  double k = 1.0;
  if (turned_w > 0) k = std::min(k, 0.9 * pw / turned_w);
  if (turned_h > 0) k = std::min(k, 0.9 * ph / turned_h);
  size *= k;
  w *= k;
  // Computed from the already scaled size, so the centring matches the shrunken text.
  double mid = (asc + desc) / 2 * size;  // height of the text's middle above its baseline
  double cx = (page.x0 + page.x1) / 2, cy = (page.y0 + page.y1) / 2;
  // Along the text: (cos, -sin) in page space (y down); up from the baseline: (-sin, -cos).
  fz_point start = fz_make_point(static_cast<float>(cx - co * w / 2 + si * mid),
                                 static_cast<float>(cy + si * w / 2 + co * mid));
  return {start, size};
}

}  // namespace

// Blanks are trimmed first. The whole rest must parse: "12pt" gives none and " 595 " gives 595.
// Exceptions from stod, which include overflow such as "1e999", become none, and isfinite rejects
// "inf" and "nan".
std::optional<double> read_number(const std::string& text) {
  std::string t = text::trim_ascii(text);
  if (t.empty()) return std::nullopt;
  try {
    size_t pos = 0;
    double v = std::stod(t, &pos);
    if (pos != t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An array of at least three numbers is used as is, without clamping, and extra elements are
// ignored. A string may start with any number of '#' and must then be exactly six hex digits, each
// pair divided by 255: "#ff8000" gives (1, 0.502, 0). Null and everything else give the default
// grey.
RgbColor _parse_rgb(const Value& color) {
  if (color.is_array() && color.size() >= 3 && color[0].is_number() && color[1].is_number() &&
      color[2].is_number())
    return {color[0].get<double>(), color[1].get<double>(), color[2].get<double>()};
  if (color.is_string()) {
    std::string s = color.get<std::string>();
    size_t i = 0;
    while (i < s.size() && s[i] == '#') ++i;
    s = s.substr(i);
    if (s.size() == 6 && std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isxdigit(ch); })) {
      RgbColor out;
      for (int k = 0; k < 3; ++k) out[k] = std::stoi(s.substr(k * 2, 2), nullptr, 16) / 255.0;
      return out;
    }
  }
  return DEFAULT_NUMBER_GREY;
}

Bytes add_page_numbers(const Bytes& data, const PageNumberOptions& o, const ProgressCb& progress) {
  fz::Doc doc = open_pdf_in_place(data);
  pdf_document* pdf = doc.pdf();
  // Overlays add content and resources to pages, never pages to the tree.
  std::optional<PageTreeCache> tree(std::in_place, doc);
  int n = doc.page_count();
  // The box is at least 20 pt tall: font size 11 gives 20, and 14 gives 25.2.
  double box_h = std::max(o.font_size * 1.8, 20.0);
  ResolvedFont rf = resolve_font(o.font_family, o.bold, o.italic);
  RgbColor color = _parse_rgb(o.color);
  report(progress, 0, n, "starting", "Numbering page(s)…");
  // skip_pages wins over pages. An empty pages list means every page not skipped.
  auto numbered = [&](int p) { return !contains(o.skip_pages, p) && (o.pages.empty() || contains(o.pages, p)); };
  // The labels are built in a first pass so that all_labels, the concatenation of every label, is
  // known before a TrueType font is created from it.
  std::vector<std::string> labels;
  std::string all_labels;
  for (int p = 1; p <= n; ++p)
    if (numbered(p)) {
      // The index passed is the count of numbered pages before this one, so the first numbered
      // page gets index 0 together with o.start.
      labels.push_back(format_page_number(static_cast<long long>(labels.size()), o.fmt, o.start));
      all_labels += labels.back();
    }
  std::optional<draw::FontSet> font;
  size_t count = 0;
  for (int p = 1; p <= n; ++p) {
    report_page(progress, p, n, "page", "Page number on page " + std::to_string(p));
    if (!numbered(p)) continue;
    // count walks labels in the same order as the first pass, because both loops use the same
    // numbered() test.
    const std::string& label = labels[count++];
    if (!font)
      font.emplace(pdf, rf.file ? draw::DrawFont::truetype(pdf, *rf.file, all_labels) : draw::DrawFont::base14(pdf, rf.name));
    draw::Overlay ov(pdf, p - 1);
    fz_rect r = ov.rect();
    auto [box, align] = number_box(o.position, r.x1 - r.x0, r.y1 - r.y0, o.margin, box_h);
    // number_box works relative to the page's top left and is shifted by the page rect's origin.
    box = fz_translate_rect(box, r.x0, r.y0);
    // A label that does not fit its box is left out rather than drawn across the page edge.
    if (ov.textbox(*font, label, box, o.font_size, to_rgb(color), align)) ov.commit();
  }
  // The cache is released before saving, while the overlays have already been committed.
  tree.reset();
  // The pages' own content streams are written as they are: only the overlays are new.
  Bytes out = save_pdf_pages(doc);
  report_done(progress, n, "Page numbers added");
  return out;
}

Bytes add_watermark(const Bytes& data, const std::string& text, double opacity, double angle, double font_size,
                    const std::vector<int>& pages, const ProgressCb& progress) {
  fz::Doc doc = open_pdf_in_place(data);
  pdf_document* pdf = doc.pdf();
  std::optional<PageTreeCache> tree(std::in_place, doc);
  int n = doc.page_count();
  std::vector<int> targets = targets_or_all(pages, n);
  // At least 1 even when the document has no pages.
  long long total = std::max<long long>(1, static_cast<long long>(targets.size()));
  report(progress, 0, total, "starting", "Watermarking " + std::to_string(total) + " page(s)…");
  // Grey level of the watermark: opacity 0.3 gives 0.835, 1.0 gives 0.45, and anything above about
  // 1.82 clamps to black.
  float g = static_cast<float>(std::clamp(1.0 - opacity * 0.55, 0.0, 1.0));
  std::optional<draw::FontSet> font;
  long long step = 0;
  for (int p : targets) {
    // step advances before the range check, so skipped numbers still count toward total.
    ++step;
    if (p < 1 || p > n) continue;
    report_page(progress, step, total, "page", "Watermark page " + std::to_string(p));
    if (!font) font.emplace(pdf, draw::DrawFont::base14(pdf, "helv"));
    draw::Overlay ov(pdf, p - 1);
    // Placement uses each page's own rect, so pages of different sizes each get text centred and
    // sized to fit.
    WatermarkPlace at = place_watermark(*font, text, font_size, angle, ov.rect());
    // Transparent, so the text beneath stays readable through it.
    ov.set_fill_alpha(opacity);
    ov.text(*font, text, at.start, at.size, {g, g, g}, angle);
    ov.commit();
  }
  tree.reset();
  Bytes out = save_pdf_pages(doc);
  report_done(progress, total, "Watermark applied");
  return out;
}

// Margins move each edge of the page rect inward, and negative margins move it outward. Opens with
// open_pdf and saves with save_pdf, without the tree cache the overlay operations hold.
Bytes crop_pdf(const Bytes& data, double margin_top, double margin_bottom, double margin_left, double margin_right,
               const std::vector<int>& pages, const ProgressCb& progress) {
  fz::Doc doc = open_pdf(data);
  pdf_document* pdf = doc.pdf();
  int n = doc.page_count();
  std::vector<int> targets = targets_or_all(pages, n);
  long long total = std::max<long long>(1, static_cast<long long>(targets.size()));
  report(progress, 0, total, "starting", "Cropping " + std::to_string(total) + " page(s)…");
  long long step = 0;
  for (int p : targets) {
    ++step;
    if (p < 1 || p > n) continue;
    report_page(progress, step, total, "page", "Crop page " + std::to_string(p));
    fz_rect r = draw::page_rect(pdf, p - 1);
    fz_rect box = fz_make_rect(static_cast<float>(r.x0 + margin_left), static_cast<float>(r.y0 + margin_top),
                               static_cast<float>(r.x1 - margin_right), static_cast<float>(r.y1 - margin_bottom));
    // A box narrower or shorter than 36 pt leaves that page's crop unchanged. For example, a 612
    // pt wide page with 300 pt left and right margins leaves 12 pt and is skipped.
    if (box.x1 - box.x0 < 36 || box.y1 - box.y0 < 36) continue;
    draw::set_crop_box(pdf, p - 1, box);
  }
  Bytes out = save_pdf(doc);
  report_done(progress, total, "Crop complete");
  return out;
}

// Rounds each side to the nearest even point, for grouping: 595.28 gives 596, and 841.89 gives
// 842.
static std::pair<double, double> _round_size(double w, double h) {
  return {std::round(w / 2.0) * 2.0, std::round(h / 2.0) * 2.0};
}

// Both sides must be within _SIZE_TOLERANCE_PT (2 pt), bounds included.
static bool _sizes_match(std::pair<double, double> a, std::pair<double, double> b) {
  return std::fabs(a.first - b.first) <= _SIZE_TOLERANCE_PT && std::fabs(a.second - b.second) <= _SIZE_TOLERANCE_PT;
}

// The first standard size that matches in either orientation wins, in STANDARD_PAGE_SIZES order,
// as an upper-case key. Otherwise the rounded size is used: 600×800 matches neither A4 (off by
// 4.72) nor letter and gives "600×800 pt".
std::string _paper_name(double w, double h) {
  for (const auto& s : STANDARD_PAGE_SIZES()) {
    std::string key = s.key;
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    if (_sizes_match({w, h}, {s.width, s.height})) return key;
    if (_sizes_match({w, h}, {s.height, s.width})) return key + " (landscape)";
  }
  return whole(w) + "×" + whole(h) + " pt";
}

// Groups pages by rounded size in the order first met. The largest group wins, and a tie goes to
// the earlier group because the comparison is strict. The result is the exact size of the winning
// group's first page. Example: A4, letter, letter, A4 is a 2–2 tie, so A4 wins. With no sizes the
// result is (0, 0).
std::pair<double, double> _majority_size(const std::vector<std::pair<double, double>>& sizes) {
  std::vector<std::pair<std::pair<double, double>, std::vector<size_t>>> groups;  // in order met
  for (size_t i = 0; i < sizes.size(); ++i) {
    auto key = _round_size(sizes[i].first, sizes[i].second);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, {i}});
    } else {
      it->second.push_back(i);
    }
  }
  if (groups.empty()) return {0, 0};
  const auto* best = &groups[0];
  for (const auto& g : groups)
    if (g.second.size() > best->second.size()) best = &g;
  return sizes[best->second[0]];
}

// Turns the target to match the source's orientation, and a square source counts as portrait.
// Example: source 842×595 with target 595×842 gives 842×595.
std::pair<double, double> _orient_target(double sw, double sh, double tw, double th) {
  bool src_landscape = sw > sh, tgt_landscape = tw > th;
  if (src_landscape == tgt_landscape) return {tw, th};
  return {th, tw};
}

namespace {

// Replaces a page's drawing by a page of the target size showing the old drawing; links, annotations and
// boxes other than the media box go. The page object stays, so links from other pages keep their target.
void convert_page(pdf_document* pdf, int index, double tw, double th, draw::Fit fit) {
  // The form must be captured before Contents and Resources are removed below, since it is built
  // from the page's current drawing.
  draw::PageForm form = draw::page_form(pdf, pdf, index);
  fz_rect media = fz_make_rect(0, 0, static_cast<float>(tw), static_cast<float>(th));
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = fz::lookup_page_obj_c(c, pdf, index);
    pdf_dict_put_rect(c, page, PDF_NAME(MediaBox), media);
    pdf_dict_put_rect(c, page, PDF_NAME(CropBox), media);
    pdf_dict_put_int(c, page, PDF_NAME(Rotate), 0);
    pdf_dict_del(c, page, PDF_NAME(TrimBox));
    pdf_dict_del(c, page, PDF_NAME(BleedBox));
    pdf_dict_del(c, page, PDF_NAME(ArtBox));
    pdf_dict_del(c, page, PDF_NAME(UserUnit));
    pdf_dict_del(c, page, PDF_NAME(Annots));
    pdf_dict_del(c, page, PDF_NAME(Contents));
    // An empty Resources dict lets the overlay add only what the placed form needs.
    pdf_dict_put_drop(c, page, PDF_NAME(Resources), pdf_new_dict(c, pdf, 1));
  });
  draw::Overlay ov(pdf, index);
  // The old drawing is placed into the new media box according to fit (stretch, cover or contain).
  ov.form(form, media, fit);
  ov.commit();
}

}  // namespace

std::pair<Bytes, Value> uniform_page_size(const Bytes& data, const std::string& target, const std::string& fit_mode,
                                          const std::optional<std::vector<int>>& pages, const ProgressCb& progress) {
  fz::Doc doc = open_pdf(data);
  pdf_document* pdf = doc.pdf();
  int n = doc.page_count();
  // Ensures sizes[0] exists for the "first" target.
  if (n == 0) throw std::invalid_argument("PDF has no pages.");
  std::vector<std::pair<double, double>> sizes;
  for (int i = 0; i < n; ++i) {
    fz_rect r = draw::page_rect(pdf, i);
    sizes.push_back({r.x1 - r.x0, r.y1 - r.y0});
  }
  auto majority = _majority_size(sizes);

  // The target is lowercased before parsing, so "A4" and "595X842" are accepted. Blank means
  // "auto".
  std::string word = text::to_lower_ascii(text::trim_ascii(target));
  if (word.empty()) word = "auto";
  std::pair<double, double> fixed;
  bool oriented = false;
  std::string label;
  const PaperSize* named = nullptr;
  for (const auto& s : STANDARD_PAGE_SIZES())
    if (s.key == word) named = &s;
  if (word == "auto") {
    fixed = majority;
  } else if (word == "first") {
    fixed = sizes[0];
  } else if (named) {
    fixed = {named->width, named->height};
    // Only named sizes follow each page's orientation. Custom WxH, auto and first are applied as
    // given.
    oriented = true;
    label = text::to_lower_ascii(named->key);
    std::transform(label.begin(), label.end(), label.begin(), ::toupper);
  } else if (word.find("×") != std::string::npos || word.find('x') != std::string::npos) {
    size_t at = word.find("×");
    size_t sep_len = 2;
    if (at == std::string::npos) {
      at = word.find('x');
      sep_len = 1;
    }
    auto w = read_number(word.substr(0, at));
    auto h = read_number(word.substr(at + sep_len));
    if (!w || !h) throw std::invalid_argument("Invalid custom size '" + target + "'. Use e.g. 595x842 (points).");
    fixed = {*w, *h};
  } else {
    throw std::invalid_argument("Unknown target size '" + target +
                                "'. Use auto, first, a4, letter, legal, a3, a5, tabloid, or WxH.");
  }
  // Non-named targets are labelled by matching their size to a standard size, e.g. an auto target
  // of 612×792 becomes "LETTER".
  if (label.empty()) label = _paper_name(fixed.first, fixed.second);

  std::string fit_given = text::trim_ascii(fit_mode);
  std::string fit = text::to_lower_ascii(fit_given);
  // fit_given keeps the caller's spelling for the note, and fit is the lowercased form stored in
  // meta.
  if (fit.empty()) fit = fit_given = "fit";
  // "stretch" maps to Stretch and "fill" to Cover. Any other word, "fit" included, maps to
  // Contain.
  draw::Fit fit_kind = fit == "stretch" ? draw::Fit::Stretch : fit == "fill" ? draw::Fit::Cover : draw::Fit::Contain;

  // Read before any page changes, and handed to finalize_pdf_result with the original and saved
  // bytes when it is not empty.
  Outline toc = read_toc(doc);
  report(progress, 0, n, "starting", "Normalizing " + std::to_string(n) + " page(s)…");
  std::vector<int> changed;
  int unchanged = 0;
  for (int p = 1; p <= n; ++p) {
    report_page(progress, p, n, "page", "Page " + std::to_string(p));
    auto [sw, sh] = sizes[p - 1];
    auto tgt = oriented ? _orient_target(sw, sh, fixed.first, fixed.second) : fixed;
    // No list means every page. An empty list selects none, and numbers outside 1..n never match.
    bool selected = !pages || contains(*pages, p);
    // A selected page already within 2 pt of the target is left untouched and counted with the
    // unselected pages.
    if (!selected || _sizes_match({sw, sh}, tgt)) {
      ++unchanged;
      continue;
    }
    convert_page(pdf, p - 1, tgt.first, tgt.second, fit_kind);
    changed.push_back(p);
  }
  Bytes saved = save_pdf(doc);
  FinalizeResult fin =
      finalize_pdf_result(data, saved, toc.empty() ? std::nullopt : std::optional<Outline>(toc));

  std::string note = "Converted " + std::to_string(changed.size()) + " page(s) to " + label + " (" + fit_given + "). ";
  if (changed.empty()) {
    note += "All pages already matched the target size.";
  } else {
    note += "Pages changed: ";
    for (size_t i = 0; i < changed.size(); ++i) note += (i ? ", " : "") + std::to_string(changed[i]);
    note += ".";
  }
  Value before = Value::array();
  // Rounded sizes of the original pages. mixed_before is true when more than one distinct size
  // appears.
  std::set<std::pair<double, double>> rounded;
  for (int i = 0; i < n; ++i) {
    before.push_back({{"page", i + 1},
                      {"width", round2(sizes[i].first)},
                      {"height", round2(sizes[i].second)},
                      {"name", _paper_name(sizes[i].first, sizes[i].second)}});
    rounded.insert(_round_size(sizes[i].first, sizes[i].second));
  }
  Value meta = Value::object();
  meta["page_count"] = n;
  // The normalised word is stored, not the raw target.
  meta["target"] = word;
  meta["target_name"] = label;
  meta["target_width"] = round2(fixed.first);
  meta["target_height"] = round2(fixed.second);
  meta["fit_mode"] = fit;
  meta["changed_pages"] = changed;
  meta["changed_count"] = changed.size();
  meta["unchanged_count"] = unchanged;
  meta["sizes_before"] = before;
  meta["mixed_before"] = rounded.size() > 1;
  meta["note"] = note;
  report_done(progress, n, note);
  return {fin.bytes, meta};
}

// x and y are offsets from the page rect's top left and give the text's start point. The text is
// drawn through draw::Overlay in base-14 Helvetica. With a page number outside 1..count, the
// document is saved without that change.
Bytes add_text_annotation(const Bytes& data, int page_num, const std::string& text, double x, double y,
                          double font_size, const RgbColor& color) {
  fz::Doc doc = open_pdf(data);
  pdf_document* pdf = doc.pdf();
  if (page_num >= 1 && page_num <= doc.page_count()) {
    draw::FontSet font(pdf, draw::DrawFont::base14(pdf, "helv"));
    draw::Overlay ov(pdf, page_num - 1);
    fz_rect r = ov.rect();
    ov.text(font, text, fz_make_point(static_cast<float>(r.x0 + x), static_cast<float>(r.y0 + y)), font_size,
            to_rgb(color));
    ov.commit();
  }
  return save_pdf(doc);
}

namespace {

// fz_search_page fills at most cap quads. A full buffer means hits may have been cut off, so the
// search reruns with four times the room: 512, 2048 and so on up to 2,097,152, whose results are
// kept even if full. Each quad becomes its bounding rect.
std::vector<fz_rect> search_hits(fz_page* page, const std::string& term) {
  int cap = 512;
  while (true) {
    std::vector<fz_quad> quads(cap);
    std::vector<int> marks(cap);
    fz_quad* q = quads.data();
    int* m = marks.data();
    const char* t = term.c_str();
    int found = fz::call([&] { return fz_search_page(fz::ctx(), page, t, m, q, cap); });
    // The search stops at its buffer size: search again with room to spare.
    if (found >= cap && cap < (1 << 20)) {
      cap *= 4;
      continue;
    }
    std::vector<fz_rect> out;
    for (int i = 0; i < found; ++i) out.push_back(fz_rect_from_quad(quads[i]));
    return out;
  }
}

}  // namespace

// Matching is ASCII case-insensitive. The lowered copy is rebuilt after each erase, and the search
// resumes where the erased term began. Example: "Secret SECRET data" with "secret" becomes "
// data", then " data" after collapsing blanks, then "data" after trimming, with 2 removed.
std::pair<std::string, int> remove_terms(const std::string& text, const std::vector<std::string>& terms) {
  std::string out = text;
  int removed = 0;
  for (const auto& term : terms) {
    if (term.empty()) continue;
    std::string low_term = text::to_lower_ascii(term);
    size_t at = 0;
    while (true) {
      std::string low = text::to_lower_ascii(out);
      at = low.find(low_term, at);
      if (at == std::string::npos) break;
      out.erase(at, term.size());
      ++removed;
    }
  }
  // When nothing matched, the text comes back exactly as given, without tidying.
  if (removed == 0) return {text, 0};
  // Two blanks left where a word went read as one.
  std::string tidy;
  // Only runs of spaces are collapsed. Tabs and line breaks stay.
  for (char ch : out)
    if (!(ch == ' ' && !tidy.empty() && tidy.back() == ' ')) tidy += ch;
  return {text::trim_ascii(tidy), removed};
}

namespace {

// Escapes the five XML entity characters so that terms stored escaped in XMP are also found: "R&D"
// becomes "R&amp;D".
std::string xml_escaped(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else if (ch == '\'') out += "&apos;";
    else out += ch;
  }
  return out;
}

// Text strings of a dictionary (Info, an annotation, a field) with the terms taken out; the number of
// entries changed.
int scrub_strings_c(fz_context* c, pdf_obj* dict, const std::vector<std::string>& keys,
                    const std::vector<std::string>& terms) {
  int changed = 0;
  for (const auto& key : keys) {
    pdf_obj* v = pdf_dict_gets(c, dict, key.c_str());
    if (!pdf_is_string(c, v)) continue;
    auto [text, n] = remove_terms(pdf_to_text_string(c, v), terms);
    if (n == 0) continue;
    pdf_dict_puts_drop(c, dict, key.c_str(), pdf_new_text_string(c, text.c_str()));
    ++changed;
  }
  return changed;
}

std::vector<std::string> all_keys_c(fz_context* c, pdf_obj* dict) {
  std::vector<std::string> keys;
  // Names of every key, so scrub_strings_c can scan all Info entries whatever they are called.
  for (int i = 0; i < pdf_dict_len(c, dict); ++i) keys.push_back(pdf_to_name(c, pdf_dict_get_key(c, dict, i)));
  return keys;
}

// Counts objects or entries changed, not term occurrences, for the note and meta.
struct ElsewhereCount {
  int fields = 0, annotations = 0, bookmarks = 0, metadata = 0;
  int total() const { return fields + annotations + bookmarks + metadata; }
};

// Form field values (and so their appearances) and annotation texts of one page.
void scrub_page_objects_c(fz_context* c, pdf_page* page, const std::vector<std::string>& terms, ElsewhereCount& count) {
  // Each widget's value is rewritten through the setter for its type: text fields, choice fields
  // (combo and list), or the generic field setter for the rest.
  for (pdf_annot* w = pdf_first_widget(c, page); w; w = pdf_next_widget(c, w)) {
    pdf_obj* field = pdf_annot_obj(c, w);
    int type = pdf_widget_type(c, w);
    bool hit = false;
    std::string value = pdf_field_value(c, field);
    auto [clean, n] = remove_terms(value, terms);
    if (n > 0) {
      if (type == PDF_WIDGET_TYPE_TEXT)
        pdf_set_text_field_value(c, w, clean.c_str());
      else if (type == PDF_WIDGET_TYPE_COMBOBOX || type == PDF_WIDGET_TYPE_LISTBOX)
        pdf_set_choice_field_value(c, w, clean.c_str());
      else
        pdf_set_field_value(c, page->doc, field, clean.c_str(), 1);
      hit = true;
    }
    // The default value comes back on a form reset; the tooltip shows on hover.
    for (pdf_obj* holder = field; holder; holder = pdf_dict_get(c, holder, PDF_NAME(Parent))) {
      if (scrub_strings_c(c, holder, {"DV", "TU"}, terms) > 0) hit = true;
      if (!pdf_dict_get(c, holder, PDF_NAME(Parent))) break;
    }
    if (hit) {
      // Regenerates the widget's appearance so the drawn value matches the scrubbed one. The
      // widget counts once however many entries changed.
      pdf_update_annot(c, w);
      ++count.fields;
    }
  }
  for (pdf_annot* a = pdf_first_annot(c, page); a; a = pdf_next_annot(c, a)) {
    pdf_obj* obj = pdf_annot_obj(c, a);
    bool hit = false;
    auto [contents, n] = remove_terms(pdf_annot_contents(c, a), terms);
    if (n > 0) {
      pdf_set_annot_contents(c, a, contents.c_str());
      hit = true;
    }
    // T and Subj of the annotation dictionary are checked as well as its contents.
    if (scrub_strings_c(c, obj, {"T", "Subj"}, terms) > 0) hit = true;
    pdf_obj* rc = pdf_dict_get(c, obj, PDF_NAME(RC));
    // A stream RC is tested as empty text, so only a string RC can be removed here.
    if (rc && remove_terms(pdf_is_stream(c, rc) ? "" : pdf_to_text_string(c, rc), terms).second > 0) {
      // Rich text would need its markup kept; the plain contents carry the text without the term.
      pdf_dict_del(c, obj, PDF_NAME(RC));
      hit = true;
    }
    if (hit) {
      pdf_update_annot(c, a);
      ++count.annotations;
    }
  }
}

void scrub_outline_c(fz_context* c, pdf_obj* first, const std::vector<std::string>& terms, ElsewhereCount& count,
                     std::set<int>& seen) {
  // Chains of siblings still to walk, without recursion: a hostile outline nests tens of thousands of
  // levels deep.
  std::vector<pdf_obj*> chains = {first};
  while (!chains.empty()) {
    pdf_obj* item = chains.back();
    chains.pop_back();
    for (; item; item = pdf_dict_get(c, item, PDF_NAME(Next))) {
      int num = pdf_to_num(c, item);
      // Only indirect objects have a number above 0, so loops through direct objects are not
      // caught here. A revisit ends only the current chain.
      if (num > 0 && !seen.insert(num).second) break;  // a loop in a damaged outline
      count.bookmarks += scrub_strings_c(c, item, {"Title"}, terms);
      pdf_obj* kids = pdf_dict_get(c, item, PDF_NAME(First));
      if (kids) chains.push_back(kids);
    }
  }
}

void scrub_document_c(fz_context* c, pdf_document* doc, const std::vector<std::string>& terms, ElsewhereCount& count) {
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
  std::set<int> seen;
  scrub_outline_c(c, pdf_dict_getp(c, root, "Outlines/First"), terms, count, seen);
  pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
  // Every Info key is scanned, and each changed entry counts once.
  if (pdf_is_dict(c, info)) count.metadata += scrub_strings_c(c, info, all_keys_c(c, info), terms);
  pdf_obj* xmp = pdf_dict_get(c, root, PDF_NAME(Metadata));
  if (pdf_is_stream(c, xmp)) {
    fz_buffer* buf = pdf_load_stream(c, xmp);
    fz_buffer* clean = nullptr;
    // Keeps clean's value valid in fz_always after an error jumps out of fz_try.
    fz_var(clean);
    fz_try(c) {
      unsigned char* data = nullptr;
      size_t len = fz_buffer_storage(c, buf, &data);
      std::string text(reinterpret_cast<const char*>(data), len);
      std::vector<std::string> forms = terms;
      // Terms are looked for both as written and XML-escaped, since XMP is XML text.
      for (const auto& t : terms) forms.push_back(xml_escaped(t));
      int removed = 0;
      for (const auto& t : forms) {
        std::string low_t = text::to_lower_ascii(t);
        // The !t.empty() test keeps an empty form from matching at the same position forever.
        for (size_t at = text::to_lower_ascii(text).find(low_t); !t.empty() && at != std::string::npos;
             at = text::to_lower_ascii(text).find(low_t, at)) {
          text.erase(at, t.size());
          ++removed;
        }
      }
      if (removed > 0) {
        clean = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        // The new bytes are stored raw, so Filter and DecodeParms must go, or readers would try to
        // decode plain text. The XMP stream counts once as metadata however many forms were
        // removed.
        pdf_update_stream(c, doc, xmp, clean, 0);
        pdf_dict_del(c, xmp, PDF_NAME(Filter));
        pdf_dict_del(c, xmp, PDF_NAME(DecodeParms));
        ++count.metadata;
      }
    }
    fz_always(c) {
      // Both buffers are dropped on success and on error, and the error is then rethrown to
      // fz::call.
      fz_drop_buffer(c, buf);
      fz_drop_buffer(c, clean);
    }
    fz_catch(c) { fz_rethrow(c); }
  }
}

std::string quoted_terms(const std::vector<std::string>& terms) {
  std::string out;
  // Example: {"a", "b"} gives "'a', 'b'".
  for (size_t i = 0; i < terms.size(); ++i) out += (i ? ", '" : "'") + terms[i] + "'";
  return out;
}

std::string pages_text(const std::vector<int>& pages) {
  std::string out;
  for (size_t i = 0; i < pages.size(); ++i) out += (i ? ", " : "") + std::to_string(pages[i]);
  return out;
}

// Example: 3 matches on 2 pages plus 1 field gives "Redacted 3 match(es) on 2 page(s); also
// removed from 1 form field(s)." Unsearchable pages are appended with a hint to run OCR.
std::string redaction_note(const std::vector<std::string>& terms, int page_count, int matches, int pages_hit,
                           const ElsewhereCount& elsewhere, const std::vector<int>& unsearchable) {
  std::string note;
  if (matches == 0 && elsewhere.total() == 0) {
    note = "No match for " + quoted_terms(terms) + " on " + std::to_string(page_count) + " page(s)";
  } else {
    note = "Redacted " + std::to_string(matches) + " match(es) on " + std::to_string(pages_hit) + " page(s)";
    std::vector<std::string> parts;
    if (elsewhere.fields) parts.push_back(std::to_string(elsewhere.fields) + " form field(s)");
    if (elsewhere.annotations) parts.push_back(std::to_string(elsewhere.annotations) + " comment(s)");
    if (elsewhere.bookmarks) parts.push_back(std::to_string(elsewhere.bookmarks) + " bookmark(s)");
    if (elsewhere.metadata) parts.push_back(std::to_string(elsewhere.metadata) + " metadata entr(ies)");
    for (size_t i = 0; i < parts.size(); ++i) note += (i ? ", " : "; also removed from ") + parts[i];
  }
  if (unsearchable.empty()) return note + ".";
  return note + "; " + std::to_string(unsearchable.size()) + " page(s) have no text layer and could not be searched (" +
         pages_text(unsearchable) + "): run OCR first, then redact again.";
}

}  // namespace

std::pair<Bytes, Value> redact_text(const Bytes& data, const std::vector<std::string>& search_terms,
                                    const ProgressCb& progress) {
  fz::Doc doc = open_pdf(data);
  pdf_document* pdf = doc.pdf();
  int n = doc.page_count();
  // A blank term would match every space on every page.
  std::vector<std::string> terms;
  // Terms are filtered by their trimmed form but kept untrimmed, so surrounding blanks stay part
  // of the search.
  for (const auto& t : search_terms)
    if (!text::trim_ascii(t).empty()) terms.push_back(t);
  report(progress, 0, n, "starting", "Searching " + std::to_string(n) + " page(s) for redaction…");
  // One list of marks per page. Every page is searched before any redaction is applied in the
  // second loop.
  std::vector<std::vector<draw::Redaction>> marks(n);
  std::vector<int> unsearchable;
  int matches = 0, pages_hit = 0;
  for (int p = 1; p <= n; ++p) {
    report_page(progress, p, n, "page", "Marking redactions on page " + std::to_string(p));
    fz::Page page = doc.load_page(p - 1);
    for (const auto& term : terms)
      for (const fz_rect& r : search_hits(page.get(), term)) marks[p - 1].push_back({r, true, {0, 0, 0}});
    matches += static_cast<int>(marks[p - 1].size());
    if (!marks[p - 1].empty()) ++pages_hit;
    // A scan without a text layer shows words no search can find.
    if (text::trim_ascii(fz::page_text(page.get())).empty() && !_page_image_rects(page.get()).empty()) unsearchable.push_back(p);
  }
  for (int p = 1; p <= n; ++p) {
    report_page(progress, p, n, "page", "Applying redactions on page " + std::to_string(p));
    // Image pixels under each mark are removed as well, not just the text.
    draw::apply_redactions(pdf, p - 1, marks[p - 1], PDF_REDACT_IMAGE_PIXELS);
  }
  ElsewhereCount elsewhere;
  // With no usable terms, fields, annotations, bookmarks and metadata are left alone.
  if (!terms.empty()) {
    for (int p = 0; p < n; ++p) {
      fz::Page page = doc.load_page(p);
      fz_page* fp = page.get();
      // pdf_page_from_fz_page is called while the fz::Page is still alive, since the pdf_page
      // comes from it.
      fz::call([&] { scrub_page_objects_c(fz::ctx(), pdf_page_from_fz_page(fz::ctx(), fp), terms, elsewhere); });
    }
    fz::call([&] { scrub_document_c(fz::ctx(), pdf, terms, elsewhere); });
  }
  Bytes out = save_pdf(doc);
  Check check = validate_pdf_bytes(data, out, 0.85, false);
  // The saved bytes are compared with the input, and a failed check throws instead of returning
  // output.
  if (!check.ok) throw std::runtime_error("Redaction damaged the PDF: " + check.reason);
  std::string note = redaction_note(terms, n, matches, pages_hit, elsewhere, unsearchable);
  // The final progress message is the note itself only when nothing was found.
  report_done(progress, n, matches + elsewhere.total() > 0 ? "Redaction complete" : note);
  Value meta = Value::object();
  meta["matches"] = matches;
  meta["pages_redacted"] = pages_hit;
  meta["fields_redacted"] = elsewhere.fields;
  meta["annotations_redacted"] = elsewhere.annotations;
  meta["bookmarks_redacted"] = elsewhere.bookmarks;
  meta["metadata_redacted"] = elsewhere.metadata;
  meta["unsearchable_pages"] = unsearchable;
  meta["page_count"] = n;
  meta["note"] = note;
  return {std::move(out), std::move(meta)};
}

}  // namespace vellora
