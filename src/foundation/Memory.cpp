#include "foundation/Memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nookery {

namespace {

// Blocks from this size up are mapped on their own. Fixing it also stops the allocator from raising it.
constexpr int kLargeBlockBytes = 256 * 1024;

}  // namespace

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace nookery
