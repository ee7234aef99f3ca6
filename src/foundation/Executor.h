#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <string>

namespace nookery {

class Clock;

using Task = std::function<void()>;

// A cancellable timer. Copies share one timer; dropping a handle does not cancel it.
class TimerHandle {
public:
    struct State;
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Stops the timer; a pending or repeating firing never runs afterwards. Safe from any thread, and from
    // inside the timer's own task.
    void cancel();
    // True until the timer is cancelled or, for a one-shot timer, has fired.
    bool isActive() const;

    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// A queue that runs tasks one at a time (serial) or side by side (global), in the order posted.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void post(Task task) = 0;
    // True while the calling code runs as a task of this queue (or, for the main queue, on its thread outside
    // any other queue's task).
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

// The main queue: the main thread's run loop, with timers that follow the executor's clock.
class RunLoop : public Queue {
public:
    // Runs the task once after `seconds` (fractions allowed; 0 means on a later turn).
    virtual TimerHandle scheduleOnce(double seconds, Task task) = 0;
    // Runs the task every `interval` seconds until cancelled; `tolerance` lets the loop fire up to that much
    // later to coalesce wake-ups.
    virtual TimerHandle scheduleRepeating(double interval, double tolerance, Task task) = 0;
};

// The queues and the clock of one process. The application uses the Qt-backed executor; tests use the
// VirtualExecutor, whose main queue, background queues and clock all move only when the test says so.
class Executor {
public:
    virtual ~Executor() = default;
    virtual RunLoop& main() = 0;
    // The global user-initiated queue: tasks may run concurrently.
    virtual Queue& global() = 0;
    // A serial queue with a label; tasks run one at a time in the order posted.
    virtual std::shared_ptr<Queue> makeSerialQueue(std::string label) = 0;
    virtual Clock& clock() = 0;

    // Runs `task` on `queue` and returns once it has run (a synchronous dispatch): the queue's earlier tasks run
    // first, as for any task of that queue. Never call it from a task of `queue` itself, which would wait for
    // itself. The default posts the task and blocks the calling thread until it is done; an executor whose
    // queues run on the caller's thread (the virtual executor) overrides it to run the work itself.
    virtual void runSync(Queue& queue, Task task);
};

// In debug builds, stops the program when the calling code does not run on the executor's main queue: the entry
// points of the objects that belong to the main thread check it. Nothing in release builds.
inline void assertOnMainQueue([[maybe_unused]] Executor& executor) {
    assert(executor.main().isCurrent() && "must be called on the main queue");
}

}  // namespace nookery
