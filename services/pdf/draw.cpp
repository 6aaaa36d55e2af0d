/*
 * Writes new marks onto the pages of an open PDF through MuPDF. An Overlay collects content-stream
 * operators in page space (y grows downwards) and, only on commit, wraps them in the inverse page
 * matrix and appends them to the page's /Contents, with the old content bracketed in q/Q; until
 * then nothing reaches the page. DrawFont wraps a built-in, a subset TrueType or a CID font, and
 * FontSet picks a MuPDF Noto font per script for characters its primary font lacks, splitting text
 * into runs of one font each. Fonts, images, forms and graphic states are named in the page's
 * resources through one helper that reuses an existing name for the same object. Alongside sit
 * page forms, crop boxes, highlight and underline annotations with a drawn fallback, and redaction
 * followed by optional fills.
 */
#include "services/pdf/draw.h"

#include <hb-subset.h>

extern "C" {
#include <mupdf/ucdn.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "services/core/text.h"
#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora::draw {

namespace {

// Formats a number for a content stream with at most four decimals, trailing zeros and a trailing
// dot removed: 2.5 gives "2.5", 3.0 gives "3", and -0.00001 prints as "-0.0000", is cut to "-0"
// and returned as "0".
std::string num(double v) {
  if (std::fabs(v) < 1e-9) v = 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// The six entries in the a b c d e f order that the cm and Tm operators take.
std::string matrix_text(const fz_matrix& m) {
  return num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " + num(m.f);
}

std::string rgb_text(const Rgb& c) {
  // Components are clamped to 0..1, the range of the rg and RG colour operands.
  auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return num(clamp(c[0])) + " " + num(clamp(c[1])) + " " + num(clamp(c[2]));
}

// Code points [from, to) back to UTF-8; the word splitter uses it to cut a word between
// characters.
std::string utf8_of(const std::u32string& cps, size_t from, size_t to) {
  return text::to_utf8(std::u32string_view(cps).substr(from, to - from));
}

// Page rectangle and PDF-to-page matrix of one page.
void page_geometry_c(fz_context* c, pdf_document* doc, int index, fz_rect* rect, fz_matrix* ctm) {
  // The page is released in the always block on every path; ctm maps PDF user space to MuPDF's
  // page space and rect is the page bounds in that space.
  pdf_page* page = fz::load_pdf_page_c(c, doc, index);
  fz_try(c) {
    fz_rect mb;
    pdf_page_transform(c, page, &mb, ctm);
    *rect = fz_bound_page(c, (fz_page*)page);
  }
  fz_always(c) { fz_drop_page(c, (fz_page*)page); }
  fz_catch(c) { fz_rethrow(c); }
}

struct Geometry {
  fz_rect rect;
  fz_matrix ctm;
};

// Wraps the MuPDF call in fz::call so a failure arrives as a C++ exception.
Geometry geometry(pdf_document* doc, int index) {
  Geometry g{};
  fz_rect* r = &g.rect;
  fz_matrix* m = &g.ctm;
  fz::call([&] { page_geometry_c(fz::ctx(), doc, index, r, m); });
  return g;
}

// Accepts either the short key or the full PostScript name: "helv-bold" is found as a key,
// "Courier-Bold" by the scan of the values; any other name gives null. The pointer returned always
// comes from the static table.
const char* base14_pdf_name(const std::string& name) {
  static const std::map<std::string, const char*> names = {
      {"helv", "Helvetica"},          {"helv-bold", "Helvetica-Bold"},
      {"helv-oblique", "Helvetica-Oblique"}, {"helv-boldoblique", "Helvetica-BoldOblique"},
      {"cour", "Courier"},            {"cour-bold", "Courier-Bold"},
      {"cour-oblique", "Courier-Oblique"}, {"cour-boldoblique", "Courier-BoldOblique"},
      {"tiro", "Times-Roman"},        {"tibo", "Times-Bold"},
      {"tiit", "Times-Italic"},       {"tibi", "Times-BoldItalic"},
      {"symb", "Symbol"},             {"zadb", "ZapfDingbats"},
  };
  auto it = names.find(name);
  if (it != names.end()) return it->second;
  for (const auto& [k, v] : names)
    if (name == v) return v;
  return nullptr;
}

// Own /Resources dictionary of a page (an inherited one is copied in) and its sub-dictionary `kind`.
pdf_obj* page_resource_dict_c(fz_context* c, pdf_document* doc, pdf_obj* page_obj, const char* kind) {
  // A page without a /Resources dictionary of its own gets a copy of the inherited one (or a new
  // empty one), so names added later land in a dictionary the page itself holds.
  pdf_obj* res = pdf_dict_get(c, page_obj, PDF_NAME(Resources));
  if (!pdf_is_dict(c, res)) {
    pdf_obj* inh = pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Resources));
    pdf_obj* own = pdf_is_dict(c, inh) ? pdf_copy_dict(c, inh) : pdf_new_dict(c, doc, 2);
    pdf_dict_put_drop(c, page_obj, PDF_NAME(Resources), own);
    res = own;
  }
  pdf_obj* sub = pdf_dict_gets(c, res, kind);
  // A missing or non-dictionary sub-dictionary of this kind is replaced by a fresh one.
  if (!pdf_is_dict(c, sub)) sub = pdf_dict_puts_dict(c, res, kind, 4);
  return sub;
}

// Name under which ref is listed in the page's resources of this kind; added with a fresh name if absent.
void resource_name_c(fz_context* c, pdf_document* doc, pdf_obj* page_obj, const char* kind, const char* prefix,
                     pdf_obj* ref, char* out, size_t out_len) {
  // An indirect reference already listed returns its existing name, so drawing with the same font
  // twice adds one entry; otherwise prefix1, prefix2 and so on are tried, e.g. with VF1 and VF2
  // taken the new name is VF3. The name is truncated to out_len.
  pdf_obj* sub = page_resource_dict_c(c, doc, page_obj, kind);
  int n = pdf_dict_len(c, sub);
  for (int i = 0; i < n; ++i) {
    pdf_obj* v = pdf_dict_get_val(c, sub, i);
    if (pdf_is_indirect(c, v) && pdf_is_indirect(c, ref) && pdf_to_num(c, v) == pdf_to_num(c, ref)) {
      fz_strlcpy(out, pdf_to_name(c, pdf_dict_get_key(c, sub, i)), out_len);
      return;
    }
  }
  for (int k = 1;; ++k) {
    fz_snprintf(out, out_len, "%s%d", prefix, k);
    if (!pdf_dict_gets(c, sub, out)) break;
  }
  pdf_dict_puts(c, sub, out, ref);
}

// Rebuilds /Contents as a new array: a stream holding "q", the old content streams, then one
// stream of "\nQ\n" followed by the new data. The Q undoes whatever graphics state the old content
// left behind, so the overlay's own matrix starts from the default. Without old content only the
// data stream is written.
void commit_c(fz_context* c, pdf_document* doc, pdf_obj* page_obj, const char* data, size_t len) {
  fz_buffer* pre = nullptr;
  fz_buffer* post = nullptr;
  pdf_obj* arr = nullptr;
  fz_var(pre);
  fz_var(post);
  fz_var(arr);
  fz_try(c) {
    pdf_obj* contents = pdf_dict_get(c, page_obj, PDF_NAME(Contents));
    // An empty /Contents array counts as no content, so no q/Q pair is added.
    bool has_old = pdf_is_array(c, contents) ? pdf_array_len(c, contents) > 0 : contents != nullptr;
    arr = pdf_new_array(c, doc, 3);
    post = fz_new_buffer(c, len + 8);
    if (has_old) {
      pre = fz_new_buffer_from_copied_data(c, (const unsigned char*)"q\n", 2);
      pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, pre, nullptr, 0));
      if (pdf_is_array(c, contents)) {
        for (int i = 0; i < pdf_array_len(c, contents); ++i) pdf_array_push(c, arr, pdf_array_get(c, contents, i));
      } else {
        pdf_array_push(c, arr, contents);
      }
      // The leading newline keeps Q apart from the last token of the preceding stream.
      fz_append_string(c, post, "\nQ\n");
    }
    fz_append_data(c, post, data, len);
    pdf_array_push_drop(c, arr, pdf_add_stream(c, doc, post, nullptr, 0));
    // The page dictionary takes its own reference; the local one is dropped in the always block.
    pdf_dict_put(c, page_obj, PDF_NAME(Contents), arr);
  }
  fz_always(c) {
    fz_drop_buffer(c, pre);
    fz_drop_buffer(c, post);
    pdf_drop_obj(c, arr);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// A Form XObject in dst drawing page `index` of src; also its visible rectangle and PDF-to-page matrix.
pdf_obj* page_form_c(fz_context* c, pdf_document* dst, pdf_document* src, int index, fz_rect* rect,
                     fz_matrix* ctm) {
  // Reads the page's decoded content into a buffer and wraps it with the page's resources as a
  // Form XObject in dst. Within one document the resources are shared by reference; across
  // documents they are grafted into dst. The form matrix is the identity, so callers place it with
  // the returned ctm.
  pdf_page* page = fz::load_pdf_page_c(c, src, index);
  fz_stream* stm = nullptr;
  fz_buffer* buf = nullptr;
  pdf_graft_map* map = nullptr;
  pdf_obj* res = nullptr;
  pdf_obj* form = nullptr;
  fz_var(stm);
  fz_var(buf);
  fz_var(map);
  fz_var(res);
  fz_try(c) {
    fz_rect mb;
    pdf_page_transform(c, page, &mb, ctm);
    *rect = fz_bound_page(c, (fz_page*)page);
    // A page without contents gives an empty buffer, and the form draws nothing.
    pdf_obj* contents = pdf_page_contents(c, page);
    if (contents) {
      stm = pdf_open_contents_stream(c, src, contents);
      buf = fz_read_all(c, stm, 0);
    } else {
      buf = fz_new_buffer(c, 1);
    }
    pdf_obj* page_res = pdf_page_resources(c, page);
    if (!page_res) {
      res = pdf_new_dict(c, dst, 1);
    } else if (src == dst) {
      res = pdf_keep_obj(c, page_res);
    } else {
      map = pdf_new_graft_map(c, dst);
      res = pdf_graft_mapped_object(c, map, page_res);
    }
    // The bounding box is the visible page rectangle mapped back into PDF space, so the form clips
    // to what the page shows.
    fz_rect bbox = fz_transform_rect(*rect, fz_invert_matrix(*ctm));
    form = pdf_new_xobject(c, dst, bbox, fz_identity, res, buf);
  }
  fz_always(c) {
    pdf_drop_obj(c, res);
    pdf_drop_graft_map(c, map);
    fz_drop_buffer(c, buf);
    fz_drop_stream(c, stm);
    fz_drop_page(c, (fz_page*)page);
  }
  fz_catch(c) { fz_rethrow(c); }
  return form;
}

// `quads`: the boxes to apply, `all`: their union.
void redact_c(fz_context* c, pdf_document* doc, int index, const fz_quad* quads, int n, fz_rect all, int image_method) {
  // Redact annotations already on the page are moved aside because pdf_redact_page applies every
  // redact annotation it finds. The always block puts them back even on failure: they were removed
  // from the end, so kept holds them reversed, and pushing kept from its end restores their order.
  pdf_obj* page_obj = fz::lookup_page_obj_c(c, doc, index);
  pdf_obj* kept = pdf_new_array(c, doc, 2);
  pdf_page* page = nullptr;
  fz_var(page);
  fz_try(c) {
    // Redact annotations the page already holds are somebody's pending work: set them aside.
    pdf_obj* annots = pdf_dict_get(c, page_obj, PDF_NAME(Annots));
    // Walking backwards keeps the indices not yet visited valid while entries are deleted.
    for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
      pdf_obj* a = pdf_array_get(c, annots, i);
      if (pdf_name_eq(c, pdf_dict_get(c, a, PDF_NAME(Subtype)), PDF_NAME(Redact))) {
        pdf_array_push(c, kept, a);
        pdf_array_delete(c, annots, i);
      }
    }
    // The page is loaded only after the removal, so its annotation list no longer includes the
    // set-aside ones.
    page = fz::load_pdf_page_c(c, doc, index);
    // One annotation holding every box as a quad: the redaction filter walks the page's annotations for
    // each glyph it meets, so one annotation per hit costs glyphs x hits annotation lookups.
    pdf_annot* an = pdf_create_annot(c, page, PDF_ANNOT_REDACT);
    fz_try(c) {
      pdf_set_annot_rect(c, an, all);
      pdf_set_annot_quad_points(c, an, n, quads);
    }
    fz_always(c) { pdf_drop_annot(c, an); }
    fz_catch(c) { fz_rethrow(c); }
    // No black boxes are drawn; apply_redactions paints its own fills afterwards, per box.
    pdf_redact_options opts{};
    opts.black_boxes = 0;
    opts.image_method = image_method;
    pdf_redact_page(c, doc, page, &opts);
  }
  fz_always(c) {
    fz_drop_page(c, (fz_page*)page);
    int k = pdf_array_len(c, kept);
    if (k > 0) {
      pdf_obj* annots = pdf_dict_get(c, page_obj, PDF_NAME(Annots));
      if (!pdf_is_array(c, annots)) annots = pdf_dict_put_array(c, page_obj, PDF_NAME(Annots), k);
      for (int i = k - 1; i >= 0; --i) pdf_array_push(c, annots, pdf_array_get(c, kept, i));
    }
    pdf_drop_obj(c, kept);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

PageForm page_form(pdf_document* dst, pdf_document* src, int index) {
  PageForm f;
  fz_rect* sr = &f.rect;
  fz_matrix* cm = &f.ctm;
  f.xobject.reset(fz::call([&] { return page_form_c(fz::ctx(), dst, src, index, sr, cm); }));
  return f;
}

fz_rect page_rect(pdf_document* doc, int index) { return geometry(doc, index).rect; }

// The inverse of the page matrix: page-space coordinates into PDF user space.
fz_matrix page_to_pdf(pdf_document* doc, int index) { return fz_invert_matrix(geometry(doc, index).ctm); }

// r is given in page space and converted before it is stored; e.g. on an unrotated page of height
// 842 with its box at 0,0, a strip y 0..100 at the top becomes PDF y 742..842.
void set_crop_box(pdf_document* doc, int index, fz_rect r) {
  fz_rect pdf_rect = fz_transform_rect(r, page_to_pdf(doc, index));
  fz::call([&] {
    pdf_obj* page_obj = fz::lookup_page_obj_c(fz::ctx(), doc, index);
    pdf_dict_put_rect(fz::ctx(), page_obj, PDF_NAME(CropBox), pdf_rect);
  });
}

// A built-in font added as a simple font with Latin encoding, so encode writes one byte per
// character.
DrawFont DrawFont::base14(pdf_document* doc, const std::string& name) {
  const char* pdf_name = base14_pdf_name(name);
  if (!pdf_name) throw std::invalid_argument("Unknown built-in font: " + name);
  DrawFont f;
  f.font_.reset(fz::call([&] { return fz_new_base14_font(fz::ctx(), pdf_name); }));
  fz_font* font = f.font_.get();
  f.ref_.reset(fz::call([&] { return pdf_add_simple_font(fz::ctx(), doc, font, PDF_SIMPLE_ENCODING_LATIN); }));
  // Ascender and descender are fractions of the font size; layout_box derives line height from
  // them.
  f.ascender_ = fz_font_ascender(fz::ctx(), font);
  f.descender_ = fz_font_descender(fz::ctx(), font);
  return f;
}

namespace {

// The font file cut down to the glyphs of the given characters, glyph ids unchanged; empty on failure.
std::string subset_font_file(const std::string& path, const std::u32string& cps) {
  // Subsets with HarfBuzz to the requested code points while keeping glyph ids, so ids looked up
  // in the subset match the full font's numbering. Each step that fails ends with an empty string,
  // freeing what was created before it.
  std::string out;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return out;
  hb_face_t* face = hb_face_create(blob, 0);
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input) {
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    for (char32_t cp : cps) hb_set_add(unicodes, static_cast<hb_codepoint_t>(cp));
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    if (hb_face_t* sub = hb_subset_or_fail(face, input)) {
      hb_blob_t* data = hb_face_reference_blob(sub);
      unsigned int len = 0;
      const char* bytes = hb_blob_get_data(data, &len);
      if (bytes && len) out.assign(bytes, len);
      hb_blob_destroy(data);
      hb_face_destroy(sub);
    }
    hb_subset_input_destroy(input);
  }
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

}  // namespace

// With an empty covers string, or when subsetting fails, the whole font file is loaded instead of
// a subset.
DrawFont DrawFont::truetype(pdf_document* doc, const std::string& path, const std::string& covers) {
  DrawFont f;
  std::string subset;
  if (!covers.empty()) {
    std::u32string cps = text::code_points(covers);
    // The space is always included so word gaps have a glyph.
    cps.push_back(' ');
    subset = subset_font_file(path, cps);
  }
  if (!subset.empty()) {
    fz::Buffer buf = fz::buffer_from_bytes(subset);
    fz_buffer* b = buf.get();
    f.font_.reset(fz::call([&] { return fz_new_font_from_buffer(fz::ctx(), nullptr, b, 0, 0); }));
  } else {
    const char* p = path.c_str();
    f.font_.reset(fz::call([&] { return fz_new_font_from_file(fz::ctx(), nullptr, p, 0, 0); }));
  }
  fz_font* font = f.font_.get();
  // Added as a CID font, so encode writes each character as a four-digit glyph id.
  f.ref_.reset(fz::call([&] { return pdf_add_cid_font(fz::ctx(), doc, font); }));
  f.cid_ = true;
  f.ascender_ = fz_font_ascender(fz::ctx(), font);
  f.descender_ = fz_font_descender(fz::ctx(), font);
  return f;
}

DrawFont DrawFont::cid(pdf_document* doc, fz_font* font) {
  DrawFont f;
  // Takes its own reference to the font, so the caller may drop its reference.
  f.font_.reset(fz::call([&] { return fz_keep_font(fz::ctx(), font); }));
  f.ref_.reset(fz::call([&] { return pdf_add_cid_font(fz::ctx(), doc, font); }));
  f.cid_ = true;
  f.ascender_ = fz_font_ascender(fz::ctx(), font);
  f.descender_ = fz_font_descender(fz::ctx(), font);
  return f;
}

// Simple fonts measure the glyph that encode will actually write: a character without a
// Windows-1252 byte counts as '?'. Advances are in em units, so a 0.5 advance at size 12 adds 6
// points.
double DrawFont::text_width(const std::string& utf8, double size) const {
  fz_font* font = font_.get();
  double w = 0;
  for (int u : text::code_points(utf8)) {
    int cp = u;
    if (!cid_) {
      int b = fz_windows_1252_from_unicode(u);
      cp = b < 0 ? '?' : fz_unicode_from_windows_1252[b];
    }
    w += fz::call([&] {
      int gid = fz_encode_character(fz::ctx(), font, cp);
      return fz_advance_glyph(fz::ctx(), font, gid, 0);
    });
  }
  return w * size;
}

// Simple fonts cover whatever has a Windows-1252 byte; CID fonts treat control characters as
// covered and otherwise need a glyph id above 0, since 0 is the missing glyph.
bool DrawFont::covers(int cp) const {
  if (!cid_) return fz_windows_1252_from_unicode(cp) >= 0;
  if (cp < 0x20) return true;
  fz_font* font = font_.get();
  return fz::call([&] { return fz_encode_character(fz::ctx(), font, cp); }) > 0;
}

// Builds a hex string for Tj: for CID fonts four digits of glyph id per character (glyph 300 gives
// "012C"), for simple fonts two digits per byte, with '?' (3F) standing in for characters outside
// Windows-1252.
std::string DrawFont::encode(const std::string& utf8) const {
  static const char* hex = "0123456789ABCDEF";
  fz_font* font = font_.get();
  std::string out = "<";
  for (int u : text::code_points(utf8)) {
    if (cid_) {
      int gid = fz::call([&] { return fz_encode_character(fz::ctx(), font, u); });
      out += hex[(gid >> 12) & 15];
      out += hex[(gid >> 8) & 15];
      out += hex[(gid >> 4) & 15];
      out += hex[gid & 15];
    } else {
      int b = fz_windows_1252_from_unicode(u);
      if (b < 0) b = '?';
      out += hex[(b >> 4) & 15];
      out += hex[b & 15];
    }
  }
  return out + ">";
}

namespace {

using Measure = std::function<double(const std::string&)>;

// Splits at newlines into paragraphs (a trailing carriage return dropped) and fills each greedily
// word by word against `measure`. Every paragraph yields at least one line, so an empty paragraph
// gives an empty line. Words are split on single spaces, so a run of spaces keeps empty words that
// turn into extra spaces.
std::vector<std::string> wrap_measured(const Measure& measure, const std::string& utf8, double width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = utf8.find('\n', start);
    std::string para = utf8.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    std::string line;
    size_t pos = 0;
    bool any = false;
    // `<=` lets a trailing space produce a final empty word instead of ending the loop early.
    while (pos <= para.size()) {
      size_t sp = para.find(' ', pos);
      std::string word = para.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
      std::string candidate = line.empty() && !any ? word : line + " " + word;
      // An empty first word is always taken, so an empty paragraph still produces a line.
      if (measure(candidate) <= width + 1e-6 || (line.empty() && !any && word.empty())) {
        line = candidate;
        any = true;
      } else {
        // Only a line that already holds something is flushed on overflow.
        if (any) lines.push_back(line);
        // A word wider than the box is split where it overflows.
        std::u32string cps = text::code_points(word);
        size_t from = 0;
        line.clear();
        for (size_t i = 0; i < cps.size(); ++i) {
          std::string part = utf8_of(cps, from, i + 1);
          // The cut falls before character i once the piece overflows; `i > from` keeps at least
          // one character per piece, even one wider than the box. E.g. "abcdef" with three
          // characters fitting gives "abc", and "def" goes on.
          if (measure(part) > width + 1e-6 && i > from) {
            lines.push_back(utf8_of(cps, from, i));
            from = i;
          }
        }
        // The remaining piece starts a new line that later words may join.
        line = utf8_of(cps, from, cps.size());
        any = true;
      }
      if (sp == std::string::npos) break;
      pos = sp + 1;
    }
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// MuPDF's own font for a character's script (Noto), or its symbol fonts; null when it has none.
fz_font* fallback_font_c(fz_context* c, int cp) {
  int len = 0, sub = 0;
  const unsigned char* data = fz_lookup_noto_font(c, ucdn_get_script(static_cast<uint32_t>(cp)), 0, &len, &sub);
  if (data) return fz_new_font_from_memory(c, nullptr, data, len, sub, 0);
  data = fz_lookup_noto_symbol1_font(c, &len);
  if (data) return fz_new_font_from_memory(c, nullptr, data, len, 0, 0);
  return nullptr;
}

}  // namespace

std::vector<std::string> wrap_lines(const DrawFont& font, const std::string& utf8, double size, double width) {
  return wrap_measured([&](const std::string& t) { return font.text_width(t, size); }, utf8, width);
}

std::vector<std::string> wrap_lines(FontSet& fonts, const std::string& utf8, double size, double width) {
  return wrap_measured([&](const std::string& t) { return fonts.text_width(t, size); }, utf8, width);
}

FontSet::FontSet(pdf_document* doc, DrawFont primary) : doc_(doc), primary_(std::move(primary)) {}
FontSet::FontSet(FontSet&&) noexcept = default;
FontSet::~FontSet() = default;

// The primary font is tried first. The fallback is cached per script, including a null result, so
// each script is looked up once and its font is added to the document only on first use. If the
// fallback lacks the character, the primary is returned anyway.
const DrawFont& FontSet::font_for(int cp) {
  if (primary_.covers(cp)) return primary_;
  int script = ucdn_get_script(static_cast<uint32_t>(cp));
  auto it = fallbacks_.find(script);
  if (it == fallbacks_.end()) {
    fz::Font font(fz::call([&] { return fallback_font_c(fz::ctx(), cp); }));
    std::unique_ptr<DrawFont> f;
    if (font) f = std::make_unique<DrawFont>(DrawFont::cid(doc_, font.get()));
    it = fallbacks_.emplace(script, std::move(f)).first;
  }
  if (it->second && it->second->covers(cp)) return *it->second;
  return primary_;
}

// Consecutive characters of one font share a run. With a Latin primary, "Hi 日本." gives "Hi " and,
// if the fallback covers the full stop, "日本.": neutral characters stay in the current run instead
// of opening a new one.
std::vector<FontSet::Run> FontSet::runs(const std::string& utf8) {
  std::vector<Run> out;
  for (int cp : text::code_points(utf8)) {
    const DrawFont* f = &font_for(cp);
    // Blanks, punctuation and marks stay in the run they belong to when its font has them.
    int script = ucdn_get_script(static_cast<uint32_t>(cp));
    bool neutral = script == UCDN_SCRIPT_COMMON || script == UCDN_SCRIPT_INHERITED;
    if (!out.empty() && out.back().font != f && neutral && out.back().font->covers(cp)) f = out.back().font;
    if (out.empty() || out.back().font != f) out.push_back({f, ""});
    text::append_utf8(out.back().text, static_cast<char32_t>(cp));
  }
  return out;
}

// The sum of each run measured in its own font.
double FontSet::text_width(const std::string& utf8, double size) {
  double w = 0;
  for (const auto& r : runs(utf8)) w += r.font->text_width(r.text, size);
  return w;
}

// The font of the first character the primary lacks; textbox uses it so line spacing fits the
// taller script.
const DrawFont& FontSet::for_text(const std::string& utf8) {
  for (int cp : text::code_points(utf8))
    if (!primary_.covers(cp)) return font_for(cp);
  return primary_;
}

// Distinct code points that no chosen font covers, in first-seen order; control ranges (C0, DEL
// and C1) are skipped.
std::vector<int> FontSet::missing(const std::string& utf8) {
  std::vector<int> out;
  for (int cp : text::code_points(utf8)) {
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) continue;
    if (font_for(cp).covers(cp)) continue;
    if (std::find(out.begin(), out.end(), cp) == out.end()) out.push_back(cp);
  }
  return out;
}

// Geometry is read once, so every drawing call takes page-space coordinates and commit maps them
// all with to_pdf_.
Overlay::Overlay(pdf_document* doc, int page_index) : doc_(doc), index_(page_index) {
  Geometry g = geometry(doc, page_index);
  rect_ = g.rect;
  to_pdf_ = fz_invert_matrix(g.ctm);
  page_obj_ = fz::call([&] { return fz::lookup_page_obj_c(fz::ctx(), doc, page_index); });
}

std::string Overlay::resource(const char* kind, const char* prefix, pdf_obj* ref) {
  char name[64];
  char* out = name;
  pdf_document* doc = doc_;
  pdf_obj* page_obj = page_obj_;
  fz::call([&] { resource_name_c(fz::ctx(), doc, page_obj, kind, prefix, ref, out, sizeof name); });
  return name;
}

std::string Overlay::mode_op() {
  // Tr outlives ET: once a mode was set, every later text states its own.
  if (render_mode_) render_mode_set_ = true;
  return render_mode_set_ ? std::to_string(render_mode_) + " Tr " : std::string();
}

// The text matrix flips y for the downward page space; angle 0 gives 1 0 0 -1 x y and 90 gives 0
// -1 -1 0 x y. Each run selects its own font, and Tj advances the text position, so runs follow
// one another on one baseline.
void Overlay::emit_text(const std::vector<FontSet::Run>& runs, fz_point at, double size, const Rgb& color,
                        double angle) {
  if (runs.empty()) return;
  double rad = angle * M_PI / 180.0;
  double co = std::cos(rad), si = std::sin(rad);
  // Page space grows downwards: flip the glyphs upright, then turn counter-clockwise as seen.
  fz_matrix tm{static_cast<float>(co), static_cast<float>(-si), static_cast<float>(-si), static_cast<float>(-co),
               at.x, at.y};
  content_ += "BT " + mode_op() + rgb_text(color) + " rg " + matrix_text(tm) + " Tm";
  for (const auto& r : runs)
    content_ += " /" + resource("Font", "VF", r.font->ref()) + " " + num(size) + " Tf " + r.font->encode(r.text) + " Tj";
  content_ += " ET\n";
}

void Overlay::text(const DrawFont& font, const std::string& utf8, fz_point at, double size, const Rgb& color,
                   double angle) {
  emit_text({{&font, utf8}}, at, size, color, angle);
}

void Overlay::text(FontSet& fonts, const std::string& utf8, fz_point at, double size, const Rgb& color, double angle) {
  emit_text(fonts.runs(utf8), at, size, color, angle);
}

// Each word gets its own origin through Tm and its own character spacing; a blank after a word is
// drawn as a space with a spacing of its own. Tz scales horizontally in percent. Tc and Tz persist
// beyond ET as text state, hence the reset to 0 and 100 at the end.
void Overlay::words_line(const std::vector<PlacedWord>& words, double size, double hscale, const Rgb& color) {
  if (words.empty()) return;
  content_ += "BT " + mode_op() + rgb_text(color) + " rg " + num(hscale) + " Tz";
  const DrawFont* current = nullptr;
  for (const auto& w : words) {
    if (w.font != current) {
      // Tf is emitted only when the font changes from the previous word.
      current = w.font;
      content_ += " /" + resource("Font", "VF", current->ref()) + " " + num(size) + " Tf";
    }
    content_ += " " + num(w.char_spacing) + " Tc 1 0 0 -1 " + num(w.origin.x) + " " + num(w.origin.y) + " Tm " +
                current->encode(w.text) + " Tj";
    if (w.blank_after) content_ += " " + num(w.blank_spacing) + " Tc " + current->encode(" ") + " Tj";
  }
  content_ += " 0 Tc 100 Tz ET\n";
}

// Fill alpha sets both ca and CA; stroke alpha sets CA alone.
void Overlay::set_fill_alpha(double alpha) { set_alpha("ca CA", alpha); }

void Overlay::set_stroke_alpha(double alpha) { set_alpha("CA", alpha); }

// Each call adds a new ExtGState object and therefore a new VG name; it applies to everything
// drawn after it in this overlay, until commit's closing Q.
void Overlay::set_alpha(const char* keys, double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  pdf_document* doc = doc_;
  bool fill = std::string(keys).find("ca") != std::string::npos;
  fz::Obj gs(fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* d = pdf_new_dict(c, doc, 3);
    fz_try(c) {
      pdf_dict_put(c, d, PDF_NAME(Type), PDF_NAME(ExtGState));
      if (fill) pdf_dict_put_real(c, d, PDF_NAME(ca), alpha);
      pdf_dict_put_real(c, d, PDF_NAME(CA), alpha);
    }
    fz_catch(c) {
      pdf_drop_obj(c, d);
      fz_rethrow(c);
    }
    // The document holds the dictionary through the new object, so the local reference is dropped.
    pdf_obj* ref = pdf_add_object(c, doc, d);
    pdf_drop_obj(c, d);
    return ref;
  }));
  content_ += "/" + resource("ExtGState", "VG", gs.get()) + " gs\n";
}

