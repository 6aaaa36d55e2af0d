/*
 * Implements the file operations with std::filesystem and POSIX calls on builds other than
 * Windows, behind one shared instance from system_files. Queries pass an error_code and answer
 * false or nothing on any error, while changing calls throw FileError through fail with the system
 * message and the quoted path. Writes go through a temporary sibling renamed over the target, and
 * reads stream the file in 1 MiB pieces.
 */
#ifndef _WIN32
#include "platform/file_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vellora::platform {

namespace {

[[noreturn]] void fail(const std::error_code& ec, const std::string& path) {
  throw FileError(ec.message() + ": '" + path + "'");
}

class PosixFiles final : public FileOps {
 public:
  bool exists(const std::string& p) override {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(p, ec));
  }
  bool is_file(const std::string& p) override {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
  }
  bool is_dir(const std::string& p) override {
    std::error_code ec;
    return fs::is_directory(p, ec);
  }
  bool is_link(const std::string& p) override {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
  }
  std::optional<uint64_t> file_size(const std::string& p) override {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    auto n = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    return n;
  }
  void create_directories(const std::string& p) override {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) fail(ec, p);
    // The check throws not_a_directory if the path still is not a folder after a call that
    // reported no error.
    if (!fs::is_directory(p)) fail(std::make_error_code(std::errc::not_a_directory), p);
  }
  void copy_file(const std::string& from, const std::string& to) override {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) fail(ec, from);
    // The source's modification time is then set on the copy; failing to read it or to set it
    // throws with the target path.
    auto t = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, t, ec);
    if (ec) fail(ec, to);
  }
  void rename_replace(const std::string& from, const std::string& to) override {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) fail(ec, to);
  }
  bool remove_file(const std::string& p) override {
    if (!exists(p)) return false;
    // A real folder is refused with is_a_directory. A link to a folder passes the check, and
    // unlink removes only the link.
    if (is_dir(p) && !is_link(p)) fail(std::make_error_code(std::errc::is_a_directory), p);
    if (::unlink(p.c_str()) != 0) fail(std::error_code(errno, std::generic_category()), p);
    return true;
  }
  bool remove_empty_dir(const std::string& p) override {
    // A link is never followed. rmdir fails on a non-empty folder, and that failure, like any
    // other, yields false instead of throwing.
    if (is_link(p) || !is_dir(p)) return false;
    return ::rmdir(p.c_str()) == 0;
  }
  std::vector<std::string> list(const std::string& dir) override {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec and leaves the iterator at its end, so the list comes
    // back empty.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void write_atomic(const std::string& path, std::string_view bytes) override {
    // The process id in the temporary name keeps two processes writing the same target from
    // sharing one temporary file.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) fail(std::error_code(errno, std::generic_category()), path);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      // A failed write or flush deletes the temporary, so nothing partial is left beside the
      // target.
      if (!out) {
        std::error_code ec(errno, std::generic_category());
        out.close();
        ::unlink(tmp.c_str());
        fail(ec, path);
      }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
      ::unlink(tmp.c_str());
      fail(ec, path);
    }
  }
  void read_stream(const std::string& path, const std::function<void(const char*, size_t)>& sink) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(std::error_code(errno, std::generic_category()), path);
    std::string buf(1 << 20, '\0');
    // The last short read still delivers its gcount bytes before end of file stops the loop; only
    // bad() is treated as a read error.
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      if (in.gcount() > 0) sink(buf.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) fail(std::make_error_code(std::errc::io_error), path);
  }
  // Files here carry no download mark.
  bool has_download_mark(const std::string&) override { return false; }
  bool remove_download_mark(const std::string&) override { return false; }
};

}  // namespace

FileOps& system_files() {
  static PosixFiles f;
  return f;
}

}  // namespace vellora::platform
#endif
