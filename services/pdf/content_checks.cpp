/*
 * Judges what a document shows and whether a rewritten copy still matches its source, and
 * fingerprints page content. Visible-content checks and image lists feed validate_pdf_bytes. That
 * function reopens the output and stops at the first page or image that fails. page_content_hashes
 * chains a hash over each page's decoded content streams so that two documents can be compared
 * page by page.
 */
#include "services/pdf/content_checks.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "services/core/text.h"
#include "services/pdf/document_io.h"
#include "services/pdf/page_tree.h"

namespace vellora {

bool page_has_visible_content(fz_page* page) {
  // Text that only decodes to U+FFFD (a font whose character map is lost) proves nothing: the render decides.
  std::string t = fz::page_text(page);
  // EF BF BD is U+FFFD in UTF-8. Every copy is erased, so text made only of replacement characters
  // and spaces falls through to the render, while any other character still counts.
  for (size_t at; (at = t.find("\xEF\xBF\xBD")) != std::string::npos;) t.erase(at, 3);
  if (!text::trim_ascii(t).empty()) return true;
  fz::Pixmap pix = fz::render_page(page, 36.0f, false);
  fz_context* c = fz::ctx();
  unsigned char* s = fz_pixmap_samples(c, pix.get());
  int w = fz_pixmap_width(c, pix.get()), h = fz_pixmap_height(c, pix.get());
  int n = fz_pixmap_components(c, pix.get());
  ptrdiff_t stride = fz_pixmap_stride(c, pix.get());
  if (!s || w <= 0 || h <= 0) return false;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = s + y * stride;
    for (int i = 0; i < w * n; ++i)
      if (row[i] < 240) return true;
  }
  return false;
}

namespace {

void collect_images(pdf_obj* resources, std::set<int>& visited, std::vector<int>& out) {
  fz_context* c = fz::ctx();
  pdf_obj* xobjs = pdf_dict_get(c, resources, PDF_NAME(XObject));
  int n = pdf_dict_len(c, xobjs);
  for (int i = 0; i < n; ++i) {
    pdf_obj* x = pdf_dict_get_val(c, xobjs, i);
    int num = pdf_to_num(c, x);
    if (num <= 0 || !visited.insert(num).second) continue;
    pdf_obj* sub = pdf_dict_get(c, x, PDF_NAME(Subtype));
    if (pdf_name_eq(c, sub, PDF_NAME(Image))) {
      out.push_back(num);
    } else if (pdf_name_eq(c, sub, PDF_NAME(Form))) {
      collect_images(pdf_dict_get(c, x, PDF_NAME(Resources)), visited, out);
    }
  }
}

}  // namespace

// Non-PDF documents yield no images; a page whose resources come from a parent node is still
// covered by the inheritable lookup.
std::vector<int> page_image_xrefs(const fz::Doc& doc, int page_index) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return {};
  std::vector<int> out;
  std::set<int> visited;
  fz::call([&] {
    fz_context* c = fz::ctx();
    pdf_obj* page = fz::lookup_page_obj_c(c, pdf, page_index);
    pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    collect_images(res, visited, out);
  });
  return out;
}

Check image_streams_valid(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) return {};
  int pages = doc.page_count();
  for (int p = 0; p < pages; ++p) {
    for (int num : page_image_xrefs(doc, p)) {
      // Only a FlateDecode stream can hide a raw JPEG or PNG file that viewers then fail to show.
      bool flate = fz::call([&] {
        fz_context* c = fz::ctx();
        pdf_obj* obj = pdf_load_object(c, pdf, num);
        pdf_obj* filter = pdf_dict_get(c, obj, PDF_NAME(Filter));
        // Only a single FlateDecode name counts; a filter chain held in an array is skipped.
        int is_flate = pdf_is_name(c, filter) && pdf_name_eq(c, filter, PDF_NAME(FlateDecode));
        pdf_drop_obj(c, obj);
        return is_flate;
      });
      if (!flate) continue;
      fz::Buffer buf(fz::call([&] { return pdf_load_stream_number(fz::ctx(), pdf, num); }));
      Bytes data = fz::buffer_bytes(buf.get());
      if (data.size() < 4) continue;
      const auto* u = reinterpret_cast<const unsigned char*>(data.data());
      // The test reads decoded bytes: an FF D8 start or the PNG signature means a complete image
      // file sits where raw pixels are expected.
      if (u[0] == 0xFF && u[1] == 0xD8)
        return {false, "image xref " + std::to_string(num) + ": FlateDecode stream contains JPEG data"};
      if (u[0] == 0x89 && u[1] == 0x50 && u[2] == 0x4E && u[3] == 0x47)
        return {false, "image xref " + std::to_string(num) + ": FlateDecode stream contains PNG data"};
    }
  }
  return {};
}

