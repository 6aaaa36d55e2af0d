#include "services/core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vellora {

namespace fs = std::filesystem;

Bytes read_file_bytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) throw std::runtime_error("Cannot read " + path.string());
  // One read of the whole file: scanned documents run to tens of megabytes.
  std::streamoff size = f.tellg();
  if (size < 0) throw std::runtime_error("Cannot read " + path.string());
  Bytes data(static_cast<size_t>(size), '\0');
  f.seekg(0);
  f.read(data.data(), size);
  if (f.gcount() != size) throw std::runtime_error("Cannot read " + path.string());
  return data;
}

namespace {

// "<name>.<pid>-<n>.part" beside the target: the same file system, so the rename is atomic.
fs::path temp_beside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string leaf = path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + "-" + std::to_string(stamp % 1000000) + ".part";
  return path.parent_path() / leaf;
}

// The data must be on disk before the rename makes it the file: after a crash the old file or the
// new one is there, never an empty one.
bool sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void write_file_atomically(const fs::path& path, const std::function<void(const fs::path& temp)>& write) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  fs::path temp = temp_beside(path);
  try {
    write(temp);
    if (!sync_file(temp)) throw std::runtime_error("Cannot write " + path.string());
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) throw std::runtime_error("Cannot write " + path.string() + ": " + ec.message());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

void write_file_bytes(const fs::path& path, const Bytes& data) {
  write_file_atomically(path, [&](const fs::path& temp) {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Cannot write " + path.string());
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    f.close();
    if (!f) throw std::runtime_error("Cannot write " + path.string());
  });
}

}  // namespace vellora
