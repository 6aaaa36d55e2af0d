// The single-page view the editors share: one page on a scrollable canvas, fitted to the canvas's
// width and zoomed relative to that, with an accent badge "Page n · zoom" at the raster's top-left
// corner. The wheel scrolls (X11 buttons 4 and 5 too), Control with the wheel or with + / - / 0 zooms,
// zoom steps render once per 40 ms burst, and a resize renders when the event loop is idle and only
// when the canvas size really changed. There is no page cache: each render rasterises anew.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "services/pdf/document.h"
#include "widgets/page_view_logic.h"
#include "widgets/photo.h"
#include "widgets/widgets.h"

namespace vellora::tk {

// Where the view's pages come from. Editors with a document of their own (the text-edit engine) fill
// the three calls themselves; `document_source` adapts the screens' document facade.
struct PageSource {
  std::function<int()> page_count;
  std::function<pdf::PageSize(int index)> page_size;  // points
  std::function<pdf::PageImage(int index, double scale)> render;  // scale: pixels per point
};
// Reads `*doc` at each call, so the editor may replace the document it points to.
PageSource document_source(const pdf::Document* doc);

enum class ZoomCommand { In, Out, Fit, Actual };

class SinglePageView : public Frame {
 public:
  SinglePageView(const Widget& parent, PageSource source, PageViewLimits limits = {});

  // Makes page `index` current and renders it; nothing when out of range.
  void show_page(int index);
  int current_page() const { return current_; }
  // Renders the current page now (the pending render, if any, is dropped).
  void render();
  // Clears the canvas (a document without pages).
  void clear();

  double zoom() const { return zoom_; }
  std::string zoom_label() const { return zoom_text(zoom_); }
  void zoom_in();
  void zoom_out();
  void zoom_fit();
  void zoom_actual();
  void set_zoom(double zoom);
  const PageViewLimits& limits() const { return limits_; }

  // Binds Control + plus / equal / keypad plus, minus / keypad minus and 0 on `w` (the editor's frame);
  // the canvas has them already.
  void bind_zoom_keys(Widget& w);

  // Called after each zoom command (before its delayed render), e.g. for the editor's status line.
  std::function<void(ZoomCommand)> on_zoom;
  // Called after each render with the page shown, e.g. to draw overlays or refresh labels.
  std::function<void(int page_index)> on_render;

  Canvas& canvas() { return *canvas_; }
  // Pixels per point of the raster on show, and its top-left corner on the canvas.
  double scale() const { return scale_; }
  std::pair<int, int> raster_origin() const { return {origin_x_, origin_y_}; }
  std::pair<int, int> raster_size() const { return {raster_w_, raster_h_}; }
  // Page point (x, y from the top-left, in points) to canvas pixels and back.
  std::pair<double, double> page_to_canvas(double x_pt, double y_pt) const;
  std::pair<double, double> canvas_to_page(double cx, double cy) const;
  // Canvas size at the last resize render.
  std::pair<int, int> last_canvas_size() const { return last_canvas_size_; }
  bool render_pending() const { return render_job_.pending(); }

 private:
  void schedule_render(int delay_ms);
  void on_wheel(int delta, int button, int state);
  void on_resize();

  PageSource source_;
  PageViewLimits limits_;
  int current_ = 0;
  double zoom_ = 1.0, scale_ = 1.0;
  int origin_x_ = 10, origin_y_ = 10, raster_w_ = 0, raster_h_ = 0;
  std::pair<int, int> last_canvas_size_{0, 0};
  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<Widget> vbar_, hbar_;
  std::optional<Photo> photo_;
  Timer render_job_;
  Timer resize_job_;
};

}  // namespace vellora::tk
