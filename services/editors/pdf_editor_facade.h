// The text-edit engine as the inline editor's screen sees it: plain numbers and texts, no MuPDF. Pages
// are 0-based; rectangles are in PDF points, page space (y down from the top).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/core/types.h"
#include "services/pdf/document.h"  // PageSize, PageImage

namespace vellora {

struct TextSpan;
class PDFDocument;

// Line ends unified, no-break spaces made plain, trailing blanks and blank edge lines dropped: the form
// in which two texts are compared to tell whether an edit changed anything.
std::string clean_edit_text(const std::optional<std::string>& text);

struct EditBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One editable text unit of a page.
struct EditUnit {
  int index = 0;
  std::string text;
  EditBox bbox;
  std::string font;           // the PDF font's full name
  std::optional<double> size; // points
  Value color = 0;            // 0xRRGGBB, or a list of components 0..1
  std::shared_ptr<const TextSpan> engine;  // handed back to the engine when the unit is changed
};

class EditablePdf {
 public:
  // Throws std::runtime_error with a message for the user when the file cannot be opened for editing.
  explicit EditablePdf(const std::filesystem::path& path);
  ~EditablePdf();
  EditablePdf(EditablePdf&&) noexcept;
  EditablePdf& operator=(EditablePdf&&) noexcept;

  bool is_open() const;
  int page_count() const;
  // Size in points, each side at least 1.
  pdf::PageSize page_size(int page) const;
  // The page drawn at `scale` pixels per point; at most 6000 pixels a side.
  pdf::PageImage page_image(int page, double scale) const;
  std::vector<EditUnit> page_units(int page) const;
  bool page_has_images(int page) const;
  // True when the text changed. Throws with a message for the user when the edit cannot be applied;
  // the page is then as it was.
  bool replace_unit_text(int page, const EditUnit& unit, const std::string& new_text);
  // Recognises one page and lays its lines over it as editable invisible text; returns the pieces added.
  int ocr_page(int page);
  // Every page; result "ocr_pages", "skipped", "spans_added", "page_count".
  Value ocr_pages(const ProgressCb& progress);
  Bytes to_bytes() const;
  // A plainer serialisation for when `to_bytes` fails: no content cleaning, just collected and deflated.
  Bytes fallback_bytes() const;
  void close();

 private:
  std::unique_ptr<PDFDocument> doc_;
};

}  // namespace vellora
