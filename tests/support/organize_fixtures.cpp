#include "tests/support/organize_fixtures.h"

#include <stdexcept>

#include "services/core/text.h"
#include "tests/support/fixtures.h"
#include "services/pdf/document_io.h"
#include "tests/support/pdf_writer.h"

namespace vellora::fixtures {

namespace {

void collect_widgets_c(fz_context* c, pdf_page* page, std::vector<std::pair<std::string, std::string>>* out) {
  for (pdf_annot* w = pdf_first_widget(c, page); w; w = pdf_next_widget(c, w)) {
    pdf_obj* o = pdf_annot_obj(c, w);
    char* name = pdf_field_name(c, o);
    const char* v = pdf_field_value(c, o);
    out->emplace_back(name ? name : "", v ? v : "");
    fz_free(c, name);
  }
}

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
    fz_always(c) {
      fz_drop_buffer(c, buf);
      pdf_drop_obj(c, o);
    }
    fz_catch(c) {}
    if (found) return 1;
  }
  return 0;
}

}  // namespace

Bytes form_pdf(const std::string& value) {
  PdfWriter w(text_pdf({"Form page", "Second page"}));
  w.text_field(0, "client", "name", value, {72, 600, 300, 620});
  return w.save();
}

Bytes password_pdf(const std::string& user_password) {
  return PdfWriter(text_pdf({"Sealed"})).save_encrypted(user_password, user_password + "-owner", PDF_PERM_PRINT);
}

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
  return fz::call([&] { return stream_contains_c(fz::ctx(), doc, n, len); }) != 0;
}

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

Outline toc_of(const Bytes& pdf) { return read_toc(open_pdf(pdf)); }

int page_rotation(const Bytes& pdf, int index) {
  fz::Doc d = open_pdf(pdf);
  pdf_document* doc = d.pdf();
  return fz::call([&] {
    pdf_obj* p = pdf_lookup_page_obj(fz::ctx(), doc, index);
    return pdf_to_int(fz::ctx(), pdf_dict_get_inheritable(fz::ctx(), p, PDF_NAME(Rotate)));
  });
}

}  // namespace vellora::fixtures
