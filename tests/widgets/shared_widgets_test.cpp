// The window-layer pieces the editors share, under a private X server: text outside the Basic
// Multilingual Plane read back from Tk, photos from PNG bytes, radio groups, list boxes, modal dialogs
// over a withdrawn main window, the worker port's threads, and the single-page view.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "services/pdf/document.h"
#include "tests/support/fixtures.h"
#include "tests/support/tk_fixture.h"
#include "widgets/page_view.h"
#include "widgets/photo.h"
#include "widgets/widgets.h"
#include "widgets/worker.h"

using namespace vellora;
using namespace vellora::tk;
using namespace std::chrono_literals;

namespace {
class SharedWidgets : public fixtures::TkTest {
 protected:
  void SetUp() override {
    win_ = std::make_unique<Toplevel>(root_, "Shared widgets");
    win_->geometry("700x600+0+0");
    settle();
  }
  void TearDown() override {
    win_.reset();
    settle();
  }
  Root root_;
  std::unique_ptr<Toplevel> win_;
};
}  // namespace

TEST_F(SharedWidgets, TextOutsideTheBasicPlaneReadsBackAsUtf8) {
  const std::string typed = "a\xF0\x9F\x94\x96" "b";  // a🔖b
  Entry e(*win_);
  e.pack();
  e.set(typed);
  EXPECT_EQ(e.get(), typed);
  // Through a Tcl variable and a list as well: every read goes through the same decoding.
  tk().call({"set", "::vellora::probe", typed + " x"});
  EXPECT_EQ(tk().str({"set", "::vellora::probe"}), typed + " x");
  EXPECT_EQ(tk().list({"list", typed, "c"}), (std::vector<std::string>{typed, "c"}));
  // Tcl's own encoding of the text is not UTF-8; the decoder mends exactly that.
  EXPECT_EQ(from_tcl_utf8("a\xED\xA0\xBD\xED\xB4\x96" "b", 8), typed);
  EXPECT_EQ(from_tcl_utf8("x\xC0\x80y", 4), std::string("x\0y", 3));
}

TEST_F(SharedWidgets, PhotoFromPngBytes) {
  pdf::Document doc = pdf::Document::open(fixtures::numbered_pdf(1));
  Bytes png = doc.render_png(0, 36);
  Photo p = photo_from_png(png);
  EXPECT_EQ(p.width(), 306);
  EXPECT_EQ(p.height(), 396);
  EXPECT_GT(p.pixel(5, 5)[0], 240);  // a white page corner
  EXPECT_THROW(photo_from_png("not a png"), TkError);
}

TEST_F(SharedWidgets, RadioGroupAndListBox) {
  std::vector<std::string> changes;
  RadioGroup g(*win_, {{"before", "Before"}, {"after", "After"}}, "after", [&](const std::string& v) { changes.push_back(v); });
  g.pack();
  EXPECT_EQ(g.get(), "after");
  g.choose("before");
  EXPECT_EQ(g.get(), "before");
  EXPECT_EQ(changes, std::vector<std::string>{"before"});
  g.set("after");  // set does not count as a click
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_TRUE(g.button_path("nothing").empty());

  std::vector<int> picked;
  ListBox list(*win_, 5, 20, [&](int i) { picked.push_back(i); });
  list.pack();
  list.set_items({"one", "two \xF0\x9F\x93\x84", "three"});
  settle();
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list.selected(), -1);
  list.select(2);
  settle();
  EXPECT_EQ(list.selected(), 2);
  ASSERT_FALSE(picked.empty());
  EXPECT_EQ(picked.back(), 2);
}

