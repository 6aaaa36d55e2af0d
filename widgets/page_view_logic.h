// The arithmetic of the single-page view, free of Tk: zoom steps and texts, the fit-to-width scale,
// the pixel cap, where the page raster sits on the canvas, and what a wheel event does.
#pragma once

#include <optional>
#include <string>

namespace vellora::tk {

// Per-editor limits of a single-page view.
struct PageViewLimits {
  double zoom_min = 0.25, zoom_max = 5.0, zoom_step = 0.2;
  // Above this zoom each "+" takes a second step (so steps grow); 0 turns the double step off.
  double double_step_above = 2.0;
  int pixel_cap = 6000;  // largest raster side in pixels
};

// "Fit" within 0.02 of 1.0, else the zoom as a whole percentage ("120%").
std::string zoom_text(double zoom);
// The zoom as a whole percentage, whatever the label shows.
int zoom_percent(double zoom);
double clamp_zoom(double zoom, const PageViewLimits& limits);
double zoom_in_from(double zoom, const PageViewLimits& limits);
double zoom_out_from(double zoom, const PageViewLimits& limits);
// The zoom at which one PDF point takes 4/3 pixels (96 pixels per inch).
double zoom_for_actual_size(double fit_scale, const PageViewLimits& limits);

// Pixels per point at which the page's width fills the canvas less 40 pixels (at least 280 pixels);
// the canvas width counts as at least 400.
double fit_width_scale(int canvas_width, double page_width_pt);
// The scale for a zoom, reduced so that neither side of the raster passes the cap.
double capped_scale(double fit_scale, double zoom, double page_w_pt, double page_h_pt, const PageViewLimits& limits);

struct RasterPlacement {
  int x = 10, y = 10;             // top-left corner of the raster on the canvas
  int scroll_w = 0, scroll_h = 0;  // scroll region from (0, 0)
};
// Centred horizontally with at least 10 pixels of margin, 10 pixels from the top; the canvas counts as
// at least 400 x 200.
RasterPlacement place_raster(int canvas_w, int canvas_h, int image_w, int image_h);

// "Page {page}  ·  {zoom text}" (page 1-based).
std::string page_badge_text(int page_index, double zoom);

// What a wheel event does: zoom in (+1) or out (-1) with Control held (state bit 4), otherwise scroll
// one unit up (-1) or down (+1). Button 4 and 5 are X11's wheel; `delta` is Tk's %D (0 for buttons).
struct WheelAction {
  int zoom = 0;
  int scroll = 0;
};
std::optional<WheelAction> wheel_action(int delta, int button, int state);

}  // namespace vellora::tk
