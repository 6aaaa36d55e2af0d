/*
 * Shows one page of a PageSource on a Tk canvas, with two ttk scrollbars, wheel and Control-key
 * zoom, and an accent badge. Each render asks the source for the page size and a fresh raster at
 * the scale the logic functions compute. It records the raster's origin, size and scale for the
 * point/pixel conversions, then calls on_render. Zoom changes go through a 40 ms render_job_
 * timer. Canvas resizes go through a zero-delay resize_job_ timer. Calling render() directly
 * cancels the pending zoom render.
 */
#include "widgets/page_view.h"

#include <algorithm>
#include <cmath>

#include "services/desktop/ui_theme.h"

namespace vellora::tk {

namespace {

// A ttk scrollbar made through the generic Widget constructor, so it needs no wrapper class of its
// own.
class Bar : public Widget {
 public:
  Bar(const Widget& parent, const Words& options) : Widget(parent, "ttk::scrollbar", options) {}
};

// Tk passes event fields as text; decimals are rounded, and any text stod rejects becomes 0, which
// wheel_action treats as no movement.
int to_int(const std::string& s) {
  try {
    return static_cast<int>(std::lround(std::stod(s)));
  } catch (...) {
    return 0;
  }
}

}  // namespace

PageSource document_source(const pdf::Document* doc) {
  PageSource s;
  // The lambdas keep the pointer, not the document, so each call sees whatever *doc holds at that
  // time. A null or empty document reports no pages.
  s.page_count = [doc] { return doc && *doc ? doc->page_count() : 0; };
  s.page_size = [doc](int i) { return doc->page_size(i); };
  // The PageSource scale is pixels per point; multiplying by 72, the points in an inch, passes
  // pixels per inch on to the document.
  s.render = [doc](int i, double scale) { return doc->render(i, scale * 72.0); };
  return s;
}

SinglePageView::SinglePageView(const Widget& parent, PageSource source, PageViewLimits limits)
    : Frame(parent, FrameStyle{}), source_(std::move(source)), limits_(limits) {
  Interp& in = Interp::get();
  canvas_ = std::make_unique<Canvas>(*this, "#b0b0b0");
  canvas_->configure({"-cursor", "arrow"});
  // The scrollbars drive the canvas's xview/yview here, and the canvas reports its view back to
  // them through the scroll commands set next.
  vbar_ = std::make_unique<Bar>(*this, Words{"-orient", "vertical", "-command",
                                             std::vector<std::string>{canvas_->path(), "yview"}});
  hbar_ = std::make_unique<Bar>(*this, Words{"-orient", "horizontal", "-command",
                                             std::vector<std::string>{canvas_->path(), "xview"}});
  canvas_->configure({"-yscrollcommand", std::vector<std::string>{vbar_->path(), "set"}, "-xscrollcommand",
                      std::vector<std::string>{hbar_->path(), "set"}});
  canvas_->grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  vbar_->grid({"-row", 0, "-column", 1, "-sticky", "ns"});
  hbar_->grid({"-row", 1, "-column", 0, "-sticky", "ew"});
  // Weight 1 on row 0 and column 0 gives all spare space to the canvas, leaving the bars at their
  // natural thickness.
  in.call({"grid", "columnconfigure", path(), 0, "-weight", 1});
  in.call({"grid", "rowconfigure", path(), 0, "-weight", 1});

  // Tk sends key events to the focus widget, so the canvas takes focus on mouse entry to receive
  // its zoom keys. try_call lets a failed focus go by without an error.
  canvas_->bind("<Enter>", [this](const std::vector<std::string>&) { Interp::get().try_call({"focus", canvas_->path()}); });
  auto wheel = [this](const std::vector<std::string>& a) { on_wheel(to_int(a.at(0)), to_int(a.at(1)), to_int(a.at(2))); };
  // All three bindings feed on_wheel as (delta, button, state). MouseWheel carries %D with button
  // 0, while X11 buttons 4 and 5 carry delta 0 with their button number.
  canvas_->bind_and_stop("<MouseWheel>", wheel, {"%D", "0", "%s"});
  canvas_->bind_and_stop("<Button-4>", wheel, {"0", "4", "%s"});
  canvas_->bind_and_stop("<Button-5>", wheel, {"0", "5", "%s"});
  bind_zoom_keys(*canvas_);
  // The canvas's own size decides: it changes after its frame's, once the grid has placed it.
  canvas_->bind("<Configure>", [this](const std::vector<std::string>&) { on_resize(); });
}

void SinglePageView::bind_zoom_keys(Widget& w) {
  auto in_ = [this](const std::vector<std::string>&) { zoom_in(); };
  auto out = [this](const std::vector<std::string>&) { zoom_out(); };
  auto fit = [this](const std::vector<std::string>&) { zoom_fit(); };
  // Each key is bound separately, so one binding that fails does not stop the others.
  for (const char* ev : {"<Control-plus>", "<Control-equal>", "<Control-KP_Add>"}) {
    try {
      w.bind_and_stop(ev, in_);
    } catch (const TkError&) {
      // A key this platform cannot bind is skipped.
    }
  }
  for (const char* ev : {"<Control-minus>", "<Control-KP_Subtract>"}) {
    try {
      w.bind_and_stop(ev, out);
    } catch (const TkError&) {
      // Skipped as above.
    }
  }
  try {
    w.bind_and_stop("<Control-Key-0>", fit);
  } catch (const TkError&) {
    // Skipped as above.
  }
}

void SinglePageView::on_wheel(int delta, int button, int state) {
  auto a = wheel_action(delta, button, state);
  if (!a) return;
  if (a->zoom > 0) zoom_in();
  else if (a->zoom < 0) zoom_out();
  else canvas_->yview_scroll(a->scroll);
}

void SinglePageView::on_resize() {
  int w = 0, h = 0;
  try {
    w = canvas_->width();
    h = canvas_->height();
  } catch (...) {
    return;
  }
  // Sizes under 20 pixels (a canvas not yet mapped) and repeats of the last size are ignored, so
  // identical Configure events cost no render.
  if (w < 20 || h < 20 || std::make_pair(w, h) == last_canvas_size_) return;
  last_canvas_size_ = {w, h};
  resize_job_ = Timer(0, token(), [this] { render(); });
}

void SinglePageView::schedule_render(int delay_ms) {
  // Renders after delay_ms; render() cancels render_job_, so a direct render supersedes a pending
  // one.
  render_job_ = Timer(delay_ms, token(), [this] { render(); });
}

void SinglePageView::show_page(int index) {
  int n = source_.page_count ? source_.page_count() : 0;
  // An out-of-range index leaves the current page and the canvas untouched.
  if (n == 0 || index < 0 || index >= n) return;
  current_ = index;
  render();
}

void SinglePageView::clear() {
  render_job_.cancel();
  canvas_->clear();
  // Dropping the photo means the next render creates a new one; the raster size reads 0 x 0 until
  // then.
  photo_.reset();
  raster_w_ = raster_h_ = 0;
}

void SinglePageView::render() {
  render_job_.cancel();
  canvas_->clear();
  int n = source_.page_count ? source_.page_count() : 0;
  // If current_ is out of range (for example the document shrank), the canvas stays cleared.
  if (current_ < 0 || current_ >= n) return;
  // Example: a canvas 840 wide with a 612 pt page gives fit = 800 / 612 ≈ 1.307. At zoom 1.0 the
  // raster is about 800 px wide, placed at x = (840 − 800) / 2 = 20.
  int W = std::max(canvas_->width(), 400), H = std::max(canvas_->height(), 200);
  pdf::PageSize size = source_.page_size(current_);
  double fit = fit_width_scale(W, size.width);
  scale_ = capped_scale(fit, zoom_, size.width, size.height, limits_);
  pdf::PageImage img = source_.render(current_, scale_);
  // The Photo is made on first use and refilled on later renders, so the canvas image keeps one Tk
  // image name.
  if (!photo_) photo_.emplace();
  photo_->put_rgb(img.rgb.data(), img.width, img.height, img.stride);
  RasterPlacement p = place_raster(W, H, img.width, img.height);
  origin_x_ = p.x;
  origin_y_ = p.y;
  raster_w_ = img.width;
  raster_h_ = img.height;
  canvas_->set_scrollregion(0, 0, p.scroll_w, p.scroll_h);
  canvas_->create_image(p.x, p.y, photo_->name(), "nw", {"page"});
  const Theme& th = get_theme();
  // The badge has a fixed size of 150 × 24 pixels at the raster's corner. Both the rectangle and
  // the text carry the "badge" tag.
  canvas_->create_rectangle(p.x, p.y, p.x + 150, p.y + 24, th.accent, "", {"badge"});
  canvas_->create_text(p.x + 8, p.y + 12, page_badge_text(current_, zoom_), font(10, true), "#ffffff", "w", {"badge"});
  if (on_render) on_render(current_);
}

void SinglePageView::set_zoom(double zoom) {
  zoom_ = clamp_zoom(zoom, limits_);
  // Unlike the zoom buttons, set_zoom does not call on_zoom.
  schedule_render(40);
}

void SinglePageView::zoom_in() {
  zoom_ = zoom_in_from(zoom_, limits_);
  if (on_zoom) on_zoom(ZoomCommand::In);
  schedule_render(40);
}

void SinglePageView::zoom_out() {
  zoom_ = zoom_out_from(zoom_, limits_);
  if (on_zoom) on_zoom(ZoomCommand::Out);
  schedule_render(40);
}

void SinglePageView::zoom_fit() {
  // A zoom of 1.0 means fitted to the width; zoom_text shows it as "Fit".
  zoom_ = 1.0;
  if (on_zoom) on_zoom(ZoomCommand::Fit);
  schedule_render(40);
}

void SinglePageView::zoom_actual() {
  int n = source_.page_count ? source_.page_count() : 0;
  if (current_ < 0 || current_ >= n) return;
  int W = std::max(canvas_->width(), 400);
  // Uses the same 400-pixel minimum width as render, so the zoom it picks matches the fit scale
  // the next render computes.
  zoom_ = zoom_for_actual_size(fit_width_scale(W, source_.page_size(current_).width), limits_);
  if (on_zoom) on_zoom(ZoomCommand::Actual);
  schedule_render(40);
}

std::pair<double, double> SinglePageView::page_to_canvas(double x_pt, double y_pt) const {
  return {origin_x_ + x_pt * scale_, origin_y_ + y_pt * scale_};
}

std::pair<double, double> SinglePageView::canvas_to_page(double cx, double cy) const {
  // Before any render sets a positive scale, a scale of 1 stands in so the division stays defined.
  double s = scale_ > 0 ? scale_ : 1.0;
  return {(cx - origin_x_) / s, (cy - origin_y_) / s};
}

}  // namespace vellora::tk
