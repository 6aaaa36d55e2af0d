// PDFs for the text-edit engine: several kinds of font on one page, written in code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "services/core/types.h"

namespace vellora::fixtures {

class PdfWriter;

// One piece of text; x, y is the baseline start in page space (y down from the top).
struct TextRun {
  std::string font;  // key given to EditorPdf::base14/subset_ttf/ttf
  std::string text;
  double x = 72, y = 72, size = 12;
  int color = 0;  // 0xRRGGBB
};

struct EditorPageDef {
  float width = 595, height = 842;
  std::vector<TextRun> runs;
  bool scan_image = false;   // a full-page greyish "paper" picture beneath the text
  std::vector<std::string> scan_lines;  // a scanned page: these lines (Helvetica 20) as a picture only
  std::string extra_content; // raw content drawn before the text (page space is PDF space here)
  bool redact_annot = false; // an unapplied Redact annotation over the top-left corner
};

class EditorPdf {
 public:
  EditorPdf& base14(const std::string& key, const std::string& name);
  // A TrueType subset (HarfBuzz) holding only the characters given, embedded as a composite font
  // whose /BaseFont is `base_font` (for instance "ABCDEF+LiberationSerif").
  EditorPdf& subset_ttf(const std::string& key, const std::filesystem::path& ttf, const std::string& chars,
                        const std::string& base_font);
  EditorPdf& page(EditorPageDef def);
  Bytes build() const;
  // AES-256 with an owner password; an empty user password opens without asking, with restrictions.
  Bytes build_encrypted(const std::string& user_password) const;

 private:
  struct FontDef {
    std::string key, name, chars, base_font;
    std::filesystem::path file;
  };
  std::vector<FontDef> fonts_;
  std::vector<EditorPageDef> pages_;
  void write(PdfWriter& w) const;
};

std::filesystem::path system_ttf(const std::string& file);  // a file of fonts-liberation2 / fonts-dejavu-core

// A stand-in Windows fonts folder ("{root}/Fonts") made of the machine's free fonts under the Windows
// file names; sets WINDIR to its root. Call before the engine first looks at WINDIR.
std::filesystem::path install_windows_fonts();

// The engine's acceptance pages: embedded subset line, base-14 line, two-column line, full-width body
// line, right-aligned signature block; page 2 a scan-like page with a short typed label; page 3 a
// scanned page without any text.
Bytes several_fonts_pdf();

}  // namespace vellora::fixtures
