// The whole start-up under a private X server: the start-up sequence with a PDF on the command line
// ends in the document workspace; a second copy of the real program brings the first to the front
// and exits 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell/startup.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "services/desktop/app_paths.h"
#include "services/core/files.h"
#include "services/desktop/product_brand.h"
#include "services/desktop/update_checker.h"
#include "tests/support/fixtures.h"
#include "tests/support/xvfb.h"
#include "widgets/photo.h"
#include "widgets/tk.h"
#include "widgets/widgets.h"

// Last: X11's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vellora;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string x_title(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// Top-level windows whose title is `title` or ends with it (a document's name comes first while one
// is open), bottom of the stack first.
std::vector<Window> titled(Display* d, const std::string& title) {
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  XQueryTree(d, DefaultRootWindow(d), &r, &parent, &kids, &n);
  for (unsigned int i = 0; i < n; ++i)
    if (std::string t = x_title(d, kids[i]); t.size() >= title.size() && t.ends_with(title)) out.push_back(kids[i]);
  if (kids) XFree(kids);
  return out;
}

int stack_index(Display* d, Window w) {
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &r, &parent, &kids, &n);
  int idx = -1;
  for (unsigned int i = 0; i < n; ++i)
    if (kids[i] == w) idx = static_cast<int>(i);
  if (kids) XFree(kids);
  return idx;
}

// Where the machine allows it the program gets a network of its own with nothing in it, so its update
// check cannot leave this machine however long a loaded machine makes the test. X still reaches it
// through the server's socket file.
bool can_isolate_network() {
  static const bool ok = [] {
    try {
      return platform::run_process({"unshare", "-rn", "true"}).exit_code == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return ok;
}

pid_t start_program(const std::vector<std::string>& args, const fs::path& home, const fs::path& run_dir,
                    const fs::path& log) {
  bool isolate = can_isolate_network();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    // Killed at the end, the program cannot remove its work folders: keep them in the test's folder.
    setenv("TMPDIR", home.c_str(), 1);
    FILE* f = std::fopen(log.c_str(), "w");
    if (f) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::string exe = std::string(VELLORA_BINARY_DIR) + "/app/Vellora-PDF-Solution";
    std::vector<std::string> words;
    if (isolate) words = {"unshare", "-rn"};  // unshare execs the program in its own place: same pid
    words.push_back(exe);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// A copy of the program starting on a loaded machine, or built with the sanitizers, takes many seconds;
// each wait ends as soon as what it waits for is seen.
constexpr auto kStartLimit = 60s;

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  bool done = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!done) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(StartupWindow, SecondStartActivatesTheFirstAndExitsZero) {
  std::string display = fixtures::ensure_display();
  fixtures::TempDir dir;
  fs::path home = dir.path() / "home", run = dir.path() / "run";
  fs::create_directories(home);
  fs::create_directories(run);
  fs::path pdf = dir.path() / "a.pdf";
  write_file_bytes(pdf, fixtures::numbered_pdf(2));
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  // Windows come and go while we look: a vanished one is no error.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  // Windows of that title already on the display (another test's) are not the program's.
  std::vector<Window> earlier = titled(d, APP_NAME);

  auto fresh = [&] {
    std::vector<Window> out;
    for (Window w : titled(d, APP_NAME))
      if (std::find(earlier.begin(), earlier.end(), w) == earlier.end()) out.push_back(w);
    return out;
  };
  pid_t first = start_program({pdf.string()}, home, run, dir.path() / "first.log");
  Window main_win = 0;
  ASSERT_TRUE(wait_until([&] {
    auto w = fresh();
    if (!w.empty()) main_win = w.front();
    return main_win != 0;
  }, kStartLimit)) << slurp(dir.path() / "first.log");
  // Let the first copy finish its start-up (it raises itself for a moment after showing).
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : fs::recursive_directory_iterator(home))
      if (e.path().filename() == "startup.log" && slurp(e.path()).find("open from argv") != std::string::npos)
        return true;
    return false;
  }, kStartLimit));
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(fresh().size(), 1u);
  main_win = fresh().front();
  // The open document's name leads the title once it is open (a slow machine takes a while); the
  // second start must find the window all the same.
  EXPECT_TRUE(wait_until([&] { return x_title(d, main_win).rfind("a.pdf ", 0) == 0; }, kStartLimit)) << x_title(d, main_win);

  // A window of ours on top of the first copy's window.
  Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
  XMapRaised(d, cover);
  XSync(d, False);
  ASSERT_GT(stack_index(d, cover), stack_index(d, main_win));

  pid_t second = start_program({pdf.string()}, home, run, dir.path() / "second.log");
  // The second copy shows its message box (titled with the product name as well); close it.
  Window box = 0;
  ASSERT_TRUE(wait_until([&] {
    for (Window w : fresh())
      if (w != main_win) box = w;
    return box != 0;
  }, kStartLimit)) << slurp(dir.path() / "second.log");
  // Brought to the front: the first copy raises itself when it reads the second's request, which a
  // loaded machine may do after the box shows.
  EXPECT_TRUE(wait_until([&] { return stack_index(d, main_win) > stack_index(d, cover); }, kStartLimit))
      << stack_index(d, main_win) << " vs " << stack_index(d, cover);
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = box;
  ev.xclient.message_type = protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(del);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, box, False, NoEventMask, &ev);
  XSync(d, False);
  auto rc = wait_exit(second, kStartLimit);
  if (!rc) kill(second, SIGKILL);
  ASSERT_TRUE(rc.has_value()) << titled(d, APP_NAME).size() << " " << main_win << " " << box << slurp(dir.path() / "second.log");
  EXPECT_EQ(*rc, 0);
  EXPECT_NE(slurp(dir.path() / "second.log").find("is already running."), std::string::npos)
      << slurp(dir.path() / "second.log") << "\n--\n" << slurp(dir.path() / "first.log");
  // Only the first copy wrote a start-up log entry; the second opened nothing.
  std::string log = slurp(home / ".local/share/Vrex-PDFTool/startup.log");
  if (log.empty())
    for (const auto& e : fs::recursive_directory_iterator(home))
      if (e.path().filename() == "startup.log") log = slurp(e.path());
  size_t starts = 0;
  for (size_t p = log.find("start name="); p != std::string::npos; p = log.find("start name=", p + 1)) ++starts;
  EXPECT_EQ(starts, 1u) << log;

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
}

