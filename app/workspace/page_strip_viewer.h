// The page strip's arithmetic: zoom, fit, the window of pages laid out around the current page, which
// of them are rasterised, wheel steps and page lookup. Kept free of Tk so it can be checked directly.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellora::app {

inline constexpr double ZOOM_MIN = 0.25;
inline constexpr double ZOOM_MAX = 6.0;
inline constexpr double ZOOM_STEP = 0.15;
inline constexpr int STRIP_PAD = 16;
inline constexpr int PAGE_GAP = 18;
inline constexpr int MAX_RENDER_PAGES = 80;
inline constexpr double MAX_PAGE_PIXELS = 4500.0;
// Rasterised pages stay within this many pixels in all (about 96 MB of RGB); others show as frames.
inline constexpr long long RASTER_PIXEL_BUDGET = 32LL * 1000 * 1000;
// Pages this far (in viewport heights) above or below the viewport are rasterised ahead of time.
inline constexpr double RASTER_MARGIN_VIEWPORTS = 1.0;

struct PageRect {
  double x = 0, y = 0;
  int w = 0, h = 0;
};

// [first, last) of the pages laid out around `focus` in a document of `n` pages.
std::pair<int, int> page_window(int n, int focus, int max_pages = MAX_RENDER_PAGES);

// The zoom after a step, or nothing when the clamped value moves by less than 0.001.
std::optional<double> zoom_after(double zoom, double delta);
std::string zoom_label(double zoom);
// The status line after a zoom; `actual_size` when the zoom came from the actual-size button.
std::string zoom_status(double zoom, bool actual_size);
// Pixels per point at which a page of w x h points fits a viewport.
double fit_scale(double page_w, double page_h, int view_w, int view_h, int pad = STRIP_PAD);
// Zoom factor for 96 pixels per 72 points.
double actual_size_zoom(double fit);
// The render scale: fit x zoom, cut so that no side of the focus page exceeds 4500 pixels.
double render_scale(double fit, double zoom, double page_w, double page_h);

// Canvas units to scroll for a plain wheel event: delta (0 for X11 buttons) or button 4/5.
// Nothing when the event passes on.
std::optional<int> wheel_scroll_units(int delta, int button);
// Zoom step for Ctrl + wheel (0: no zoom).
double ctrl_wheel_step(int delta, int button);

// Page index (0-based, absolute) at canvas y, given the layout of the window starting at `start`.
int page_index_at_y(const std::vector<PageRect>& layout, int start, double y, int current, int gap = PAGE_GAP);
// (fx, fy) of a canvas point within a page rectangle, clamped to 0..1.
std::pair<double, double> page_fraction(const PageRect& r, double x, double y);

// Lays the sizes (pixels) out top to bottom, centred in width max(view_w, widest + 2 pad).
// Returns the rectangles and sets content width and height.
std::vector<PageRect> layout_strip(const std::vector<std::pair<int, int>>& sizes, int view_w, int view_h,
                                   double* content_w, double* content_h, int pad = STRIP_PAD, int gap = PAGE_GAP);

// Which rectangles (indexes into `layout`) to rasterise for a viewport whose top is at `view_top` and
// height `view_h`: those meeting the viewport widened by a margin, nearest to the viewport centre
// first, while their pixels fit `budget`. A page the viewport shows is always included when it fits.
std::vector<int> pages_to_rasterise(const std::vector<PageRect>& layout, double view_top, int view_h,
                                    long long budget = RASTER_PIXEL_BUDGET,
                                    double margin_viewports = RASTER_MARGIN_VIEWPORTS);

// Left and top scroll fractions that put canvas point (px, py) under viewport point (vx, vy).
std::pair<double, double> scroll_fractions_keeping(double px, double py, double vx, double vy, double content_w,
                                                   double content_h);
// Fractions that centre (or put at the top-left) a page rectangle; a page taller than the view
// is put at the top instead of centred.
std::pair<double, double> scroll_fractions_for_page(const PageRect& r, int view_w, int view_h, double content_w,
                                                    double content_h, bool center);

}  // namespace vellora::app