namespace {

// Lines of a text box: their width and where each starts; none when they need more height than the box.
struct BoxLine {
  std::string text;
  fz_point at;
};
// Line height is size times (ascender minus descender), the descender being negative: size 10 with
// 0.9 and -0.2 gives 11, so a box 30 high takes two lines but not three. The first baseline sits
// size times ascender below the top, 9 here; metrics giving zero or less fall back to 1.2 times
// size.
std::optional<std::vector<BoxLine>> layout_box(const std::vector<std::string>& lines, const Measure& measure,
                                               double asc, double desc, fz_rect box, double size, Align align) {
  double width = box.x1 - box.x0;
  double line_h = size * (asc - desc);
  if (line_h <= 0) line_h = size * 1.2;
  // Text that does not fit is not drawn at all rather than cut.
  if (lines.size() * line_h > (box.y1 - box.y0) + 1e-3) return std::nullopt;
  std::vector<BoxLine> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    double w = measure(lines[i]);
    double x = box.x0;
    if (align == Align::Center) x = box.x0 + (width - w) / 2;
    if (align == Align::Right) x = box.x1 - w;
    double y = box.y0 + size * asc + i * line_h;
    out.push_back({lines[i], fz_make_point(static_cast<float>(x), static_cast<float>(y))});
  }
  return out;
}

}  // namespace