Check validate_pdf_bytes(const fz::Doc& original, const Bytes& result, double min_text_ratio, bool check_text) {
  fz::Doc out;
  try {
    out = open_pdf(result);
  } catch (const std::exception& e) {
    return {false, std::string("cannot open output: ") + e.what()};
  }
  int n_in = original.page_count(), n_out = out.page_count();
  if (n_in != n_out)
    return {false, "page count " + std::to_string(n_out) + " != " + std::to_string(n_in)};
  for (int i = 0; i < n_in; ++i) {
    fz::Page pin = original.load_page(i), pout = out.load_page(i);
    std::string tin = fz::page_text(pin.get());
    if (check_text) {
      std::string tout = fz::page_text(pout.get());
      size_t lin = text::length(tin), lout = text::length(tout);
      // With the default 0.85, a page of 200 characters fails once fewer than 170 survive; pages
      // with no source text skip the test.
      if (lin > 0 && static_cast<double>(lout) < min_text_ratio * static_cast<double>(lin))
        return {false, "page " + std::to_string(i + 1) + " lost text (" + std::to_string(lout) + " < " +
                           std::to_string(lin) + ")"};
    }
    if (page_has_visible_content(pin.get()) && !page_has_visible_content(pout.get()))
      return {false, "page " + std::to_string(i + 1) + " appears blank"};
  }
  return image_streams_valid(out);
}

Check validate_pdf_bytes(const Bytes& original, const Bytes& result, double min_text_ratio, bool check_text) {
  fz::Doc in;
  try {
    in = open_pdf(original);
  } catch (const std::exception& e) {
    return {false, std::string("cannot open output: ") + e.what()};
  }
  return validate_pdf_bytes(in, result, min_text_ratio, check_text);
}

namespace {

// A non-stream entry still advances the chain by h*31+7, so a missing or broken stream changes the
// hash. A stream's decoded bytes are hashed with std::hash, xored into h, multiplied by the 64-bit
// FNV prime and offset by their length. std::hash results can differ between standard library
// builds.
uint64_t stream_content_hash_c(fz_context* c, pdf_obj* stm, uint64_t h) {
  if (!pdf_is_stream(c, stm)) return h * 31 + 7;
  fz_buffer* buf = pdf_load_stream(c, stm);
  unsigned char* p = nullptr;
  size_t n = fz_buffer_storage(c, buf, &p);
  uint64_t v = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), n));
  fz_drop_buffer(c, buf);
  return (h ^ v) * 0x100000001b3ULL + n;
}

uint64_t page_content_hash_c(fz_context* c, pdf_document* pdf, int index) {
  pdf_obj* contents = pdf_dict_get(c, fz::lookup_page_obj_c(c, pdf, index), PDF_NAME(Contents));
  // No Contents gives 0. A single stream starts the chain at 1 and an array at 2, so a one-element
  // array and the same stream held directly hash apart, and array order matters.
  if (!pdf_is_array(c, contents)) return contents ? stream_content_hash_c(c, contents, 1) : 0;
  uint64_t h = 2;
  for (int i = 0, n = pdf_array_len(c, contents); i < n; ++i) h = stream_content_hash_c(c, pdf_array_get(c, contents, i), h);
  return h;
}

}  // namespace

std::vector<uint64_t> page_content_hashes(const fz::Doc& doc) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  PageTreeCache tree(doc);
  int n = doc.page_count();
  std::vector<uint64_t> out(static_cast<size_t>(n));
  // Each page is hashed in its own fz::call, so the first unreadable stream aborts with an
  // exception; an empty document gives an empty vector.
  for (int i = 0; i < n; ++i) out[i] = fz::call([&] { return page_content_hash_c(fz::ctx(), pdf, i); });
  return out;
}

}  // namespace vellora
