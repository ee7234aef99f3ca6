#pragma once

#include "engine/ContextStore.h"
#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <initializer_list>
#include <memory>

namespace nookery {

// What an action the user asked for came to (a capture captured, found nothing or was refused; nothing could show
// a folder) is shown on its button for two seconds: `outcome` is set now and cleared two seconds later, while the
// store is still there; the other outcomes of an earlier action (`earlier`) give way at once. `clearing` is the one
// pending clear of these outcomes: an action that ends while an earlier one's outcome is still shown gets its own two
// seconds, not what was left of the earlier.
inline void announceOutcome(Published<bool>& outcome, std::initializer_list<Published<bool>*> earlier,
                            TimerHandle& clearing, RunLoop& main, std::weak_ptr<ContextStore> store) {
    clearing.cancel();
    for (auto* other : earlier)
        if (other->get()) *other = false;
    outcome = true;
    clearing = main.scheduleOnce(2.0, [&outcome, store = std::move(store)] {
        if (store.lock()) outcome = false;
    });
}

}  // namespace nookery