// Returns false, drawing nothing, for a box with no width or height or text that needs more lines
// than fit.
bool Overlay::textbox(const DrawFont& font, const std::string& utf8, fz_rect box, double size, const Rgb& color,
                      Align align) {
  if (box.x1 - box.x0 <= 0 || box.y1 <= box.y0) return false;
  Measure m = [&](const std::string& t) { return font.text_width(t, size); };
  auto lines = layout_box(wrap_measured(m, utf8, box.x1 - box.x0), m, font.ascender(), font.descender(), box, size, align);
  if (!lines) return false;
  for (const auto& l : *lines) text(font, l.text, l.at, size, color);
  return true;
}

bool Overlay::textbox(FontSet& fonts, const std::string& utf8, fz_rect box, double size, const Rgb& color,
                      Align align) {
  if (box.x1 - box.x0 <= 0 || box.y1 <= box.y0) return false;
  Measure m = [&](const std::string& t) { return fonts.text_width(t, size); };
  const DrawFont& tall = fonts.for_text(utf8);
  // The larger ascender and lower descender of primary and fallback, so lines of either script do
  // not collide.
  double asc = std::max(fonts.primary().ascender(), tall.ascender());
  double desc = std::min(fonts.primary().descender(), tall.descender());
  auto lines = layout_box(wrap_measured(m, utf8, box.x1 - box.x0), m, asc, desc, box, size, align);
  if (!lines) return false;
  for (const auto& l : *lines) text(fonts, l.text, l.at, size, color);
  return true;
}

