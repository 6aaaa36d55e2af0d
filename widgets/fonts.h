// Fonts and symbols on screen. Windows fonts the screens name fall back to installed equivalents;
// symbols no installed font can draw, and any outside the Basic Multilingual Plane (which Tk 8.6
// cannot draw), are replaced by a drawable symbol or dropped.
#pragma once

#include <string>
#include <vector>

#include "widgets/tk.h"

namespace vellora::tk {

// "Segoe UI" when installed, else DejaVu Sans, Liberation Sans, then Tk's default family.
std::string ui_font_family();
// "Consolas" when installed, else DejaVu Sans Mono, Liberation Mono.
std::string mono_font_family();
// A font description word: {family -size ?bold?}; sizes count pixels, as the screens' fixed pixel
// widths for buttons and boxes assume.
Word font(int size, bool bold = false);
Word mono_font(int size, bool bold = false);

// True when some installed font has a glyph for the character.
bool glyph_available(char32_t c);
// The characters of a text that no installed font can draw.
std::vector<char32_t> missing_glyphs(const std::string& utf8);
// The text with every symbol that cannot be drawn replaced (see the table) or dropped.
std::string displayable(const std::string& utf8);

}  // namespace vellora::tk
