// Drawing on existing PDF pages: coordinates, overlay content, fonts, text boxes, pages shown as forms,
// images and redaction. Every position is in MuPDF's page space (origin at the top left of the visible
// page rectangle, y growing downwards), whatever the page's rotation or media box origin.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/fz/fz.h"
#include "services/core/types.h"

namespace vellora::draw {

using Rgb = std::array<float, 3>;

enum class Align { Left, Center, Right };
enum class Fit { Contain, Cover, Stretch };

// Visible page rectangle in page space.
fz_rect page_rect(pdf_document* doc, int index);
// Matrix from page space into the page's own PDF user space (the inverse of pdf_page_transform).
fz_matrix page_to_pdf(pdf_document* doc, int index);
// Writes a page-space rectangle as the page's /CropBox.
void set_crop_box(pdf_document* doc, int index, fz_rect r);

// Page `index` of src as a Form XObject of dst (src may be dst), with the page's visible rectangle and its
// PDF-to-page matrix.
struct PageForm {
  fz::Obj xobject;
  fz_rect rect{};
  fz_matrix ctm{};
};
PageForm page_form(pdf_document* dst, pdf_document* src, int index);

// A font added to one document, able to measure and encode text for it.
class DrawFont {
 public:
  // Base-14 font by PDF name ("Helvetica-Bold") or short name ("helv", "helv-bold", "cour-oblique", "tiro").
  static DrawFont base14(pdf_document* doc, const std::string& name);
  // TrueType/OpenType file, embedded as a CID font with a ToUnicode map. With `covers` given, only the
  // glyphs of those characters are embedded (glyph ids kept), so a few labels do not carry a whole font.
  static DrawFont truetype(pdf_document* doc, const std::string& path, const std::string& covers = "");
  // A font already loaded (MuPDF's own Noto fonts, say), embedded as a CID font with a ToUnicode map.
  static DrawFont cid(pdf_document* doc, fz_font* font);

  double text_width(const std::string& utf8, double size) const;
  // Whether the font has a glyph for the character (a simple font: whether its encoding has it).
  bool covers(int cp) const;
  // PDF string operand (hex) of the text in this font's encoding.
  std::string encode(const std::string& utf8) const;
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }
  pdf_obj* ref() const { return ref_.get(); }

 private:
  DrawFont() = default;
  fz::Font font_;
  fz::Obj ref_;
  bool cid_ = false;
  double ascender_ = 0.8, descender_ = -0.2;
};

// A font with fallbacks for what it cannot draw: each character it lacks goes to MuPDF's Noto font for
// that character's script (Devanagari, say), so text is never drawn as "?". Text is split into runs,
// each in the font that has its glyphs.
class FontSet {
 public:
  FontSet(pdf_document* doc, DrawFont primary);
  FontSet(FontSet&&) noexcept;
  ~FontSet();
  const DrawFont& primary() const { return primary_; }
  struct Run {
    const DrawFont* font;
    std::string text;
  };
  std::vector<Run> runs(const std::string& utf8);
  double text_width(const std::string& utf8, double size);
  // The font of the first character the primary font lacks; the primary font when it has them all.
  const DrawFont& for_text(const std::string& utf8);
  // Characters (code points, each once, in text order) that neither the primary font nor any fallback
  // can draw; line breaks and other control characters do not count.
  std::vector<int> missing(const std::string& utf8);

 private:
  const DrawFont& font_for(int cp);
  pdf_document* doc_;
  DrawFont primary_;
  std::map<int, std::unique_ptr<DrawFont>> fallbacks_;  // by script; null when MuPDF has no font for it
};

// One word of a text line placed by the caller: its baseline start, its character spacing (Tc) and the
// character spacing of the blank written after it (none for the last word of a line).
struct PlacedWord {
  const DrawFont* font = nullptr;
  std::string text;
  fz_point origin{};
  double char_spacing = 0;
  bool blank_after = false;
  double blank_spacing = 0;
};

// Content appended on top of one page. Nothing reaches the page until commit(); the page's own content
// is wrapped in q/Q first so its graphics state cannot leak into the overlay.
class Overlay {
 public:
  Overlay(pdf_document* doc, int page_index);
  const fz_rect& rect() const { return rect_; }

