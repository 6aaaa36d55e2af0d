// The file operations the setup program needs, over UTF-8 path texts. Failures throw FileError whose
// what() is the system's message followed by the path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual bool exists(const std::string& path) = 0;
  virtual bool is_file(const std::string& path) = 0;
  virtual bool is_dir(const std::string& path) = 0;
  // A symbolic link, junction or other reparse point: never followed when deleting.
  virtual bool is_link(const std::string& path) = 0;
  // Size in bytes; nothing when not a file.
  virtual std::optional<uint64_t> file_size(const std::string& path) = 0;
  virtual void create_directories(const std::string& path) = 0;
  // Copies a file over `to`, keeping its modification time.
  virtual void copy_file(const std::string& from, const std::string& to) = 0;
  // Renames `from` over `to` in one step (the old `to` is replaced).
  virtual void rename_replace(const std::string& from, const std::string& to) = 0;
  // False when the file was not there; throws when it cannot be deleted.
  virtual bool remove_file(const std::string& path) = 0;
  // Removes a folder only when it is empty and not a link; false when missing or not empty.
  virtual bool remove_empty_dir(const std::string& path) = 0;
  // Names in the folder, sorted; empty when it is missing.
  virtual std::vector<std::string> list(const std::string& dir) = 0;
  // Writes through a temporary file in the same folder renamed over the target, so a crash never
  // leaves half a file.
  virtual void write_atomic(const std::string& path, std::string_view bytes) = 0;
  // Feeds the file's bytes to `sink` in pieces.
  virtual void read_stream(const std::string& path, const std::function<void(const char*, size_t)>& sink) = 0;
  // The "downloaded from the internet" mark (the Zone.Identifier stream on Windows).
  virtual bool has_download_mark(const std::string& path) = 0;
  // True when the mark was deleted by this call.
  virtual bool remove_download_mark(const std::string& path) = 0;
};

FileOps& system_files();

}  // namespace vellora::platform
