/*
 * Chooses a font for the page-number tool from a family name and bold and italic flags.
 * resolve_font_in lowercases the family and turns spaces into underscores. It then looks the
 * family up in BUILTIN, where a styled TrueType file in the fonts folder is preferred over the
 * built-in styled name, and next in FILE_FONTS, which needs the file to exist. It falls back to
 * "helv". A result carrying a file is named "embed_<family>_<style>", while one without a file
 * names a built-in font. Every table is built once, on first use.
 */
#include "services/pdf/fonts_internal.h"

#include <cstdlib>

#include "services/core/text.h"

namespace vellora {

const std::filesystem::path& WINDOWS_FONTS() {
  static const std::filesystem::path dir = [] {
    const char* w = std::getenv("WINDIR");
    // An empty WINDIR is treated the same as an unset one.
    return std::filesystem::path(w && *w ? w : "C:\\Windows") / "Fonts";
  }();
  return dir;
}

const StyleTable& BUILTIN() {
  static const StyleTable t = {
      {"helvetica",
       {{"regular", "helv"}, {"bold", "helv-bold"}, {"italic", "helv-oblique"}, {"bold_italic", "helv-boldoblique"}}},
      {"courier",
       {{"regular", "cour"}, {"bold", "cour-bold"}, {"italic", "cour-oblique"}, {"bold_italic", "cour-boldoblique"}}},
  };
  return t;
}

namespace {

// Files preferred over the built-in styled variants.
const StyleTable& BUILTIN_FILES() {
  static const StyleTable t = {
      {"helvetica", {{"bold", "arialbd.ttf"}, {"italic", "ariali.ttf"}, {"bold_italic", "arialbi.ttf"}}},
      {"courier", {{"bold", "courbd.ttf"}, {"italic", "couri.ttf"}, {"bold_italic", "courbi.ttf"}}},
  };
  return t;
}

std::optional<std::string> existing(const std::filesystem::path& dir, const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = dir / file;
  // The error_code overload makes a missing or unreadable folder give nullopt instead of throwing.
  if (std::filesystem::is_regular_file(p, ec)) return p.string();
  return std::nullopt;
}

}  // namespace

const StyleTable& FILE_FONTS() {
  static const StyleTable t = {
      {"times", {{"regular", "times.ttf"}, {"bold", "timesbd.ttf"}, {"italic", "timesi.ttf"}, {"bold_italic", "timesbi.ttf"}}},
      {"calibri",
       {{"regular", "calibri.ttf"}, {"bold", "calibrib.ttf"}, {"italic", "calibrii.ttf"}, {"bold_italic", "calibriz.ttf"}}},
      {"arial", {{"regular", "arial.ttf"}, {"bold", "arialbd.ttf"}, {"italic", "ariali.ttf"}, {"bold_italic", "arialbi.ttf"}}},
      {"georgia",
       {{"regular", "georgia.ttf"}, {"bold", "georgiab.ttf"}, {"italic", "georgiai.ttf"}, {"bold_italic", "georgiaz.ttf"}}},
      {"verdana",
       {{"regular", "verdana.ttf"}, {"bold", "verdanab.ttf"}, {"italic", "verdanai.ttf"}, {"bold_italic", "verdanaz.ttf"}}},
      // Tahoma has no italic files.
      {"tahoma", {{"regular", "tahoma.ttf"}, {"bold", "tahomabd.ttf"}, {"italic", "tahoma.ttf"}, {"bold_italic", "tahomabd.ttf"}}},
  };
  return t;
}

const std::vector<std::pair<std::string, std::string>>& FONT_LABELS() {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"helvetica", "Helvetica"}, {"times", "Times New Roman"}, {"calibri", "Calibri"}, {"arial", "Arial"},
      {"georgia", "Georgia"},     {"courier", "Courier"},       {"verdana", "Verdana"}, {"tahoma", "Tahoma"}};
  return labels;
}

std::string _style_key(bool bold, bool italic) {
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  if (italic) return "italic";
  return "regular";
}

ResolvedFont resolve_font_in(const std::filesystem::path& fonts_dir, const std::string& family, bool bold,
                             bool italic) {
  // For example, "Georgia" with bold gives family "georgia" and style "bold". That resolves to
  // "embed_georgia_bold" with georgiab.ttf when the file exists, and to "helv" otherwise.
  std::string fam = text::to_lower_ascii(family);
  for (char& ch : fam)
    if (ch == ' ') ch = '_';
  if (fam.empty()) fam = "helvetica";
  std::string style = _style_key(bold, italic);
  std::string embed = "embed_" + fam + "_" + style;
  if (auto b = BUILTIN().find(fam); b != BUILTIN().end()) {
    // Regular Helvetica or Courier always uses the built-in font. A styled one tries the file
    // first, then falls back to a name such as "helv-bold".
    if (style != "regular") {
      // Calling .at cannot throw here, because BUILTIN_FILES lists the same families with every
      // non-regular style.
      if (auto f = existing(fonts_dir, BUILTIN_FILES().at(fam).at(style))) return {embed, f};
    }
    return {b->second.at(style), std::nullopt};
  }
  if (auto ff = FILE_FONTS().find(fam); ff != FILE_FONTS().end()) {
    // Every FILE_FONTS family has all four style keys. For Tahoma, the italic keys reuse the
    // upright files.
    if (auto f = existing(fonts_dir, ff->second.at(style))) return {embed, f};
  }
  // An unknown family, or a listed one whose file is absent, ends as regular Helvetica.
  return {"helv", std::nullopt};
}

ResolvedFont resolve_font(const std::string& family, bool bold, bool italic) {
  return resolve_font_in(WINDOWS_FONTS(), family, bold, italic);
}

}  // namespace vellora