void Overlay::fill_rect(fz_rect r, const Rgb& color) {
  content_ += rgb_text(color) + " rg " + num(r.x0) + " " + num(r.y0) + " " + num(r.x1 - r.x0) + " " +
              num(r.y1 - r.y0) + " re f\n";
}

void Overlay::line(fz_point a, fz_point b, double width, const Rgb& color) {
  // Butt caps and a solid dash are set every time, so dash state from an earlier operator cannot
  // carry over.
  content_ += rgb_text(color) + " RG " + num(width) + " w 0 J [] 0 d " + num(a.x) + " " + num(a.y) + " m " + num(b.x) +
              " " + num(b.y) + " l S\n";
}

void Overlay::image(const Bytes& image_bytes, fz_rect r, bool keep_proportion) {
  fz::Buffer buf = fz::buffer_from_bytes(image_bytes);
  fz_buffer* b = buf.get();
  fz::Image img(fz::call([&] { return fz_new_image_from_buffer(fz::ctx(), b); }));
  image(img.get(), r, keep_proportion);
}

// The negative height placed at r.y1 undoes the page-space flip so the picture stands upright.
// With keep_proportion a 200x100 image in a 100x100 box scales by 0.5 to 100x50 and is centred 25
// points down.
void Overlay::image(fz_image* im, fz_rect r, bool keep_proportion) {
  pdf_document* doc = doc_;
  fz::Obj ref(fz::call([&] { return pdf_add_image(fz::ctx(), doc, im); }));
  float w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (keep_proportion && im->w > 0 && im->h > 0) {
    float s = std::min(w / im->w, h / im->h);
    float nw = im->w * s, nh = im->h * s;
    r = fz_make_rect(r.x0 + (w - nw) / 2, r.y0 + (h - nh) / 2, r.x0 + (w + nw) / 2, r.y0 + (h + nh) / 2);
    w = nw;
    h = nh;
  }
  std::string name = resource("XObject", "VI", ref.get());
  content_ += "q " + num(w) + " 0 0 " + num(-h) + " " + num(r.x0) + " " + num(r.y1) + " cm /" + name + " Do Q\n";
}

