// The sign-and-annotate editor's rules without a display: colours, tools, where a signature, a text or
// a mark lands for a press and a release on the page, which presses are refused, and the texts it shows.
// Points are page points (origin top left of the visible page, y down).
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/pdf/draw_markup.h"

namespace vellora::sign_annotate {

using pdf::MarkRect;
using Rgb255 = std::array<int, 3>;

struct PagePoint {
  double x = 0, y = 0;
};

struct NamedColor {
  const char* name;
  Rgb255 rgb;
};
// In the order of the colour lists.
inline constexpr std::array<NamedColor, 6> PRESET_COLORS{{{"Black", {0, 0, 0}},
                                                           {"Blue", {30, 90, 220}},
                                                           {"Light blue", {100, 170, 255}},
                                                           {"Red", {200, 30, 30}},
                                                           {"Dark red", {139, 0, 0}},
                                                           {"Green", {20, 130, 60}}}};
inline constexpr char CUSTOM_COLOR[] = "Custom…";
inline constexpr char DEFAULT_INK[] = "Light blue";
inline constexpr char DEFAULT_TEXT_COLOR[] = "Black";
inline constexpr char DEFAULT_MARK_COLOR[] = "Red";

std::optional<Rgb255> preset_color(const std::string& name);
// The six names and "Custom…", as the colour boxes list them.
std::vector<std::string> color_choices();
// "#rrggbb", lower case.
std::string color_hex(const Rgb255& c);
// "#rrggbb" or "#rrrrggggbbbb" (as Tk's colour chooser answers) to 0..255; none when unreadable.
std::optional<Rgb255> parse_color(const std::string& hex);

enum class Tool { Sign, Text, Underline, Highlight, Pan };
struct ToolInfo {
  Tool tool;
  const char* value;
  const char* label;
  const char* cursor;
  const char* tip;
};
const std::array<ToolInfo, 5>& TOOLS();
const ToolInfo& tool_info(Tool t);
std::optional<Tool> tool_from_value(const std::string& value);

inline constexpr double SIG_CLICK_WIDTH = 120.0;  // points at 100%
inline constexpr double SIG_DRAG_MIN = 8.0;       // a drag must move more than this both ways

// Signature placed by a press at p and a release at e: a drag of more than 8 points both ways spans p
// and e; otherwise 120 × scale points wide at p, as tall as the image's proportions give.
MarkRect signature_rect(PagePoint p, PagePoint e, double sig_scale, int image_w, int image_h);
// Underline or highlight for a press and release: a click (under 3 points both ways) gives 80 × 2
// (underline) or 80 × 12 (highlight); too thin a drag is widened to 40 points or heightened to 3 / 14.
MarkRect mark_rect(pdf::TextMark kind, PagePoint p, PagePoint e);
// Lines of a text (split at line breaks, blank lines kept) and the baseline of each: the press point is
// the top of the first line, line i at y + size + i × 1.25 × size.
std::vector<std::string> text_lines(const std::string& text);
std::vector<std::array<double, 2>> text_baselines(PagePoint p, double size, size_t lines);

// What a press and release on a page of the given box may place. A press outside the box is refused
// (nothing is placed); a release outside it is brought to its edge; a clicked signature that would run
// over the page's edge is moved inside (when it fits).
bool inside(const MarkRect& box, PagePoint p);
PagePoint clamp_into(const MarkRect& box, PagePoint p);
MarkRect keep_inside(const MarkRect& box, MarkRect r);

// Texts of the editor.
inline constexpr char OUTSIDE_PAGE[] =
    "Nothing placed: that point is outside the page. Click on the page itself (the white area).";
std::string kind_added(pdf::TextMark kind, int page_number);  // "Underline added on page 2"

}  // namespace vellora::sign_annotate
