/*
 * Keeps one queue pointer per thread; each scope saves the pointer it replaces and puts it back
 * when destroyed.
 */
#include "foundation/CurrentQueue.h"

namespace nookery {

namespace {
thread_local const Queue* tCurrentQueue = nullptr;
}

const Queue* currentQueue() {
    return tCurrentQueue;
}

CurrentQueueScope::CurrentQueueScope(const Queue* queue) : previous_(tCurrentQueue) {
    tCurrentQueue = queue;
}

CurrentQueueScope::~CurrentQueueScope() {
    tCurrentQueue = previous_;
}

}  // namespace nookery
