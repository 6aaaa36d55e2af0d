/*
 * Wraps an open fz::Doc behind impl_, which only open fills. Each query first checks impl_, so a
 * default-built, moved-from or reset Document reports zero pages, default sizes and empty text,
 * while render, render_png and save throw. open turns any open or first-page failure into
 * UnreadablePdf with one user-facing message, and a password problem into PasswordRequired.
 */
#include "services/pdf/document.h"

#include <algorithm>
#include <cctype>

#include "services/fz/fz.h"
#include "services/core/types.h"
#include "services/pdf/document_internal.h"
#include "services/pdf/document_io.h"
#include "services/core/text.h"

namespace vellora::pdf {


namespace {

const char* NOT_READABLE =
    "This file is damaged or is not a PDF, so it cannot be shown. Try Repair PDF (Optimize menu) on it, or ask the "
    "sender for a new copy.";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool doc_needs_password(const fz::Doc& d) {
  return fz::call([&] { return fz_needs_password(fz::ctx(), d.get()); }) != 0;
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::reset() { impl_.reset(); }

Document Document::open(const Bytes& data, const std::string& password) {
  fz::Doc d;
  try {
    d = open_pdf(data);
  } catch (const std::exception&) {
    throw UnreadablePdf(NOT_READABLE);
  }
  // PasswordRequired(false) means none was given and true means the given one was refused;
  // fz_authenticate_password returns zero on refusal.
  if (doc_needs_password(d)) {
    if (password.empty()) throw PasswordRequired(false);
    int ok = fz::call([&] { return fz_authenticate_password(fz::ctx(), d.get(), password.c_str()); });
    if (!ok) throw PasswordRequired(true);
  }
  // A file MuPDF had to rebuild from scraps may open without a single page that can be drawn.
  int n = 0;
  // The first page is loaded and dropped at once only to prove it can be; a throw or a zero count
  // both end as UnreadablePdf.
  try {
    n = d.page_count();
    if (n > 0) fz::Page first = d.load_page(0);
  } catch (const std::exception&) {
    n = 0;
  }
  if (n <= 0) throw UnreadablePdf(NOT_READABLE);
  Document out;
  out.impl_ = std::make_unique<Impl>();
  out.impl_->doc = std::move(d);
  return out;
}

// Bytes that do not open at all report false rather than throwing.
bool Document::needs_password(const Bytes& data) {
  try {
    fz::Doc d = open_pdf(data);
    return doc_needs_password(d);
  } catch (const std::exception&) {
    return false;
  }
}

int Document::page_count() const { return impl_ ? impl_->doc.page_count() : 0; }

PageSize Document::page_size(int index) const {
  PageSize s;
  if (!impl_) return s;
  try {
    fz::Page p = impl_->doc.load_page(index);
    fz_rect r = fz::call([&] { return fz_bound_page(fz::ctx(), p.get()); });
    // Sides are clamped to at least 1 point, and any load or bound error yields a default
    // PageSize.
    s.width = std::max(1.0, static_cast<double>(r.x1 - r.x0));
    s.height = std::max(1.0, static_cast<double>(r.y1 - r.y0));
  } catch (const std::exception&) {
    s = PageSize{};
  }
  return s;
}

PageImage Document::render(int index, double dpi) const {
  if (!impl_) throw std::runtime_error("No document is open.");
  fz::Page p = impl_->doc.load_page(index);
  fz::Pixmap pix = fz::render_page(p.get(), static_cast<float>(dpi), false);
  PageImage img;
  fz_pixmap* px = pix.get();
  img.width = px->w;
  img.height = px->h;
  img.stride = px->w * 3;
  img.rgb.resize(static_cast<size_t>(img.stride) * img.height);
  for (int y = 0; y < px->h; ++y) {
    const unsigned char* row = px->samples + static_cast<size_t>(y) * px->stride;
    unsigned char* dst = img.rgb.data() + static_cast<size_t>(y) * img.stride;
    // Rows are packed to width*3 without padding. Three-component rows copy straight, wider ones
    // keep their first three components (dropping e.g. a fourth), and narrower ones repeat
    // component 0, so gray becomes equal r, g, b.
    if (px->n == 3) {
      std::copy(row, row + img.stride, dst);
    } else {
      for (int x = 0; x < px->w; ++x)
        for (int c = 0; c < 3; ++c) dst[x * 3 + c] = row[x * px->n + (px->n >= 3 ? c : 0)];
    }
  }
  return img;
}

Bytes Document::render_png(int index, double dpi) const {
  if (!impl_) throw std::runtime_error("No document is open.");
  fz::Page p = impl_->doc.load_page(index);
  fz::Pixmap pix = fz::render_page(p.get(), static_cast<float>(dpi), false);
  fz::Buffer buf(fz::call([&] { return fz_new_buffer_from_pixmap_as_png(fz::ctx(), pix.get(), fz_default_color_params); }));
  return fz::buffer_bytes(buf.get());
}

std::string Document::page_text(int index) const {
  if (!impl_) return "";
  return fz::page_text(impl_->doc, index);
}

std::optional<int> Document::search(const std::string& needle, int from) const {
  // Matches a bytewise lowercase substring after trimming the needle: case folds only for ASCII,
  // an empty needle finds nothing, and a negative from starts at page 0.
  std::string want = lower(text::trim_ascii(needle));
  if (want.empty() || !impl_) return std::nullopt;
  int n = page_count();
  for (int i = std::max(0, from); i < n; ++i)
    if (lower(page_text(i)).find(want) != std::string::npos) return i;
  return std::nullopt;
}

Bytes Document::save() const {
  if (!impl_) throw std::runtime_error("No document is open.");
  // The default write options keep the file's own encryption.
  return save_pdf(impl_->doc, true);
}

bool Document::encrypted() const {
  if (!impl_ || !impl_->doc.pdf()) return false;
  // A crypt version of zero means the file carries no encryption.
  return fz::call([&] { return pdf_crypt_version(fz::ctx(), impl_->doc.pdf()->crypt); }) != 0;
}

}  // namespace vellora::pdf