void Overlay::page(pdf_document* src, int src_index, fz_rect r, Fit fit) {
  form(page_form(doc_, src, src_index), r, fit);
}

// Contain scales both axes by the smaller factor, Cover by the larger; otherwise the axes stretch
// independently. The matrix maps source PDF space to its page space, moves the rectangle to the
// origin, scales, then centres: a 600x800 page in a 300x300 box under Contain scales by 0.375 to
// 225x300, offset 37.5 across. The clip to the intersection with r is what crops Cover.
void Overlay::form(const PageForm& f, fz_rect r, Fit fit) {
  fz_rect srect = f.rect;
  float sw = srect.x1 - srect.x0, sh = srect.y1 - srect.y0;
  float tw = r.x1 - r.x0, th = r.y1 - r.y0;
  float sx = sw > 0 ? tw / sw : 1.0f, sy = sh > 0 ? th / sh : 1.0f;
  if (fit == Fit::Contain) sx = sy = std::min(sx, sy);
  if (fit == Fit::Cover) sx = sy = std::max(sx, sy);
  float ox = r.x0 + (tw - sw * sx) / 2, oy = r.y0 + (th - sh * sy) / 2;
  fz_matrix m = fz_concat(f.ctm, fz_translate(-srect.x0, -srect.y0));
  m = fz_concat(m, fz_scale(sx, sy));
  m = fz_concat(m, fz_translate(ox, oy));
  fz_rect shown = fz_intersect_rect(fz_make_rect(ox, oy, ox + sw * sx, oy + sh * sy), r);
  std::string name = resource("XObject", "VX", f.xobject.get());
  content_ += "q " + num(shown.x0) + " " + num(shown.y0) + " " + num(shown.x1 - shown.x0) + " " +
              num(shown.y1 - shown.y0) + " re W n " + matrix_text(m) + " cm /" + name + " Do Q\n";
}

