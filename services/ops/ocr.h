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

// Fonts of the invisible text, added to one document once and shared by its pages.
class OcrFonts {
 public:
  explicit OcrFonts(pdf_document* doc);
  ~OcrFonts();
  const draw::DrawFont& helv();
  // Helvetica, or MuPDF's own font for the script of the first character Helvetica can't encode.
  const draw::DrawFont& for_text(const std::string& text);

 private:
  pdf_document* doc_;
  std::unique_ptr<draw::DrawFont> helv_;
  std::map<int, std::unique_ptr<draw::DrawFont>> scripts_;
};

// Invisible (render mode 3) text over one page, written in one content stream on flush() (or when the
// layer goes). Rectangles and points are in page coordinates.
class InvisibleTextLayer {
 public:
  explicit InvisibleTextLayer(fz_page* page, OcrFonts* fonts = nullptr);
  ~InvisibleTextLayer();
  InvisibleTextLayer(const InvisibleTextLayer&) = delete;
  InvisibleTextLayer& operator=(const InvisibleTextLayer&) = delete;

  // The text broken into lines inside `box`, left-aligned from the top; false (nothing added) when the
  // lines need more height than the box has.
  bool insert_textbox(fz_rect box, const std::string& text, float size);
  // One line with its baseline starting at `origin`.
  void insert_text(fz_point origin, const std::string& text, float size);
  fz_rect page_rect() const;
  OcrFonts& fonts() { return *fonts_; }
  void flush();

 private:
  std::unique_ptr<OcrFonts> own_fonts_;
  OcrFonts* fonts_ = nullptr;
  std::unique_ptr<draw::Overlay> overlay_;
};

std::pair<Bytes, Value> ocr_pdf(const Bytes& data, const std::string& language = "eng", bool force = false,
                                bool skip_searchable = true, const std::optional<std::vector<int>>& pages = std::nullopt,
                                const ProgressCb& progress = nullptr);

}  // namespace vellora
