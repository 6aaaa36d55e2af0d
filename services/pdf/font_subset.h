// Font subsetting for the compressor: embedded TrueType fonts are cut down to the glyphs the pages
// draw, keeping every glyph id so the content streams stay valid.
#pragma once

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Subsets the embedded TrueType fonts (simple and CID-keyed) in place. A font that can't be handled
// safely (shared with form fields, behind optional content, unreadable) is left as it is; errors never
// leave a font half rewritten.
void subset_document_fonts(const fz::Doc& doc);

// The subset of one TrueType font file keeping glyph ids, the cmap and the glyph names; empty when
// HarfBuzz refuses the font.
Bytes subset_truetype(const Bytes& font_file, const std::vector<unsigned>& glyphs);

}  // namespace vellora
