/*
 * Holds the page strip viewer's pure geometry, with no Tk. page_window picks the slice of pages to
 * lay out, fit_scale, zoom and render_scale give the pixels per point, and layout_strip stacks the
 * page sizes into canvas rectangles. Those rectangles then feed page lookup by y, the rasterising
 * choice within a pixel budget, and the scroll fractions that bring a point or a page into view.
 * Wheel events are turned here into scroll units or zoom steps.
 */
#include "app/workspace/page_strip_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellora::app {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

std::pair<int, int> page_window(int n, int focus, int max_pages) {
  if (n <= max_pages) return {0, std::max(0, n)};
  // The window is centred on focus and shifted back when it would pass the end. With n 200, focus
  // 150 and max 80, it is [110, 190); with focus 195 it is [120, 200).
  int half = std::max(8, max_pages / 2);
  int first = std::max(0, focus - half);
  int last = std::min(n, first + max_pages);
  first = std::max(0, last - max_pages);
  return {first, last};
}

std::optional<double> zoom_after(double zoom, double delta) {
  double z = std::clamp(zoom + delta, ZOOM_MIN, ZOOM_MAX);
  // Returns nothing when the zoom is already at ZOOM_MIN or ZOOM_MAX, so callers can skip a
  // redraw.
  if (std::abs(z - zoom) < 0.001) return std::nullopt;
  return z;
}

std::string zoom_label(double zoom) {
  // Zoom 1.0 is the fitted size, so values within 0.02 of it read "Fit". 1.5 reads "150%".
  if (std::abs(zoom - 1.0) < 0.02) return "Fit";
  return std::to_string(static_cast<long long>(std::nearbyint(zoom * 100.0))) + "%";
}

std::string zoom_status(double zoom, bool actual_size) {
  std::string label = zoom_label(zoom);
  if (label == "Fit") return "Fit to view — page centered in window";
  if (actual_size) return "Zoom 100% (actual size) — " + label + " of the fitted page";
  return "Zoom " + label + " of the fitted page";
}

double fit_scale(double page_w, double page_h, int view_w, int view_h, int pad) {
  double w = std::max(1.0, page_w), h = std::max(1.0, page_h);
  // Takes the tighter of the width and height ratios, with at least 0.05. A 612x792 page in an
  // 800x600 view with pad 16 gives min(768/612, 568/792) ≈ 0.717.
  return std::max(0.05, std::min((view_w - 2.0 * pad) / w, (view_h - 2.0 * pad) / h));
}

double actual_size_zoom(double fit) {
  // Divides 96/72 by the fit: a fit of 0.717 gives about 1.86. The result is clamped to the zoom
  // range.
  return std::clamp(1.3333333333333333 / std::max(0.01, fit), ZOOM_MIN, ZOOM_MAX);
}

double render_scale(double fit, double zoom, double page_w, double page_h) {
  double scale = fit * zoom;
  // Width is cut first, and then height may cut further. Fit 2 at zoom 6 on 612x792 gives 12,
  // which is cut to 4500/612 ≈ 7.35 and then to 4500/792 ≈ 5.68.
  if (page_w * scale > MAX_PAGE_PIXELS) scale = MAX_PAGE_PIXELS / page_w;
  if (page_h * scale > MAX_PAGE_PIXELS) scale = std::min(scale, MAX_PAGE_PIXELS / page_h);
  return scale;
}

std::optional<int> wheel_scroll_units(int delta, int button) {
  if (button == 4) return -3;
  if (button == 5) return 3;
  if (delta == 0) return std::nullopt;
  // Whole notches scroll 3 units each against the sign of the delta, so 240 gives -6. Smaller
  // deltas scroll a single step of 3.
  if (std::abs(delta) >= 120) return -3 * static_cast<int>(std::nearbyint(delta / 120.0));
  return delta > 0 ? -3 : 3;
}

double ctrl_wheel_step(int delta, int button) {
  if (delta != 0) {
    if (std::abs(delta) >= 120) return delta > 0 ? ZOOM_STEP : -ZOOM_STEP;
    // Sub-notch deltas zoom by a smaller 0.08.
    return delta > 0 ? 0.08 : -0.08;
  }
  if (button == 4) return ZOOM_STEP;
  if (button == 5) return -ZOOM_STEP;
  return 0.0;
}

