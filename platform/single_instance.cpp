#include "platform/single_instance.h"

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
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}
}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& lock_name) {
  HANDLE h = CreateMutexW(nullptr, TRUE, widen(lock_name).c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (h) CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<MutexLock>(h);
}

bool activate_window_titled(const std::string& title) {
  HWND w = FindWindowW(nullptr, widen(title).c_str());
  if (!w) return false;
  ShowWindow(w, SW_RESTORE);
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

class NoLock : public InstanceLock {};

std::string window_title(Display* d, Window w) {
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

Window find_titled(Display* d, Window root, const std::string& title, int depth) {
  Window r, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return 0;
  Window found = 0;
  // Only a window on screen counts: a withdrawn or half-destroyed one of the same title is skipped.
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes attrs;
    if (window_title(d, kids[i]) == title && XGetWindowAttributes(d, kids[i], &attrs) && attrs.map_state == IsViewable)
      found = kids[i];
  }
  for (unsigned int i = 0; i < n && !found && depth > 0; ++i) found = find_titled(d, kids[i], title, depth - 1);
  if (kids) XFree(kids);
  return found;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

std::unique_ptr<InstanceLock> acquire_instance_lock(const std::string& lock_name) {
  int fd = open(instance_lock_path(lock_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::make_unique<NoLock>();
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<FileLock>(fd);
  bool held = errno == EWOULDBLOCK;
  close(fd);
  if (held) return nullptr;
  return std::make_unique<NoLock>();
}

bool activate_window_titled(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  auto old = XSetErrorHandler(ignore_x_errors);
  Window root = DefaultRootWindow(d);
  // Window managers reparent top-level windows, so look a few levels down.
  Window w = find_titled(d, root, title, 2);
  if (w) {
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
