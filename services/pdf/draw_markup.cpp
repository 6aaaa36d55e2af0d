/*
 * Turns the screen-level calls (page box, image, text lines, text marks) into draw-layer calls on
 * the document's open PDF. Each entry point first checks the page index and that a PDF is open,
 * converting 0..255 colours to fractions and MarkRect to fz_rect. Images and text go through a
 * draw::Overlay that is committed before returning. Text is checked for undrawable characters
 * before any overlay exists, so a throw leaves the page untouched.
 */
#include "services/pdf/draw_markup.h"

#include <cstdio>

#include "services/core/text.h"
#include "services/pdf/document_internal.h"
#include "services/pdf/draw.h"

namespace vellora::pdf {

namespace {

// Throws rather than returning null, so callers never see a document without a PDF behind it.
pdf_document* open_pdf_of(const Document& d) {
  fz::Doc* doc = DocumentAccess::doc(d);
  if (!doc || !doc->pdf()) throw std::runtime_error("No document is open.");
  return doc->pdf();
}

void check_page(const Document& d, int page) {
  // The message counts pages from one: index 4 on a four-page document reports "There is no page
  // 5."
  if (page < 0 || page >= d.page_count()) throw std::runtime_error("There is no page " + std::to_string(page + 1) + ".");
}

fz_rect to_fz(const MarkRect& r) {
  return fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                      static_cast<float>(r.y1));
}

draw::Rgb fractions(const Rgb255& c) {
  // Divides each channel by 255, e.g. {255, 128, 0} becomes {1.0, about 0.502, 0.0}.
  return {static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f, static_cast<float>(c[2]) / 255.0f};
}

std::string undrawable_message(const std::vector<int>& chars) {
  std::string shown, codes;
  // Only the first five characters are listed, and " …" marks the rest; %04X pads short codes to
  // four digits but longer ones such as 0x1F600 print whole as U+1F600.
  for (size_t i = 0; i < chars.size() && i < 5; ++i) {
    if (i) {
      shown += " ";
      codes += ", ";
    }
    text::append_utf8(shown, static_cast<char32_t>(chars[i]));
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", chars[i]);
    codes += buf;
  }
  if (chars.size() > 5) shown += " …";
  return "Text not placed: no font available here can draw " + shown + " (" + codes +
         "). Remove or replace those characters, then place the text again.";
}

}  // namespace

MarkRect page_box(const Document& doc, int page) {
  check_page(doc, page);
  pdf_document* pdf = open_pdf_of(doc);
  fz_rect r = draw::page_rect(pdf, page);
  // Shifts the visible rectangle to the origin, e.g. (10, 20, 622, 812) becomes (0, 0, 612, 792).
  return {0, 0, static_cast<double>(r.x1 - r.x0), static_cast<double>(r.y1 - r.y0)};
}

void place_image(Document& doc, int page, MarkRect r, const Bytes& image_bytes) {
  check_page(doc, page);
  draw::Overlay ov(open_pdf_of(doc), page);
  ov.image(image_bytes, to_fz(r), true);
  ov.commit();
}

void place_text_lines(Document& doc, int page, const std::vector<std::string>& lines,
                      const std::vector<std::array<double, 2>>& baselines, double size, const Rgb255& color) {
  check_page(doc, page);
  pdf_document* pdf = open_pdf_of(doc);
  draw::FontSet fonts(pdf, draw::DrawFont::base14(pdf, "helv"));
  std::vector<int> missing;
  // Every line is checked before drawing, and each code point is kept only once across all lines.
  for (const auto& l : lines)
    for (int cp : fonts.missing(l))
      if (std::find(missing.begin(), missing.end(), cp) == missing.end()) missing.push_back(cp);
  if (!missing.empty()) throw UndrawableText(undrawable_message(missing), missing);
  draw::Overlay ov(pdf, page);
  draw::Rgb rgb = fractions(color);
  // Pairs stop at the shorter of lines and baselines; an empty line is skipped but still uses its
  // baseline.
  for (size_t i = 0; i < lines.size() && i < baselines.size(); ++i) {
    if (lines[i].empty()) continue;
    ov.text(fonts, lines[i], fz_make_point(static_cast<float>(baselines[i][0]), static_cast<float>(baselines[i][1])),
            size, rgb);
  }
  ov.commit();
}

bool add_text_mark(Document& doc, int page, TextMark kind, MarkRect r, const Rgb255& color) {
  check_page(doc, page);
  return draw::add_text_mark(open_pdf_of(doc), page,
                             kind == TextMark::Underline ? draw::MarkKind::Underline : draw::MarkKind::Highlight,
                             to_fz(r), fractions(color));
}

}  // namespace vellora::pdf
