// ZIP archives written in memory (libzip).
#pragma once

#include "services/core/types.h"

namespace vellora {

enum class ZipEntries { Deflated, Stored };

// ZIP archive in memory, one entry per map entry in map order, dated now (local time). Stored entries
// suit files whose content is compressed already (PDF parts): deflating them again gains next to nothing.
// Throws std::runtime_error naming the entry when libzip refuses it.
Bytes write_zip(const FileMap& files, ZipEntries entries = ZipEntries::Deflated);
// Same, letting go of the entries' bytes once they are in the archive: a split's parts and its archive
// are not held in memory twice over.
Bytes write_zip(FileMap&& files, ZipEntries entries = ZipEntries::Deflated);

}  // namespace vellora