// The main window is withdrawn here (as at start-up): a dialog transient for it would never show.
TEST_F(SharedWidgets, ModalDialogShowsOverAWithdrawnMainWindowAndCloses) {
  ASSERT_EQ(tk().integer({"winfo", "ismapped", "."}), 0);
  ModalDialog d(root_, "Question");
  Label l(d.body(), "Body text");
  l.pack();
  bool seen_viewable = false;
  tk::after(150, d.token(), [&] {
    seen_viewable = tk().integer({"winfo", "viewable", d.path()}) == 1;
    d.close();
  });
  auto started = std::chrono::steady_clock::now();
  d.center(300, 200);
  d.run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_TRUE(seen_viewable);
  EXPECT_TRUE(d.closed());
  // Over a mapped window it is transient for that window.
  ModalDialog over(*win_, "Over the window");
  EXPECT_EQ(tk().str({"wm", "transient", over.path()}), win_->path());
  over.close();
}

TEST_F(SharedWidgets, ThreadWorkerPostsBackToTheUserInterfaceThread) {
  Liveness life;
  std::thread::id ui = std::this_thread::get_id(), job_thread, step_thread;
  std::atomic<bool> done{false};
  worker_port().start([&, token = life.token()] {
    job_thread = std::this_thread::get_id();
    worker_port().post(token, [&] {
      step_thread = std::this_thread::get_id();
      done = true;
    });
  });
  ASSERT_TRUE(wait_for([&] { return done.load(); }));
  EXPECT_NE(job_thread, ui);
  EXPECT_EQ(step_thread, ui);
}

TEST_F(SharedWidgets, SinglePageViewFitsZoomsAndCapsItsRaster) {
  pdf::Document doc = pdf::Document::open(fixtures::numbered_pdf(3));
  PageViewLimits limits;
  limits.pixel_cap = 1500;
  SinglePageView view(*win_, document_source(&doc), limits);
  view.pack({"-fill", "both", "-expand", 1});
  int renders = 0;
  view.on_render = [&](int) { ++renders; };
  settle();
  view.show_page(1);
  settle();
  int w = view.canvas().width();
  ASSERT_GT(w, 400);
  // Fit to width: the raster fills the canvas less 40 pixels, centred, 10 from the top.
  EXPECT_EQ(view.raster_size().first, w - 40);
  EXPECT_EQ(view.raster_origin(), std::make_pair((w - (w - 40)) / 2, 10));
  auto badge = view.canvas().find_withtag("badge");
  ASSERT_EQ(badge.size(), 2u);
  EXPECT_EQ(tk().str({view.canvas().path(), "itemcget", badge[1], "-text"}), "Page 2  \u00b7  Fit");
  // The X11 wheel with Control zooms; three quick steps render once, 40 ms later.
  renders = 0;
  for (int i = 0; i < 3; ++i) tk().call({"event", "generate", view.canvas().path(), "<Control-Button-4>"});
  EXPECT_EQ(view.zoom_label(), "160%");
  EXPECT_TRUE(view.render_pending());
  ASSERT_TRUE(wait_for([&] { return renders > 0; }));
  settle();
  EXPECT_EQ(renders, 1);
  // The cap holds: 160% of fit would be wider than 1500 pixels.
  EXPECT_LE(view.raster_size().first, 1500);
  EXPECT_LE(view.raster_size().second, 1500);
  // Button 5 without Control scrolls instead of zooming.
  tk().call({"event", "generate", view.canvas().path(), "<Button-5>"});
  EXPECT_EQ(view.zoom_label(), "160%");
  // Page points and canvas pixels map both ways.
  auto [cx, cy] = view.page_to_canvas(100, 200);
  auto [px, py] = view.canvas_to_page(cx, cy);
  EXPECT_NEAR(px, 100, 1e-6);
  EXPECT_NEAR(py, 200, 1e-6);
  // A resize renders once the event loop is idle, and only when the size really changed.
  renders = 0;
  win_->geometry("600x500+0+0");
  ASSERT_TRUE(wait_for([&] { return renders > 0; }));
  settle();
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(view.last_canvas_size().first, view.canvas().width());
  view.show_page(7);  // out of range: nothing
  EXPECT_EQ(view.current_page(), 1);
}
