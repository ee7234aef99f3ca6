#pragma once

namespace nookery {

// The allocator of a long-running process that now and then holds a large block for a moment (a data file's text,
// its parse, a save's encoding) from whichever worker thread does the work.
//
// Hands every large block straight back to the system when it is freed. By default the allocator raises the size
// it maps blocks for each time such a block is freed, after which blocks of that size come from the heaps of the
// threads that asked for them, which keep their pages: each burst of readings then leaves the process larger.
// Call once, at the start, before any thread.
void returnLargeBlocksWhenFreed();

// Hands back the free pages of every thread's heap: after work that freed much on a worker thread.
void releaseFreedMemory();

}  // namespace nookery
