#include "services/fz/fz.h"

#include <mutex>

namespace vellora::fz {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_cb(void*, int lock) { g_locks[lock].lock(); }
void unlock_cb(void*, int lock) { g_locks[lock].unlock(); }
void quiet_cb(void*, const char*) {}

fz_context* base_context() {
  // Never destroyed: worker threads may still hold clones while the process ends.
  static fz_context* base = [] {
    static fz_locks_context locks{nullptr, lock_cb, unlock_cb};
    fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
    if (!c) throw PdfError("cannot create MuPDF context");
    fz_set_error_callback(c, quiet_cb, nullptr);
    fz_set_warning_callback(c, quiet_cb, nullptr);
    fz_try(c) { fz_register_document_handlers(c); }
    fz_catch(c) { throw PdfError(fz_caught_message(c)); }
    return c;
  }();
  return base;
}

struct ThreadContext {
  fz_context* c = nullptr;
  ~ThreadContext() {
    if (c) fz_drop_context(c);
  }
};

}  // namespace

fz_context* ctx() {
  thread_local ThreadContext t;
  if (!t.c) {
    t.c = fz_clone_context(base_context());
    if (!t.c) throw PdfError("cannot create MuPDF context");
    fz_set_error_callback(t.c, quiet_cb, nullptr);
    fz_set_warning_callback(t.c, quiet_cb, nullptr);
  }
  return t.c;
}

pdf_document* Doc::pdf() const { return d_ ? pdf_document_from_fz_document(ctx(), d_) : nullptr; }

int Doc::page_count() const {
  fz_document* d = d_;
  return call([&] { return fz_count_pages(ctx(), d); });
}

Page Doc::load_page(int index) const {
  fz_document* d = d_;
  return Page(call([&] { return fz_load_page(ctx(), d, index); }));
}

void Doc::reset() {
  if (d_) fz_drop_document(ctx(), d_);
  d_ = nullptr;
}

std::string buffer_bytes(fz_buffer* buf) {
  if (!buf) return {};
  unsigned char* data = nullptr;
  size_t len = fz_buffer_storage(ctx(), buf, &data);
  return std::string(reinterpret_cast<const char*>(data), len);
}

Buffer buffer_from_bytes(const std::string& data) {
  const std::string* d = &data;
  return Buffer(call([&] {
    return fz_new_buffer_from_copied_data(ctx(), reinterpret_cast<const unsigned char*>(d->data()), d->size());
  }));
}

Doc open_document_bytes(const std::string& data, const char* magic) {
  Buffer buf = buffer_from_bytes(data);
  fz_buffer* b = buf.get();
  Stream stm(call([&] { return fz_open_buffer(ctx(), b); }));
  fz_stream* s = stm.get();
  return Doc(call([&] { return fz_open_document_with_stream(ctx(), magic, s); }));
}

Doc open_pdf_bytes(const std::string& data) {
  Buffer buf = buffer_from_bytes(data);
  fz_buffer* b = buf.get();
  Stream stm(call([&] { return fz_open_buffer(ctx(), b); }));
  fz_stream* s = stm.get();
  return Doc(call([&] { return pdf_open_document_with_stream(ctx(), s); }));
}

Doc new_pdf_document() {
  return Doc(call([&] { return pdf_create_document(ctx()); }));
}

std::string page_text(fz_page* page) {
  fz_stext_options opts{};
  opts.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
  fz_stext_options* o = &opts;
  StextPage st(call([&] { return fz_new_stext_page_from_page(ctx(), page, o); }));
  fz_stext_page* sp = st.get();
  Buffer buf(call([&] { return fz_new_buffer_from_stext_page(ctx(), sp); }));
  return buffer_bytes(buf.get());
}

std::string page_text(const Doc& doc, int index) {
  Page p = doc.load_page(index);
  return page_text(p.get());
}

Pixmap render_page(fz_page* page, float dpi, bool alpha) {
  fz_matrix m = fz_scale(dpi / 72.0f, dpi / 72.0f);
  return Pixmap(call([&] { return fz_new_pixmap_from_page(ctx(), page, m, fz_device_rgb(ctx()), alpha ? 1 : 0); }));
}

}  // namespace vellora::fz
