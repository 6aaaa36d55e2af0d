// Fonts for redrawn text: which resource a page draws an edited text in, and which font measures it.
// Sources in order: the document's own embedded program, the standard font of the family, a Windows
// font file, Helvetica.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/pdf/fonts.h"  // WINDOWS_FONTS
#include "services/fz/fz.h"

namespace vellora {

struct SpanRecord;
struct LineInfo;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// PDF font name -> file in WINDOWS_FONTS, in lookup order.
extern const std::vector<std::pair<std::string, std::string>> SYSTEM_FONT_FILES;

// Letters and digits of any script kept, everything else "_", cut to max_chars characters.
std::string safe_font_name(const std::string& name, size_t max_chars);

// Calls visit for every font of a resource dictionary and of the forms it draws (three levels deep).
using FontVisitor = void (*)(fz_context* c, pdf_obj* resources, pdf_obj* key, pdf_obj* font, void* arg);
void visit_fonts_c(fz_context* c, pdf_obj* resources, FontVisitor visit, void* arg, int depth = 0);

struct EmbedEntry {
  int xref = 0;
  std::string resource_name;
  std::string base_font;
};

// Fonts of one replacement on one page. Registered fonts land in the page's /Resources /Font.
class PageFontCache {
 public:
  PageFontCache(pdf_document* doc, int page_index);
  ~PageFontCache();
  PageFontCache(const PageFontCache&) = delete;
  PageFontCache& operator=(const PageFontCache&) = delete;

  std::string _resolve_font(const std::string& span_font);
  fz_font* _measure_font(const std::string& span_font);
  std::optional<std::pair<std::string, fz_font*>> _try_embed_font(const std::string& span_font);
  const std::vector<EmbedEntry>& _ensure_embed_index();

  // The drawing resource and measuring font for a text: the chain's first font that has a glyph for
  // every character of the text. Throws std::runtime_error when none has.
  std::pair<std::string, fz_font*> font_for_text(const std::string& span_font, const std::string& text);

  // Drawing (layout of edited text). Output collects in content() until flush().
  void insert(const SpanRecord& span, const std::string& text, const LineInfo* line);
  // Visible text (render mode 0, whatever mode the page left set). dir: writing direction in page
  // space, for text that runs other than left to right on the page.
  void _draw_text(double x, double y, const std::string& text, const std::string& resource, double size,
                  const Rgb& colour, fz_point dir = {1, 0});
  void _insert_right_aligned(const SpanRecord& span, const std::string& text, const LineInfo& line,
                             const std::string& resource, double size, const Rgb& colour, fz_font* measure);
  // Appends the collected drawing to the page as one overlay wrapped in q/Q; the page's own content is
  // wrapped too, so a state it leaves open cannot shift the overlay.
  void flush();

  // Width of a text at a size, measured with a font (no-break spaces count as blanks).
  static double text_width(fz_font* font, const std::string& text, double size);
  // Whether the font has a glyph for every non-blank character; a standard font (base14) is written one
  // byte per character, so it also needs every character in Windows-1252.
  static bool covers(fz_font* font, const std::string& text, bool base14);

  fz_rect page_rect() const { return page_rect_; }
  int registrations() const { return registrations_; }

  pdf_document* doc;
  int page;

 private:
  std::string register_font(const std::string& resource, fz_font* font, bool simple,
                            const std::string& base_font);
  fz_font* keep(fz_font* f);
  fz_font* helvetica();
  fz_font* system_font(const std::string& resource, const std::filesystem::path& file);

  pdf_obj* page_obj_ = nullptr;
  fz_rect page_rect_{};
  fz_matrix to_user_{};  // page space -> PDF user space
  std::map<std::string, std::string> _aliases;
  std::set<std::string> _registered;
  std::map<std::string, fz_font*> _measure_fonts;
  std::optional<std::vector<EmbedEntry>> _embed_index;
  std::map<std::string, bool> simple_;  // resource name -> simple (one byte per character) font
  std::map<std::string, fz_font*> resource_fonts_;  // resource name -> font that encodes its glyphs
  std::vector<fz_font*> owned_;
  std::map<std::string, pdf_obj*> font_objs_;  // registered resource name -> font object (kept)
  std::string content_;
  int registrations_ = 0;
};

}  // namespace vellora
