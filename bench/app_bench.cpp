// Desktop application benchmark, run by bench/app_bench.sh under its own X server.
//
//   app_bench make-doc OUT.pdf PAGES      a long filing: text pages, a picture every 25th page, bookmarks
//   app_bench startup PROGRAM RUNS         the real program, start to home screen drawn
//   app_bench viewer DOC.pdf RUNS [STEP]   opening, zoom, page-down and memory, in this process
//   app_bench floor DOC.pdf DPI RUNS       `mutool draw` of the first page at DPI
//
// Every figure is printed as "name value" on a line starting with "=", for the script to read.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/main_window.h"
#include "app/workspace/workspace_session.h"
#include "platform/process.h"
#include "services/core/files.h"
#include "services/core/types.h"
#include "services/fz/fz.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/update_checker.h"
#include "tests/support/fixtures.h"
#include "widgets/tk.h"

// Last: X11's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vellora;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secs_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const std::string& name, double value) { std::printf("= %s %.6f\n", name.c_str(), value); }

std::string join(const std::vector<double>& v) {
  std::string out;
  char buf[32];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, "%s%.3f", out.empty() ? "" : " ", x);
    out += buf;
  }
  return out;
}

// Kilobytes of a VmRSS/VmHWM line of /proc/self/status.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// ---- make-doc ----

int make_doc(const fs::path& out, int pages) {
  fixtures::PdfBuilder b;
  Outline outline;
  for (int p = 0; p < pages; ++p) {
    fixtures::PageDef def;
    def.lines.push_back("IN THE HIGH COURT OF JUDICATURE  -  W.P. (C) No. 1234 of 2026  -  Page " +
                        std::to_string(p + 1));
    for (int l = 0; l < 38; ++l)
      def.lines.push_back(std::to_string(l + 1) + ". That the petitioner respectfully submits the facts set out "
                          "in this paragraph, which bear on the relief sought.");
    def.image = (p % 25 == 24);
    b.page(std::move(def));
    if (p % 10 == 0) outline.push_back({1, "Annexure " + std::to_string(p / 10 + 1), p + 1});
  }
  b.outline(std::move(outline));
  write_file_bytes(out, b.build());
  return 0;
}

// ---- startup: the real program ----

bool has_title(Display* d, Window w, const std::string& title) {
  XTextProperty prop{};
  if (!XGetWMName(d, w, &prop) || !prop.value) return false;
  bool same = std::string(reinterpret_cast<char*>(prop.value), prop.nitems) == title;
  XFree(prop.value);
  return same;
}

// The viewable top-level window titled `title`, or 0.
Window viewable_titled(Display* d, const std::string& title) {
  Window r, parent, *kids = nullptr, found = 0;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &r, &parent, &kids, &n);
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && has_title(d, kids[i], title))
      found = kids[i];
  }
  if (kids) XFree(kids);
  return found;
}

// Distinct colours on a sample grid of the window: a drawn home screen has text, tiles and a header;
// a freshly mapped window is one flat colour.
size_t drawn_colours(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 8 || a.height < 8) return 0;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return 0;
  std::vector<unsigned long> seen;
  for (int y = 0; y < a.height; y += 3)
    for (int x = 0; x < a.width; x += 3) {
      unsigned long px = XGetPixel(img, x, y);
      if (std::find(seen.begin(), seen.end(), px) == seen.end()) seen.push_back(px);
      if (seen.size() > 64) break;
    }
  XDestroyImage(img);
  return seen.size();
}

