// Password protection and removal, ink extraction from a photographed signature, and the visible
// signature stamp (a drawing: no cryptographic signature is made).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/core/types.h"

namespace vellora {

using Rgb255 = std::array<int, 3>;
constexpr Rgb255 BLUE_INK_RGB{100, 170, 255};
constexpr Rgb255 DETAIL_COLOR{0, 0, 0};

// Print and copy (PDF permission bits 3 and 5).
int default_permissions();

Bytes protect_pdf(const Bytes& data, const std::string& user_password,
                  const std::optional<std::string>& owner_password = std::nullopt, int permissions = default_permissions());
Bytes unlock_pdf(const Bytes& data, const std::string& password);

// An RGBA raster, row by row, alpha not premultiplied.
struct RgbaImage {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
};
// Decodes any raster MuPDF reads, and WebP (and whatever else Leptonica reads) besides.
RgbaImage decode_rgba(const Bytes& image_bytes);
// Lanczos-3 resampling (alpha-weighted so transparent pixels do not bleed their colour).
RgbaImage resample_lanczos(const RgbaImage& src, int w, int h);
Bytes encode_png(const RgbaImage& img);

Bytes extract_ink_signature(const Bytes& image_bytes, int max_side = 900,
                            const std::optional<Rgb255>& ink_rgb = std::nullopt);
Bytes extract_blue_signature(const Bytes& image_bytes, int max_side = 900);

struct SignRequest {
  std::optional<std::vector<int>> pages;  // none or empty: every page
  std::string name, enrolment, address, mobile, email;
  std::optional<Bytes> signature_image;
  std::string position = "bottom-left";
  double font_size = 9.0;
  double sig_max_width = 140.0;
  double sig_max_height = 50.0;
  double margin = 28.0;
};
std::pair<Bytes, Value> digital_sign_pdf(const Bytes& data, const SignRequest& req, const ProgressCb& progress = {});

// Bytes as given (none when empty), a path's file, or none for none or a blank path.
std::optional<Bytes> load_signature_bytes(const Value& path_or_bytes);
std::optional<Bytes> load_signature_bytes(const std::filesystem::path& path);

}  // namespace vellora
