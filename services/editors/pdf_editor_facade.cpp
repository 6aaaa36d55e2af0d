/*
 * Adapts the text-edit engine to the editor screen: each call forwards to the owned PDFDocument
 * and turns its TextSpans and pixmaps into plain EditUnit, PageSize and PageImage values. Each
 * EditUnit carries a shared copy of the TextSpan it came from, so replace_unit_text can hand the
 * engine back exactly the span it produced.
 */
#include "services/editors/pdf_editor_facade.h"

#include <algorithm>
#include <stdexcept>

#include "services/editors/pdf_editor.h"
#include "services/pdf/document_io.h"

namespace vellora {

namespace {

// Copies the span's fields into the screen's plain types; the whole span travels along in `engine`
// for a later replace.
EditUnit to_unit(const TextSpan& span) {
  EditUnit u;
  u.index = span.index;
  u.text = span.text;
  u.bbox = {span.bbox.x0, span.bbox.y0, span.bbox.x1, span.bbox.y1};
  u.font = span.style.font;
  u.size = span.style.size;
  u.color = span.style.color;
  u.engine = std::make_shared<const TextSpan>(span);
  return u;
}

}  // namespace

EditablePdf::EditablePdf(const std::filesystem::path& path)
    : doc_(std::make_unique<PDFDocument>(PDFDocument::open(path))) {}
EditablePdf::~EditablePdf() = default;
EditablePdf::EditablePdf(EditablePdf&&) noexcept = default;
EditablePdf& EditablePdf::operator=(EditablePdf&&) noexcept = default;

bool EditablePdf::is_open() const { return doc_ && doc_->doc; }

int EditablePdf::page_count() const { return is_open() ? doc_->page_count() : 0; }

// Loads the page on every call; a page whose bound is zero or negative on a side is reported as 1
// point on that side.
pdf::PageSize EditablePdf::page_size(int page) const {
  fz::Page p = doc_->doc.load_page(page);
  fz_page* pg = p.get();
  fz_rect b = fz::call([&] { return fz_bound_page(fz::ctx(), pg); });
  return {std::max(1.0, static_cast<double>(b.x1 - b.x0)), std::max(1.0, static_cast<double>(b.y1 - b.y0))};
}

// Because `scale` is always given here, page_pixmap draws at that scale and the 420 fit width does
// not size the image.
pdf::PageImage EditablePdf::page_image(int page, double scale) const {
  fz::Pixmap pix = doc_->page_pixmap(page, 420, scale);
  const fz_pixmap* px = pix.get();
  pdf::PageImage img;
  img.width = px->w;
  img.height = px->h;
  img.stride = static_cast<int>(px->stride);
  // Copies stride × height bytes, row padding included, so each row of `rgb` starts at a multiple
  // of `stride`.
  img.rgb.assign(px->samples, px->samples + static_cast<size_t>(px->stride) * px->h);
  return img;
}

std::vector<EditUnit> EditablePdf::page_units(int page) const {
  std::vector<EditUnit> out;
  for (const auto& span : doc_->get_page_spans(page)) out.push_back(to_unit(span));
  return out;
}

bool EditablePdf::page_has_images(int page) const { return doc_->page_has_images(page); }

bool EditablePdf::replace_unit_text(int page, const EditUnit& unit, const std::string& new_text) {
  // A unit without its engine span cannot be mapped back onto the page, so the edit is refused
  // before the document is touched.
  if (!unit.engine) throw std::invalid_argument("The selected text is no longer on this page. Select the text again and repeat the edit.");
  return doc_->replace_span_text(page, *unit.engine, new_text);
}

int EditablePdf::ocr_page(int page) { return doc_->ocr_page(page); }

Value EditablePdf::ocr_pages(const ProgressCb& progress) { return doc_->ocr_pages(std::nullopt, "eng", 200, progress); }

Bytes EditablePdf::to_bytes() const { return doc_->to_bytes(); }

// Full garbage collection (level 3) plus deflate through save_pdf_with, with no content cleaning.
Bytes EditablePdf::fallback_bytes() const {
  pdf_write_options opts = pdf_default_write_options;
  opts.do_garbage = 3;
  opts.do_compress = 1;
  return save_pdf_with(doc_->doc, opts);
}

void EditablePdf::close() {
  if (doc_) doc_->close();
}

}  // namespace vellora
