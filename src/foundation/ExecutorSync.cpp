#include "foundation/Executor.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace nookery {

namespace {

struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
};

// Owned by the posted task: it releases the caller when the task has run, and also when a queue that is
// shutting down drops the task without running it, so the caller never waits forever.
struct Release {
    std::shared_ptr<Waiter> waiter;
    std::exception_ptr failure;
    ~Release() {
        std::lock_guard lock(waiter->mutex);
        waiter->failure = failure;
        waiter->finished = true;
        waiter->done.notify_all();
    }
};

}  // namespace

void Executor::runSync(Queue& queue, Task task) {
    auto waiter = std::make_shared<Waiter>();
    {
        auto release = std::make_shared<Release>();
        release->waiter = waiter;
        queue.post([release, task = std::move(task)] {
            try {
                if (task) task();
            } catch (...) {
                release->failure = std::current_exception();
            }
        });
    }
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    if (waiter->failure) std::rethrow_exception(waiter->failure);
}

}  // namespace nookery
