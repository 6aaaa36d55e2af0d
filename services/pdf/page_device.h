// Runs pages through a listening device: how the compressor learns where images are placed and which
// glyphs are drawn, without rendering anything.
#pragma once

#include "services/fz/fz.h"

namespace vellora {

// Runs page `page_no` (contents and annotations) through `dev` at 72 dpi and closes the device.
void run_page_into(const fz::Doc& doc, int page_no, fz_device* dev);

}  // namespace vellora
