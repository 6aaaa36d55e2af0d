/*
 * Implements the file operations with wide-character Win32 calls on Windows builds. Each UTF-8
 * path goes through widen and each listed name comes back through narrow, behind one shared
 * instance from system_files. The existence and type checks read GetFileAttributesW, so a path
 * whose attributes cannot be read counts as absent. Changing calls throw FileError with the system
 * text for the error code and the quoted path.
 */
#ifdef _WIN32
#include "platform/file_ops.h"

#include <windows.h>

#include <algorithm>

#include "platform/win_text.h"

namespace vellora::platform {

namespace {

using win::narrow;
using win::widen;

[[noreturn]] void fail(DWORD code, const std::string& path) { throw FileError(win::error_text(code) + ": '" + path + "'"); }

// Closes its handle on destruction, so a throw from fail in the middle of a read or write leaves
// no open handle.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

DWORD attributes(const std::string& p) { return GetFileAttributesW(widen(p).c_str()); }

class WinFiles final : public FileOps {
 public:
  bool exists(const std::string& p) override { return attributes(p) != INVALID_FILE_ATTRIBUTES; }
  bool is_file(const std::string& p) override {
    DWORD a = attributes(p);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool is_dir(const std::string& p) override {
    DWORD a = attributes(p);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool is_link(const std::string& p) override {
    DWORD a = attributes(p);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  std::optional<uint64_t> file_size(const std::string& p) override {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(widen(p).c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    // The size arrives as two 32-bit halves; high 1 and low 0 give 4294967296 bytes.
    return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  }
  void create_directories(const std::string& p) override {
    if (is_dir(p)) return;
    // Parents are created first by recursing on the text before the last backslash. For "C:\a\b"
    // it recurses to "C:\a" and stops there, because the character before that cut is ':'. Only
    // backslashes are split.
    auto cut = p.find_last_of('\\');
    if (cut != std::string::npos && cut > 0 && p[cut - 1] != ':' && p[cut - 1] != '\\')
      create_directories(p.substr(0, cut));
    if (!CreateDirectoryW(widen(p).c_str(), nullptr)) {
      DWORD e = GetLastError();
      // ERROR_ALREADY_EXISTS is accepted only when the entry is a folder; a file of that name
      // still throws.
      if (e != ERROR_ALREADY_EXISTS || !is_dir(p)) fail(e, p);
    }
  }
  // CopyFileW keeps the modification time and the file's attributes.
  void copy_file(const std::string& from, const std::string& to) override {
    if (!CopyFileW(widen(from).c_str(), widen(to).c_str(), FALSE)) fail(GetLastError(), from);
  }
  void rename_replace(const std::string& from, const std::string& to) override {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      fail(GetLastError(), to);
  }
  bool remove_file(const std::string& p) override {
    if (!exists(p)) return false;
    if (!DeleteFileW(widen(p).c_str())) fail(GetLastError(), p);
    return true;
  }
  bool remove_empty_dir(const std::string& p) override {
    if (!is_dir(p) || is_link(p)) return false;
    return RemoveDirectoryW(widen(p).c_str()) != 0;
  }
  std::vector<std::string> list(const std::string& dir) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW d;
    // The "\*" pattern matches every entry; "." and ".." are skipped, and a missing folder gives
    // an empty list.
    HANDLE h = FindFirstFileW(widen(dir + "\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring n = d.cFileName;
      if (n != L"." && n != L"..") names.push_back(narrow(n));
    } while (FindNextFileW(h, &d));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
  }
  void write_atomic(const std::string& path, std::string_view bytes) override {
    std::string tmp = path + ".tmp-" + std::to_string(GetCurrentProcessId());
    {
      Handle f;
      f.h = CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f.h == INVALID_HANDLE_VALUE) fail(GetLastError(), path);
      DWORD written = 0;
      // An empty body skips WriteFile, and a short write counts as failure. FlushFileBuffers puts
      // the bytes on disk before the rename.
      bool ok = bytes.empty() ||
                (WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
      if (ok) ok = FlushFileBuffers(f.h);
      if (!ok) {
        DWORD e = GetLastError();
        // The handle is closed before DeleteFileW because the file was opened with no sharing.
        // Resetting h keeps Handle from closing it a second time.
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(widen(tmp).c_str());
        fail(e, path);
      }
    }
    if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DWORD e = GetLastError();
      DeleteFileW(widen(tmp).c_str());
      fail(e, path);
    }
  }
  void read_stream(const std::string& path, const std::function<void(const char*, size_t)>& sink) override {
    Handle f;
    f.h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                      nullptr);
    if (f.h == INVALID_HANDLE_VALUE) fail(GetLastError(), path);
    std::string buf(1 << 20, '\0');
    DWORD n = 0;
    while (true) {
      if (!ReadFile(f.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) fail(GetLastError(), path);
      // ReadFile reports end of file as success with zero bytes read.
      if (n == 0) break;
      sink(buf.data(), n);
    }
  }
  // The mark lives in the file's alternate data stream Zone.Identifier, which is reached by
  // appending ":Zone.Identifier" to the path.
  bool has_download_mark(const std::string& path) override { return is_file(path + ":Zone.Identifier"); }
  bool remove_download_mark(const std::string& path) override {
    return DeleteFileW(widen(path + ":Zone.Identifier").c_str()) != 0;
  }
};

}  // namespace

FileOps& system_files() {
  static WinFiles f;
  return f;
}

}  // namespace vellora::platform
#endif
