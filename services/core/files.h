// Reading and writing whole files as bytes.
#pragma once

#include <filesystem>

#include "services/core/types.h"

namespace vellora {

// The whole file. Throws std::runtime_error "Cannot read <path>" when it cannot be opened or read.
Bytes read_file_bytes(const std::filesystem::path& path);

// Writes bytes to a path, creating missing parent folders and replacing an existing file. Throws
// std::runtime_error "Cannot write <path>" (or the filesystem error for the folders).
void write_file_bytes(const std::filesystem::path& path, const Bytes& data);

}  // namespace vellora
