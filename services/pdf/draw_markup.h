// Marks a screen places on a page of an open Document: a picture (a signature), lines of text and text
// markup (underline, highlight). Each is written into the document at once. Positions are page points
// with the origin at the top left of the visible page, y growing downwards, as the page is shown.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/core/types.h"
#include "services/pdf/document.h"

namespace vellora::pdf {

struct MarkRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// Colour as red, green and blue 0..255.
using Rgb255 = std::array<int, 3>;

// The text holds characters that no font available to the program can draw; nothing was drawn.
class UndrawableText : public std::runtime_error {
 public:
  UndrawableText(const std::string& message, std::vector<int> chars)
      : std::runtime_error(message), chars_(std::move(chars)) {}
  const std::vector<int>& chars() const { return chars_; }

 private:
  std::vector<int> chars_;
};

// The visible page box in the coordinates above: (0, 0, width, height).
MarkRect page_box(const Document& doc, int page);

// Image file bytes (PNG with transparency, say) into the rectangle, proportions kept and centred, over
// the page content.
void place_image(Document& doc, int page, MarkRect r, const Bytes& image_bytes);

// Lines of text, the i-th with its baseline starting at baselines[i], Helvetica where it has the
// characters and otherwise a font that has them (Devanagari in Noto Sans Devanagari, say). Throws
// UndrawableText, before drawing anything, when some character has no font at all.
void place_text_lines(Document& doc, int page, const std::vector<std::string>& lines,
                      const std::vector<std::array<double, 2>>& baselines, double size, const Rgb255& color);

enum class TextMark { Underline, Highlight };
// An underline (opacity 0.95) or highlight (opacity 0.4) annotation in the colour; when MuPDF refuses
// it, the mark is drawn into the page instead (a 1.2-point line along the bottom edge, or a fill at
// opacity 0.3). Answers true for an annotation, false for the drawn form.
bool add_text_mark(Document& doc, int page, TextMark kind, MarkRect r, const Rgb255& color);

}  // namespace vellora::pdf
