/*
 * Builds and inspects fixture PDFs for the page organisation tests. Each public function opens the
 * given bytes with open_pdf and runs its MuPDF C calls through fz::call, taking the context from
 * fz::ctx(). The helpers in the anonymous namespace hold those C calls. form_pdf and password_pdf
 * make fixtures from text_pdf pages. The rest are probes that read widgets, form field names, raw
 * stream bytes, link annotations, page texts, outlines and rotation back out. Each probe opens its
 * own copy of the document, so calls do not affect one another.
 */
#include "tests/support/organize_fixtures.h"

#include <stdexcept>

#include "services/core/text.h"
#include "tests/support/fixtures.h"
#include "services/pdf/document_io.h"

namespace vellora::fixtures {

namespace {

// Builds a two-level text field: a parent "client" with /FT /Tx whose one widget kid is named
// "name", so the full name reads "client.name". The /AcroForm and the page's /Annots are put
// afresh as one-element arrays rather than appended to, so this suits a page that has no
// annotations yet.
void add_field_c(fz_context* c, pdf_document* doc, const char* value) {
  pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 2);
  // The default appearance string "/Helv 10 Tf 0 g" is 15 bytes, passed as its explicit length.
  pdf_dict_put_string(c, form, PDF_NAME(DA), "/Helv 10 Tf 0 g", 15);
  pdf_obj* fields = pdf_dict_put_array(c, form, PDF_NAME(Fields), 1);
  pdf_obj* parent = pdf_add_new_dict(c, doc, 4);
  pdf_dict_put_text_string(c, parent, PDF_NAME(T), "client");
  pdf_dict_put(c, parent, PDF_NAME(FT), PDF_NAME(Tx));
  pdf_obj* kids = pdf_dict_put_array(c, parent, PDF_NAME(Kids), 1);
  pdf_obj* w = pdf_add_new_dict(c, doc, 8);
  pdf_dict_put(c, w, PDF_NAME(Type), PDF_NAME(Annot));
  pdf_dict_put(c, w, PDF_NAME(Subtype), PDF_NAME(Widget));
  pdf_dict_put_text_string(c, w, PDF_NAME(T), "name");
  pdf_dict_put_text_string(c, w, PDF_NAME(V), value);
  pdf_dict_put_rect(c, w, PDF_NAME(Rect), fz_make_rect(72, 600, 300, 620));
  pdf_dict_put(c, w, PDF_NAME(P), page);
  pdf_dict_put(c, w, PDF_NAME(Parent), parent);
  pdf_array_push(c, kids, w);
  pdf_array_push(c, fields, parent);
  pdf_obj* annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
  pdf_array_push(c, annots, w);
  // pdf_add_new_dict hands this function its own references; the arrays and dictionaries they were
  // pushed into hold theirs, so dropping these releases only the local ones.
  pdf_drop_obj(c, w);
  pdf_drop_obj(c, parent);
}

// Walks the widgets in the order MuPDF lists them. pdf_field_name returns an allocated full dotted
// name that must be freed with fz_free; the value string is only read. A null name or value
// becomes "".
void collect_widgets_c(fz_context* c, pdf_page* page, std::vector<std::pair<std::string, std::string>>* out) {
  for (pdf_annot* w = pdf_first_widget(c, page); w; w = pdf_next_widget(c, w)) {
    pdf_obj* o = pdf_annot_obj(c, w);
    char* name = pdf_field_name(c, o);
    const char* v = pdf_field_value(c, o);
    out->emplace_back(name ? name : "", v ? v : "");
    fz_free(c, name);
  }
}

// Recurses into /Kids only when the first kid carries its own /T, meaning the kids are further
// fields; otherwise they are widgets of a terminal field, which is named whole. In form_pdf,
// "client" has a kid with /T "name", so the result is "client.name", not "client".
void collect_field_names_c(fz_context* c, pdf_obj* fields, std::vector<std::string>* out) {
  for (int i = 0; i < pdf_array_len(c, fields); ++i) {
    pdf_obj* f = pdf_array_get(c, fields, i);
    pdf_obj* kids = pdf_dict_get(c, f, PDF_NAME(Kids));
    if (pdf_array_len(c, kids) > 0 && pdf_dict_get(c, pdf_array_get(c, kids, 0), PDF_NAME(T))) {
      collect_field_names_c(c, kids, out);
    } else {
      char* name = pdf_field_name(c, f);
      out->push_back(name ? name : "");
      fz_free(c, name);
    }
  }
}

// Tries every object number from 1 as an indirect reference, skips objects that are not streams,
// and compares the decoded stream bytes with memcmp at every offset. Text stored compressed is
// therefore found.
int stream_contains_c(fz_context* c, pdf_document* doc, const char* needle, size_t len) {
  int n = pdf_xref_len(c, doc);
  for (int i = 1; i < n; ++i) {
    pdf_obj* o = pdf_new_indirect(c, doc, i, 0);
    fz_buffer* buf = nullptr;
    int found = 0;
    fz_try(c) {
      if (pdf_is_stream(c, o)) {
        buf = pdf_load_stream(c, o);
        unsigned char* data;
        size_t sz = fz_buffer_storage(c, buf, &data);
        for (size_t k = 0; k + len <= sz && !found; ++k)
          if (memcmp(data + k, needle, len) == 0) found = 1;
      }
    }
    // Releases the buffer and the reference whether the load succeeded or threw.
    fz_always(c) {
      fz_drop_buffer(c, buf);
      pdf_drop_obj(c, o);
    }
    // An object that fails to load is passed over, so one damaged stream does not end the search.
    fz_catch(c) {}
    if (found) return 1;
  }
  return 0;
}

}  // namespace

