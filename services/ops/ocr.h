// Searchable text layers for scanned pages: locating Tesseract, deciding which pages need recognition,
// and writing the recognised words as invisible text over the page.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/pdf/draw.h"
#include "services/fz/fz.h"
#include "services/pdf/ocr_engine.h"
#include "services/core/types.h"

namespace vellora {

// Finds the Tesseract program (PATH first, then the fixed and environment candidates), puts its folder
// on PATH and points TESSDATA_PREFIX at its "tessdata" folder when it has one. Returns the program's
// path, or none (changing nothing) when no candidate exists. Safe to call again.
std::optional<std::string> ensure_tesseract_env();

// The fixed places checked after PATH, in order. On Linux the Windows program folders map to the
// system program folders ("/usr/bin", "/usr/local/bin") and the per-user ones to the XDG folders in
// the home folder ("~/.local/bin", "~/.local/share/Tesseract-OCR").
std::vector<std::string> tesseract_fixed_candidates();
// Replaces the fixed places (none restores them); lets a test build a machine without Tesseract.
void set_tesseract_fixed_candidates(std::optional<std::vector<std::string>> places);

// The user-facing text of the failure raised when a page needs recognition and Tesseract is missing.
std::string tesseract_missing_message();

bool page_is_already_searchable(fz_page* page, int min_chars = 40, int min_words = 6);
// The same test on text already extracted.
bool text_is_already_searchable(const std::string& text, int min_chars = 40, int min_words = 6);

std::vector<fz_rect> _page_image_rects(fz_page* page);

// Fonts of the invisible text, added to one document once and shared by its pages: Helvetica, and
// MuPDF's own font for the script of any character Helvetica can't encode.
class OcrFonts {
 public:
  explicit OcrFonts(pdf_document* doc);
  ~OcrFonts();
  const draw::DrawFont& helv();
  const draw::DrawFont& for_text(const std::string& text);

 private:
  draw::FontSet& set();
  pdf_document* doc_;
  std::unique_ptr<draw::FontSet> set_;
};

// Invisible (render mode 3) text over one page, written in one content stream on flush() (or when the
// layer goes). Rectangles are in page coordinates.
class InvisibleTextLayer {
 public:
  explicit InvisibleTextLayer(fz_page* page, OcrFonts* fonts = nullptr);
  ~InvisibleTextLayer();
  InvisibleTextLayer(const InvisibleTextLayer&) = delete;
  InvisibleTextLayer& operator=(const InvisibleTextLayer&) = delete;

  // The words of one recognised line, in reading order, written as one text line: one size for the
  // line, each word stretched to its rectangle's width and the line to its height, blanks between the
  // words. Returns how many words were written (empty and sub-half-point rectangles are left out).
  int write_line(const std::vector<OcrWord>& words);
  fz_rect page_rect() const;
  OcrFonts& fonts() { return *fonts_; }
  void flush();

 private:
  std::unique_ptr<OcrFonts> own_fonts_;
  OcrFonts* fonts_ = nullptr;
  std::unique_ptr<draw::Overlay> overlay_;
};

// Writes the OCR words line by line (or, failing words, each line's text as one piece) as invisible
// text; with `only_in_images` just those overlapping the rectangles. Returns how many were written. Pass
// `fonts` to share the fonts between the pages of one document.
int _insert_ocr_spans(fz_page* page, const OcrTextPage& ocr, const std::vector<fz_rect>* only_in_images = nullptr,
                      OcrFonts* fonts = nullptr);

std::pair<Bytes, Value> ocr_pdf(const Bytes& data, const std::string& language = "eng", bool force = false,
                                bool skip_searchable = true, const std::optional<std::vector<int>>& pages = std::nullopt,
                                const ProgressCb& progress = nullptr);

}  // namespace vellora
