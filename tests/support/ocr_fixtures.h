// Pages whose words exist only as pictures, for the recognition suites.
#pragma once

#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

// A picture of text lines placed on the page at (x, y) with size w x h, in PDF units (origin bottom
// left). The lines are drawn black on white from the picture's top left, `size` points high.
struct PictureDef {
  std::vector<std::string> lines;
  float x = 0, y = 0, w = 612, h = 792;
  float size = 20;
  bool devanagari = false;  // draw with a Devanagari font instead of Helvetica
};

struct OcrPageDef {
  std::vector<std::string> text_lines;  // real text in Helvetica 12 from the top left
  std::vector<PictureDef> pictures;
  float width = 612, height = 792;
  int rotate = 0;
};

// Pictures are rendered at `dpi` (grey), the resolution a scanner would deliver.
Bytes ocr_pdf_fixture(const std::vector<OcrPageDef>& pages, float dpi = 200);

// A page that is one full-page picture of `lines`.
OcrPageDef scanned_lines_page(std::vector<std::string> lines, bool devanagari = false, float size = 20);

}  // namespace vellora::fixtures
