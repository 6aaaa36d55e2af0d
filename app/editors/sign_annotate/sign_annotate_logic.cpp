/*
 * Holds the sign-and-annotate editor's rules as plain functions with no display state: colour
 * names, hex text and colour-chooser answers map to 0..255 triples, and one fixed table gives each
 * tool's value, label, cursor and tip. Each mark's geometry is built from a press point p and a
 * release point e, with clicks told apart from drags by small thresholds. inside, clamp_into and
 * keep_inside keep a placement on the page box before it is used.
 */
#include "app/editors/sign_annotate/sign_annotate_logic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>


namespace vellora::sign_annotate {

// Linear search of the preset table; names must match exactly, case included, so "black" gives
// nothing.
std::optional<Rgb255> preset_color(const std::string& name) {
  for (const auto& c : PRESET_COLORS)
    if (name == c.name) return c.rgb;
  return std::nullopt;
}

// Custom is appended last, after the presets in table order.
std::vector<std::string> color_choices() {
  std::vector<std::string> out;
  for (const auto& c : PRESET_COLORS) out.emplace_back(c.name);
  out.emplace_back(CUSTOM_COLOR);
  return out;
}

// The buffer fits '#', six hex digits and the terminator; clamping keeps each channel to two
// digits, so 300 prints as ff.
std::string color_hex(const Rgb255& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(c[0], 0, 255), std::clamp(c[1], 0, 255),
                std::clamp(c[2], 0, 255));
  return buf;
}

// Each channel gets digits.size() / 3 hex digits, from 1 to 4, so stoul never overflows; the
// length check refuses "#", "#12345" and anything above 12 digits.
std::optional<Rgb255> parse_color(const std::string& hex) {
  if (hex.size() < 2 || hex[0] != '#') return std::nullopt;
  std::string digits = hex.substr(1);
  if (digits.size() % 3 != 0 || digits.empty() || digits.size() > 12) return std::nullopt;
  for (char ch : digits)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
  size_t n = digits.size() / 3;
  Rgb255 out{};
  for (size_t i = 0; i < 3; ++i) {
    // Example: "#fff0000" is refused (7 digits); "#ffff80800000" has n = 4, so red 0xffff >> 8 =
    // 255 and green 0x8080 >> 8 = 128; "#f80" has n = 1, so red 0xf × 17 = 255.
    unsigned long v = std::stoul(digits.substr(i * n, n), nullptr, 16);
    // Keep the top byte of each channel, whatever its width.
    out[i] = n >= 2 ? static_cast<int>(v >> (4 * (n - 2))) : static_cast<int>(v * 17);
  }
  return out;
}

// Built once on first use; the order here is the order the tool choices appear.
const std::array<ToolInfo, 5>& TOOLS() {
  static const std::array<ToolInfo, 5> tools{{
      {Tool::Sign, "sign", "\u270D  Place signature", "crosshair", "Click on the page to place the signature (drag to size)"},
      {Tool::Text, "text", "T  Add text", "xterm", "Click where the text should appear"},
      {Tool::Underline, "underline", "U  Underline", "crosshair", "Drag across text to underline"},
      {Tool::Highlight, "highlight", "\u25AE  Highlight", "crosshair", "Drag across text to highlight"},
      {Tool::Pan, "pan", "\u270B  Pan / select", "fleur", "Drag to pan the page"},
  }};
  return tools;
}

// An unlisted tool falls back to the first entry, Sign.
const ToolInfo& tool_info(Tool t) {
  for (const auto& i : TOOLS())
    if (i.tool == t) return i;
  return TOOLS()[0];
}

std::optional<Tool> tool_from_value(const std::string& value) {
  for (const auto& i : TOOLS())
    if (value == i.value) return i.tool;
  return std::nullopt;
}

// A drag must exceed SIG_DRAG_MIN on both axes. Example: press (100,100), release (103,150) is a
// click; at scale 1 with a 400×200 image, w = 120 and h = 60, giving {100,100,220,160}.
// max(image_w, 1) avoids dividing by a zero width.
MarkRect signature_rect(PagePoint p, PagePoint e, double sig_scale, int image_w, int image_h) {
  if (std::fabs(e.x - p.x) > SIG_DRAG_MIN && std::fabs(e.y - p.y) > SIG_DRAG_MIN)
    return {std::min(p.x, e.x), std::min(p.y, e.y), std::max(p.x, e.x), std::max(p.y, e.y)};
  double w = SIG_CLICK_WIDTH * sig_scale;
  double h = w * image_h / std::max(image_w, 1);
  return {p.x, p.y, p.x + w, p.y + h};
}

MarkRect mark_rect(pdf::TextMark kind, PagePoint p, PagePoint e) {
  bool underline = kind == pdf::TextMark::Underline;
  // A near-click is turned into a default drag of 80 points wide before normalising.
  if (std::fabs(e.x - p.x) < 3 && std::fabs(e.y - p.y) < 3) e = {p.x + 80, p.y + (underline ? 2 : 12)};
  MarkRect r{std::min(p.x, e.x), std::min(p.y, e.y), std::max(p.x, e.x), std::max(p.y, e.y)};
  // Minimum sizes apply after normalising. Example: an underline dragged from (10,50) to
  // (200,50.5) is 0.5 high, so y1 becomes 53.
  if (r.width() < 4) r.x1 = r.x0 + 40;
  if (r.height() < 2) r.y1 = r.y0 + (underline ? 3 : 14);
  return r;
}

// A trailing line break yields a final empty line, and empty text yields one empty line:
// "a\r\nb\n" gives {"a", "b", ""}.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Example: p.y = 100 and size 12 give baselines at 112, 127 and 142.
std::vector<std::array<double, 2>> text_baselines(PagePoint p, double size, size_t lines) {
  std::vector<std::array<double, 2>> out;
  for (size_t i = 0; i < lines; ++i) out.push_back({p.x, p.y + size + static_cast<double>(i) * 1.25 * size});
  return out;
}

bool inside(const MarkRect& box, PagePoint p) {
  return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
}

PagePoint clamp_into(const MarkRect& box, PagePoint p) {
  // std::clamp needs x0 <= x1 and y0 <= y1 in the box.
  return {std::clamp(p.x, box.x0, box.x1), std::clamp(p.y, box.y0, box.y1)};
}

MarkRect keep_inside(const MarkRect& box, MarkRect r) {
  // The shift first pulls the far edge back inside, then, if that pushes the near edge out, aligns
  // the near edge instead. Example: box 0..600 and r 550..670 give d = -70, so r becomes 480..600.
  auto shift = [](double lo, double hi, double& a, double& b) {
    if (b - a > hi - lo) return;  // larger than the page: left where it was put
    double d = 0;
    if (b > hi) d = hi - b;
    if (a + d < lo) d = lo - a;
    a += d;
    b += d;
  };
  shift(box.x0, box.x1, r.x0, r.x1);
  shift(box.y0, box.y1, r.y0, r.y1);
  return r;
}

// Any kind other than Underline reads as Highlight.
std::string kind_added(pdf::TextMark kind, int page_number) {
  return std::string(kind == pdf::TextMark::Underline ? "Underline" : "Highlight") + " added on page " +
         std::to_string(page_number);
}

}  // namespace vellora::sign_annotate
