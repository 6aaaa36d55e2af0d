// Image recompression for the compressor: downsamples images shown above a threshold resolution and
// re-encodes them (JPEG for grey and colour, CCITT G4 for bitonal), keeping a new stream only when it
// is smaller than the one it replaces.
#pragma once

#include <optional>

#include "services/core/types.h"
#include "services/fz/fz.h"

namespace vellora {

// Rewrites the document's images in place. dpi_threshold defaults to dpi_target: only images whose
// lowest placed resolution exceeds it are downsampled (to dpi_target). Soft masks stay attached.
void recompress_images(const fz::Doc& doc, int quality = 50, int dpi_target = 150,
                       std::optional<int> dpi_threshold = std::nullopt, bool set_to_gray = false);

struct JpegSettings {
  int quality = 75;
  long stride = 0;              // bytes from one row to the next; 0: rows packed (width * n)
  int dpi = 0;                  // resolution written into the file; 0: none
  bool optimize_coding = true;  // smaller file for a little more time
};

// Baseline JPEG of 8-bit grey (n = 1) or RGB (n = 3) samples; throws on encoder failure with
// libjpeg's message.
Bytes encode_jpeg(const unsigned char* samples, int width, int height, int n, const JpegSettings& settings);
Bytes encode_jpeg(const unsigned char* samples, int width, int height, int n, int quality);

}  // namespace vellora
