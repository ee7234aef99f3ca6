#pragma once

#include "foundation/Executor.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nookery {

// The global queue of the application's background work: a pool of threads that run posted tasks side by side,
// started in the order posted. Serial queues made from it run their tasks one at a time on the same threads.
// Every task runs with the current-queue mark of its queue set, so `isCurrent` answers on the pool's threads.
class ThreadPoolQueue final : public Queue {
public:
    // `threadCount` 0 means one thread per hardware thread; there are always at least two.
    explicit ThreadPoolQueue(std::string label = "global.user-initiated", unsigned threadCount = 0);
    ~ThreadPoolQueue() override;
    ThreadPoolQueue(const ThreadPoolQueue&) = delete;
    ThreadPoolQueue& operator=(const ThreadPoolQueue&) = delete;

    // Safe from any thread. After shutdown the task is dropped.
    void post(Task task) override;
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }

    // A serial queue: tasks run one at a time, in the order posted, on this pool's threads. The queue may
    // outlive the pool; posts then are dropped.
    std::shared_ptr<Queue> makeSerialQueue(std::string label);

    // Stops the pool: tasks already running finish, tasks not yet started (of the pool and of its serial
    // queues) are dropped, and later posts are dropped. Waits for the threads; called again it does nothing.
    void shutdown();

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

    struct Core;

private:
    std::string label_;
    std::shared_ptr<Core> core_;
    std::vector<std::thread> threads_;
};

}  // namespace nookery
