// Text recognition of rendered pages through libtesseract.
//
// A page (or part of it, or only the pictures it shows) is rendered in grey at a given resolution and
// recognised by Tesseract; every word comes back with its rectangle in page coordinates (the space of
// fz_bound_page: origin top left, y down, rotation applied), grouped into Tesseract's blocks and lines.
// Each call uses its own Tesseract instance, so calls on different threads do not interfere.
#pragma once

#include <string>
#include <vector>

#include "services/fz/fz.h"

namespace vellora {

struct OcrWord {
  fz_rect rect{};
  std::string text;
  float confidence = 0;  // 0..100 as Tesseract reports it
};

// One recognised line: its words in reading order and their text joined by single blanks.
struct OcrLine {
  fz_rect rect{};
  std::string text;
  std::vector<OcrWord> words;
};

struct OcrBlock {
  fz_rect rect{};
  std::vector<OcrLine> lines;
};

// The recognised text of one page: every word, and the same words as blocks of lines.
struct OcrTextPage {
  std::vector<OcrWord> words;
  std::vector<OcrBlock> blocks;

  bool empty() const { return words.empty(); }
  std::vector<OcrLine> lines() const;
  // Lines joined by "\n".
  std::string text() const;
};

// Recognition loads libtesseract (this soname) the first time it runs, not when the program starts.
extern const char* const kTesseractLibrary;

// Why recognition cannot run on this machine (libtesseract could not be loaded), or "" when it can.
std::string recognition_library_problem();

// Loads recognition from another library name from now on; tests stand in one that is not installed.
void set_recognition_library(const std::string& name);

// Folder holding the *.traineddata files: TESSDATA_PREFIX when set, else the first Debian folder that
// exists ("/usr/share/tesseract-ocr/5/tessdata" ...), else "".
std::string tessdata_dir();

// True when every "+"-joined code in `lang` has its traineddata file.
bool ocr_language_available(const std::string& lang);

// Recognises a picture; `to_page` maps pixel coordinates onto page coordinates. The pixmap may be grey
// or RGB, with or without alpha. Fails (std::runtime_error) for an unusable language or when
// Tesseract cannot start (libtesseract not installed included).
OcrTextPage recognize_pixmap(fz_pixmap* pix, fz_matrix to_page, float dpi, const std::string& lang);

// A page (or part of it) rendered for recognition, with the way back to page coordinates. Rendering
// needs the document; recognising the picture does not, so it may run on another thread.
struct OcrPicture {
  fz::Pixmap pix;  // null when there was nothing to render
  fz_matrix to_page = fz_identity;
  float dpi = 0;
};
OcrPicture render_region_for_ocr(fz_page* page, fz_rect region, float dpi);
OcrPicture render_images_for_ocr(fz_page* page, float dpi);
OcrTextPage recognize_picture(const OcrPicture& picture, const std::string& lang);

// Recognition on the calling thread uses one core: for threads that recognise pages side by side.
void use_one_core_for_recognition();

// The whole page.
OcrTextPage recognize_page(fz_page* page, float dpi, const std::string& lang);

// Only the part of the page inside `region` (page coordinates); an empty intersection gives no words.
OcrTextPage recognize_region(fz_page* page, fz_rect region, float dpi, const std::string& lang);

// Only the pictures the page draws (text and vector drawing left out), over the area they cover.
OcrTextPage recognize_page_images(fz_page* page, float dpi, const std::string& lang);

// Groups loose words into lines by vertical overlap, each line sorted left to right, lines top to
// bottom. For words that lost Tesseract's own structure (filtered, merged from several calls).
std::vector<OcrLine> group_lines(std::vector<OcrWord> words);

}  // namespace vellora
