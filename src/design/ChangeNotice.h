#pragma once

#include "foundation/Executor.h"
#include "foundation/Published.h"

#include <atomic>
#include <functional>
#include <memory>

namespace nookery {

// Runs `handler` on a later turn of `queue` after each change of `value`, without the value: for a view that reads
// its owner's state when it redraws. Nothing is copied per change, where Published::subscribeOn keeps a copy of the
// value (a whole list of contexts) for each subscriber until its turn comes.
template <class T>
Subscription subscribeChangesOn(const Published<T>& value, Queue& queue, std::function<void()> handler) {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    auto alive = std::make_shared<std::atomic<bool>>(true);
    Queue* target = &queue;
    auto inner = std::make_shared<Subscription>(value.subscribeToChanges([target, shared, alive] {
        target->post([shared, alive] {
            if (alive->load()) (*shared)();
        });
    }));
    return Subscription([inner, alive] {
        alive->store(false);
        inner->cancel();
    });
}

}  // namespace nookery
