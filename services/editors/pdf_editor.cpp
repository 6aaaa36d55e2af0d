/*
 * Turns a PDF page into editable text units, replaces the text of one unit, renders pages to
 * images, saves the document and adds OCR text to scanned pages. extract_page_spans splits each
 * text line into spans wherever font, size or colour changes, and then keeps either the whole line
 * or each span as a unit. replace_span_text extracts the page again and goes on only if the given
 * unit still matches one of them. replace_single_span then opens an EditTransaction, picks fonts
 * through PageFontCache before erasing anything, redacts a widened rectangle filled with a sampled
 * background colour, and draws the new text with PageFontCache::insert before it flushes and
 * commits. ocr_pages chooses target pages and skips ones that are already searchable; ocr_page
 * recognises a page, removes earlier hidden text and writes the new lines.
 */
#include "services/editors/pdf_editor_internal.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "services/pdf/content_checks.h"
#include "services/pdf/draw.h"
#include "services/ops/ocr.h"
#include "services/ops/ocr_hidden_text.h"
#include "services/pdf/ocr_engine.h"
#include "services/pdf/page_device.h"

namespace vellora {

namespace {

using text::append_utf8;
using text::is_space_cp;

bool is_blank(const std::string& s) { return text::trim(s).empty(); }

size_t trimmed_length(const std::string& s) { return text::length(text::trim(s)); }

double rect_width(const fz_rect& r) { return r.x1 - r.x0; }

// Written with negations so that a NaN width or height also counts as thin.
bool rect_empty_or_thin(const fz_rect& r) { return !(r.x1 - r.x0 >= 0.5) || !(r.y1 - r.y0 >= 0.5); }

// Pairs a loaded fz_font pointer with the /BaseFont name from the page resources, so extracted
// characters can be traced back to their full font name.
struct FontName {
  fz_font* font;
  std::string base;
};

// Callback for visit_fonts_c: it records fonts with a non-empty /BaseFont that load without error
// and skips the rest; only the pointer value is kept, for the identity test in base_font_of.
void map_font_c(fz_context* c, pdf_obj* res, pdf_obj*, pdf_obj* f, void* arg) {
  const char* base = pdf_dict_get_name(c, f, PDF_NAME(BaseFont));
  if (!base || !*base) return;
  pdf_font_desc* desc = nullptr;
  fz_try(c) { desc = pdf_load_font(c, pdf_get_bound_document(c, f), res, f); }
  fz_catch(c) { desc = nullptr; }
  if (!desc) return;
  static_cast<std::vector<FontName>*>(arg)->push_back(FontName{desc->font, base});
  pdf_drop_font(c, desc);
}

// The full /BaseFont of a font met in the page's text; fz_font names are cut at 31 bytes.
std::string base_font_of(fz_font* font, const std::vector<FontName>& names) {
  // An exact pointer match wins; otherwise the cut fz_font name is matched as a prefix of the base
  // name, either whole or with everything up to '+' removed, so "ABCDEF+Helvetica-Bold" matches
  // "Helvetica-Bold".
  for (const auto& n : names)
    if (n.font == font) return n.base;
  std::string short_name = font ? fz_font_name(fz::ctx(), font) : "";
  for (const auto& n : names) {
    std::string b = n.base;
    size_t plus = b.find('+');
    std::string bare = plus == std::string::npos ? b : b.substr(plus + 1);
    if (!short_name.empty() && (b.rfind(short_name, 0) == 0 || bare.rfind(short_name, 0) == 0)) return n.base;
  }
  // No match gives the short name itself, or an empty name for a null font.
  return short_name;
}

fz_rect union_rect(const fz_rect& a, const fz_rect& b) { return fz_union_rect(a, b); }

// Edits on one page run inside one journalled operation, so a failure can restore the page exactly.
// The journal lives only for the edit unless the document already kept one.
class EditTransaction {
 public:
  // Notes whether it must create the journal, records the undo position, then begins the
  // operation; if any step throws, a journal it made is dropped and the object stays inactive, so
  // commit and rollback do nothing.
  explicit EditTransaction(pdf_document* doc) : doc_(doc) {
    pdf_document* d = doc_;
    owns_journal_ = d->journal == nullptr;
    try {
      fz::call([&] {
        if (!d->journal) pdf_enable_journal(fz::ctx(), d);
      });
      start_ = position();
      fz::call([&] { pdf_begin_operation(fz::ctx(), d, "Edit text"); });
      active_ = true;
    } catch (const fz::PdfError&) {
      // No journal for this document: the checks made before erasing still guard the edit.
      drop_journal();
    }
  }
  // An exception that leaves replace_single_span before commit ends up here, which undoes a
  // half-done erasure.
  ~EditTransaction() {
    if (active_) rollback();
  }
  // Ends the operation and keeps its undo step in a journal the document already had; a second
  // call does nothing.
  void commit() {
    if (!active_) return;
    active_ = false;
    pdf_document* d = doc_;
    try {
      fz::call([&] { pdf_end_operation(fz::ctx(), d); });
    } catch (const fz::PdfError&) {
      // The edit is in the document already; a journal that cannot close its step only loses undo.
    }
    drop_journal();
  }
  // Ends the operation and undoes it only if it added a step, then drops a journal it created.
  void rollback() {
    if (!active_) return;
    active_ = false;
    pdf_document* d = doc_;
    try {
      fz::call([&] { pdf_end_operation(fz::ctx(), d); });
      // An operation that changed nothing leaves no step; undoing then would undo someone else's.
      if (position() > start_) fz::call([&] { pdf_undo(fz::ctx(), d); });
    } catch (const fz::PdfError&) {
      // Runs from the destructor too: nothing may escape, and the edit's own error is what the caller sees.
    }
    drop_journal();
  }