// Empty content leaves the page untouched. The q/cm/Q wrapper turns page-space coordinates into
// PDF space and keeps the overlay's state from leaking; content_ is cleared, so a later commit
// adds new streams.
void Overlay::commit() {
  if (content_.empty()) return;
  std::string data = "q\n" + matrix_text(to_pdf_) + " cm\n" + content_ + "Q\n";
  const char* d = data.c_str();
  size_t len = data.size();
  pdf_document* doc = doc_;
  pdf_obj* page_obj = page_obj_;
  fz::call([&] { commit_c(fz::ctx(), doc, page_obj, d, len); });
  content_.clear();
}

namespace {

void text_mark_c(fz_context* c, pdf_document* doc, int page_index, int type, fz_rect r, const float* rgb,
                 float opacity) {
  pdf_page* page = fz::load_pdf_page_c(c, doc, page_index);
  pdf_annot* annot = nullptr;
  fz_var(annot);
  fz_try(c) {
    annot = pdf_create_annot(c, page, static_cast<enum pdf_annot_type>(type));
    fz_quad q = fz_quad_from_rect(r);
    pdf_set_annot_quad_points(c, annot, 1, &q);
    pdf_set_annot_color(c, annot, 3, rgb);
    pdf_set_annot_opacity(c, annot, opacity);
    pdf_update_annot(c, annot);
  }
  // Whatever MuPDF reported is replaced by a generic error after the page and annotation are
  // released.
  fz_catch(c) {
    // A half-made annotation is taken out again, so the drawn mark stands alone.
    if (annot) {
      fz_try(c) { pdf_delete_annot(c, page, annot); }
      fz_catch(c) {}
    }
    pdf_drop_annot(c, annot);
    fz_drop_page(c, &page->super);
    fz_throw(c, FZ_ERROR_GENERIC, "annotation refused");
  }
  pdf_drop_annot(c, annot);
  fz_drop_page(c, &page->super);
}

}  // namespace

