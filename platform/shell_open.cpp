/*
 * Opens an address or a folder with the desktop's default handler and returns without waiting for
 * it. On Windows both go through ShellExecuteW with the open verb, after widening the UTF-8
 * address or taking the path's wide form. On other systems the target is the single argument to
 * the platform opener, started with posix_spawnp and reaped by a detached thread. An empty target
 * fails at once on every platform.
 */
#include "platform/shell_open.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace vellora::platform {

namespace {
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}
// ShellExecuteW signals success with a value above 32; lower values are error codes.
bool shell_open(const std::wstring& target) {
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return rc > 32;
}
}  // namespace

bool open_url(const std::string& url) { return !url.empty() && shell_open(widen(url)); }
bool open_folder(const std::filesystem::path& folder) { return !folder.empty() && shell_open(folder.wstring()); }

}  // namespace vellora::platform

#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace vellora::platform {

namespace {

bool spawn_opener(const std::string& target) {
  if (target.empty()) return false;
#ifdef __APPLE__
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  std::vector<char*> argv{const_cast<char*>(opener), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's standard input is /dev/null, so it never reads the caller's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks the opener up on PATH and passes the target as its own argv entry; a
  // nonzero result means the opener could not be started.
  int rc = posix_spawnp(&pid, opener, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap the opener when it ends so it leaves no zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

bool open_url(const std::string& url) { return spawn_opener(url); }
bool open_folder(const std::filesystem::path& folder) { return spawn_opener(folder.string()); }

}  // namespace vellora::platform
#endif