// Opens a two-page text PDF, adds the field on page 0 and saves it; v points into value, which
// outlives the call.
Bytes form_pdf(const std::string& value) {
  fz::Doc doc = open_pdf(text_pdf({"Form page", "Second page"}));
  pdf_document* pdf = doc.pdf();
  const char* v = value.c_str();
  fz::call([&] { add_field_c(fz::ctx(), pdf, v); });
  return save_pdf(doc);
}

// AES-256 with only printing permitted. The owner password is the user one with "-owner" appended,
// so "secret" gives "secret-owner". snprintf cuts both to the fixed buffer size.
Bytes password_pdf(const std::string& user_password) {
  fz::Doc doc = open_pdf(text_pdf({"Sealed"}));
  pdf_write_options opts = pdf_default_write_options;
  opts.do_encrypt = PDF_ENCRYPT_AES_256;
  opts.permissions = PDF_PERM_PRINT;
  std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", user_password.c_str());
  std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s-owner", user_password.c_str());
  return save_pdf_with(doc, opts);
}

// Loads the pages in turn and casts each to pdf_page to reach the widget calls. Results build up
// in one vector, so they come in page order.
std::vector<std::pair<std::string, std::string>> widget_fields(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < d.page_count(); ++i) {
    fz::Page p = d.load_page(i);
    pdf_page* pg = reinterpret_cast<pdf_page*>(p.get());
    auto* o = &out;
    fz::call([&] { collect_widgets_c(fz::ctx(), pg, o); });
  }
  return out;
}

// Starts from /Root, then /AcroForm/Fields through a path lookup, and collects terminal names from
// there.
std::vector<std::string> acroform_field_names(const Bytes& pdf) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  std::vector<std::string> out;
  auto* o = &out;
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    collect_field_names_c(c, pdf_dict_getp(c, root, "AcroForm/Fields"), o);
  });
  return out;
}

bool any_stream_contains(const Bytes& pdf, const std::string& needle) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  const char* n = needle.c_str();
  size_t len = needle.size();
  // The scan's int result is turned into a bool; the pointer and length are taken before entering
  // fz::call.
  return fz::call([&] { return stream_contains_c(fz::ctx(), doc, n, len); }) != 0;
}

// Reads /Annots straight from the page dictionary without loading the page, so a link whose
// destination no longer resolves still counts.
int raw_link_count(const Bytes& pdf, int page) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  return fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, doc, page), PDF_NAME(Annots));
    int n = 0;
    for (int i = 0; i < pdf_array_len(c, annots); ++i)
      if (pdf_name_eq(c, pdf_dict_get(c, pdf_array_get(c, annots, i), PDF_NAME(Subtype)), PDF_NAME(Link))) ++n;
    return n;
  });
}

std::vector<std::string> trimmed_texts(const Bytes& pdf) {
  std::vector<std::string> out;
  for (const auto& t : page_texts(pdf)) out.push_back(text::trim_ascii(t));
  return out;
}

std::vector<std::string> names_of(const FileMap& files) {
  std::vector<std::string> out;
  for (const auto& [name, data] : files) out.push_back(name);
  return out;
}

// Reads the outline rows with read_toc from a freshly opened copy.
Outline toc_of(const Bytes& pdf) { return read_toc(open_pdf(pdf)); }

// Looks up /Rotate with inheritance, so a rotation set on a parent /Pages node is reported for the
// page at the 0-based index.
int page_rotation(const Bytes& pdf, int index) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  return fz::call([&] {
    pdf_obj* p = pdf_lookup_page_obj(fz::ctx(), doc, index);
    return pdf_to_int(fz::ctx(), pdf_dict_get_inheritable(fz::ctx(), p, PDF_NAME(Rotate)));
  });
}

}  // namespace vellora::fixtures
