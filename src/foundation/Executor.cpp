/*
 * Forwards timer calls to the shared state; an empty handle ignores cancel and counts as inactive.
 */
#include "foundation/Executor.h"

#include "foundation/TimerState.h"

namespace nookery {

void TimerHandle::cancel() {
    if (state_) state_->cancel();
}

bool TimerHandle::isActive() const {
    return state_ && state_->isActive();
}

}  // namespace nookery