int page_index_at_y(const std::vector<PageRect>& layout, int start, double y, int current, int gap) {
  if (layout.empty()) return current;
  if (y < layout.front().y) return start;
  for (size_t i = 0; i < layout.size(); ++i)
    if (y >= layout[i].y && y <= layout[i].y + layout[i].h + gap) return start + static_cast<int>(i);
  return start + static_cast<int>(layout.size()) - 1;
}

std::pair<double, double> page_fraction(const PageRect& r, double x, double y) {
  // Sides are taken as at least 1 to avoid dividing by zero on an empty rectangle.
  double w = std::max(1, r.w), h = std::max(1, r.h);
  return {clamp01((x - r.x) / w), clamp01((y - r.y) / h)};
}

std::vector<PageRect> layout_strip(const std::vector<std::pair<int, int>>& sizes, int view_w, int view_h,
                                   double* content_w, double* content_h, int pad, int gap) {
  int widest = 0;
  for (const auto& s : sizes) widest = std::max(widest, s.first);
  double W = std::max<double>(view_w, widest + 2.0 * pad);
  std::vector<PageRect> out;
  double y = pad;
  for (const auto& [w, h] : sizes) {
    out.push_back({(W - w) / 2.0, y, w, h});
    y += h + gap;
  }
  if (content_w) *content_w = W;
  // Content is at least the view's height, so a short strip still fills the canvas.
  if (content_h) *content_h = std::max<double>(view_h, y + pad);
  return out;
}

std::vector<int> pages_to_rasterise(const std::vector<PageRect>& layout, double view_top, int view_h,
                                    long long budget, double margin_viewports) {
  double margin = margin_viewports * view_h;
  double lo = view_top - margin, hi = view_top + view_h + margin;
  double centre = view_top + view_h / 2.0;
  std::vector<int> near;
  for (size_t i = 0; i < layout.size(); ++i) {
    const auto& r = layout[i];
    if (r.y + r.h >= lo && r.y <= hi) near.push_back(static_cast<int>(i));
  }
  auto dist = [&](int i) {
    const auto& r = layout[i];
    // A page containing the viewport centre has distance 0. Otherwise its distance is the nearer
    // of its top and bottom edges.
    if (centre >= r.y && centre <= r.y + r.h) return 0.0;
    return std::min(std::abs(r.y - centre), std::abs(r.y + r.h - centre));
  };
  std::stable_sort(near.begin(), near.end(), [&](int a, int b) { return dist(a) < dist(b); });
  std::vector<int> out;
  long long used = 0;
  for (int i : near) {
    long long px = static_cast<long long>(layout[i].w) * layout[i].h;
    // A page that does not fit is skipped rather than ending the loop, so smaller, farther pages
    // can still use the remaining budget.
    if (used + px > budget) continue;
    used += px;
    out.push_back(i);
  }
  // Returns the indexes in layout order, not in nearness order.
  std::sort(out.begin(), out.end());
  return out;
}

std::pair<double, double> scroll_fractions_keeping(double px, double py, double vx, double vy, double content_w,
                                                   double content_h) {
  // Subtracting the viewport offset gives the scroll origin, expressed as a fraction of the
  // content size.
  return {clamp01((px - vx) / std::max(1.0, content_w)), clamp01((py - vy) / std::max(1.0, content_h))};
}

std::pair<double, double> scroll_fractions_for_page(const PageRect& r, int view_w, int view_h, double content_w,
                                                    double content_h, bool center) {
  double W = std::max(1.0, content_w), H = std::max(1.0, content_h);
  // A page taller than the view is shown from its top edge: centring it would hide its first lines.
  if (center && r.h + 2.0 * STRIP_PAD > view_h)
    return {clamp01((r.x + r.w / 2.0 - view_w / 2.0) / W), clamp01((r.y - STRIP_PAD) / H)};
  if (center) return {clamp01((r.x + r.w / 2.0 - view_w / 2.0) / W), clamp01((r.y + r.h / 2.0 - view_h / 2.0) / H)};
  // Without centring, the page's top-left corner is aligned to the viewport's top-left corner.
  return {clamp01(r.x / W), clamp01(r.y / H)};
}

}  // namespace vellora::app
