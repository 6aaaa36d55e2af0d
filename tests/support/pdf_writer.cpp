/*
 * Builds fixture PDFs in memory with MuPDF. Free functions write content stream operators for
 * text, lines of text, images and literal strings. PdfWriter owns an fz::Doc and adds fonts and
 * images, then pages that name them in their resources, then links, annotations, form fields and
 * outlines on top, and finally saves plainly or encrypted. Every object the writer creates is held
 * in objects_ for the writer's lifetime, so pointers handed back stay usable. Each C helper runs
 * inside fz::call, frees its temporaries in fz_always and rethrows.
 */
#include "tests/support/pdf_writer.h"

#include <cstring>

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"

namespace vellora::fixtures {

namespace {

// Exact for the floats fixtures use, without trailing zeros ("72", "703.200012").
std::string num(double v) {
  // std::to_string gives six decimals; the trailing zeros go, then a lone dot. So 72.0 gives
  // "72.000000", then "72.", then "72"; 0.5 gives "0.5"; 0 gives "0".
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string color_ops(int rgb) {
  // Each channel byte is scaled to 0..1, so 0xFF8000 gives "1 0.501961 0 rg ".
  auto part = [&](int shift) { return num(((rgb >> shift) & 255) / 255.0); };
  return part(16) + " " + part(8) + " " + part(0) + " rg ";
}

// Writes one resource subdictionary, such as /Font or /XObject, mapping each content name to its
// object. It is skipped when there are no entries, so the page carries no empty subdictionary.
void put_named(fz_context* c, pdf_document* doc, pdf_obj* res, pdf_obj* key,
               const std::vector<std::pair<std::string, pdf_obj*>>* named) {
  if (named->empty()) return;
  pdf_obj* dict = pdf_dict_put_dict(c, res, key, static_cast<int>(named->size()));
  for (const auto& [name, obj] : *named) pdf_dict_puts(c, dict, name.c_str(), obj);
  (void)doc;
}

// The array under `key`, made when missing.
pdf_obj* array_in(fz_context* c, pdf_obj* dict, pdf_obj* key) {
  // Reuses an array that is already there, so repeated links or fields append instead of replacing
  // earlier ones.
  pdf_obj* a = pdf_dict_get(c, dict, key);
  return pdf_is_array(c, a) ? a : pdf_dict_put_array(c, dict, key, 1);
}

// Builds the resource dictionary, copies the content into a buffer, has pdf_add_page make the page
// object, and appends it with insert position -1. fz_var keeps buf and pobj reliable across the
// jump back into fz_try. The always block drops the local references, including res, which the
// page object now references.
void add_page_c(fz_context* c, pdf_document* doc, const PdfWriter::Page* page) {
  pdf_obj* res = pdf_new_dict(c, doc, 2);
  fz_buffer* buf = nullptr;
  pdf_obj* pobj = nullptr;
  fz_var(buf);
  fz_var(pobj);
  fz_try(c) {
    put_named(c, doc, res, PDF_NAME(Font), &page->fonts);
    put_named(c, doc, res, PDF_NAME(XObject), &page->images);
    buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(page->content.data()),
                                         page->content.size());
    pobj = pdf_add_page(c, doc, page->mediabox, page->rotate, res, buf);
    pdf_insert_page(c, doc, -1, pobj);
  }
  fz_always(c) {
    pdf_drop_obj(c, pobj);
    fz_drop_buffer(c, buf);
    pdf_drop_obj(c, res);
  }
  // Rethrown after cleanup so fz::call sees the failure.
  fz_catch(c) { fz_rethrow(c); }
}

// With target >= 0 the link gets /Dest [page /Fit]; otherwise it gets a URI action whose string
// length comes from strlen. The annotation is added to the document as an object of its own and
// pushed onto the page's /Annots.
void add_link_c(fz_context* c, pdf_document* doc, int page_no, fz_rect area, int target, const char* uri) {
  pdf_obj* page = pdf_lookup_page_obj(c, doc, page_no);
  pdf_obj* a = pdf_add_new_dict(c, doc, 6);
  fz_try(c) {
    pdf_dict_put(c, a, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(c, a, PDF_NAME(Subtype), PDF_NAME(Link));
    pdf_dict_put_rect(c, a, PDF_NAME(Rect), area);
    pdf_dict_put(c, a, PDF_NAME(P), page);
    if (target >= 0) {
      pdf_obj* dest = pdf_dict_put_array(c, a, PDF_NAME(Dest), 2);
      pdf_array_push(c, dest, pdf_lookup_page_obj(c, doc, target));
      pdf_array_push(c, dest, PDF_NAME(Fit));
    } else {
      pdf_obj* act = pdf_dict_put_dict(c, a, PDF_NAME(A), 2);
      pdf_dict_put(c, act, PDF_NAME(S), PDF_NAME(URI));
      pdf_dict_put_string(c, act, PDF_NAME(URI), uri, strlen(uri));
    }
    pdf_array_push(c, array_in(c, page, PDF_NAME(Annots)), a);
  }
  fz_always(c) { pdf_drop_obj(c, a); }
  fz_catch(c) { fz_rethrow(c); }
}

void add_annot_c(fz_context* c, pdf_document* doc, int page_no, enum pdf_annot_type type, fz_rect area,
                 const char* contents) {
  // Loads the page as a pdf_page so MuPDF's annotation calls can be used. The appearance is
  // rebuilt only when contents is non-empty. The annotation and the page are both dropped in the
  // always block.
  pdf_page* page = pdf_load_page(c, doc, page_no);
  pdf_annot* an = nullptr;
  fz_var(an);
  fz_try(c) {
    an = pdf_create_annot(c, page, type);
    pdf_set_annot_rect(c, an, area);
    if (*contents) {
      pdf_set_annot_contents(c, an, contents);
      pdf_update_annot(c, an);
    }
  }
  fz_always(c) {
    pdf_drop_annot(c, an);
    fz_drop_page(c, &page->super);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// Works like the form fixture, but it reuses an existing /AcroForm, /Fields and /Annots, so calls
// add up. Each call makes a new parent, so two calls with the same parent name give two separate
// parent fields.
void add_text_field_c(fz_context* c, pdf_document* doc, int page_no, const char* parent_name, const char* name,
                      const char* value, fz_rect area) {
  pdf_obj* page = pdf_lookup_page_obj(c, doc, page_no);
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
  if (!pdf_is_dict(c, form)) {
    form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 2);
    pdf_dict_put_string(c, form, PDF_NAME(DA), "/Helv 10 Tf 0 g", 15);
  }
  pdf_obj* parent = pdf_add_new_dict(c, doc, 4);
  pdf_obj* w = nullptr;
  fz_var(w);
  fz_try(c) {
    pdf_dict_put_text_string(c, parent, PDF_NAME(T), parent_name);
    pdf_dict_put(c, parent, PDF_NAME(FT), PDF_NAME(Tx));
    pdf_obj* kids = pdf_dict_put_array(c, parent, PDF_NAME(Kids), 1);
    w = pdf_add_new_dict(c, doc, 8);
    pdf_dict_put(c, w, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(c, w, PDF_NAME(Subtype), PDF_NAME(Widget));
    pdf_dict_put_text_string(c, w, PDF_NAME(T), name);
    pdf_dict_put_text_string(c, w, PDF_NAME(V), value);
    pdf_dict_put_rect(c, w, PDF_NAME(Rect), area);
    pdf_dict_put(c, w, PDF_NAME(P), page);
    pdf_dict_put(c, w, PDF_NAME(Parent), parent);
    pdf_array_push(c, kids, w);
    pdf_array_push(c, array_in(c, form, PDF_NAME(Fields)), parent);
    pdf_array_push(c, array_in(c, page, PDF_NAME(Annots)), w);
  }
  fz_always(c) {
    pdf_drop_obj(c, w);
    pdf_drop_obj(c, parent);
  }
  fz_catch(c) { fz_rethrow(c); }
}

// Passes the bytes to pdf_add_stream as raw, uncompressed data with no filter. The caller supplies
// (w + 7) / 8 bytes per row; for example, 10 x 2 pixels need 2 bytes a row, 4 in all.
pdf_obj* add_bitonal_c(fz_context* c, pdf_document* doc, const unsigned char* bits, size_t len, int w, int h) {
  pdf_obj* dict = pdf_new_dict(c, doc, 6);
  fz_buffer* data = nullptr;
  pdf_obj* ref = nullptr;
  fz_var(data);
  fz_try(c) {
    pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(c, dict, PDF_NAME(Width), w);
    pdf_dict_put_int(c, dict, PDF_NAME(Height), h);
    pdf_dict_put_int(c, dict, PDF_NAME(BitsPerComponent), 1);
    pdf_dict_put(c, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
    data = fz_new_buffer_from_copied_data(c, bits, len);
    ref = pdf_add_stream(c, doc, data, dict, 0);
  }
  fz_always(c) {
    pdf_drop_obj(c, dict);
    fz_drop_buffer(c, data);
  }
  fz_catch(c) { fz_rethrow(c); }
  return ref;
}

}  // namespace

// Escapes only the parentheses and the backslash: a(b) becomes (a\(b\)). Every other byte passes
// through unchanged.
std::string pdf_literal(const std::string& text) {
  std::string out = "(";
  for (char ch : text) {
    if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + ")";
}

// Operators go in this order: font and size, optional fill, optional render mode, then position
// and show. A default run with text "Hi" gives "BT /F1 12 Tf 72 720 Td (Hi) Tj ET". A non-empty
// encoded string is written verbatim in place of the literal.
std::string text_ops(const PdfTextRun& run) {
  std::string ops = "BT /" + run.font + " " + num(run.size) + " Tf ";
  if (run.color >= 0) ops += color_ops(run.color);
  if (run.render_mode != 0) ops += std::to_string(run.render_mode) + " Tr ";
  return ops + num(run.x) + " " + num(run.y) + " Td " + (run.encoded.empty() ? pdf_literal(run.text) : run.encoded) +
         " Tj ET\n";
}

// style is taken by value, so changes to its y and text stay local. With top 720 and leading 14,
// the baselines fall at 720, 706 and 692.
std::string text_lines_ops(const std::vector<std::string>& lines, float top, float leading, PdfTextRun style) {
  std::string ops;
  style.y = top;
  for (const auto& line : lines) {
    style.text = line;
    ops += text_ops(style);
    style.y -= leading;
  }
  return ops;
}

// cm scales the unit image square to w x h and moves it to x, y; q and Q confine that matrix to
// the image. ("Im1", 72, 72, 144, 144) gives "q 144 0 0 144 72 72 cm /Im1 Do Q".
std::string image_ops(const std::string& name, float x, float y, float w, float h) {
  return "q " + num(w) + " 0 0 " + num(h) + " " + num(x) + " " + num(y) + " cm /" + name + " Do Q\n";
}

// Lays the content on a one-page throwaway document with Helvetica as /F1 and renders it at a
// scale of dpi / 72, in device grey with no alpha. A 612 x 792 sheet at 300 dpi gives 2550 x 3300
// pixels.
fz::Pixmap scan_pixmap(const std::string& content, float width, float height, float dpi) {
  PdfWriter sheet;
  PdfWriter::Page page;
  page.mediabox = {0, 0, width, height};
  page.fonts = {{"F1", sheet.base14_font("Helvetica")}};
  page.content = content;
  sheet.page(page);
  fz::Page p = sheet.doc().load_page(0);
  fz_page* pg = p.get();
  return fz::Pixmap(fz::call([&] {
    return fz_new_pixmap_from_page(fz::ctx(), pg, fz_scale(dpi / 72, dpi / 72), fz_device_gray(fz::ctx()), 0);
  }));
}

fz::Image image_of(const fz::Pixmap& pix) {
  fz_pixmap* p = pix.get();
  return fz::Image(fz::call([&] { return fz_new_image_from_pixmap(fz::ctx(), p, nullptr); }));
}

PdfWriter::PdfWriter() : doc_(fz::new_pdf_document()) {}

PdfWriter::PdfWriter(const Bytes& pdf) : doc_(open_pdf(pdf)) {}

// The fz::Obj in objects_ holds the object for the writer's lifetime; the pointer is returned
// unchanged so calls can wrap it.
pdf_obj* PdfWriter::keep(pdf_obj* obj) {
  objects_.emplace_back(obj);
  return obj;
}

// A linear search of base14_ means each named font is added once and every page shares the one
// object.
pdf_obj* PdfWriter::base14_font(const std::string& name) {
  for (const auto& [known, obj] : base14_)
    if (known == name) return obj;
  pdf_document* pdf = doc_.pdf();
  const char* n = name.c_str();
  fz::Font font(fz::call([&] { return fz_new_base14_font(fz::ctx(), n); }));
  fz_font* f = font.get();
  pdf_obj* obj = keep(fz::call([&] { return pdf_add_simple_font(fz::ctx(), pdf, f, PDF_SIMPLE_ENCODING_LATIN); }));
  base14_.emplace_back(name, obj);
  return obj;
}

// The simple path ignores base_font. On the CID path a rename is written in three places:
// /BaseFont of the Type0 dictionary, /BaseFont of its first descendant font, and /FontName of that
// descendant's font descriptor.
pdf_obj* PdfWriter::embedded_font(fz_font* font, bool simple, const std::string& base_font) {
  pdf_document* pdf = doc_.pdf();
  if (simple)
    return keep(fz::call([&] { return pdf_add_simple_font(fz::ctx(), pdf, font, PDF_SIMPLE_ENCODING_LATIN); }));
  pdf_obj* obj = keep(fz::call([&] { return pdf_add_cid_font(fz::ctx(), pdf, font); }));
  if (!base_font.empty()) {
    const char* bf = base_font.c_str();
    fz::call([&] {
      fz_context* c = fz::ctx();
      pdf_dict_put_name(c, obj, PDF_NAME(BaseFont), bf);
      pdf_obj* df = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(DescendantFonts)), 0);
      pdf_dict_put_name(c, df, PDF_NAME(BaseFont), bf);
      pdf_dict_put_name(c, pdf_dict_get(c, df, PDF_NAME(FontDescriptor)), PDF_NAME(FontName), bf);
    });
  }
  return obj;
}

pdf_obj* PdfWriter::image(fz_image* image) {
  pdf_document* pdf = doc_.pdf();
  return keep(fz::call([&] { return pdf_add_image(fz::ctx(), pdf, image); }));
}

pdf_obj* PdfWriter::bitonal_image(const std::vector<unsigned char>& bits, int w, int h) {
  pdf_document* pdf = doc_.pdf();
  const unsigned char* b = bits.data();
  size_t len = bits.size();
  return keep(fz::call([&] { return add_bitonal_c(fz::ctx(), pdf, b, len, w, h); }));
}

// The page is appended last, so its index is the new page count minus one; the first page returns
// 0.
int PdfWriter::page(const Page& page) {
  pdf_document* pdf = doc_.pdf();
  const Page* p = &page;
  fz::call([&] { add_page_c(fz::ctx(), pdf, p); });
  return doc_.page_count() - 1;
}

// The C string pointers taken here stay valid because fz::call runs the helper before returning.
void PdfWriter::link(int page, fz_rect area, int target, const std::string& uri) {
  pdf_document* pdf = doc_.pdf();
  const char* u = uri.c_str();
  fz::call([&] { add_link_c(fz::ctx(), pdf, page, area, target, u); });
}

void PdfWriter::annotation(int page, enum pdf_annot_type type, fz_rect area, const std::string& contents) {
  pdf_document* pdf = doc_.pdf();
  const char* text = contents.c_str();
  fz::call([&] { add_annot_c(fz::ctx(), pdf, page, type, area, text); });
}

void PdfWriter::text_field(int page, const std::string& parent, const std::string& name, const std::string& value,
                           fz_rect area) {
  pdf_document* pdf = doc_.pdf();
  const char *p = parent.c_str(), *n = name.c_str(), *v = value.c_str();
  fz::call([&] { add_text_field_c(fz::ctx(), pdf, page, p, n, v, area); });
}

// An empty outline writes nothing and leaves any existing outline in place.
void PdfWriter::outline(const Outline& rows) {
  if (!rows.empty()) write_toc(doc_, rows);
}

Bytes PdfWriter::save() const { return save_pdf(doc_); }

// fz_strlcpy cuts each password to the size of its buffer in the write options.
Bytes PdfWriter::save_encrypted(const std::string& user_password, const std::string& owner_password,
                                int permissions) const {
  pdf_write_options o = pdf_default_write_options;
  o.do_encrypt = PDF_ENCRYPT_AES_256;
  o.permissions = permissions;
  fz_strlcpy(o.upwd_utf8, user_password.c_str(), sizeof o.upwd_utf8);
  fz_strlcpy(o.opwd_utf8, owner_password.c_str(), sizeof o.opwd_utf8);
  return save_pdf_with(doc_, o);
}

}  // namespace vellora::fixtures
