/*
 * Resolves the per-user data folder for each platform, records the running version in it, formats
 * UTC times and writes small files atomically. record_app_update ties these together: it builds an
 * insertion-ordered JSON stamp with the version, the time and the platform name, and hands it to
 * write_file_atomic under app_data_dir. The two-argument app_data_dir takes the platform and the
 * environment as parameters, while the forms without arguments use the running process's.
 */
#include "services/desktop/app_paths.h"

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "services/core/types.h"

namespace vellora {

std::filesystem::path app_data_dir(OsKind os, const EnvLookup& env) {
  switch (os) {
    case OsKind::Windows:
      return local_appdata_dir(os, env) / APP_DATA_DIRNAME;
    case OsKind::MacOS:
      return home_dir(os, env) / "Library" / "Application Support" / APP_DATA_DIRNAME;
    case OsKind::Other:
      break;
  }
  // Reached only on other systems: an unset or empty XDG_DATA_HOME falls back to ~/.local/share,
  // so "" never yields a relative folder.
  auto xdg = env("XDG_DATA_HOME");
  if (xdg && !xdg->empty()) return std::filesystem::path(*xdg) / APP_DATA_DIRNAME;
  return home_dir(os, env) / ".local" / "share" / APP_DATA_DIRNAME;
}

std::filesystem::path app_data_dir() { return app_data_dir(current_os(), process_env()); }

std::filesystem::path version_stamp_path() { return app_data_dir() / VERSION_STAMP_NAME; }

std::string platform_name() {
  switch (current_os()) {
    case OsKind::Windows:
      return "Windows";
    case OsKind::MacOS:
      return "Darwin";
    case OsKind::Other:
      break;
  }
  return "Linux";
}

namespace {
std::string format_utc(std::chrono::system_clock::time_point t, bool micro) {
  using namespace std::chrono;
  auto secs = time_point_cast<seconds>(t);
  // time_point_cast rounds toward zero, so before 1970 it lands after t; stepping back one second
  // keeps the fraction positive: t = -0.5 s gives secs = -1 s and us = 500000.
  if (secs > t) secs -= seconds(1);
  long long us = duration_cast<microseconds>(t - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &tt);
#else
  gmtime_r(&tt, &tm);
#endif
  char buf[64];
  // strftime returns 0 when the text does not fit, which would leave only the suffix; 64 bytes
  // holds any four-digit year.
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  if (micro) {
    std::snprintf(buf, sizeof buf, ".%06lld", us);
    out += buf;
  }
  return out + "+00:00";
}
}  // namespace

std::string utc_iso_micro(std::chrono::system_clock::time_point t) { return format_utc(t, true); }
std::string utc_iso_seconds(std::chrono::system_clock::time_point t) { return format_utc(t, false); }

void write_file_atomic(const std::filesystem::path& path, const std::string& data) {
  namespace fs = std::filesystem;
  // The process-wide counter together with the process id keeps temporary names distinct between
  // threads and between processes writing the same target.
  static std::atomic<unsigned> counter{0};
  fs::path dir = path.parent_path();
  if (!dir.empty()) fs::create_directories(dir);
#ifdef _WIN32
  fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(_getpid()) + "-" +
                        std::to_string(counter++));
  bool ok = false;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    ok = static_cast<bool>(out);
  }
  if (ok) ok = MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  // The temporary file sits in the target's folder, so the rename never crosses file systems.
  fs::path tmp = dir / ("." + path.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                        std::to_string(counter++));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("Cannot write " + path.string());
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(w);
  }
  // fsync before the rename makes the new bytes durable before the name points at them; a short or
  // failed write skips both steps and goes to cleanup.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
#endif
  if (!ok) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw std::runtime_error("Cannot write " + path.string());
  }
}

void record_app_update() {
  try {
    Value stamp = Value::object();
    stamp["app_version"] = APP_VERSION;
    stamp["updated_at"] = utc_iso_micro();
    stamp["platform"] = platform_name();
    // dump with ensure_ascii escapes every non-ASCII character, so the stamp file is plain ASCII.
    write_file_atomic(version_stamp_path(), stamp.dump(2, ' ', true));
  } catch (...) {
    // Optional start-up step: the previous stamp stays.
  }
}

}  // namespace vellora
