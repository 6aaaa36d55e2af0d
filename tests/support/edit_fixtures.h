// Readers that see a result the way a user does (words and where they stand, rendered pixels) and
// small builders for pages with raw content and for raster images.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "services/fz/fz.h"
#include "services/core/types.h"

namespace vellora::fixtures {

// The message of the exception f throws, or "(no error)".
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

struct Word {
  std::string text;
  fz_rect box;  // page space
};
// Words of a page as extracted text, split at blanks.
std::vector<Word> page_words(const Bytes& pdf, int page);
// First word equal to text; a box of zeros when absent.
const Word* find_word(const std::vector<Word>& words, const std::string& text);
// The words must outlive the pointer: a temporary list (find_word(page_words(...), ...)) would leave it
// pointing into freed memory.
const Word* find_word(std::vector<Word>&& words, const std::string& text) = delete;

// Visible page rectangle (page space).
fz_rect page_bounds(const Bytes& pdf, int page);

// RGB of the rendered page at a page-space point, rendered at dpi.
std::array<int, 3> pixel(const Bytes& pdf, int page, float x, float y, float dpi = 72);

// A rendered page, kept to probe many points.
class Render {
 public:
  Render(const Bytes& pdf, int page, float dpi = 72);
  std::array<int, 3> at(float x, float y) const;  // page space
  // Share of pixels in a page-space rectangle darker than `level` in every channel's mean.
  double dark_share(fz_rect r, int level = 128) const;
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  std::vector<unsigned char> rgb_;
  int w_ = 0, h_ = 0;
  float scale_ = 1;
};

// One page with the given content stream (Helvetica as /F1) on a media box.
Bytes raw_content_pdf(const std::string& content, fz_rect mediabox = {0, 0, 612, 792}, int rotate = 0);

// PNG bytes of an RGBA raster (w*h*4 bytes, row by row).
Bytes png_from_rgba(int w, int h, const std::vector<unsigned char>& rgba);
// A raster of one colour.
std::vector<unsigned char> solid_rgba(int w, int h, std::array<unsigned char, 4> c);
// Decodes PNG bytes into RGBA; w and h receive the size.
std::vector<unsigned char> rgba_from_png(const Bytes& png, int& w, int& h);

}  // namespace vellora::fixtures

namespace vellora::fixtures {

// A scanned page with an OCR text layer: the lines as a picture and the same words as invisible text
// at the same places (Helvetica 20, from 72 points below the top, 28 points apart).
Bytes ocr_scan_pdf(const std::vector<std::string>& lines);

struct GrayImage {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  int at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};
// The first image a page shows, as grey levels.
GrayImage first_page_image(const Bytes& pdf, int page);

// The document saved with every stream decompressed (to look for text in the raw bytes).
Bytes uncompressed(const Bytes& pdf);

}  // namespace vellora::fixtures