// Runs last: it ends this process's main window.
TEST(StartupWindow, CommandLinePdfOpensInTheWorkspace) {
  fixtures::ensure_display();
  fixtures::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  set_update_settings({"https://127.0.0.1:9/downloads/vellora-release.json", ""});
  fs::path pdf = home.path() / "Case file.pdf";
  write_file_bytes(pdf, fixtures::numbered_pdf(3));
  fs::path shot = fs::path(VELLORA_BINARY_DIR) / "tests" / "startup_workspace.png";

  struct Seen {
    std::string title;
    std::vector<std::string> texts;
    bool captured = false;
    bool page_drawn = false;
  } seen;
  tk::Interp& in = tk::Interp::get();
  // Looks at the window once the workspace shows, then ends the event loop like the close box would.
  auto keep = std::make_shared<int>(0);
  std::function<void()> probe;
  int tries = 0;
  probe = [&] {
    auto texts = tk::window_texts(".");
    bool ready = std::find(texts.begin(), texts.end(), "1 / 3") != texts.end() &&
                 std::find(texts.begin(), texts.end(), "Fit") != texts.end();
    if ((!ready || tries < 20) && ++tries < 200) {
      tk::after(50, keep, [&] { probe(); });
      return;
    }
    seen.title = in.str({"wm", "title", "."});
    seen.texts = texts;
    try {
      tk::capture_window_png(".", shot);
      seen.captured = true;
      tk::Photo photo = tk::capture_window(".");
      // The page is white on the dark canvas somewhere around the middle of the window.
      int white = 0;
      for (int x = photo.width() / 3; x < 2 * photo.width() / 3; x += 10) {
        auto px = photo.pixel(x, photo.height() / 2);
        if (px[0] > 240 && px[1] > 240 && px[2] > 240) ++white;
      }
      seen.page_drawn = white > 3;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    in.try_call({"destroy", "."});
  };
  tk::after(400, keep, [&] { probe(); });
  app::run_main({"", "\"" + pdf.string() + "\"", (home.path() / "missing.pdf").string()});

  // The open document names the window.
  EXPECT_EQ(seen.title, "Case file.pdf \u2014 " + std::string(APP_NAME));
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "1 / 3"), seen.texts.end());
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "Fit"), seen.texts.end());
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "Document — Case file.pdf"), seen.texts.end());
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "← Home"), seen.texts.end());
  EXPECT_TRUE(seen.captured);
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_TRUE(seen.page_drawn);

  std::string log = slurp(app::startup_log_path());
  auto at = [&](const std::string& s) { return log.find(s); };
  ASSERT_NE(at("  start name=Vellora PDF Solution\n"), std::string::npos) << log;
  EXPECT_LT(at("start name="), at("root created (withdrawn)"));
  EXPECT_LT(at("root created (withdrawn)"), at("open from argv: " + fs::canonical(pdf).string() + "\n"));
  EXPECT_LT(at("open from argv"), at("mainloop ended"));
  EXPECT_NE(at("mainloop ended"), std::string::npos);
  EXPECT_TRUE(fs::exists(version_stamp_path()));
  EXPECT_TRUE(fs::is_directory(app::output_dir()));
  set_update_settings({});
}
