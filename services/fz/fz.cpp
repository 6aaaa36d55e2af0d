#include "services/fz/fz.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vellora::fz {
namespace {

std::mutex g_locks[FZ_LOCK_MAX];

void lock_cb(void*, int lock) { g_locks[lock].lock(); }
void unlock_cb(void*, int lock) { g_locks[lock].unlock(); }
void quiet_cb(void*, const char*) {}

// No single block of MuPDF's may exceed this: a picture a hostile file declares as 30000 x 30000
// pixels fails at once with MuPDF's "malloc of N bytes failed" instead of taking the machine's memory.
constexpr size_t kMaxBlock = size_t(1) << 30;

void* capped_malloc(void*, size_t size) { return size > kMaxBlock ? nullptr : std::malloc(size); }
void* capped_realloc(void*, void* old, size_t size) { return size > kMaxBlock ? nullptr : std::realloc(old, size); }
void plain_free(void*, void* p) { std::free(p); }

fz_context* base_context() {
  // Never destroyed: worker threads may still hold clones while the process ends.
  static fz_context* base = [] {
    static fz_locks_context locks{nullptr, lock_cb, unlock_cb};
    static fz_alloc_context alloc{nullptr, capped_malloc, capped_realloc, plain_free};
    fz_context* c = fz_new_context(&alloc, &locks, FZ_STORE_DEFAULT);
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
  return Page(call([&] { return load_page_c(ctx(), d, index); }));
}

namespace {

// The cache holds object numbers, and the look-up loads the object, which takes a reference. Should a
// MuPDF keep the objects themselves in its cache, what its look-up returns must be looked at again.
static_assert(std::is_same_v<decltype(pdf_document::fwd_page_map), int*>,
              "the page tree cache changed form: check what pdf_lookup_page_obj returns");

bool cached_c(pdf_document* pdf, int index) {
  return pdf && pdf->fwd_page_map && index >= 0 && index < pdf->map_page_count;
}

// Runs `load` of page `index` and gives back the reference beyond the page's own that the cached
// look-up inside it takes. The count is measured, not assumed: a page already open takes none, and a
// MuPDF without the fault takes only the page's own.
template <class F>
auto without_extra_reference_c(fz_context* c, pdf_document* pdf, int index, F load) -> decltype(load()) {
  if (!cached_c(pdf, index)) return load();
  pdf_obj* obj = lookup_page_obj_c(c, pdf, index);
  int before = pdf_obj_refs(c, obj);
  auto page = load();
  if (pdf_obj_refs(c, obj) - before > 1) pdf_drop_obj(c, obj);
  return page;
}

}  // namespace

pdf_obj* lookup_page_obj_c(fz_context* c, pdf_document* pdf, int index) {
  if (!cached_c(pdf, index)) return pdf_lookup_page_obj(c, pdf, index);
  pdf_obj* obj = pdf_load_object(c, pdf, pdf->fwd_page_map[index]);
  pdf_drop_obj(c, obj);  // the document's object table keeps it
  return obj;
}

namespace {

// Every page object below `node` into out[0..cap), resolved; a page hung twice comes twice.
void collect_pages_c(fz_context* c, pdf_obj* node, int depth, pdf_mark_list* seen, pdf_obj** out, size_t cap, size_t* n) {
  if (!pdf_is_dict(c, node) || depth > 64 || *n >= cap) return;
  pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
  if (!pdf_is_array(c, kids)) {
    out[(*n)++] = pdf_resolve_indirect(c, node);
    return;
  }
  if (pdf_is_indirect(c, node) && pdf_mark_list_push(c, seen, node)) return;
  int len = pdf_array_len(c, kids);
  for (int i = 0; i < len; ++i) collect_pages_c(c, pdf_array_get(c, kids, i), depth + 1, seen, out, cap, n);
}

size_t collect_pages_c(fz_context* c, pdf_document* pdf, pdf_obj** out, size_t cap) {
  size_t n = 0;
  pdf_mark_list seen;
  pdf_mark_list_init(c, &seen);
  fz_try(c) { collect_pages_c(c, pdf_dict_getp(c, pdf_trailer(c, pdf), "Root/Pages"), 0, &seen, out, cap, &n); }
  fz_always(c) { pdf_mark_list_free(c, &seen); }
  fz_catch(c) { fz_rethrow(c); }
  return n;
}

}  // namespace

Outline load_outline(const Doc& doc) {
  fz_document* d = doc.get();
  pdf_document* pdf = doc.pdf();
  auto load = [&] { return Outline(call([&] { return fz_load_outline(ctx(), d); })); };
  if (!pdf) return load();
  // There are never more pages than objects.
  std::vector<pdf_obj*> pages(static_cast<size_t>(std::max(0, pdf_xref_len(ctx(), pdf))));
  try {
    pdf_obj** out = pages.data();
    size_t cap = pages.size();
    pages.resize(call([&] { return collect_pages_c(ctx(), pdf, out, cap); }));
  } catch (const PdfError&) {
    pages.clear();  // a tree that cannot be walked is not cached by the load either
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // Each page is held while the outline loads, so its count can be read after whatever the load does.
  for (pdf_obj* page : pages) pdf_keep_obj(ctx(), page);
  struct Release {
    const std::vector<pdf_obj*>& pages;
    ~Release() {
      for (pdf_obj* page : pages) pdf_drop_obj(ctx(), page);
    }
  } release{pages};
  std::vector<int> before;
  for (pdf_obj* page : pages) before.push_back(pdf_obj_refs(ctx(), page));
  Outline outline = load();
  // An outline holds no page object, so whatever a page gained meanwhile was taken by a look-up.
  for (size_t i = 0; i < pages.size(); ++i)
    for (int extra = pdf_obj_refs(ctx(), pages[i]) - before[i]; extra > 0; --extra) pdf_drop_obj(ctx(), pages[i]);
  return outline;
}

pdf_page* load_pdf_page_c(fz_context* c, pdf_document* pdf, int index) {
  return without_extra_reference_c(c, pdf, index, [&] { return pdf_load_page(c, pdf, index); });
}

fz_page* load_page_c(fz_context* c, fz_document* doc, int index) {
  pdf_document* pdf = pdf_document_from_fz_document(c, doc);
  return without_extra_reference_c(c, pdf, index, [&] { return fz_load_page(c, doc, index); });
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

std::string metadata(const Doc& doc, const char* key) {
  fz_document* d = doc.get();
  if (!d) return {};
  int need = call([&] { return fz_lookup_metadata(ctx(), d, key, nullptr, 0); });
  if (need <= 1) return {};
  std::string out(static_cast<size_t>(need), '\0');
  char* buf = out.data();
  call([&] { fz_lookup_metadata(ctx(), d, key, buf, need); });
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

RenderTooLarge::RenderTooLarge(fz_rect area, float dpi)
    : std::runtime_error("a page of it is too large to turn into a picture (" +
                         std::to_string(static_cast<long long>(area.x1 - area.x0)) + " x " +
                         std::to_string(static_cast<long long>(area.y1 - area.y0)) + " points at " +
                         std::to_string(static_cast<int>(dpi)) + " dpi)") {}

void require_render_budget(fz_rect area, float dpi) {
  double scale = dpi / 72.0;
  double w = (static_cast<double>(area.x1) - area.x0) * scale, h = (static_cast<double>(area.y1) - area.y0) * scale;
  if (!(w * h <= kMaxRenderPixels)) throw RenderTooLarge(area, dpi);
}

Pixmap render_page(fz_page* page, float dpi, bool alpha) {
  require_render_budget(call([&] { return fz_bound_page(ctx(), page); }), dpi);
  fz_matrix m = fz_scale(dpi / 72.0f, dpi / 72.0f);
  return Pixmap(call([&] { return fz_new_pixmap_from_page(ctx(), page, m, fz_device_rgb(ctx()), alpha ? 1 : 0); }));
}

}  // namespace vellora::fz
