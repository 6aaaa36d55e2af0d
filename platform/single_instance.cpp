/*
 * Keeps one running copy per user and lets a second start bring the first copy's window forward.
 * On Windows the lock is a named mutex and the window is marked with a window property. On other
 * systems the lock is an exclusive flock on a file, and the mark is an X11 property holding the
 * key as UTF-8 bytes. The first copy keeps the returned lock alive and calls mark_main_window once
 * its window exists; a later start that gets nullptr calls activate_marked_window with the same
 * key. Each X function opens its own display connection and ignores X errors while it runs.
 */
#include "platform/single_instance.h"

#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstring>
#include <functional>
#include <vector>

namespace vellora::platform {

namespace fs = std::filesystem;

// An unset or empty XDG_RUNTIME_DIR falls back to the temporary folder, so lock name "app" gives
// "<runtime dir>/app.lock" or "<temp dir>/app.lock".
fs::path instance_lock_path(const std::string& lock_name) {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir = (run && *run) ? fs::path(run) : fs::temp_directory_path();
  return dir / (lock_name + ".lock");
}

#ifdef _WIN32

namespace {
class MutexLock : public InstanceLock {
 public:
  explicit MutexLock(HANDLE h) : h_(h) {}
  ~MutexLock() override {
    if (h_) CloseHandle(h_);
  }

 private:
  HANDLE h_;
};
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  // With length -1 the count includes the terminating null, so the string is sized one less and
  // holds no trailing null.
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}
}  // namespace

// Requests initial ownership. When another copy created the mutex first, GetLastError reports
// ERROR_ALREADY_EXISTS and this copy closes its handle. Otherwise the handle stays open inside
// MutexLock, which keeps the named mutex in existence.
std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& lock_name) {
  HANDLE h = CreateMutexW(nullptr, TRUE, widen(lock_name).c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (h) CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<MutexLock>(h);
}

void mark_main_window(unsigned long window, const std::string& key) {
  HWND top = GetAncestor(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), GA_ROOT);
  // The mark goes on the root ancestor, the top-level window that EnumWindows visits; any non-null
  // property value counts as marked.
  if (top) SetPropW(top, widen(key).c_str(), reinterpret_cast<HANDLE>(1));
}

namespace {
struct MarkSearch {
  std::wstring key;
  HWND found = nullptr;
};
// Returning FALSE stops EnumWindows at the first visible marked window.
BOOL CALLBACK find_marked(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<MarkSearch*>(p);
  if (GetPropW(w, s->key.c_str()) && IsWindowVisible(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

bool activate_marked_window(const std::string& key) {
  MarkSearch search{widen(key)};
  EnumWindows(find_marked, reinterpret_cast<LPARAM>(&search));
  HWND w = search.found;
  if (!w) return false;
  ShowWindow(w, SW_RESTORE);
  // SW_RESTORE un-minimises the window first. True is returned once the window was found, whatever
  // SetForegroundWindow does.
  SetForegroundWindow(w);
  return true;
}

#else

namespace {
class FileLock : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_;
};

// Used when the lock could not be set up for a reason other than another copy holding it; the
// caller runs as the only copy, but nothing is held.
class NoLock : public InstanceLock {};

const char* const MARK_PROPERTY = "_VELLORA_INSTANCE";

// Asks for up to 1024 32-bit units of the mark, typed UTF8_STRING. A window without the property,
// or with another type, gives an empty string.
std::string window_mark(Display* d, Window w) {
  Atom mark = XInternAtom(d, MARK_PROPERTY, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, mark, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return out;
}

// Checks this window's direct children first, then recurses into each child with one less depth.
// Depth 2 from the root therefore reaches children, grandchildren and great-grandchildren.
Window find_marked(Display* d, Window root, const std::string& key, int depth) {
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return 0;
  Window found = 0;
  // Only a window on screen counts: a withdrawn or half-destroyed one is skipped.
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (window_mark(d, kids[i]) == key && XGetWindowAttributes(d, kids[i], &attrs) && attrs.map_state == IsViewable)
      found = kids[i];
  }
  for (unsigned int i = 0; i < n && !found && depth > 0; ++i) found = find_marked(d, kids[i], key, depth - 1);
  if (kids) XFree(kids);
  return found;
}

// Swallows X errors such as a window vanishing mid-search, which would otherwise go to Xlib's
// default handler and end the process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& lock_name) {
  // On success the descriptor stays open inside FileLock for the process's life; the flock is
  // released when it closes.
  int fd = open(instance_lock_path(lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::make_unique<NoLock>();
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<FileLock>(fd);
  // errno is read before close, which could change it. Only EWOULDBLOCK means another copy holds
  // the lock; any other flock failure lets this copy run without one.
  bool held = errno == EWOULDBLOCK;
  close(fd);
  if (held) return nullptr;
  return std::make_unique<NoLock>();
}

void mark_main_window(unsigned long window, const std::string& key) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  auto old = XSetErrorHandler(ignore_x_errors);
  // The toolkit's id is the inner window; the title and the window manager's hints sit on its parent.
  Window target = static_cast<Window>(window), r = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, target, &r, &parent, &kids, &n)) {
    if (kids) XFree(kids);
    // When the parent is the root, the window has not been reparented, and the window itself is
    // marked.
    if (parent && parent != r) target = parent;
  }
  Atom mark = XInternAtom(d, MARK_PROPERTY, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  // Format 8 with PropModeReplace stores the key's bytes, replacing any earlier mark.
  XChangeProperty(d, target, mark, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(key.data()),
                  static_cast<int>(key.size()));
  // XSync sends the request and lets any error reach the ignoring handler before the old handler
  // is put back.
  XSync(d, False);
  XSetErrorHandler(old);
  XCloseDisplay(d);
}

bool activate_marked_window(const std::string& key) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  auto old = XSetErrorHandler(ignore_x_errors);
  Window root = DefaultRootWindow(d);
  // Window managers reparent top-level windows, so look a few levels down.
  Window w = find_marked(d, root, key, 2);
  if (w) {
    // XMapRaised shows and raises the window directly. The _NET_ACTIVE_WINDOW client message asks
    // the window manager to activate it, and XSetInputFocus also sets focus directly.
    XMapRaised(d, w);
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = active;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // a normal application
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
  }
  XSetErrorHandler(old);
  XCloseDisplay(d);
  return w != 0;
}

#endif

}  // namespace vellora::platform
