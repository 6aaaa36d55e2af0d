/*
 * Builds a one-page PDF that carries a given name in a form field, a comment, the outline, the
 * information dictionary and an XMP packet, and reads all of those back as text. The `_c` helpers
 * make raw MuPDF calls and expect to run inside fz::call, using fz::ctx() as their context. The
 * public functions open or build the document, hand its pdf_document to a helper and save or
 * return the result.
 */
#include "tests/support/redaction_fixtures.h"

#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/pdf/document_io.h"
#include "tests/support/fixtures.h"

namespace vellora::fixtures {

namespace {

void add_places_c(fz_context* c, pdf_document* doc, const char* name) {
  std::string n = name;
  pdf_obj* page = pdf_lookup_page_obj(c, doc, 0);
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
  // Replaces any Annots array on page 0, which PdfBuilder's output is assumed not to need. The
  // widget and the note below are both pushed into it.
  pdf_obj* annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 2);

  // A filled-in text field.
  pdf_obj* form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 2);
  pdf_dict_put_string(c, form, PDF_NAME(DA), "/Helv 10 Tf 0 g", 15);
  pdf_obj* fields = pdf_dict_put_array(c, form, PDF_NAME(Fields), 1);
  pdf_obj* w = pdf_add_new_dict(c, doc, 10);
  pdf_dict_put(c, w, PDF_NAME(Type), PDF_NAME(Annot));
  pdf_dict_put(c, w, PDF_NAME(Subtype), PDF_NAME(Widget));
  pdf_dict_put(c, w, PDF_NAME(FT), PDF_NAME(Tx));
  pdf_dict_put_text_string(c, w, PDF_NAME(T), "deponent");
  pdf_dict_put_text_string(c, w, PDF_NAME(V), ("Deponent " + n).c_str());
  pdf_dict_put_text_string(c, w, PDF_NAME(DV), n.c_str());
  pdf_dict_put_rect(c, w, PDF_NAME(Rect), fz_make_rect(72, 500, 400, 520));
  pdf_dict_put(c, w, PDF_NAME(P), page);
  pdf_array_push(c, fields, w);
  // The widget goes into both the form's Fields array and the page's Annots, so it is a field and
  // a visible annotation at once. The local reference is then dropped because both arrays hold
  // their own.
  pdf_array_push(c, annots, w);
  pdf_drop_obj(c, w);

  // A sticky-note comment.
  pdf_obj* note = pdf_add_new_dict(c, doc, 6);
  pdf_dict_put(c, note, PDF_NAME(Type), PDF_NAME(Annot));
  pdf_dict_put(c, note, PDF_NAME(Subtype), PDF_NAME(Text));
  pdf_dict_put_rect(c, note, PDF_NAME(Rect), fz_make_rect(400, 700, 420, 720));
  pdf_dict_put_text_string(c, note, PDF_NAME(Contents), ("Check the address of " + n).c_str());
  // T on a markup annotation is its author, so the name also appears as the comment's author.
  pdf_dict_put_text_string(c, note, PDF_NAME(T), n.c_str());
  pdf_array_push(c, annots, note);
  pdf_drop_obj(c, note);

  // Information dictionary and XMP packet.
  pdf_obj* info = pdf_add_new_dict(c, doc, 2);
  pdf_dict_put_text_string(c, info, PDF_NAME(Author), n.c_str());
  pdf_dict_put_text_string(c, info, PDF_NAME(Title), ("Affidavit of " + n).c_str());
  // The trailer takes this reference, and any earlier Info dictionary is replaced.
  pdf_dict_put_drop(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
  std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>" +
                    n + "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // The packet is copied into an MuPDF buffer. fz_always drops that buffer whether the stream is
  // added or an error is raised. fz_rethrow then passes the error up to fz::call.
  fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(xmp.data()), xmp.size());
  fz_try(c) {
    pdf_obj* meta = pdf_add_stream(c, doc, buf, nullptr, 0);
    pdf_dict_put(c, meta, PDF_NAME(Type), PDF_NAME(Metadata));
    pdf_dict_put(c, meta, PDF_NAME(Subtype), PDF_NAME(XML));
    pdf_dict_put_drop(c, root, PDF_NAME(Metadata), meta);
  }
  fz_always(c) { fz_drop_buffer(c, buf); }
  fz_catch(c) { fz_rethrow(c); }
}

