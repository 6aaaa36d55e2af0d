#include "services/core/files.h"

#include <fstream>
#include <stdexcept>

namespace vellora {

Bytes read_file_bytes(const std::filesystem::path& path) {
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

void write_file_bytes(const std::filesystem::path& path, const Bytes& data) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("Cannot write " + path.string());
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  f.close();
  if (!f) throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace vellora
