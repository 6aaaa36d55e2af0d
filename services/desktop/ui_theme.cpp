/*
 * Holds the single built-in palette, which get_theme returns to every caller, and a helper that
 * scales "#rrggbb" colours channel by channel.
 */
#include "services/desktop/ui_theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellora {

// Values follow Theme's field order, from bg through to name.
const Theme VELLORA{
    "#FFFFFF", "#F7F7F7", "#FFFFFF", "#F2F4F7", "#F7F7F7", "#FFFFFF", "#E6E8EC", "#D4A84B", "#E8C060",
    "#FFF8E8", "#B8860B", "#0F1419", "#5B6573", "#0F1419", "#27865B", "#C74440", "vellora_nimbrel_light",
};

const Theme& get_theme() { return VELLORA; }

std::string accent() { return get_theme().accent; }

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string darken_hex(const std::string& color, double factor) {
  std::string text = color.empty() ? "#333333" : color;
  // Any number of leading '#' characters are skipped; anything other than exactly six hex digits
  // after them comes back unchanged.
  size_t start = text.find_first_not_of('#');
  std::string hex = start == std::string::npos ? std::string() : text.substr(start);
  if (hex.size() != 6) return text;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return text;
    // E.g. "#D4A84B" at 0.85: 212 gives 180.2, 168 gives 142.8 and 75 gives 63.75, cut to 180, 142
    // and 63, written as "#b48e3f" in lower case.
    double v = std::trunc((hi * 16 + lo) * factor);
    // A NaN factor gives 0; the clamp covers negative factors and factors above 1.
    if (std::isnan(v)) v = 0;
    channels[i] = static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
  return out;
}

}  // namespace vellora
