#pragma once

#include "platform/sim/VirtualClock.h"
#include "foundation/Executor.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace nookery {

class VirtualScheduler;

// The main queue of a VirtualExecutor. Its timers follow the executor's VirtualClock (monotonic time) and fire
// exactly at their due time; a repeating timer's tolerance is accepted and never used, which is one of the
// firings a real loop may choose. Posting and cancelling are safe from any thread; tasks run only when the test
// drives the executor, on the test's thread.
class VirtualRunLoop final : public RunLoop {
public:
    void post(Task task) override;
    TimerHandle scheduleOnce(double seconds, Task task) override;
    TimerHandle scheduleRepeating(double interval, double tolerance, Task task) override;
    // On the thread that made the executor, outside any background queue's task.
    bool isCurrent() const override;
    const std::string& label() const override { return label_; }

private:
    friend class VirtualExecutor;
    VirtualRunLoop(std::weak_ptr<VirtualScheduler> scheduler, std::thread::id owner);

    std::weak_ptr<VirtualScheduler> scheduler_;
    std::thread::id owner_;
    std::string label_ = "main";
};

// An executor for tests: a virtual clock, a main queue with timers, and background queues (the global one and
// serial ones), all of which move only when the test says so. Background tasks run on the test's thread, in
// posting order together with the main queue's tasks, with the current-queue mark of their own queue set, so
// each queue's `isCurrent` answers as it would on a real thread (and the main queue's answers false).
class VirtualExecutor final : public Executor {
public:
    explicit VirtualExecutor(Date start = Date::fromReferenceDate(800000000.0), std::string timeZone = "UTC");
    ~VirtualExecutor() override;
    VirtualExecutor(const VirtualExecutor&) = delete;
    VirtualExecutor& operator=(const VirtualExecutor&) = delete;

    VirtualRunLoop& main() override { return *main_; }
    Queue& global() override;
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    VirtualClock& clock() override;
    // Runs the queue's earlier tasks and then `task` on the calling (test) thread, each with its queue's mark
    // set, and returns; other queues' work and timers stay where they are, as on a blocked caller. Background
    // pausing does not hold these tasks back.
    void runSync(Queue& queue, Task task) override;

    // Runs everything that is due now (posted tasks of every queue, timers due at or before the current time)
    // and whatever those post that is due too, until nothing due is left. Time does not move. Answers how many
    // tasks ran.
    size_t runUntilIdle();
    // Runs the one task that runUntilIdle would run next, and answers true; false when nothing is due now. Lets
    // a test stop the program between any two of its steps.
    bool runNextDueTask();
    // Drops every queued block and timer without running it, as the destructor does. Owners call it while the
    // objects those blocks hold on to can still be torn down (before the host they were built on goes).
    void discardPendingWork();
    // Moves time forward by `seconds`, stopping at each timer's due time in due order (ties in the order they
    // were scheduled) to run it and everything it makes due; then moves to the end time and runs what is due.
    // Answers how many tasks ran. A negative duration counts as zero; one that is not finite throws
    // std::invalid_argument.
    size_t advance(double seconds);

    // Active timers that have yet to fire (one-shot) or are still repeating.
    size_t pendingTimerCount() const;
    // Posted tasks (main and background) that have yet to run.
    size_t pendingTaskCount() const;
    // Seconds from now until the earliest active timer is due (0 when overdue); none without timers.
    std::optional<double> nextTimerDelay() const;

    // While paused, background tasks stay queued and the main queue runs alone, which lets a test put main-queue
    // work between a background task's posting and its running. Resuming makes them due again in posting order.
    void setBackgroundPaused(bool paused);

private:
    std::shared_ptr<VirtualScheduler> scheduler_;
    std::unique_ptr<VirtualRunLoop> main_;
    std::shared_ptr<Queue> global_;
};

}  // namespace nookery
