// Inputs for the conversion suites: pictures in every format, Office documents written by hand, a PDF
// with styled text, and readers for what the conversions produce.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

// A w x h picture of one colour (0xRRGGBB) in `format` ("png", "jpeg", "webp", "tiff", "bmp", "gif"),
// stored with `dpi` as its resolution (0: none stored).
Bytes picture(const std::string& format, int w, int h, unsigned rgb, int dpi = 72);

struct DecodedPicture {
  int width = 0, height = 0, xres = 0;
  unsigned centre_rgb = 0;
};
// Decodes picture bytes with Leptonica; width 0 when they can't be read.
DecodedPicture decode_picture(const Bytes& data);

// Colour at (x, y) of page `index` rendered at 72 dpi.
unsigned page_pixel(const Bytes& pdf, int index, int x, int y);
// Page size in points.
std::pair<float, float> page_size(const Bytes& pdf, int index);
int page_image_count(const Bytes& pdf, int index);

// A .docx written with the project's own writer: one paragraph per text, a page break before each
// text that begins with "\f".
Bytes word_document(const std::vector<std::string>& paragraphs);
// A minimal .xlsx: one sheet named "Costs" holding the rows (each cell inline text, or a number when
// it parses as one).
Bytes spreadsheet(const std::vector<std::vector<std::string>>& rows);
// A flat OpenDocument presentation, one slide per text.
std::string flat_presentation(const std::vector<std::string>& slides);

// One page: "Plain Helvetica" black, "Bold heading" in Helvetica-Bold 18 pt, "Red italic note" in
// Times-Italic red, each as its own paragraph.
Bytes styled_pdf();

// One line of Helvetica at a baseline position in PDF coordinates (origin bottom left).
struct PlacedText {
  float x, y;
  std::string text;
  float size = 11;
};
// One 612 x 792 page holding the lines.
Bytes placed_text_pdf(const std::vector<PlacedText>& lines);

// Entries of a ZIP archive, by name.
FileMap read_zip(const Bytes& zip);

// Pids of running (not zombie) processes whose command line contains `needle`.
std::vector<long> processes_mentioning(const std::string& needle);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace vellora::fixtures
