// Thin RAII layer over MuPDF's C API.
//
// MuPDF reports errors with setjmp/longjmp. Every C call that can throw runs inside fz::call(), which
// turns a MuPDF error into PdfError carrying MuPDF's message. Lambdas passed to call() must hold no
// C++ objects with destructors: a longjmp out of them would skip those destructors.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace vellora::fz {

class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// This thread's context: a clone of one shared base context with locking, made on first use and
// dropped when the thread ends.
fz_context* ctx();

template <class F>
auto call(F&& f) -> decltype(f()) {
  fz_context* c = ctx();
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    fz_try(c) { f(); }
    fz_catch(c) { throw PdfError(fz_caught_message(c)); }
  } else {
    R result{};
    fz_try(c) { result = f(); }
    fz_catch(c) { throw PdfError(fz_caught_message(c)); }
    return result;
  }
}

// Owns one reference of a MuPDF object; dropping never throws.
template <class T, void (*Drop)(fz_context*, T*)>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T* p) : p_(p) {}
  ~Owner() { reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owner& operator=(Owner&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) {
    if (p_) Drop(ctx(), p_);
    p_ = p;
  }

 private:
  T* p_ = nullptr;
};

using Page = Owner<fz_page, fz_drop_page>;
using Pixmap = Owner<fz_pixmap, fz_drop_pixmap>;
using Buffer = Owner<fz_buffer, fz_drop_buffer>;
using StextPage = Owner<fz_stext_page, fz_drop_stext_page>;
using Obj = Owner<pdf_obj, pdf_drop_obj>;
using Font = Owner<fz_font, fz_drop_font>;
using Image = Owner<fz_image, fz_drop_image>;
using Stream = Owner<fz_stream, fz_drop_stream>;
using Device = Owner<fz_device, fz_drop_device>;
using Outline = Owner<fz_outline, fz_drop_outline>;
using GraftMap = Owner<pdf_graft_map, pdf_drop_graft_map>;
using Colorspace = Owner<fz_colorspace, fz_drop_colorspace>;

// An open document of any kind MuPDF reads; pdf() is null for documents that are not PDF.
class Doc {
 public:
  Doc() = default;
  explicit Doc(fz_document* d) : d_(d) {}
  explicit Doc(pdf_document* d) : d_(d ? &d->super : nullptr) {}
  ~Doc() { reset(); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  Doc(Doc&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
  Doc& operator=(Doc&& o) noexcept {
    if (this != &o) {
      reset();
      d_ = std::exchange(o.d_, nullptr);
    }
    return *this;
  }
  fz_document* get() const { return d_; }
  pdf_document* pdf() const;
  explicit operator bool() const { return d_ != nullptr; }
  int page_count() const;
  Page load_page(int index) const;  // 0-based
  void reset();

 private:
  fz_document* d_ = nullptr;
};

// Page look-ups that leave reference counts as they found them. While a PDF's page tree is cached
// (pdf_load_page_tree), MuPDF 1.21's pdf_lookup_page_obj hands back a reference that nothing drops,
// pdf_load_page and fz_load_page go through it, and every page so looked up then outlives its
// document. Our code looks pages up through these instead; each runs inside call().
pdf_obj* lookup_page_obj_c(fz_context* c, pdf_document* pdf, int index);  // borrowed, 0-based
pdf_page* load_pdf_page_c(fz_context* c, pdf_document* pdf, int index);
fz_page* load_page_c(fz_context* c, fz_document* doc, int index);

// The document's outline. Reading a PDF's outline caches its page tree and looks up every page a
// bookmark points at, each look-up taking a reference that nothing drops (above); they are given back.
Outline load_outline(const Doc& doc);

// Raw bytes helpers.
std::string buffer_bytes(fz_buffer* buf);
Buffer buffer_from_bytes(const std::string& data);

// Opens document bytes; `magic` is a file name or MIME type that picks the handler ("application/pdf",
// "x.png", ...).
Doc open_document_bytes(const std::string& data, const char* magic);
// Opens document bytes as a PDF (what every PDF operation uses).
Doc open_pdf_bytes(const std::string& data);
Doc new_pdf_document();

// Plain text of a page as MuPDF extracts it (ligatures and white space kept, clipped to the media box).
std::string page_text(fz_page* page);
std::string page_text(const Doc& doc, int index);

// A metadata entry of the document ("info:Title", FZ_META_INFO_TITLE...); empty when absent.
std::string metadata(const Doc& doc, const char* key);

// Pictures of pages are refused above this many pixels, before any memory is taken: a 100,000-point
// page at 150 dpi would need tens of gigabytes. 100 million pixels is an A0 sheet at 300 dpi.
inline constexpr double kMaxRenderPixels = 100e6;
class RenderTooLarge : public std::runtime_error {
 public:
  RenderTooLarge(fz_rect area, float dpi);
};
// Throws RenderTooLarge when `area` (points) at `dpi` would pass kMaxRenderPixels.
void require_render_budget(fz_rect area, float dpi);

// Renders a page at `dpi` into RGB (alpha optional); refused by require_render_budget.
Pixmap render_page(fz_page* page, float dpi, bool alpha = false);

}  // namespace vellora::fz
