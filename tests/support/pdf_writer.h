// The one page builder behind every fixture PDF. A page is a media box, a rotation, the fonts and
// images its content names, and its content operators in PDF space (origin bottom left, y up). Fonts
// and images are added to the document once and named by each page that shows them; outlines, links,
// annotations, form fields and encryption go on top.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/fz/fz.h"
#include "services/pdf/preserve.h"

namespace vellora::fixtures {

// One line of text as content operators.
struct PdfTextRun {
  std::string text;        // written as a literal string
  float x = 72, y = 720;   // baseline start
  float size = 12;
  std::string font = "F1";  // the page's name for the font
  int render_mode = 0;     // 3 draws nothing: an OCR text layer
  int color = -1;          // 0xRRGGBB fill; -1 leaves the fill as it is
  std::string encoded;     // the string operand as written ("<0041...>"), when not the literal text
};
std::string text_ops(const PdfTextRun& run);
// Lines from the baseline `top` downwards, `leading` apart, each a run like `style`.
std::string text_lines_ops(const std::vector<std::string>& lines, float top, float leading, PdfTextRun style = {});
// Shows image `name` stretched over the rectangle x, y, w, h.
std::string image_ops(const std::string& name, float x, float y, float w, float h);
// A PDF literal string: in parentheses, with ( ) and \ escaped.
std::string pdf_literal(const std::string& text);

// A grey picture of a page holding `content` (Helvetica as /F1) rendered at `dpi`, the way a scanner
// delivers a typed sheet.
fz::Pixmap scan_pixmap(const std::string& content, float width, float height, float dpi);
fz::Image image_of(const fz::Pixmap& pix);

class PdfWriter {
 public:
  PdfWriter();
  // Goes on writing into an existing document.
  explicit PdfWriter(const Bytes& pdf);

  // A base-14 font ("Helvetica", "Times-Roman"...), simple with Latin encoding; the same object each
  // time for one name.
  pdf_obj* base14_font(const std::string& name);
  // An embedded font: simple with Latin encoding, or CID-keyed (Identity-H, two-byte glyph ids). A
  // `base_font` given renames it (a subset's "ABCDEF+Name").
  pdf_obj* embedded_font(fz_font* font, bool simple, const std::string& base_font = "");
  pdf_obj* image(fz_image* image);
  // A 1-bit grey image stored as it stands: rows of (w + 7) / 8 bytes, 1 white and 0 black.
  pdf_obj* bitonal_image(const std::vector<unsigned char>& bits, int w, int h);

  struct Page {
    fz_rect mediabox = {0, 0, 612, 792};
    int rotate = 0;
    std::vector<std::pair<std::string, pdf_obj*>> fonts;   // name in the content -> font
    std::vector<std::pair<std::string, pdf_obj*>> images;  // name in the content -> image
    std::string content;
  };
  // Appends the page; returns its 0-based index.
  int page(const Page& page);

  // A link over `area` of `page` (0-based) to page `target` (0-based), or to `uri` when target < 0.
  void link(int page, fz_rect area, int target, const std::string& uri = "");
  // An annotation of `type` over `area`; one that carries contents gets its appearance drawn.
  void annotation(int page, enum pdf_annot_type type, fz_rect area, const std::string& contents = "");
  // A text field `parent.name` with `value`, its widget over `area`.
  void text_field(int page, const std::string& parent, const std::string& name, const std::string& value,
                  fz_rect area);
  void outline(const Outline& rows);

  // Saved compactly.
  Bytes save() const;
  // AES-256: the user password opens it (an empty one opens without asking), with `permissions`
  // (PDF_PERM_...) for a reader without the owner password.
  Bytes save_encrypted(const std::string& user_password, const std::string& owner_password, int permissions) const;

  const fz::Doc& doc() const { return doc_; }

 private:
  fz::Doc doc_;
  std::vector<fz::Obj> objects_;
  std::vector<std::pair<std::string, pdf_obj*>> base14_;
  pdf_obj* keep(pdf_obj* obj);
};

}  // namespace vellora::fixtures