  // One line with its baseline starting at `at`, turned counter-clockwise by angle degrees about it.
  void text(const DrawFont& font, const std::string& utf8, fz_point at, double size, const Rgb& color,
            double angle = 0);
  // Text broken into lines that fit the box width; nothing is drawn and false is returned when the
  // lines need more height than the box has.
  bool textbox(const DrawFont& font, const std::string& utf8, fz_rect box, double size, const Rgb& color,
               Align align = Align::Left);
  // The same in a font set: every character in a font that has it.
  void text(FontSet& fonts, const std::string& utf8, fz_point at, double size, const Rgb& color, double angle = 0);
  bool textbox(FontSet& fonts, const std::string& utf8, fz_rect box, double size, const Rgb& color,
               Align align = Align::Left);
  // One line of words in one text object, at one size and horizontal scale (percent), so readers take it
  // as one line with blanks between its words.
  void words_line(const std::vector<PlacedWord>& words, double size, double hscale, const Rgb& color);
  // Fill opacity (0..1) of what is drawn from now on.
  void set_fill_alpha(double alpha);
  // Stroke opacity (0..1) of the lines drawn from now on.
  void set_stroke_alpha(double alpha);
  void fill_rect(fz_rect r, const Rgb& color);
  // A straight line `width` points wide with butt ends.
  void line(fz_point a, fz_point b, double width, const Rgb& color);
  // PDF text render mode of the text drawn from now on (3: neither filled nor stroked, so the text is
  // invisible but selectable and searchable).
  void set_text_render_mode(int mode) { render_mode_ = mode; }
  // Image file bytes (anything MuPDF decodes) into r; proportions kept and centred when asked.
  void image(const Bytes& image_bytes, fz_rect r, bool keep_proportion = true);
  void image(fz_image* img, fz_rect r, bool keep_proportion = true);
  // Page src_index of src drawn into r (clipped to r).
  void page(pdf_document* src, int src_index, fz_rect r, Fit fit = Fit::Contain);
  void form(const PageForm& form, fz_rect r, Fit fit = Fit::Contain);
  void commit();

 private:
  std::string resource(const char* kind, const char* prefix, pdf_obj* ref);
  void set_alpha(const char* keys, double alpha);
  void emit_text(const std::vector<FontSet::Run>& runs, fz_point at, double size, const Rgb& color, double angle);
  std::string mode_op();

  pdf_document* doc_;
  int index_;
  pdf_obj* page_obj_;
  fz_rect rect_;
  fz_matrix to_pdf_;
  std::string content_;
  int render_mode_ = 0;
  bool render_mode_set_ = false;
};

// Lines of text broken to a width (explicit line breaks kept, long words split).
std::vector<std::string> wrap_lines(const DrawFont& font, const std::string& utf8, double size, double width);
std::vector<std::string> wrap_lines(FontSet& fonts, const std::string& utf8, double size, double width);

// Text markup over a page-space rectangle: an Underline or Highlight annotation with the colour as
// stroke colour at MARK_OPACITY, its appearance made. When MuPDF refuses any step the annotation is
// dropped and the mark is drawn into the page content instead: a line UNDERLINE_FALLBACK_WIDTH points
// wide along the bottom edge, or a borderless fill at HIGHLIGHT_FALLBACK_OPACITY. Answers true for an
// annotation, false for the drawn fallback.
enum class MarkKind { Underline, Highlight };
inline constexpr double UNDERLINE_OPACITY = 0.95;
inline constexpr double HIGHLIGHT_OPACITY = 0.4;
inline constexpr double UNDERLINE_FALLBACK_WIDTH = 1.2;
inline constexpr double HIGHLIGHT_FALLBACK_OPACITY = 0.3;
bool add_text_mark(pdf_document* doc, int page_index, MarkKind kind, fz_rect r, const Rgb& color);
// The drawn form of add_text_mark alone.
void draw_text_mark(pdf_document* doc, int page_index, MarkKind kind, fz_rect r, const Rgb& color);

struct Redaction {
  fz_rect rect;   // page space
  bool fill = true;
  Rgb color{0, 0, 0};
};
// Removes text (and, with image_method PDF_REDACT_IMAGE_PIXELS, image pixels) under the boxes and draws
// their fills. Redact annotations the page already held are left in place and not applied.
void apply_redactions(pdf_document* doc, int page_index, const std::vector<Redaction>& boxes,
                      int image_method = PDF_REDACT_IMAGE_PIXELS);

}  // namespace vellora::draw