// Walks siblings through Next and children through First, adding each Title followed by a line
// break. The depth limit of 32 stops nesting that is too deep or that loops back.
void gather_outline_c(fz_context* c, pdf_obj* item, std::string* out, int depth) {
  for (; item && depth < 32; item = pdf_dict_get(c, item, PDF_NAME(Next))) {
    *out += pdf_dict_get_text_string(c, item, PDF_NAME(Title));
    *out += "\n";
    gather_outline_c(c, pdf_dict_get(c, item, PDF_NAME(First)), out, depth + 1);
  }
}

void gather_c(fz_context* c, pdf_document* doc, std::string* out) {
  pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
  for (int i = 0; i < pdf_count_pages(c, doc); ++i) {
    pdf_page* page = pdf_load_page(c, doc, i);
    fz_try(c) {
      // MuPDF lists widgets apart from the other annotations, so this loop sees the comment and
      // the second loop sees the form field. For the comment it adds the Contents and then the
      // author T.
      for (pdf_annot* a = pdf_first_annot(c, page); a; a = pdf_next_annot(c, a)) {
        *out += pdf_annot_contents(c, a);
        *out += "\n";
        *out += pdf_dict_get_text_string(c, pdf_annot_obj(c, a), PDF_NAME(T));
        *out += "\n";
      }
      // Adds the field's current value and its default DV, so both the V and DV strings written by
      // add_places_c come back.
      for (pdf_annot* w = pdf_first_widget(c, page); w; w = pdf_next_widget(c, w)) {
        *out += pdf_field_value(c, pdf_annot_obj(c, w));
        *out += "\n";
        *out += pdf_dict_get_text_string(c, pdf_annot_obj(c, w), PDF_NAME(DV));
        *out += "\n";
      }
    }
    // The page is dropped on both paths before any error is rethrown.
    fz_always(c) { fz_drop_page(c, (fz_page*)page); }
    fz_catch(c) { fz_rethrow(c); }
  }
  // Starts at the outline's first top-level item. A document without Outlines gives a null item,
  // and the walk then adds nothing.
  gather_outline_c(c, pdf_dict_getp(c, root, "Outlines/First"), out, 0);
  pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
  // Only the Info values are added, not their keys, so an Author and a Title give two lines.
  for (int i = 0; i < pdf_dict_len(c, info); ++i) {
    *out += pdf_to_text_string(c, pdf_dict_get_val(c, info, i));
    *out += "\n";
  }
  pdf_obj* xmp = pdf_dict_get(c, root, PDF_NAME(Metadata));
  if (pdf_is_stream(c, xmp)) {
    fz_buffer* buf = pdf_load_stream(c, xmp);
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(c, buf, &data);
    // The raw XMP bytes are appended last, with no line break after them.
    out->append(reinterpret_cast<const char*>(data), len);
    fz_drop_buffer(c, buf);
  }
}

}  // namespace

Bytes name_everywhere_pdf(const std::string& name) {
  // The name appears first in the page text and in an outline entry pointing at page 1.
  // add_places_c then adds the other places.
  Bytes base = PdfBuilder().text_page({"Statement of " + name, "sworn before the notary"}).outline({{1, "Statement of " + name, 1}}).build();
  fz::Doc doc = open_pdf(base);
  pdf_document* pdf = doc.pdf();
  const char* n = name.c_str();
  // `n` points into `name`, which outlives the call.
  fz::call([&] { add_places_c(fz::ctx(), pdf, n); });
  return save_pdf(doc);
}

std::string texts_beside_pages(const Bytes& pdf) {
  fz::Doc doc = open_pdf(pdf);
  pdf_document* d = doc.pdf();
  std::string out;
  std::string* o = &out;
  // The output string is passed to the helper by pointer, and the helper appends everything to it.
  fz::call([&] { gather_c(fz::ctx(), d, o); });
  return out;
}

}  // namespace vellora::fixtures
