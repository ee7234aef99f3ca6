#pragma once

#include "engine/ContextStore.h"
#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <memory>

namespace nookery {

// What a capture the user asked for came to (captured, or found nothing) is shown on its button for two seconds:
// `outcome` is set now and cleared two seconds later, while the store is still there; the other outcome of an
// earlier capture (`earlier`) gives way at once.
inline void announceCaptureOutcome(Published<bool>& outcome, Published<bool>& earlier, RunLoop& main,
                                   std::weak_ptr<ContextStore> store) {
    if (earlier.get()) earlier = false;
    outcome = true;
    main.scheduleOnce(2.0, [&outcome, store = std::move(store)] {
        if (store.lock()) outcome = false;
    });
}

}  // namespace nookery