 private:
  // The current undo position, or 0 when it cannot be read; rollback compares it with start_ to
  // see whether the operation added a step.
  int position() {
    pdf_document* d = doc_;
    try {
      return fz::call([&] {
        int steps = 0;
        return pdf_undoredo_state(fz::ctx(), d, &steps);
      });
    } catch (const fz::PdfError&) {
      return 0;
    }
  }
  // Only a journal this object enabled is dropped, so a journal the document already had keeps its
  // history.
  void drop_journal() {
    if (!owns_journal_ || !doc_->journal) return;
    pdf_drop_journal(fz::ctx(), doc_->journal);
    doc_->journal = nullptr;
  }
  pdf_document* doc_;
  // True when the constructor enabled the journal itself.
  bool owns_journal_ = false;
  // True from a successful begin until commit or rollback.
  bool active_ = false;
  // Undo position before the operation began.
  int start_ = 0;
};

// Sums the decoded byte size of the page's content streams; /Contents may be one stream or an
// array, and entries that are not streams are skipped.
size_t content_length_c(fz_context* c, pdf_document* doc, int page_index) {
  pdf_obj* page = fz::lookup_page_obj_c(c, doc, page_index);
  pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
  size_t total = 0;
  int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
  for (int i = 0; i < n; ++i) {
    pdf_obj* s = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
    if (!pdf_is_stream(c, s)) continue;
    fz_buffer* b = pdf_load_stream(c, s);
    total += fz_buffer_storage(c, b, nullptr);
    fz_drop_buffer(c, b);
  }
  return total;
}

// Non-PDF documents report 0, so the size tests that use this never fire for them.
size_t page_content_length(const fz::Doc& doc, int page_index) {
  pdf_document* d = doc.pdf();
  if (!d) return 0;
  return fz::call([&] { return content_length_c(fz::ctx(), d, page_index); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

std::string normalize_text(const std::string& text) {
  // Turns CR and CRLF into LF, so "a\r\nb\rc" becomes "a\nb\nc".
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Canonical form used both to compare old and new text and to draw: no-break spaces become plain
// spaces, trailing blanks are cut from each line, leading and trailing empty lines go, and the
// result is ASCII-trimmed; empty lines inside are kept, and a missing value gives "".
std::string clean_edit_text(const std::optional<std::string>& text) {
  if (!text) return "";
  std::string norm;
  for (int cp : text::code_points(normalize_text(*text)))
    append_utf8(norm, (cp == 0xA0 || cp == 0x2007 || cp == 0x202F) ? ' ' : cp);
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = norm.find('\n', start);
    std::string line = norm.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Only trailing blanks are cut here, so indentation on inner lines survives.
    size_t end = line.find_last_not_of(" \t\f\v");
    line = end == std::string::npos ? "" : line.substr(0, end + 1);
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (!lines.empty() && text::trim_ascii(lines.front()).empty()) lines.erase(lines.begin());
  while (!lines.empty() && text::trim_ascii(lines.back()).empty()) lines.pop_back();
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return text::trim_ascii(joined);
}

// Accepts an [r, g, b] array of numbers or a packed 0xRRGGBB integer; 0xFF8000 gives (1, about
// 0.502, 0). Anything else gives the default Rgb.
Rgb color_from_span(const SpanRecord& span) {
  const Value& c = span.color;
  if (c.is_array() && c.size() >= 3 && c[0].is_number() && c[1].is_number() && c[2].is_number())
    return Rgb{c[0].get<double>(), c[1].get<double>(), c[2].get<double>()};
  if (c.is_number_integer()) {
    long long v = c.get<long long>();
    return Rgb{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
  }
  if (c.is_null()) return Rgb{};
  return Rgb{};
}

// True when two neighbouring non-blank spans, both with boxes, are more than 12 units apart, for
// example a span ending at x=100 and the next starting at x=115; pairs without a box are skipped.
bool _has_column_layout(const LineInfo& line) {
  std::vector<const SpanRecord*> kept;
  for (const auto& s : line.spans)
    if (!is_blank(s.text)) kept.push_back(&s);
  if (kept.size() < 2) return false;
  for (size_t i = 1; i < kept.size(); ++i) {
    if (!kept[i]->bbox || !kept[i - 1]->bbox) continue;
    if (kept[i]->bbox->x0 - kept[i - 1]->bbox->x1 > 12) return true;
  }
  return false;
}

// A line becomes one edit unit only when it has several spans, no column gap, one font name and
// one size (rounded to tenths), and either at least four spans averaging 12 characters or fewer,
// or at least three spans of 6 trimmed characters or fewer each; four 10-character spans qualify.
bool _prefer_line_edit_unit(const LineInfo& line) {
  const auto& spans = line.spans;
  if (spans.size() <= 1) return false;
  if (_has_column_layout(line)) return false;
  std::set<std::string> fonts;
  std::set<long long> sizes;
  for (const auto& s : spans) {
    fonts.insert(s.font);
    sizes.insert(std::llround(s.size.value_or(0) * 10));
  }
  if (fonts.size() > 1 || sizes.size() > 1) return false;
  size_t total = 0;
  bool all_short = true;
  for (const auto& s : spans) {
    total += text::length(s.text);
    if (trimmed_length(s.text) > 6) all_short = false;
  }
  if (spans.size() >= 4 && static_cast<double>(total) / spans.size() <= 12) return true;
  if (spans.size() >= 3 && all_short) return true;
  return false;
}

// Unit indexes follow extraction order, and replace_span_text later relies on the same order to
// recognise a unit.
std::vector<TextSpan> extract_page_spans(const fz::Doc& doc, int page_index) {
  std::vector<TextSpan> units;
  fz::Page page = doc.load_page(page_index);
  fz_page* pg = page.get();
  fz_stext_options opts{};
  opts.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  fz_stext_options* o = &opts;
  fz::StextPage st(fz::call([&] { return fz_new_stext_page_from_page(fz::ctx(), pg, o); }));

  std::vector<FontName> names;
  // For non-PDF documents the name map stays empty, and base_font_of falls back to the cut fz_font
  // names.
  if (pdf_document* pdf = doc.pdf()) {
    std::vector<FontName>* out = &names;
    int idx = page_index;
    try {
      fz::call([&] {
        fz_context* c = fz::ctx();
        // Inheritable lookup, so resources set on a parent page-tree node are also visited.
        pdf_obj* res = pdf_dict_get_inheritable(c, fz::lookup_page_obj_c(c, pdf, idx), PDF_NAME(Resources));
        visit_fonts_c(c, res, map_font_c, out);
      });
    } catch (const fz::PdfError&) {
      // Unreadable resources: spans keep the font names text extraction gives them.
    }
  }

  for (fz_stext_block* b = st->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* ln = b->u.t.first_line; ln; ln = ln->next) {
      std::vector<SpanRecord> spans;
      fz_font* cur_font = nullptr;
      float cur_size = -1;
      int cur_color = -1;
      // MuPDF fills a gap between words with a synthesised blank as wide as the gap. The rectangle and
      // origin of a span come from its visible characters, so a gap keeps showing as a gap and the
      // redrawn text starts where the old ink started.
      std::vector<fz_rect> ink;  // per span: union of its non-blank characters (empty when none)
      for (fz_stext_char* ch = ln->first_char; ch; ch = ch->next) {
        fz_rect r = fz_rect_from_quad(ch->quad);
        bool blank = text::is_space_cp(ch->c);
        // A size change of 0.01 or less is taken as the same span.
        if (spans.empty() || ch->font != cur_font || std::fabs(ch->size - cur_size) > 0.01f || ch->color != cur_color) {
          SpanRecord s;
          s.font = base_font_of(ch->font, names);
          s.size = ch->size;
          s.color = ch->color;
          s.origin = ch->origin;
          s.bbox = r;
          spans.push_back(std::move(s));
          ink.push_back(fz_empty_rect);
          cur_font = ch->font;
          cur_size = ch->size;
          cur_color = ch->color;
        } else {
          // The box first includes blanks; after the line is read it is replaced by the ink
          // rectangle when the span has visible characters.
          spans.back().bbox = union_rect(*spans.back().bbox, r);
        }
        if (!blank) {
          if (fz_is_empty_rect(ink.back())) {
            spans.back().origin = ch->origin;
            ink.back() = r;
          } else {
            ink.back() = union_rect(ink.back(), r);
          }
        }
        append_utf8(spans.back().text, ch->c);
      }
      // Spans with visible characters take their ink rectangle; the others keep the full box.
      for (size_t i = 0; i < spans.size(); ++i)
        if (!fz_is_empty_rect(ink[i])) spans[i].bbox = ink[i];
      LineInfo info;
      info.bbox = ln->bbox;
      info.dir = ln->dir;
      for (auto& s : spans)
        if (!is_blank(s.text)) {
          info.text += s.text;
          info.spans.push_back(std::move(s));
        }
      // Lines made only of blanks give no unit.
      if (info.spans.empty()) continue;
      // The whole-line unit takes the first span's font, size and colour, and the line's own text
      // and box; the line text joins only non-blank spans, so blank spans between them are missing
      // from it.
      if (_prefer_line_edit_unit(info)) {
        TextSpan u;
        u.index = static_cast<int>(units.size());
        u.text = info.text;
        u.bbox = info.bbox;
        u.style = info.spans.front();
        u.style.text = info.text;
        u.style.bbox = info.bbox;
        u.line = info;
        units.push_back(std::move(u));
      } else {
        // A span without a box falls back to the line's box.
        for (const auto& s : info.spans) {
          TextSpan u;
          u.index = static_cast<int>(units.size());
          u.text = s.text;
          u.bbox = s.bbox.value_or(info.bbox);
          u.style = s;
          u.line = info;
          units.push_back(std::move(u));
        }
      }
    }
  }
  return units;
}

// Wraps each paragraph greedily at single spaces using measured width; the width is raised to at
// least 20, an empty paragraph gives an empty line, and text that cleans to nothing gives no
// lines.
std::vector<std::string> _wrap_text_to_width(const std::string& text, fz_font* font, double font_size,
                                             double width) {
  std::vector<std::string> out;
  std::string cleaned = clean_edit_text(text);
  if (cleaned.empty()) return out;
  width = std::max(20.0, width);
  size_t start = 0;
  // The loop ends by the break after the last paragraph.
  while (start <= cleaned.size()) {
    size_t nl = cleaned.find('\n', start);
    std::string para = cleaned.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string current;
    size_t ws = 0;
    while (true) {
      size_t sp = para.find(' ', ws);
      std::string word = para.substr(ws, sp == std::string::npos ? std::string::npos : sp - ws);
      std::string cand = current.empty() ? word : current + " " + word;
      // The first word of a line is always taken, so a word wider than the width stays whole on
      // its own line.
      if (current.empty() || PageFontCache::text_width(font, cand, font_size) <= width) {
        current = cand;
      } else {
        out.push_back(current);
        current = word;
      }
      if (sp == std::string::npos) break;
      ws = sp + 1;
    }
    out.push_back(current);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// A signature-block line ends beyond 68% of the page width and is not a full-width line. On a page
// 600 wide starting at 0, a line ending at 420 fails the test, and a line from 300 to 500 passes
// it.
static bool _is_signature_block_line(const LineInfo& line, const fz_rect& page_rect) {
  double w = rect_width(page_rect), x0 = page_rect.x0;
  if (line.bbox.x1 < x0 + 0.68 * w) return false;
  if (line.bbox.x0 < x0 + 0.12 * w && rect_width(line.bbox) > 0.72 * w) return false;
  return true;
}

// At least 84% across the page (504 on a page 600 wide), or the line's own right end if that is
// further right.
static double _signature_right_edge(const LineInfo& line, const fz_rect& page_rect) {
  return std::max<double>(line.bbox.x1, page_rect.x0 + 0.84 * rect_width(page_rect));
}

// 12 units left of where the line starts, but never left of 28% across the page.
double _signature_left_limit(const LineInfo& line, const fz_rect& page_rect) {
  return std::max<double>(line.bbox.x0 - 12, page_rect.x0 + 0.28 * rect_width(page_rect));
}

// Scanned when there is at least one image and fewer than 40 trimmed characters, or fewer than 20
// characters with more than 80000 bytes of decoded content.
bool _page_looks_scanned(const fz::Doc& doc, int page_index) {
  try {
    size_t images = page_image_xrefs(doc, page_index).size();
    size_t chars = text::length(text::trim_ascii(fz::page_text(doc, page_index)));
    if (images >= 1 && chars < 40) return true;
    if (chars < 20 && page_content_length(doc, page_index) > 80000) return true;
  } catch (const std::exception&) {
    // A page that cannot be read is not taken for a scan; the edit itself reports the damage.
  }
  return false;
}

std::optional<Rgb> _sample_background_rgb(const fz::Doc& doc, int page_index, const fz_rect& r) {
  try {
    fz::Page page = doc.load_page(page_index);
    fz_page* pg = page.get();
    fz_rect bounds = fz::call([&] { return fz_bound_page(fz::ctx(), pg); });
    std::vector<fz_rect> strips = {
        fz_make_rect(r.x0, std::max<float>(r.y0 - 2.5f, bounds.y0), r.x1, r.y0 - 0.3f),
        fz_make_rect(std::max<float>(r.x0 - 2.5f, bounds.x0), r.y0, r.x0 - 0.3f, r.y1),
        fz_make_rect(r.x1 + 0.3f, r.y0, std::min<float>(r.x1 + 2.5f, bounds.x1), r.y1),
    };
    std::vector<std::array<int, 3>> samples;
    for (fz_rect s : strips) {
      // Checked only before each strip: once 8 samples exist the remaining strips are skipped, but
      // a single strip can add many more.
      if (samples.size() >= 8) break;
      s = fz_intersect_rect(s, bounds);
      // Strips clipped to nothing or thinner than 0.5, for example beside text at the page edge,
      // are skipped.
      if (fz_is_empty_rect(s) || rect_empty_or_thin(s)) continue;
      fz_matrix ctm = fz_scale(1.5f, 1.5f);
      fz_irect box = fz_round_rect(fz_transform_rect(s, ctm));
      fz::Pixmap pix(fz::call([&] {
        return fz_new_pixmap_with_bbox(fz::ctx(), fz_device_rgb(fz::ctx()), box, nullptr, 0);
      }));
      fz_pixmap* px = pix.get();
      // Cleared to white first, so areas the page does not paint read as white.
      fz::call([&] { fz_clear_pixmap_with_value(fz::ctx(), px, 255); });
      fz::Device dev(fz::call([&] { return fz_new_draw_device(fz::ctx(), ctm, px); }));
      // The whole page is run, but only the part inside the pixmap's box is kept.
      run_page_into(doc, page_index, dev.get());
      int w = fz_pixmap_width(fz::ctx(), px), h = fz_pixmap_height(fz::ctx(), px);
      int n = fz_pixmap_components(fz::ctx(), px);
      int stride = fz_pixmap_stride(fz::ctx(), px);
      unsigned char* data = fz_pixmap_samples(fz::ctx(), px);
      long long total = static_cast<long long>(w) * h;
      if (total <= 0) continue;
      // Sampling stride: a 200-pixel strip gives k = 200 / 64 = 3, so 67 samples; a strip of 100
      // pixels gives k = 1 and samples every pixel.
      long long k = std::max<long long>(1, total / std::min<long long>(64, total));
      for (long long i = 0; i < total; i += k) {
        // i walks the pixels row by row: row i / w, column i % w.
        const unsigned char* p = data + (i / w) * stride + (i % w) * n;
        samples.push_back({p[0], p[1], p[2]});
      }
    }
    if (samples.empty()) return std::nullopt;
    std::vector<std::array<int, 3>> bright;
    for (const auto& s : samples)
      if (s[0] + s[1] + s[2] > 80) bright.push_back(s);
    // Bright samples are used only if there are at least max(4, a third of all samples); with 67
    // samples that means 22.
    const auto& use = bright.size() >= std::max<size_t>(4, samples.size() / 3) ? bright : samples;
    double sr = 0, sg = 0, sb = 0;
    for (const auto& s : use) {
      sr += s[0];
      sg += s[1];
      sb += s[2];
    }
    double n = static_cast<double>(use.size()) * 255.0;
    return Rgb{sr / n, sg / n, sb / n};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Pads by 0.25 on each side, clips to the page, and rejects results that are empty or thinner than
// 0.5 in either direction.
std::optional<fz_rect> _prepare_redact_rect(const fz_rect& rect, const fz_rect& page_rect) {
  fz_rect r = fz_make_rect(rect.x0 - 0.25f, rect.y0 - 0.25f, rect.x1 + 0.25f, rect.y1 + 0.25f);
  r = fz_intersect_rect(r, page_rect);
  if (fz_is_empty_rect(r) || rect_empty_or_thin(r)) return std::nullopt;
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Drawing of edited text.

namespace {

// Width of the widest newline-separated line.
double widest(fz_font* font, const std::string& text, double size) {
  double w = 0;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    w = std::max(w, PageFontCache::text_width(font, text.substr(start, nl == std::string::npos ? nl : nl - start), size));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return w;
}

// Only left-to-right horizontal text: (1, 0) passes, while (-1, 0) and (0, 1) do not.
bool is_horizontal(const LineInfo& line) { return std::fabs(line.dir.y) < 0.01 && line.dir.x > 0; }

// Missing sizes and sizes under 4 are drawn at 11.
double effective_size(const SpanRecord& span) {
  double s = span.size.value_or(0);
  return s >= 4 ? s : 11;
}

}  // namespace

// Draws cleaned text on one of three paths: turned lines at their origin and direction,
// signature-block lines right-aligned, and all other text from its baseline, wrapped to a right
// limit when too wide. font_for_text gives the resource name used for drawing and the font used
// for measuring.
void PageFontCache::insert(const SpanRecord& span, const std::string& text, const LineInfo* line) {
  std::string t = clean_edit_text(text);
  if (t.empty()) return;
  std::string name = span.font.empty() ? "helv" : span.font;
  auto [resource, measure] = font_for_text(name, t);
  double size = effective_size(span);
  Rgb colour = color_from_span(span);
  fz_rect page = page_rect();
  if (line && !is_horizontal(*line)) {
    // Turned text keeps its direction and starts where it started; the layout rules are for lines
    // that run across the page.
    fz_point base = span.origin ? *span.origin : span.bbox ? fz_make_point(span.bbox->x0, span.bbox->y0) : fz_make_point(72, 72);
    _draw_text(base.x, base.y, t, resource, std::round(size * 100) / 100, colour, line->dir);
    return;
  }
  bool columns = line && _has_column_layout(*line);
  if (line && !columns && _is_signature_block_line(*line, page)) {
    _insert_right_aligned(span, t, *line, resource, size, colour, measure);
    return;
  }
  // Without an origin, the baseline sits above the box bottom by 12% of the size (at least 0.5):
  // size 10 with y1 = 100 gives 98.8.
  fz_point base = span.origin ? *span.origin
                  : span.bbox ? fz_make_point(span.bbox->x0, span.bbox->y1 - std::max(0.5, 0.12 * size))
                              : fz_make_point(72, 72);
  double rect_right = span.bbox ? span.bbox->x1 : base.x + 120;
  double limit;
  if (line && columns)
    limit = rect_right + 8;
  else if (line && line->spans.size() == 1)
    limit = std::max(rect_right + 36, static_cast<double>(line->bbox.x1) + 12);
  else
    limit = rect_right + 48;
  // Never closer than 24 units to the page's right edge; the room is at least 24.
  double right_limit = std::min(static_cast<double>(page.x1) - 24, limit);
  double room = std::max(24.0, right_limit - base.x);
  double draw_size = std::round(size * 100) / 100;
  double gap = std::max(1.15 * draw_size, 1.1 * size);
  std::vector<std::string> lines;
  // One unit of slack, so measuring noise does not force a wrap.
  if (widest(measure, t, draw_size) <= room + 1) {
    // Fits: explicit line breaks still start new lines under the first.
    size_t start = 0;
    while (true) {
      size_t nl = t.find('\n', start);
      lines.push_back(t.substr(start, nl == std::string::npos ? nl : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  } else {
    lines = _wrap_text_to_width(t, measure, draw_size, room);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    double y = base.y + i * gap;
    // Stops at a line whose baseline falls within 10 units of the page bottom; the first line is
    // always drawn.
    if (i > 0 && y > page.y1 - 10) break;
    _draw_text(base.x, y, lines[i], resource, draw_size, colour);
  }
}

// Shrinks the size in steps of 0.15 down to 90% (never below 8) until the widest line fits between
// the left and right limits, then sets each line flush right. Size 10 tries 10, 9.85, … down to
// about 9.1. Sizes under 8 skip shrinking, and if no size fits the text is wrapped at its own size
// and each line is right-aligned without passing the left limit.
void PageFontCache::_insert_right_aligned(const SpanRecord& span, const std::string& text, const LineInfo& line,
                                          const std::string& resource, double size, const Rgb& colour,
                                          fz_font* measure) {
  std::string t = clean_edit_text(text);
  if (t.empty()) return;
  fz_rect page = page_rect();
  double right = _signature_right_edge(line, page);
  double left = _signature_left_limit(line, page);
  // Baseline: the origin y, else the box bottom, else 72.
  double y = span.origin ? span.origin->y : span.bbox ? span.bbox->y1 : 72;
  if (size >= 8) {
    double floor = std::max(8.0, 0.9 * size);
    for (double s = size; s >= floor - 1e-9; s -= 0.15) {
      double w = widest(measure, t, s);
      if (right - w >= left - 1) {
        // Explicit line breaks: each line flush right under the one before.
        size_t start = 0;
        for (int i = 0;; ++i) {
          size_t nl = t.find('\n', start);
          std::string one = t.substr(start, nl == std::string::npos ? nl : nl - start);
          _draw_text(right - text_width(measure, one, s), y + i * 1.2 * s, one, resource, s, colour);
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        return;
      }
    }
  }
  // The wrap width is at least 40 even when the limits lie closer together.
  auto lines = _wrap_text_to_width(t, measure, size, std::max(40.0, right - left));
  double gap = 1.2 * size;
  for (size_t i = 0; i < lines.size(); ++i) {
    double w = text_width(measure, lines[i], size);
    _draw_text(std::max(left, right - w), y + i * gap, lines[i], resource, size, colour);
  }
}

// ---------------------------------------------------------------------------------------------------

void replace_single_span(const fz::Doc& doc, int page_index, const TextSpan& unit, const std::string& new_text) {
  // Steps are ordered so that a failure leaves the page as it was: unchanged text returns at once,
  // non-PDF input throws, the transaction opens, and fonts are chosen before erasing. The scan
  // test also runs on the page as it was before erasing.
  std::string fresh = clean_edit_text(new_text);
  if (fresh == clean_edit_text(unit.text)) return;
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw std::runtime_error("Only PDF documents can be edited.");

  EditTransaction tx(pdf);
  SpanRecord rec = unit.style;
  double size = effective_size(rec);
  fz_point base = rec.origin ? *rec.origin
                             : fz_make_point(unit.bbox.x0, unit.bbox.y1 - std::max(0.5, 0.12 * size));
  PageFontCache cache(pdf, page_index);
  // Fonts are chosen before anything is erased: text no font can show fails here, page untouched.
  auto [resource, measure] = cache.font_for_text(rec.font.empty() ? "helv" : rec.font, fresh);
  bool scanned = _page_looks_scanned(doc, page_index);

  fz_rect er = unit.bbox;
  // The erased area covers 0.85× the size above the baseline and 0.18× below it: size 10 with
  // baseline 100 spans at least 91.5 to 101.8.
  er.y0 = std::min<float>(er.y0, base.y - 0.85 * size);
  er.y1 = std::max<float>(er.y1, base.y + 0.18 * size);
  double old_w = std::max(1.0, static_cast<double>(rect_width(er)));
  double new_w = widest(measure, fresh, size);
  if (new_w > old_w && (!unit.line || is_horizontal(*unit.line))) {
    // Growth is the extra width plus 1.5, capped at max(24, 35% of the old width): old 100 and new
    // 160 give min(61.5, 35) = 35. Columns cap it at 8, and it never passes 8 units from the
    // page's right edge.
    double grow = std::min(new_w - old_w + 1.5, std::max(24.0, 0.35 * old_w));
    if (unit.line && _has_column_layout(*unit.line)) grow = std::min(grow, 8.0);
    er.x1 = std::min<double>(er.x1 + grow, cache.page_rect().x1 - 8);
  }
  er = fz_intersect_rect(er, cache.page_rect());

  // A region too thin to redact is not erased, and the new text is drawn over the old.
  if (auto prepared = _prepare_redact_rect(er, cache.page_rect())) {
    std::optional<Rgb> bg = _sample_background_rgb(doc, page_index, *prepared);
    draw::Redaction box;
    box.rect = *prepared;
    // No sampled colour: white on a scan (the picture beneath is blanked), nothing on a plain page.
    box.fill = bg.has_value() || scanned;
    Rgb fill = bg.value_or(Rgb{1, 1, 1});
    box.color = {static_cast<float>(fill.r), static_cast<float>(fill.g), static_cast<float>(fill.b)};
    try {
      // On a scan the image pixels under the box are blanked; if that fails the redaction is
      // retried with images left as they are.
      draw::apply_redactions(pdf, page_index, {box}, scanned ? PDF_REDACT_IMAGE_PIXELS : PDF_REDACT_IMAGE_NONE);
    } catch (const fz::PdfError&) {
      try {
        draw::apply_redactions(pdf, page_index, {box}, PDF_REDACT_IMAGE_NONE);
      } catch (const fz::PdfError&) {
        // The old text stays visible under the new one rather than failing the edit.
      }
    }
  }

  // The baseline and effective size used for erasing are fixed into the record, so insert draws on
  // the same line (for example at 11 when the size was missing).
  rec.origin = base;
  rec.size = size;
  cache.insert(rec, new_text, unit.line ? &*unit.line : nullptr);
  // Flushing comes before commit, so whatever it writes falls inside the journalled operation, and
  // an exception here still rolls back the erasure.
  cache.flush();
  tx.commit();
}

// ---------------------------------------------------------------------------------------------------

PDFDocument PDFDocument::open(const std::filesystem::path& path) {
  // Documents that need a password are rejected outright.
  std::string p = path.string();
  const char* pp = p.c_str();
  PDFDocument d;
  d.doc = fz::Doc(fz::call([&] { return pdf_open_document(fz::ctx(), pp); }));
  pdf_document* pdf = d.doc.pdf();
  int locked = fz::call([&] { return pdf_needs_password(fz::ctx(), pdf); });
  if (locked)
    throw std::runtime_error(
        "This PDF is protected by a password and cannot be edited here. Remove the password first, then "
        "open the file again.");
  d.path = path;
  return d;
}

int PDFDocument::page_count() const { return doc.page_count(); }

// Uses a positive explicit scale or fits the page to max_width, then caps the scale so neither
// side passes 6000 pixels. A 612×792 page at scale 20 drops first to 9.8 and then to about 7.58.
fz::Pixmap PDFDocument::page_pixmap(int page_index, double max_width, std::optional<double> scale) const {
  fz::Page page = doc.load_page(page_index);
  fz_page* pg = page.get();
  fz_rect b = fz::call([&] { return fz_bound_page(fz::ctx(), pg); });
  double w = b.x1 - b.x0, h = b.y1 - b.y0;
  double s = (scale && *scale > 0) ? *scale : max_width / std::max(w, 1.0);
  if (w * s > 6000) s = 6000 / std::max(w, 1.0);
  if (h * s > 6000) s = std::min(s, 6000 / std::max(h, 1.0));
  fz_matrix m = fz_scale(static_cast<float>(s), static_cast<float>(s));
  return fz::Pixmap(fz::call([&] { return fz_new_pixmap_from_page(fz::ctx(), pg, m, fz_device_rgb(fz::ctx()), 0); }));
}

// PNG bytes of the rendered page.
Bytes PDFDocument::get_page_image(int page_index, double max_width, std::optional<double> scale) const {
  fz::Pixmap pix = page_pixmap(page_index, max_width, scale);
  fz_pixmap* px = pix.get();
  fz::Buffer png(fz::call([&] { return fz_new_buffer_from_pixmap_as_png(fz::ctx(), px, fz_default_color_params); }));
  return fz::buffer_bytes(png.get());
}

// Out-of-range pages give an empty list.
std::vector<TextSpan> PDFDocument::get_page_spans(int page_index) const {
  if (page_index < 0 || page_index >= page_count()) return {};
  return extract_page_spans(doc, page_index);
}

// Returns false for an out-of-range page or cleaned text that has not changed. It throws unless a
// freshly extracted unit has the same index and text and a box within 0.5 on every side, because
// an earlier edit can shift the indexes.
bool PDFDocument::replace_span_text(int page_index, const TextSpan& span, const std::string& new_text) {
  if (page_index < 0 || page_index >= page_count()) return false;
  if (clean_edit_text(new_text) == clean_edit_text(span.text)) return false;
  // A unit from another page or from before an edit would erase the wrong place.
  auto current = extract_page_spans(doc, page_index);
  bool known = false;
  for (const auto& u : current)
    if (u.index == span.index && u.text == span.text && std::fabs(u.bbox.x0 - span.bbox.x0) < 0.5 &&
        std::fabs(u.bbox.y0 - span.bbox.y0) < 0.5 && std::fabs(u.bbox.x1 - span.bbox.x1) < 0.5 &&
        std::fabs(u.bbox.y1 - span.bbox.y1) < 0.5)
      known = true;
  if (!known)
    throw std::invalid_argument(
        "The selected text is no longer on this page. Select the text again and repeat the edit.");
  replace_single_span(doc, page_index, span, new_text);
  return true;
}

// True when the page uses images, or when it has more than 50000 bytes of content and no text;
// read errors give false.
bool PDFDocument::page_has_images(int page_index) const {
  if (page_index < 0 || page_index >= page_count()) return false;
  if (!page_image_xrefs(doc, page_index).empty()) return true;
  try {
    return page_content_length(doc, page_index) > 50000 && text::trim_ascii(fz::page_text(doc, page_index)).empty();
  } catch (const std::exception&) {
    return false;
  }
}

// Saves with garbage collection level 3, compression and content cleaning.
Bytes PDFDocument::to_bytes() const {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = 3;
  opts.do_compress = 1;
  opts.do_clean = 1;
  return save_pdf_with(doc, opts);
}

// ---------------------------------------------------------------------------------------------------
// OCR

namespace {

const char* const TESSERACT_MISSING =
    "Tesseract OCR is not installed or not found.\nPlease install Tesseract OCR and then restart the application.";
const char* const TESSERACT_MISSING_SHORT = "Tesseract OCR is not installed or not found.\nPlease install Tesseract OCR.";

// Recognition runs in-process through libtesseract: it is usable when the library loads and its
// language data is installed.
bool tesseract_available() {
  // Any .traineddata file counts, whatever language is requested later.
  if (!recognition_library_problem().empty()) return false;
  std::filesystem::path dir = tessdata_dir();
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".traineddata") return true;
  return false;
}

}  // namespace

// Out-of-range pages give 0 and a missing engine throws. Recognition runs before anything changes,
// and the earlier hidden text is held so that it can be restored when no new span is written.
int PDFDocument::ocr_page(int page_index, const std::string& language, int dpi) {
  if (page_index < 0 || page_index >= page_count()) return 0;
  if (!tesseract_available()) throw std::runtime_error(TESSERACT_MISSING);
  fz::Page page = doc.load_page(page_index);
  OcrTextPage ocr = recognize_page(page.get(), static_cast<float>(dpi), language);
  // A page recognised again gets its new words in place of the earlier hidden ones, not beside them.
  fz::Obj earlier = strip_invisible_text(page.get());
  // The same writer as the OCR tool: recognised lines stay lines, so a line of a scan edits as one.
  int added = _insert_ocr_spans(page.get(), ocr);
  if (added == 0) restore_page_contents(page.get(), earlier);
  return added;
}

// Page numbers are 1-based; out-of-range numbers are dropped and a missing list means every page.
// Pages that already hold at least 80 trimmed searchable characters are skipped, and the result
// counts recognised pages, skipped pages, added spans and total pages.
Value PDFDocument::ocr_pages(const std::optional<std::vector<int>>& pages, const std::string& language, int dpi,
                             const ProgressCb& progress) {
  if (!tesseract_available()) throw std::runtime_error(TESSERACT_MISSING_SHORT);
  int count = page_count();
  std::vector<int> targets;
  if (!pages) {
    for (int i = 0; i < count; ++i) targets.push_back(i);
  } else {
    for (int p : *pages)
      if (p >= 1 && p <= count) targets.push_back(p - 1);
  }
  // The progress total is at least 1, so an empty target list never reports a zero denominator.
  long long n = std::max<long long>(static_cast<long long>(targets.size()), 1);
  int done = 0, skipped = 0, added = 0;
  long long step = 0;
  for (int index : targets) {
    ++step;
    if (progress) {
      try {
        progress(step, n, "ocr", "OCR page " + std::to_string(index + 1));
      } catch (...) {
        // A failing progress display never stops the recognition.
      }
    }
    std::string existing = fz::page_text(doc, index);
    if (text_is_already_searchable(existing) && text::length(text::trim_ascii(existing)) >= 80) {
      ++skipped;
      continue;
    }
    int got = ocr_page(index, language, dpi);
    added += got;
    if (got > 0)
      ++done;
    else
      ++skipped;
  }
  Value result = Value::object();
  result["ocr_pages"] = done;
  result["skipped"] = skipped;
  result["spans_added"] = added;
  result["page_count"] = count;
  return result;
}

// Releases the document by resetting its handle.
void PDFDocument::close() { doc.reset(); }

}  // namespace vellora