int startup(const fs::path& program, int runs) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::cerr << "no X display\n";
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::vector<double> times;
  // One start first to warm the disk cache and the font cache; it is not counted.
  for (int run = 0; run <= runs; ++run) {
    fixtures::TempDir home;
    fs::create_directories(home.path() / "run");
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", home.path().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
      FILE* f = std::fopen((home.path() / "log").c_str(), "w");
      if (f) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
      }
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    double t = -1;
    // Killed long before the update check's first attempt (six seconds after start).
    while (secs_since(t0) < 5.0) {
      Window w = viewable_titled(d, APP_NAME);
      if (w && drawn_colours(d, w) >= 8) {
        t = secs_since(t0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (t < 0) {
      std::cerr << "the home screen did not appear within 5 s\n";
      return 1;
    }
    if (run > 0) times.push_back(t);
    // Let the window disappear before the next start looks for one.
    for (int i = 0; i < 200 && viewable_titled(d, APP_NAME); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(d);
  std::printf("  start-up runs (s): %s\n", join(times).c_str());
  report("startup_s", median(times));
  return 0;
}

// ---- viewer: in this process ----

// Handles events until `done` or the limit; no sleeping while events are pending.
bool pump_until(const std::function<bool()>& done, double limit_s = 60) {
  auto t0 = Clock::now();
  while (!done()) {
    if (secs_since(t0) > limit_s) return false;
    if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void pump_for(double s) {
  pump_until([] { return false; }, s);
}

// Tk draws in idle callbacks; timers already set for later (neighbouring pages) are not waited for.
void draw_now() { tk::Interp::get().call({"update", "idletasks"}); }

// Highest canvas item id: every render deletes the items and creates new ones.
long last_item(const std::string& canvas) {
  long best = 0;
  for (const auto& id : tk::Interp::get().list({canvas, "find", "all"})) best = std::max(best, std::stol(id));
  return best;
}

bool has_raster(app::PDFWorkspace& ws, int page) {
  auto r = ws.rasterised_pages();
  return std::find(r.begin(), r.end(), page) != r.end();
}

int viewer(const fs::path& doc, int runs, int step) {
  fixtures::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  fs::create_directories(home.path() / "tmp");
  setenv("TMPDIR", (home.path() / "tmp").c_str(), 1);
  // The update check may only knock on a closed local port.
  set_update_settings({"https://127.0.0.1:9/downloads/vellora-release.json", ""});
  tk::Interp& in = tk::Interp::get();

  auto t0 = Clock::now();
  app::PDFSuiteApp app;
  in.call({"wm", "deiconify", "."});
  in.update();
  app._force_visible();
  pump_until([&] { return in.integer({"winfo", "viewable", "."}) == 1; });
  in.update();
  report("startup_in_process_s", secs_since(t0));
  pump_for(1.5);  // the start-up timers (raise, topmost) run out
  // Opening a document maximises the window; without a window manager on this server nothing would,
  // so the window takes the screen as a maximised one would.
  in.call({"wm", "geometry", ".",
           std::to_string(in.integer({"winfo", "screenwidth", "."})) + "x" +
               std::to_string(in.integer({"winfo", "screenheight", "."}) - 40) + "+0+0"});
  pump_for(0.5);
  long base_kb = status_kb("VmRSS");

  // (b) open to the first page drawn; each run after the first opens it again over the open copy,
  // as Open does.
  std::vector<double> opens;
  double first_w = 0;
  for (int run = 0; run < runs; ++run) {
    auto t = Clock::now();
    app._open_pdf_workspace(doc);
    if (!pump_until([&] { return app.workspace() && has_raster(*app.workspace(), 0); })) {
      std::cerr << "the first page was never drawn\n";
      return 1;
    }
    draw_now();
    opens.push_back(secs_since(t));
    first_w = app.workspace()->layout().at(0).w;
    pump_for(1.5);  // the fits scheduled for the settled window size, and the working file
  }
  app::PDFWorkspace& ws = *app.workspace();
  double page_w = 0;
  page_w = ws.doc().page_size(0).width;
  std::printf("  opens (s): %s\n", join(opens).c_str());
  report("open_first_page_s", median(opens));
  report("first_page_dpi", first_w / page_w * 72.0);
  report("first_page_px_w", first_w);
  report("pages", ws._page_count());

  const std::string canvas = ws.canvas().path();
  auto rendered_after = [&](auto action) {
    long before = last_item(canvas);
    auto t = Clock::now();
    action();
    pump_until([&] { return last_item(canvas) > before; });
    draw_now();
    return secs_since(t);
  };

  // (c) zoom steps (in and out in turn) and page-downs ("▶").
  std::vector<double> zooms, downs;
  for (int i = 0; i < runs * 2; ++i)
    zooms.push_back(rendered_after([&] { ws._zoom_by(i % 2 ? -app::ZOOM_STEP : app::ZOOM_STEP); }));
  for (int i = 0; i < runs * 2; ++i) {
    int target = ws.current_page() + 1;
    downs.push_back(rendered_after([&] { ws._next_page(); }));
    if (!has_raster(ws, target)) {
      std::cerr << "page " << target + 1 << " was not drawn after page-down\n";
      return 1;
    }
  }
  std::printf("  zoom steps (s): %s\n  page-downs (s): %s\n", join(zooms).c_str(), join(downs).c_str());
  report("zoom_step_s", median(zooms));
  report("page_down_s", median(downs));

  // (d) memory: through the whole document at fit, then at the highest zoom scrolling a stretch.
  ws._zoom_fit();
  pump_for(0.3);
  std::vector<double> steps;
  long peak_rss = status_kb("VmRSS");
  auto t_all = Clock::now();
  for (int p = step; p < ws._page_count(); p += step) {
    steps.push_back(rendered_after([&] { ws._load_page(p); }));
    peak_rss = std::max(peak_rss, status_kb("VmRSS"));
  }
  report("scroll_through_s", secs_since(t_all));
  report("scroll_step_median_s", median(steps));
  report("scroll_step_max_s", steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end()));
  ws._load_page(ws._page_count() / 2);
  pump_for(0.3);
  while (ws.zoom() < app::ZOOM_MAX) {
    double before = ws.zoom();
    rendered_after([&] { ws._zoom_by(app::ZOOM_STEP); });
    peak_rss = std::max(peak_rss, status_kb("VmRSS"));
    if (ws.zoom() <= before) break;
  }
  pump_for(0.3);
  report("max_zoom_percent", ws.zoom() * 100);
  for (int i = 0; i < 60; ++i) {
    in.call({canvas, "yview", "scroll", 1, "pages"});
    pump_for(0.06);  // the raster job follows the scroll after 30 ms
    peak_rss = std::max(peak_rss, status_kb("VmRSS"));
  }
  // The working file's compact save, which runs behind the first page: opening without any window
  // until the file is complete.
  std::vector<double> sessions;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    app::WorkspaceSession s(doc, home.path(), {});
    (void)s.work_path();
    sessions.push_back(secs_since(t));
  }
  report("working_file_ready_s", median(sessions));
  report("rss_before_open_mb", base_kb / 1024.0);
  report("rss_peak_sampled_mb", peak_rss / 1024.0);
  report("vm_hwm_mb", status_kb("VmHWM") / 1024.0);
  return 0;
}

// ---- floor: mutool draw of the same first page ----

int floor_bench(const fs::path& doc, double dpi, int runs) {
  fixtures::TempDir dir;
  std::vector<double> times;
  char r[32];
  std::snprintf(r, sizeof r, "%.2f", dpi);
  for (int run = 0; run <= runs; ++run) {
    auto t0 = Clock::now();
    auto res = platform::run_process({"mutool", "draw", "-q", "-r", r, "-o", (dir.path() / "p1.png").string(),
                                      doc.string(), "1"});
    double t = secs_since(t0);
    if (res.exit_code != 0) {
      std::cerr << "mutool draw failed: " << res.err << "\n";
      return 1;
    }
    if (run > 0) times.push_back(t);  // the first run warms the cache
  }
  std::printf("  mutool draw runs (s): %s\n", join(times).c_str());
  report("mutool_first_page_s", median(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 3 && a[0] == "make-doc") return make_doc(a[1], std::stoi(a[2]));
    if (a.size() == 3 && a[0] == "startup") return startup(a[1], std::stoi(a[2]));
    if ((a.size() == 3 || a.size() == 4) && a[0] == "viewer")
      return viewer(a[1], std::stoi(a[2]), a.size() == 4 ? std::max(1, std::stoi(a[3])) : 1);
    if (a.size() == 4 && a[0] == "floor") return floor_bench(a[1], std::stod(a[2]), std::stoi(a[3]));
  } catch (const std::exception& e) {
    std::cerr << "app_bench: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: app_bench make-doc OUT.pdf PAGES | startup PROGRAM RUNS | viewer DOC.pdf RUNS [STEP] | "
               "floor DOC.pdf DPI RUNS\n";
  return 2;
}
