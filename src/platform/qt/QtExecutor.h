#pragma once

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/ThreadQueues.h"

#include <memory>
#include <string>

namespace nookery {

// The main queue bound to Qt's event loop: tasks and timers run on the application's main thread. Posting,
// scheduling and cancelling are safe from any thread. One-shot timers are precise to the millisecond (a delay
// is rounded up to whole milliseconds and measured from the call); a repeating timer whose tolerance is at least a twentieth of its interval uses Qt's coarse timers,
// which may shift a firing by that much to coalesce wake-ups, and otherwise a precise one.
// Needs a QCoreApplication; made, used to the end and destroyed on its thread.
class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

    void post(Task task) override;
    TimerHandle scheduleOnce(double seconds, Task task) override;
    TimerHandle scheduleRepeating(double interval, double tolerance, Task task) override;
    // On the Qt main thread, outside any other queue's task.
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::string label_ = "main";
};

// The application's executor: Qt's event loop as the main queue, a thread pool as the global queue (serial
// queues share its threads) and the system clock.
class QtExecutor final : public Executor {
public:
    explicit QtExecutor(unsigned backgroundThreads = 0);
    ~QtExecutor() override;

    RunLoop& main() override { return main_; }
    Queue& global() override { return global_; }
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    Clock& clock() override { return clock_; }

private:
    SystemClock clock_;
    QtRunLoop main_;
    ThreadPoolQueue global_;  // destroyed first: the background threads stop before the main loop goes
};

}  // namespace nookery
