#include "services/core/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vellora {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // Fixed thresholds (glibc otherwise adapts them, trimming the heap top after each large free).
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

}  // namespace vellora
