// ZIP archives written in memory (libzip).
#pragma once

#include "services/core/types.h"

namespace vellora {

// ZIP archive in memory, deflated, one entry per map entry in map order, dated now (local time).
// Throws std::runtime_error naming the entry when libzip refuses it.
Bytes write_zip(const FileMap& files);

}  // namespace vellora
