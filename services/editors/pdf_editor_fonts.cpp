/*
 * Chooses, loads and registers fonts for redrawn text on one page, and writes that text as
 * appended page content. PageFontCache maps a span's font name to a page font resource by trying a
 * program embedded anywhere in the document, then a standard-14 font, then a Windows system font,
 * then Helvetica. font_for_text then checks that the choice has every character of the new text
 * and walks a fallback chain if not. _draw_text queues text operators in content_, and flush wraps
 * them in the page-to-user transform, puts the registered font objects back on the page and
 * appends the result as content streams.
 */
#include "services/editors/pdf_editor_fonts_internal.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "services/core/text.h"
#include "services/fz/fz.h"
#include "services/pdf/draw.h"

namespace vellora {

namespace {

using text::append_utf8;

// Maps the three no-break space forms to a plain space so they are measured, encoded and drawn as
// one; every other code point passes through.
int blank_of(int cp) { return (cp == 0x00A0 || cp == 0x2007 || cp == 0x202F) ? ' ' : cp; }

// Drops everything up to the first '+', then keeps only letters and digits, lower-cased:
// "ABCDEF+Times-Bold" becomes "timesbold".
std::string normalise_font_name(const std::string& name) {
  std::string s = name;
  size_t plus = s.find('+');
  if (plus != std::string::npos) s = s.substr(plus + 1);
  std::string out;
  for (int cp : text::code_points(s)) {
    if (!u_isalnum(cp)) continue;
    append_utf8(out, u_tolower(cp));
  }
  return out;
}

std::string lower(const std::string& s) { return text::to_lower_ascii(s); }

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Four-letter resource key to standard-14 PostScript name; nullptr for any other key, which
// callers use to tell base-14 resources from embedded or system ones.
const char* base14_full_name(const std::string& four) {
  static const std::map<std::string, const char*> names = {
      {"tiro", "Times-Roman"},  {"tibo", "Times-Bold"},         {"tiit", "Times-Italic"},
      {"tibi", "Times-BoldItalic"}, {"cour", "Courier"},         {"cobo", "Courier-Bold"},
      {"coit", "Courier-Oblique"}, {"cobi", "Courier-BoldOblique"}, {"helv", "Helvetica"},
      {"hebo", "Helvetica-Bold"}, {"heit", "Helvetica-Oblique"}, {"hebi", "Helvetica-BoldOblique"}};
  auto it = names.find(four);
  return it == names.end() ? nullptr : it->second;
}

// Font program bytes embedded in a font dictionary (simple or composite), or empty.
fz_buffer* font_program_c(fz_context* c, pdf_obj* font) {
  pdf_obj* desc = pdf_dict_get(c, font, PDF_NAME(FontDescriptor));
  // For a Type0 font the descriptor is taken from its first descendant font instead.
  if (pdf_name_eq(c, pdf_dict_get(c, font, PDF_NAME(Subtype)), PDF_NAME(Type0))) {
    pdf_obj* desc_font = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
    desc = pdf_dict_get(c, desc_font, PDF_NAME(FontDescriptor));
  }
  if (!desc) return nullptr;
  // TrueType program first, then FontFile3, then Type 1; a missing or non-stream entry yields
  // nullptr.
  pdf_obj* file = pdf_dict_get(c, desc, PDF_NAME(FontFile2));
  if (!file) file = pdf_dict_get(c, desc, PDF_NAME(FontFile3));
  if (!file) file = pdf_dict_get(c, desc, PDF_NAME(FontFile));
  if (!pdf_is_stream(c, file)) return nullptr;
  return pdf_load_stream(c, file);
}

// FontVisitor that records each distinct (object number, resource name, BaseFont) triple, in the
// order first met; the same font under another resource name is listed again.
void list_font_c(fz_context* c, pdf_obj*, pdf_obj* key, pdf_obj* f, void* arg) {
  auto* out = static_cast<std::vector<EmbedEntry>*>(arg);
  int num = pdf_to_num(c, f);
  const char* base = pdf_dict_get_name(c, f, PDF_NAME(BaseFont));
  const char* rn = pdf_to_name(c, key);
  bool seen = false;
  for (const auto& e : *out) seen = seen || (e.xref == num && e.resource_name == rn && e.base_font == base);
  if (!seen) out->push_back(EmbedEntry{num, rn, base});
}

// The page's own font resource dictionary; an inherited /Resources is copied onto the page first so
// other pages never see our fonts.
pdf_obj* page_font_dict_c(fz_context* c, pdf_document* doc, pdf_obj* page) {
  pdf_obj* res = pdf_dict_get(c, page, PDF_NAME(Resources));
  if (!res) {
    pdf_obj* inherited = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    if (inherited) {
      pdf_obj* copy = pdf_copy_dict(c, inherited);
      pdf_dict_put_drop(c, page, PDF_NAME(Resources), copy);
    } else {
      // No inheritable resources at all: the page gets an empty dictionary of its own.
      pdf_dict_put_dict(c, page, PDF_NAME(Resources), 2);
    }
    res = pdf_dict_get(c, page, PDF_NAME(Resources));
  }
  pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
  // A missing or non-dictionary /Font entry is replaced with a fresh dictionary.
  if (!pdf_is_dict(c, fonts)) fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 4);
  return fonts;
}

// Writes a PDF name token, hex-escaping control bytes, space, non-ASCII bytes and delimiters: "Vf
// Sys" becomes "/Vf#20Sys".
std::string pdf_name_token(const std::string& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char ch : name) {
    if (ch <= 0x20 || ch >= 0x7F || std::strchr("()<>[]{}/%#", ch)) {
      out += '#';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Five decimals with trailing zeros and a bare trailing dot removed, and values within 1e-9 of
// zero printed as 0: 0.5 gives "0.5", 12.0 gives "12", 1e-10 gives "0".
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", std::abs(v) < 1e-9 ? 0.0 : v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() || s == "-" ? "0" : s;
}

// Readers that truncate a component to 8 bits (MuPDF does) must get back the span's own colour.
std::string colour_operand(const Rgb& c) {
  // The 0.4/255 nudge keeps a component from landing just under its 8-bit step: 128/255 prints as
  // 0.50196, which times 255 is 127.9998 and truncates to 127; nudged it prints as 0.50353, which
  // gives 128.
  auto f = [](double v) { return num(std::clamp(v + 0.4 / 255, 0.0, 1.0)); };
  return f(c.r) + " " + f(c.g) + " " + f(c.b);
}

// Brackets the existing content: `pre` goes in as a new first stream and `post` as a new last one,
// after a single /Contents stream (or none) has been turned into an array.
void append_stream_c(fz_context* c, pdf_document* doc, pdf_obj* page, const char* pre, const char* post) {
  pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
  pdf_obj* arr = nullptr;
  if (pdf_is_array(c, contents)) {
    arr = contents;
  } else {
    arr = pdf_new_array(c, doc, 3);
    if (contents) pdf_array_push(c, arr, contents);
    pdf_dict_put_drop(c, page, PDF_NAME(Contents), arr);
  }
  fz_buffer* b1 = fz_new_buffer_from_copied_data(c, (const unsigned char*)pre, std::strlen(pre));
  fz_buffer* b2 = nullptr;
  fz_var(b2);
  // fz_always drops both buffers whether or not adding the streams throws; b2 stays null until it
  // is created.
  fz_try(c) {
    pdf_obj* s1 = pdf_add_stream(c, doc, b1, nullptr, 0);
    pdf_array_insert_drop(c, arr, s1, 0);
    b2 = fz_new_buffer_from_copied_data(c, (const unsigned char*)post, std::strlen(post));
    pdf_obj* s2 = pdf_add_stream(c, doc, b2, nullptr, 0);
    pdf_array_push_drop(c, arr, s2);
  }
  fz_always(c) {
    fz_drop_buffer(c, b1);
    fz_drop_buffer(c, b2);
  }
  fz_catch(c) { fz_rethrow(c); }
}

}  // namespace

// Calls `visit` for each font in `res`, then recurses into the resources of each Form XObject, and
// stops descending once `depth` reaches 3.
void visit_fonts_c(fz_context* c, pdf_obj* res, FontVisitor visit, void* arg, int depth) {
  pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
  int n = pdf_dict_len(c, fonts);
  for (int i = 0; i < n; ++i) visit(c, res, pdf_dict_get_key(c, fonts, i), pdf_dict_get_val(c, fonts, i), arg);
  if (depth >= 3) return;
  pdf_obj* xobjs = pdf_dict_get(c, res, PDF_NAME(XObject));
  n = pdf_dict_len(c, xobjs);
  for (int i = 0; i < n; ++i) {
    pdf_obj* x = pdf_dict_get_val(c, xobjs, i);
    if (pdf_name_eq(c, pdf_dict_get(c, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
      visit_fonts_c(c, pdf_dict_get(c, x, PDF_NAME(Resources)), visit, arg, depth + 1);
  }
}

// Known PostScript font names to Windows font file names; _system_font_path looks a name up
// exactly first, then by substring with the longer names tried first.
const std::vector<std::pair<std::string, std::string>> SYSTEM_FONT_FILES = {
    {"TimesNewRomanPS-BoldMT", "timesbd.ttf"},
    {"TimesNewRomanPS-BoldItalicMT", "timesbi.ttf"},
    {"TimesNewRomanPS-ItalicMT", "timesi.ttf"},
    {"TimesNewRomanPSMT", "times.ttf"},
    {"TimesNewRomanPS", "times.ttf"},
    {"Times-Bold", "timesbd.ttf"},
    {"Times-BoldItalic", "timesbi.ttf"},
    {"Times-Roman", "times.ttf"},
    {"Times-Italic", "timesi.ttf"},
    {"TimesNewRoman", "times.ttf"},
    {"Tiro", "times.ttf"},
    {"ArialMT", "arial.ttf"},
    {"Arial-BoldMT", "arialbd.ttf"},
    {"Arial-ItalicMT", "ariali.ttf"},
    {"Arial-BoldItalicMT", "arialbi.ttf"},
    {"Arial", "arial.ttf"},
    {"ArialUnicodeMS", "arial.ttf"},
    {"Calibri", "calibri.ttf"},
    {"Calibri-Bold", "calibrib.ttf"},
    {"Calibri-Italic", "calibrii.ttf"},
    {"Calibri-BoldItalic", "calibriz.ttf"},
    {"Cambria", "cambria.ttc"},
    {"Cambria-Bold", "cambriab.ttf"},
    {"Georgia", "georgia.ttf"},
    {"Georgia-Bold", "georgiab.ttf"},
    {"Verdana", "verdana.ttf"},
    {"Verdana-Bold", "verdanab.ttf"},
    {"Tahoma", "tahoma.ttf"},
    {"Tahoma-Bold", "tahomabd.ttf"},
    {"SegoeUI", "segoeui.ttf"},
    {"SegoeUI-Bold", "segoeuib.ttf"},
    {"NirmalaUI", "nirmala.ttf"},
    {"NirmalaUI-Bold", "nirmalab.ttf"},
    {"Mangal", "mangal.ttf"},
    {"Kokila", "kokila.ttf"},
    {"Helvetica-Bold", "arialbd.ttf"},
    {"Helvetica-Oblique", "ariali.ttf"},
    {"Helvetica-BoldOblique", "arialbi.ttf"},
    {"Helvetica", "arial.ttf"},
    {"Courier", "cour.ttf"},
    {"Courier-Bold", "courbd.ttf"},
    {"CourierNew", "cour.ttf"},
    {"CourierNewPSMT", "cour.ttf"},
};

// Keeps at most `max_chars` code points and replaces each one that is not a letter or digit with
// '_', for use inside resource names: "Times New Roman" gives "Times_New_Roman".
std::string safe_font_name(const std::string& name, size_t max_chars) {
  std::string out;
  size_t n = 0;
  for (int cp : text::code_points(name)) {
    if (n++ >= max_chars) break;
    if (u_isalnum(cp))
      append_utf8(out, cp);
    else
      out += '_';
  }
  return out;
}

// Compares normalised names: equal, one containing the other, or the same first 10 characters when
// both have at least 10. An empty span name never matches and an empty candidate is skipped.
// "ABCDEF+Arial-BoldMT" matches the base font "Arial,Bold" because "arialbold" lies inside
// "arialboldmt".
bool _font_names_match(const std::string& span_font, const std::string& resource_name,
                       const std::string& base_font) {
  std::string s = normalise_font_name(span_font);
  if (s.empty()) return false;
  for (const std::string* cand : {&resource_name, &base_font}) {
    std::string c = normalise_font_name(*cand);
    if (c.empty()) continue;
    if (s == c || s.find(c) != std::string::npos || c.find(s) != std::string::npos) return true;
    if (s.size() >= 10 && c.size() >= 10 && s.compare(0, 10, c, 0, 10) == 0) return true;
  }
  return false;
}

// Picks a four-letter standard-14 key from family words and bold/italic/oblique in the lower-cased
// name, checking Times before Courier before Arial/Helvetica: "Arial-BoldItalicMT" gives "hebi".
std::optional<std::string> _base14_font_name(const std::string& span_font) {
  std::string n = lower(span_font);
  std::string compact;
  for (char ch : n)
    if (ch != ' ') compact += ch;
  bool bold = contains(n, "bold");
  bool italic = contains(n, "italic") || contains(n, "oblique");
  auto pick = [&](const char* r, const char* b, const char* i, const char* bi) {
    return std::string(bold && italic ? bi : bold ? b : italic ? i : r);
  };
  if (contains(n, "times") || n.rfind("tiro", 0) == 0 || contains(compact, "newroman"))
    return pick("tiro", "tibo", "tiit", "tibi");
  if (contains(n, "courier") || n.rfind("cour", 0) == 0) return pick("cour", "cobo", "coit", "cobi");
  if (contains(n, "arial") || contains(n, "helvetica") || n.rfind("helv", 0) == 0)
    return pick("helv", "hebo", "heit", "hebi");
  return std::nullopt;
}

// Finds a file under WINDOWS_FONTS() by exact table name, then by substring either way, then by
// family keywords; the chosen .ttf is tried first, then the same name with .ttc, and nullopt comes
// back if neither exists.
std::optional<std::filesystem::path> _system_font_path(const std::string& span_font) {
  if (span_font.empty()) return std::nullopt;
  std::string file;
  for (const auto& [name, f] : SYSTEM_FONT_FILES)
    if (name == span_font) {
      file = f;
      break;
    }
  std::string n = lower(span_font);
  if (file.empty()) {
    std::vector<size_t> order(SYSTEM_FONT_FILES.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Longest names first, so a name containing "arial-boldmt" picks arialbd.ttf before "Arial"
    // can match; equal lengths keep table order.
    std::stable_sort(order.begin(), order.end(), [](size_t a, size_t b) {
      return SYSTEM_FONT_FILES[a].first.size() > SYSTEM_FONT_FILES[b].first.size();
    });
    for (size_t i : order) {
      std::string cand = lower(SYSTEM_FONT_FILES[i].first);
      if (n.find(cand) != std::string::npos || cand.find(n) != std::string::npos) {
        file = SYSTEM_FONT_FILES[i].second;
        break;
      }
    }
  }
  if (file.empty()) {
    // Keyword fallback, where bold wins over italic: a bold italic Times name gets timesbd.ttf.
    bool bold = contains(n, "bold"), italic = contains(n, "italic");
    if (contains(n, "times") || contains(n, "tiro"))
      file = bold ? "timesbd.ttf" : italic ? "timesi.ttf" : "times.ttf";
    else if (contains(n, "arial") || contains(n, "helvetica"))
      file = bold ? "arialbd.ttf" : italic ? "ariali.ttf" : "arial.ttf";
    else if (contains(n, "calibri"))
      file = bold ? "calibrib.ttf" : "calibri.ttf";
    else if (contains(n, "nirmala"))
      file = "nirmala.ttf";
    else if (contains(n, "mangal"))
      file = "mangal.ttf";
    else
      return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::path p = WINDOWS_FONTS() / file;
  if (std::filesystem::is_regular_file(p, ec)) return p;
  std::filesystem::path ttc = p;
  ttc.replace_extension(".ttc");
  if (std::filesystem::is_regular_file(ttc, ec)) return ttc;
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------

PageFontCache::PageFontCache(pdf_document* d, int page_index) : doc(d), page(page_index) {
  // Page rectangle and page-to-user matrix are taken once here; flush maps the queued page-space
  // text to user space with this matrix.
  page_rect_ = draw::page_rect(d, page_index);
  to_user_ = draw::page_to_pdf(d, page_index);
  // The cache holds its own reference to the page object, dropped in the destructor.
  page_obj_ = fz::call([&] { return pdf_keep_obj(fz::ctx(), fz::lookup_page_obj_c(fz::ctx(), d, page_index)); });
}

// Drops every font taken through keep, every font object kept by register_font, and the page
// reference.
PageFontCache::~PageFontCache() {
  fz_context* c = fz::ctx();
  for (fz_font* f : owned_) fz_drop_font(c, f);
  for (auto& [name, obj] : font_objs_) pdf_drop_obj(c, obj);
  pdf_drop_obj(c, page_obj_);
}

// Takes ownership of `f`, so the destructor drops it.
fz_font* PageFontCache::keep(fz_font* f) {
  owned_.push_back(f);
  return f;
}

// Loaded once under the key "helv" and shared by every later caller.
fz_font* PageFontCache::helvetica() {
  auto it = resource_fonts_.find("helv");
  if (it != resource_fonts_.end()) return it->second;
  fz_font* f = keep(fz::call([&] { return fz_new_base14_font(fz::ctx(), "Helvetica"); }));
  resource_fonts_["helv"] = f;
  return f;
}

// Cached by resource name: once a font is loaded for `resource`, a later call returns it whatever
// `file` is.
fz_font* PageFontCache::system_font(const std::string& resource, const std::filesystem::path& file) {
  auto it = resource_fonts_.find(resource);
  if (it != resource_fonts_.end()) return it->second;
  std::string p = file.string();
  const char* pp = p.c_str();
  fz_font* f = keep(fz::call([&] { return fz_new_font_from_file(fz::ctx(), nullptr, pp, 0, 0); }));
  resource_fonts_[resource] = f;
  return f;
}

// Built once: the editing page's fonts first, then those of every page (the editing page again
// among them, its duplicates skipped), each including fonts of nested forms. A MuPDF error ends
// the listing but keeps the entries gathered so far.
const std::vector<EmbedEntry>& PageFontCache::_ensure_embed_index() {
  if (_embed_index) return *_embed_index;
  _embed_index.emplace();
  std::vector<EmbedEntry>* out = &*_embed_index;
  pdf_document* d = doc;
  int own = page;
  try {
    fz::call([&] {
      fz_context* c = fz::ctx();
      visit_fonts_c(c, pdf_dict_get_inheritable(c, fz::lookup_page_obj_c(c, d, own), PDF_NAME(Resources)),
                    list_font_c, out);
      int n = pdf_count_pages(c, d);
      for (int i = 0; i < n; ++i)
        visit_fonts_c(c, pdf_dict_get_inheritable(c, fz::lookup_page_obj_c(c, d, i), PDF_NAME(Resources)),
                      list_font_c, out);
    });
  } catch (const fz::PdfError&) {
    // Keep what was listed before the failure.
  }
  return *_embed_index;
}

// Always records the font under `resource` in resource_fonts_ and simple_; only the first time for
// a resource does it add the font to the page's /Font dictionary (unless the page already has that
// name) and keep a reference for flush.
std::string PageFontCache::register_font(const std::string& resource, fz_font* font, bool simple,
                                         const std::string& base_font) {
  simple_[resource] = simple;
  resource_fonts_[resource] = font;
  if (_registered.count(resource)) return resource;
  pdf_document* d = doc;
  pdf_obj* pg = page_obj_;
  const char* rn = resource.c_str();
  const char* bf = base_font.c_str();
  bool is_simple = simple;
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* fonts = page_font_dict_c(c, d, pg);
    if (pdf_dict_gets(c, fonts, rn)) return;  // the page already carries it: reuse
    // Simple fonts get a one-byte Latin encoding; others become CID fonts, for which _draw_text
    // writes glyph ids as two-byte codes.
    pdf_obj* ref = is_simple ? pdf_add_simple_font(c, d, font, PDF_SIMPLE_ENCODING_LATIN) : pdf_add_cid_font(c, d, font);
    // The reference is ours until the page's font dictionary takes it, failure or not.
    fz_try(c) {
      if (*bf) {
        // Keep the original name so the redrawn text reports the font it replaced.
        pdf_dict_put_name(c, ref, PDF_NAME(BaseFont), bf);
        pdf_obj* desc_font = pdf_array_get(c, pdf_dict_get(c, ref, PDF_NAME(DescendantFonts)), 0);
        if (desc_font) {
          pdf_dict_put_name(c, desc_font, PDF_NAME(BaseFont), bf);
          pdf_obj* fd = pdf_dict_get(c, desc_font, PDF_NAME(FontDescriptor));
          if (fd) pdf_dict_put_name(c, fd, PDF_NAME(FontName), bf);
        }
      }
      pdf_dict_puts(c, fonts, rn, ref);
    }
    fz_always(c) { pdf_drop_obj(c, ref); }
    fz_catch(c) { fz_rethrow(c); }
  });
  // Keeps a reference to whatever object now sits under the name, ours or the page's own, so flush
  // can put it back.
  pdf_obj* kept = fz::call([&] {
    fz_context* c = fz::ctx();
    return pdf_keep_obj(c, pdf_dict_gets(c, page_font_dict_c(c, d, pg), rn));
  });
  font_objs_[resource] = kept;
  _registered.insert(resource);
  ++registrations_;
  return resource;
}

// Looks through the document's font list for an entry whose names match the span's font and loads
// its embedded program. An entry whose program is missing, under 100 bytes, or fails to load or
// register is skipped in favour of the next match. A new resource name encodes the source object
// number, for example "VfEmb_12_ArialMT".
std::optional<std::pair<std::string, fz_font*>> PageFontCache::_try_embed_font(const std::string& span_font) {
  if (span_font.empty()) return std::nullopt;
  for (const auto& e : _ensure_embed_index()) {
    if (!_font_names_match(span_font, e.resource_name, e.base_font)) continue;
    // Text redrawn by an earlier edit uses the font that edit registered: draw with that entry again
    // instead of registering another copy of the program.
    bool ours = e.resource_name.rfind("VfEmb_", 0) == 0 || e.resource_name.rfind("VfSys_", 0) == 0;
    std::string resource = ours ? e.resource_name
                               : "VfEmb_" + std::to_string(e.xref) + "_" + safe_font_name(span_font, 36);
    auto known = resource_fonts_.find(resource);
    if (known != resource_fonts_.end()) return std::make_pair(resource, known->second);
    pdf_document* d = doc;
    int xref = e.xref;
    fz_font* font = nullptr;
    try {
      fz::Buffer program(fz::call([&] {
        fz_context* c = fz::ctx();
        pdf_obj* f = pdf_load_object(c, d, xref);
        fz_buffer* b = nullptr;
        fz_try(c) { b = font_program_c(c, f); }
        fz_always(c) { pdf_drop_obj(c, f); }
        fz_catch(c) { fz_rethrow(c); }
        return b;
      }));
      if (!program || fz_buffer_storage(fz::ctx(), program.get(), nullptr) < 100) continue;
      fz_buffer* pb = program.get();
      const char* name = e.base_font.c_str();
      font = keep(fz::call([&] { return fz_new_font_from_buffer(fz::ctx(), name, pb, 0, 0); }));
    } catch (const fz::PdfError&) {
      continue;
    }
    try {
      // Always registered as non-simple, so its text is drawn with glyph-id codes.
      register_font(resource, font, false, e.base_font);
    } catch (const fz::PdfError&) {
      continue;  // a program MuPDF cannot write with: try the next source
    }
    return std::make_pair(resource, font);
  }
  return std::nullopt;
}

// Memoised per span font name: embedded program, then standard-14 key, then system font file, then
// "helv" when every choice fails or registration throws. The embedded choice also fills
// _measure_fonts so measuring uses the same program; a standard-14 key is not registered here but
// on first draw.
std::string PageFontCache::_resolve_font(const std::string& span_font) {
  auto it = _aliases.find(span_font);
  if (it != _aliases.end()) return it->second;
  std::string resource;
  if (auto emb = _try_embed_font(span_font)) {
    resource = emb->first;
    _measure_fonts[span_font] = emb->second;
  } else if (auto b14 = _base14_font_name(span_font)) {
    resource = *b14;
  } else if (auto path = _system_font_path(span_font)) {
    std::string rn = "VfSys_" + safe_font_name(span_font, 40);
    try {
      resource = register_font(rn, system_font(rn, *path), false, "");
    } catch (const fz::PdfError&) {
      resource.clear();
    }
  }
  if (resource.empty()) resource = "helv";
  _aliases[span_font] = resource;
  return resource;
}

// Same order of choices as _resolve_font, but only to get a font to measure with; a system font
// loaded here is not tied to any resource. Ends at Helvetica.
fz_font* PageFontCache::_measure_font(const std::string& span_font) {
  auto it = _measure_fonts.find(span_font);
  if (it != _measure_fonts.end()) return it->second;
  fz_font* f = nullptr;
  if (auto emb = _try_embed_font(span_font)) {
    f = emb->second;
    _aliases[span_font] = emb->first;
  } else if (auto b14 = _base14_font_name(span_font)) {
    const char* full = base14_full_name(*b14);
    f = keep(fz::call([&] { return fz_new_base14_font(fz::ctx(), full); }));
  } else if (auto path = _system_font_path(span_font)) {
    std::string p = path->string();
    const char* pp = p.c_str();
    try {
      f = keep(fz::call([&] { return fz_new_font_from_file(fz::ctx(), nullptr, pp, 0, 0); }));
    } catch (const fz::PdfError&) {
      f = nullptr;
    }
  }
  if (!f) f = helvetica();
  _measure_fonts[span_font] = f;
  return f;
}

// True when each character other than space, newline and tab has a glyph (glyph id above 0); empty
// text always passes.
bool PageFontCache::covers(fz_font* font, const std::string& text, bool base14) {
  fz_context* c = fz::ctx();
  for (int cp : text::code_points(text)) {
    cp = blank_of(cp);
    if (cp == ' ' || cp == '\n' || cp == '\t') continue;
    // Standard fonts are written with one byte per character (Windows-1252).
    if (base14 && fz_windows_1252_from_unicode(cp) < 0) return false;
    int gid = fz::call([&] { return fz_encode_character(c, font, cp); });
    if (gid <= 0) return false;
  }
  return true;
}

// Sums the glyph advances, which are in units of the font size, and multiplies by `size`: a glyph
// 0.5 wide at 12 pt adds 6 points. A character with no glyph adds the advance of glyph 0.
double PageFontCache::text_width(fz_font* font, const std::string& text, double size) {
  fz_context* c = fz::ctx();
  double w = 0;
  for (int cp : text::code_points(text)) {
    cp = blank_of(cp);
    int gid = fz::call([&] { return fz_encode_character(c, font, cp); });
    w += fz::call([&] { return fz_advance_glyph(c, font, gid, 0); });
  }
  return w * size;
}

// Returns the resolved resource if its font has every character of the text; otherwise tries the
// span's standard-14 key, the span's own system font, Helvetica, then the Arial, Times New Roman,
// Nirmala UI and Mangal system fonts. The first that has every character wins; the error for the
// user is thrown when none does.
std::pair<std::string, fz_font*> PageFontCache::font_for_text(const std::string& span_font,
                                                              const std::string& text) {
  std::string name = span_font.empty() ? "helv" : span_font;
  std::string resource = _resolve_font(name);
  fz_font* primary = resource == "helv" ? helvetica() : resource_fonts_.count(resource) ? resource_fonts_[resource]
                                                                                         : nullptr;
  // A base-14 key has no loaded font until first use; it is loaded here from its full name.
  if (!primary) {
    if (const char* full = base14_full_name(resource)) {
      primary = keep(fz::call([&] { return fz_new_base14_font(fz::ctx(), full); }));
      resource_fonts_[resource] = primary;
    }
  }
  if (primary && covers(primary, text, base14_full_name(resource) != nullptr)) return {resource, primary};
  // The first choice lacks a character: walk on down the chain, then to any Windows text font.
  std::vector<std::string> fallbacks;
  if (auto b14 = _base14_font_name(name)) fallbacks.push_back(*b14);
  fallbacks.push_back("sys:" + name);
  fallbacks.push_back("helv");
  fallbacks.push_back("sys:Arial");
  fallbacks.push_back("sys:Times New Roman");
  fallbacks.push_back("sys:NirmalaUI");
  fallbacks.push_back("sys:Mangal");
  for (const auto& fb : fallbacks) {
    // The first choice has already failed the coverage test.
    if (fb == resource) continue;
    if (fb.rfind("sys:", 0) == 0) {
      std::string sys = fb.substr(4);
      auto path = _system_font_path(sys);
      if (!path) continue;
      std::string rn = "VfSys_" + safe_font_name(sys, 40);
      try {
        fz_font* f = system_font(rn, *path);
        // A system font that lacks a character stays loaded in the cache but is not registered on
        // the page.
        if (!covers(f, text, false)) continue;
        register_font(rn, f, false, "");
        return {rn, f};
      } catch (const fz::PdfError&) {
        continue;
      }
    }
    // A non-system fallback is either "helv" or a standard-14 key, so base14_full_name finds a
    // name for it.
    fz_font* f = fb == "helv" ? helvetica() : nullptr;
    if (!f) {
      const char* full = base14_full_name(fb);
      f = resource_fonts_.count(fb) ? resource_fonts_[fb] : keep(fz::call([&] { return fz_new_base14_font(fz::ctx(), full); }));
      resource_fonts_[fb] = f;
    }
    if (covers(f, text, true)) return {fb, f};
  }
  throw std::runtime_error(
      "No font available to this document can show every character of the new text. Remove the characters "
      "that are not shown correctly, or type them differently, and try again.");
}

// Queues one text object at (x, y) in page space with the run's direction in the text matrix: for
// dir (1,0) the matrix is 1 0 0 -1 x y, which flips y so glyphs stand upright once flush maps page
// space to user space. If the resolved font cannot encode a character or MuPDF throws, Helvetica
// is tried; if that fails too, nothing is drawn.
void PageFontCache::_draw_text(double x, double y, const std::string& text, const std::string& resource,
                               double size, const Rgb& colour, fz_point dir) {
  std::string t;
  for (int cp : text::code_points(text)) append_utf8(t, blank_of(cp));
  auto draw_with = [&](const std::string& rn) -> bool {
    fz_font* font = rn == "helv" ? helvetica() : resource_fonts_.count(rn) ? resource_fonts_[rn] : nullptr;
    if (!font) {
      const char* full = base14_full_name(rn);
      if (!full) return false;
      font = keep(fz::call([&] { return fz_new_base14_font(fz::ctx(), full); }));
      resource_fonts_[rn] = font;
    }
    // An unregistered base-14 key counts as simple and is registered under its standard name on
    // first draw.
    bool simple = simple_.count(rn) ? simple_[rn] : base14_full_name(rn) != nullptr;
    if (!_registered.count(rn)) register_font(rn, font, simple, simple ? base14_full_name(rn) : "");
    std::string operand;
    fz_context* c = fz::ctx();
    static const char* hex = "0123456789ABCDEF";
    for (int cp : text::code_points(t)) {
      int code;
      // Simple fonts get one Windows-1252 byte per character as two hex digits, and a character
      // outside that set abandons this font; other fonts get the glyph id as four hex digits, so
      // glyph 0x2A becomes 002A.
      if (simple) {
        code = fz_windows_1252_from_unicode(cp);
        if (code < 0) return false;
        operand += hex[(code >> 4) & 15];
        operand += hex[code & 15];
      } else {
        code = fz::call([&] { return fz_encode_character(c, font, cp); });
        for (int shift = 12; shift >= 0; shift -= 4) operand += hex[(code >> shift) & 15];
      }
    }
    content_ += "BT " + pdf_name_token(rn) + " " + num(size) + " Tf 0 Tr " + colour_operand(colour) + " rg " + num(dir.x) + " " + num(dir.y) + " " + num(dir.y) + " " + num(-dir.x) + " " + num(x) + " " + num(y) + " Tm <" + operand + "> Tj ET\n";
    return true;
  };
  try {
    if (draw_with(resource)) return;
  } catch (const fz::PdfError&) {
    // The span's own font failed; Helvetica below.
  }
  try {
    draw_with("helv");
  } catch (const fz::PdfError&) {
    // Nothing is drawn rather than failing the edit.
  }
}

// Appends "Q q <to_user_> cm <queued text> Q" after the page's content and puts "q" in front of
// it, so the old content runs in its own saved graphics state and the new text starts from a fresh
// one. Nothing is written when nothing was queued.
void PageFontCache::flush() {
  if (content_.empty()) return;
  const fz_matrix& m = to_user_;
  std::string post = "Q\nq " + num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.e) + " " +
                     num(m.f) + " cm\n" + content_ + "Q\n";
  pdf_document* d = doc;
  pdf_obj* pg = page_obj_;
  const char* pp = post.c_str();
  // Erasing rewrites the page's resources down to what its old content used: put our fonts back.
  for (const auto& [name, obj] : font_objs_) {
    const char* rn = name.c_str();
    pdf_obj* o = obj;
    fz::call([&] {
      fz_context* c = fz::ctx();
      pdf_obj* fonts = page_font_dict_c(c, d, pg);
      if (!pdf_dict_gets(c, fonts, rn)) pdf_dict_puts(c, fonts, rn, o);
    });
  }
  fz::call([&] { append_stream_c(fz::ctx(), d, pg, "q\n", pp); });
  // Cleared so a second flush does not append the same text again.
  content_.clear();
}

}  // namespace vellora
