// An earlier invisible text layer (render mode 3, as OCR writes it) taken out of a page before new
// recognised words go on: otherwise a page recognised twice carries every word twice.
//
// Only text objects (BT ... ET) whose every shown string is invisible lose their strings; visible text,
// drawings, pictures and the graphics state are kept as they are. Text objects that mix visible and
// invisible strings are left whole (a hidden string there may position the visible one after it).
#pragma once

#include <string>
#include <vector>

#include "services/fz/fz.h"

namespace vellora {

// The decoded content streams of one page, in drawing order (the graphics state runs on from one to
// the next), with the invisible strings removed; `dropped` receives how many were removed.
std::vector<std::string> drop_invisible_text(const std::vector<std::string>& streams, int* dropped = nullptr);

// Rewrites the page's content without its invisible text. Returns the page's earlier /Contents when
// something was removed (for `restore_page_contents`), else an empty owner and the page is untouched.
// The rewritten content goes into new stream objects, so a stream shared with another page is not
// changed. Throws fz::PdfError.
fz::Obj strip_invisible_text(fz_page* page);
void restore_page_contents(fz_page* page, const fz::Obj& contents);

}  // namespace vellora
