#pragma once

#include "engine/ContextStore.h"
#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <initializer_list>
#include <memory>

namespace nookery {

// What a capture the user asked for came to (captured, found nothing, refused) is shown on its button for two
// seconds: `outcome` is set now and cleared two seconds later, while the store is still there; the other outcomes of
// an earlier capture (`earlier`) give way at once.
inline void announceCaptureOutcome(Published<bool>& outcome, std::initializer_list<Published<bool>*> earlier,
                                   RunLoop& main, std::weak_ptr<ContextStore> store) {
    for (auto* other : earlier)
        if (other->get()) *other = false;
    outcome = true;
    main.scheduleOnce(2.0, [&outcome, store = std::move(store)] {
        if (store.lock()) outcome = false;
    });
}

}  // namespace nookery