// Returns true when an annotation was made; otherwise the mark is drawn straight into the page
// content, no longer a separate annotation, and false is returned. Errors from that drawing pass
// on.
bool add_text_mark(pdf_document* doc, int page_index, MarkKind kind, fz_rect r, const Rgb& color) {
  int type = kind == MarkKind::Underline ? PDF_ANNOT_UNDERLINE : PDF_ANNOT_HIGHLIGHT;
  float opacity = static_cast<float>(kind == MarkKind::Underline ? UNDERLINE_OPACITY : HIGHLIGHT_OPACITY);
  float rgb[3] = {std::clamp(color[0], 0.0f, 1.0f), std::clamp(color[1], 0.0f, 1.0f), std::clamp(color[2], 0.0f, 1.0f)};
  try {
    fz::call([&] { text_mark_c(fz::ctx(), doc, page_index, type, r, rgb, opacity); });
    return true;
  } catch (const fz::PdfError&) {
    draw_text_mark(doc, page_index, kind, r, color);
    return false;
  }
}

void draw_text_mark(pdf_document* doc, int page_index, MarkKind kind, fz_rect r, const Rgb& color) {
  Overlay ov(doc, page_index);
  if (kind == MarkKind::Underline) {
    // The underline runs along the rectangle's lower edge, r.y1 in downward page space.
    ov.line(fz_make_point(r.x0, r.y1), fz_make_point(r.x1, r.y1), UNDERLINE_FALLBACK_WIDTH, color);
  } else {
    ov.set_fill_alpha(HIGHLIGHT_FALLBACK_OPACITY);
    ov.fill_rect(r, color);
  }
  ov.commit();
}

// One call removes the content under every box; the fills are drawn afterwards in one overlay, so
// the redaction cannot erase them. No boxes means no change.
void apply_redactions(pdf_document* doc, int page_index, const std::vector<Redaction>& boxes, int image_method) {
  if (boxes.empty()) return;
  std::vector<fz_quad> quads;
  quads.reserve(boxes.size());
  fz_rect all = fz_empty_rect;
  for (const auto& r : boxes) {
    quads.push_back(fz_quad_from_rect(r.rect));
    all = fz_union_rect(all, r.rect);
  }
  const fz_quad* q = quads.data();
  int n = static_cast<int>(quads.size());
  fz::call([&] { redact_c(fz::ctx(), doc, page_index, q, n, all, image_method); });
  Overlay ov(doc, page_index);
  for (const auto& r : boxes)
    if (r.fill) ov.fill_rect(r.rect, r.color);
  ov.commit();
}

}  // namespace vellora::draw
