/*
 * Pure arithmetic behind SinglePageView: zoom labels and steps, the fit-width scale and the pixel
 * cap that together give the render scale, where the raster sits on the canvas, and how a wheel
 * event maps to zoom or scroll.
 */
#include "widgets/page_view_logic.h"

#include <algorithm>
#include <cmath>

namespace vellora::tk {

std::string zoom_text(double zoom) {
  // Zooms from 0.98 to 1.02 read "Fit"; 1.1 reads "110%".
  if (std::abs(zoom - 1.0) < 0.02) return "Fit";
  return std::to_string(zoom_percent(zoom)) + "%";
}

int zoom_percent(double zoom) { return static_cast<int>(std::lround(zoom * 100.0)); }

double clamp_zoom(double zoom, const PageViewLimits& l) { return std::clamp(zoom, l.zoom_min, l.zoom_max); }

double zoom_in_from(double zoom, const PageViewLimits& l) {
  double z = clamp_zoom(zoom + l.zoom_step, l);
  // Rounding keeps repeated steps on whole percentages (1.2, 1.4 ... not 1.4000000000000001).
  z = std::round(z * 1e6) / 1e6;
  // With the defaults, zooming in from 2.0 gives 2.2, which is above 2.0, so a second step gives
  // 2.4. Zooming in from 1.8 gives exactly 2.0, which takes no second step.
  if (l.double_step_above > 0 && z > l.double_step_above + 1e-9) z = clamp_zoom(z + l.zoom_step, l);
  return std::round(z * 1e6) / 1e6;
}

double zoom_out_from(double zoom, const PageViewLimits& l) {
  return std::round(clamp_zoom(zoom - l.zoom_step, l) * 1e6) / 1e6;
}

double zoom_for_actual_size(double fit_scale, const PageViewLimits& l) {
  // One point at 4/3 pixels means a zoom of (4/3) / fit. The max keeps a zero or negative fit from
  // dividing by zero.
  return clamp_zoom((4.0 / 3.0) / std::max(fit_scale, 0.000001), l);
}

double fit_width_scale(int canvas_width, double page_width_pt) {
  int w = std::max(canvas_width, 400);
  // Example: a canvas 300 wide counts as 400, giving 360 / 612 ≈ 0.588 for a 612 pt page. The
  // width floor of 280 only applies below the 400 minimum, so it never takes effect here.
  return std::max(w - 40, 280) / std::max(page_width_pt, 1.0);
}

double capped_scale(double fit_scale, double zoom, double pw, double ph, const PageViewLimits& l) {
  double scale = fit_scale * clamp_zoom(zoom, l);
  double cap = l.pixel_cap;
  // Example: pw 612, ph 792 at scale 10 gives a width of 6120, which is over the 6000 cap, so
  // scale = 9.80. The height is then 7765, also over the cap, so scale = 6000 / 792 ≈ 7.58.
  if (pw * scale > cap) scale = cap / std::max(pw, 1.0);
  if (ph * scale > cap) scale = std::min(scale, cap / std::max(ph, 1.0));
  return scale;
}

RasterPlacement place_raster(int canvas_w, int canvas_h, int image_w, int image_h) {
  int W = std::max(canvas_w, 400), H = std::max(canvas_h, 200);
  RasterPlacement p;
  // A raster as wide as the canvas or wider starts at x = 10. The scroll region adds 20 pixels of
  // width and 40 of height to the raster.
  p.x = image_w < W ? std::max((W - image_w) / 2, 10) : 10;
  p.y = 10;
  p.scroll_w = std::max(W, image_w + 20);
  p.scroll_h = std::max(H, image_h + 40);
  return p;
}

std::string page_badge_text(int page_index, double zoom) {
  return "Page " + std::to_string(page_index + 1) + "  \u00b7  " + zoom_text(zoom);
}

std::optional<WheelAction> wheel_action(int delta, int button, int state) {
  int dir = 0;  // +1 up / away from the user
  if (button == 4) dir = 1;
  else if (button == 5) dir = -1;
  else if (delta > 0) dir = 1;
  else if (delta < 0) dir = -1;
  if (dir == 0) return std::nullopt;
  WheelAction a;
  // Bit 4 of the Tk state field is Control.
  if (state & 4) a.zoom = dir;
  else a.scroll = -dir;
  return a;
}

}  // namespace vellora::tk
