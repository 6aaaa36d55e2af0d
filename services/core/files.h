// Reading and writing whole files as bytes.
#pragma once

#include <filesystem>
#include <functional>

#include "services/core/types.h"

namespace vellora {

// The whole file. Throws std::runtime_error "Cannot read <path>" when it cannot be opened or read.
Bytes read_file_bytes(const std::filesystem::path& path);

// Runs `write` on a fresh temporary path in `path`'s folder (created when missing), flushes the file
// to disk and renames it over `path`, so a reader sees the old file or the whole new one, never part
// of it. When anything fails (`write` throws, the disk is full, the rename is refused) the temporary
// file is removed, `path` is left as it was, and the error is rethrown.
void write_file_atomically(const std::filesystem::path& path,
                           const std::function<void(const std::filesystem::path& temp)>& write);

// Writes bytes to a path through write_file_atomically. Throws std::runtime_error "Cannot write <path>"
// (or the filesystem error for the folders).
void write_file_bytes(const std::filesystem::path& path, const Bytes& data);

}  // namespace vellora
