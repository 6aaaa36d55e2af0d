#include "widgets/fonts.h"

#include "services/core/text.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

namespace vellora::tk {

namespace {

// Tries each wanted name in the caller's order, so the list's order sets the preference, not Tk's
// order of families. When none is installed it falls back to the family Tk actually uses for
// TkDefaultFont.
std::string first_installed(const std::vector<std::string>& wanted) {
  Interp& in = Interp::get();
  std::vector<std::string> families = in.list({"font", "families"});
  for (const auto& w : wanted)
    for (const auto& f : families)
      if (f == w) return w;
  return in.str({"font", "actual", "TkDefaultFont", "-family"});
}

}  // namespace

std::string ui_font_family() {
  // A function-local static: the lookup runs on the first call only, and later changes to the
  // installed fonts are not seen.
  static std::string family = first_installed({"Segoe UI", "DejaVu Sans", "Liberation Sans"});
  return family;
}

std::string mono_font_family() {
  static std::string family = first_installed({"Consolas", "DejaVu Sans Mono", "Liberation Mono"});
  return family;
}

Word font(int size, bool bold) {
  // Tk reads a negative size as pixels rather than points, so font(10) gives {family -10 normal}.
  return Word(std::vector<std::string>{ui_font_family(), std::to_string(-size), bold ? "bold" : "normal"});
}

Word mono_font(int size, bool bold) {
  return Word(std::vector<std::string>{mono_font_family(), std::to_string(-size), bold ? "bold" : "normal"});
}

bool glyph_available(char32_t c) {
  // ASCII skips fontconfig and the cache and always counts as drawable.
  if (c < 0x80) return true;
  if (c > 0xFFFF) return false;  // Tk 8.6 draws only the Basic Multilingual Plane
  // The mutex guards the cache and the whole fontconfig query, so concurrent callers query one
  // character at a time.
  static std::mutex mutex;
  static std::map<char32_t, bool> cache;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(c); it != cache.end()) return it->second;
  bool found = false;
  // If fontconfig fails to initialise, the character counts as missing, and that answer is cached
  // like any other.
  if (FcInit()) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Lists every font whose charset holds the character; only whether the list is non-empty
    // matters, so only the family is fetched.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
  }
  cache[c] = found;
  return found;
}

std::vector<char32_t> missing_glyphs(const std::string& utf8) {
  std::vector<char32_t> out;
  for (char32_t c : text::code_points(utf8))
    if (!glyph_available(c)) out.push_back(c);
  return out;
}

std::string displayable(const std::string& utf8) {
  // Stand-ins for the symbols the screens use; each stand-in is checked like any other character.
  static const std::map<char32_t, std::u32string> stand_in = {
      {U'\u2728', U"\u2726"},     // sparkles -> four-pointed star
      {U'\U0001F4BE', U""},       // floppy disk (save)
      {U'\U0001F4C2', U""},       // open folder
      {U'\U0001F4C4', U""},       // page
      {U'\U0001F50D', U""},       // magnifier
      {U'\u26F6', U"\u25A1"},     // square four corners (full screen) -> white square
      {U'\u2B50', U"\u2605"},     // star
  };
  // dropped_before records that the previous character was removed. It lets the space that
  // followed a removed symbol be collapsed.
  std::u32string in = text::code_points(utf8), out;
  bool dropped_before = false;
  for (char32_t c : in) {
    if (glyph_available(c)) {
      if (!(dropped_before && c == U' ' && (out.empty() || out.back() == U' '))) out.push_back(c);
      dropped_before = false;
      continue;
    }
    auto it = stand_in.find(c);
    std::u32string rep = it == stand_in.end() ? U"" : it->second;
    bool ok = true;
    for (char32_t r : rep) ok = ok && glyph_available(r);
    if (ok && !rep.empty()) {
      out += rep;
      dropped_before = false;
    } else {
      dropped_before = true;
    }
  }
  return text::to_utf8(out);
}

}  // namespace vellora::tk
