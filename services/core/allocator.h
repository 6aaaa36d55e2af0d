// Process-wide allocator settings, applied once at start-up.
#pragma once

namespace vellora {

// Keeps freed memory in the process instead of handing it back to the kernel after every document:
// a tool working through thousands of parts would otherwise have every page of its heap unmapped and
// faulted back in again. Large blocks are still mapped and unmapped on their own.
void keep_freed_memory();

}  // namespace vellora
