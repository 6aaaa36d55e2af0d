#include "services/pdf/document_io.h"

#include <stdexcept>

#include "services/core/files.h"

namespace vellora {

fz::Doc open_pdf(const Bytes& data) { return fz::open_pdf_bytes(data); }

namespace {

// The save streams straight into the result string: no intermediate buffer and no final copy of a
// document that may be hundreds of megabytes.
struct StringSink {
  Bytes* data;
  bool failed;
};

void sink_write(fz_context* c, void* state, const void* bytes, size_t n) {
  auto* sink = static_cast<StringSink*>(state);
  try {
    sink->data->append(static_cast<const char*>(bytes), n);
  } catch (...) {
    sink->failed = true;
  }
  if (sink->failed) fz_throw(c, FZ_ERROR_GENERIC, "out of memory while saving");
}

int64_t sink_tell(fz_context*, void* state) {
  return static_cast<int64_t>(static_cast<StringSink*>(state)->data->size());
}

// Rough size of the saved file: what was read from disk plus the streams built in memory. Reserving it
// up front spares a merged bundle of hundreds of megabytes its repeated regrowth.
size_t save_size_estimate_c(fz_context* c, pdf_document* pdf) {
  size_t total = pdf->file_size > 0 ? static_cast<size_t>(pdf->file_size) : 0;
  int n = pdf_xref_len(c, pdf);
  for (int i = 1; i < n; ++i) {
    pdf_xref_entry* e = pdf_get_xref_entry(c, pdf, i);
    if (e && e->stm_buf) total += e->stm_buf->len;
  }
  // headroom for object syntax, the cross-reference table and streams re-encoded on the way out
  return total + total / 16 + static_cast<size_t>(n) * 64 + 4096;
}

Bytes save_with(pdf_document* pdf, const pdf_write_options& opts) {
  Bytes result;
  try {
    result.reserve(fz::call([&] { return save_size_estimate_c(fz::ctx(), pdf); }));
  } catch (const std::exception&) {
    // only a hint
  }
  StringSink sink{&result, false};
  StringSink* sp = &sink;
  const pdf_write_options* o = &opts;
  fz_context* c = fz::ctx();
  fz_output* out = nullptr;
  fz_var(out);
  bool failed = false;
  std::string msg;
  fz_try(c) {
    out = fz_new_output(c, 64 * 1024, sp, sink_write, nullptr, nullptr);
    out->tell = sink_tell;
    pdf_write_document(c, pdf, out, const_cast<pdf_write_options*>(o));
    fz_close_output(c, out);
  }
  fz_always(c) { fz_drop_output(c, out); }
  fz_catch(c) {
    failed = true;
    msg = fz_caught_message(c);
  }
  if (failed) throw fz::PdfError(msg);
  // A save much smaller than its estimate (most pages deleted) gives the spare memory back.
  if (result.capacity() > result.size() + result.size() / 2 + (1u << 20)) result.shrink_to_fit();
  return result;
}

}  // namespace

Bytes save_pdf_with(const fz::Doc& doc, const pdf_write_options& opts) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  return save_with(pdf, opts);
}

namespace {

// MuPDF 1.21 renumbers objects on a compacting save but leaves the trailer's /Encrypt reference as it
// was, so a document that keeps its encryption would point at some other object (readers report
// "unknown encryption handler"). Held directly in the trailer, the dictionary has no number to lose.
void inline_encrypt_dict_c(fz_context* c, pdf_document* pdf) {
  pdf_obj* trailer = pdf_trailer(c, pdf);
  pdf_obj* enc = pdf_dict_get(c, trailer, PDF_NAME(Encrypt));
  if (enc && pdf_is_indirect(c, enc) && pdf_is_dict(c, enc))
    pdf_dict_put_drop(c, trailer, PDF_NAME(Encrypt), pdf_deep_copy_obj(c, pdf_resolve_indirect(c, enc)));
}

}  // namespace

Bytes save_pdf(const fz::Doc& doc, bool compact) {
  pdf_document* pdf = doc.pdf();
  if (!pdf) throw fz::PdfError("document is not a PDF");
  fz::call([&] { inline_encrypt_dict_c(fz::ctx(), pdf); });
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = 4;
  opts.do_compress = 1;
  if (!compact) return save_with(pdf, opts);
  opts.do_compress_images = 1;
  opts.do_compress_fonts = 1;
  // Cleaning the content of a document whose encryption is kept makes MuPDF 1.21 write streams or an
  // /Encrypt reference that no reader can decrypt: such a document keeps its content streams as they are.
  bool encrypted = fz::call([&] { return pdf_dict_get(fz::ctx(), pdf_trailer(fz::ctx(), pdf), PDF_NAME(Encrypt)) != nullptr; });
  opts.do_clean = encrypted ? 0 : 1;
  try {
    return save_with(pdf, opts);
  } catch (const fz::PdfError&) {
    // Cleaning can fail on content streams MuPDF cannot rewrite; save without it.
    pdf_write_options plain = pdf_default_write_options;
    plain.do_garbage = 4;
    plain.do_compress = 1;
    return save_with(pdf, plain);
  }
}

void save_pdf_file(const fz::Doc& doc, const std::filesystem::path& path) { write_file_bytes(path, save_pdf(doc)); }

}  // namespace vellora
