#include "platform/sim/VirtualExecutor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nookery {
namespace {

using ::testing::ElementsAre;

class VirtualExecutorTest : public ::testing::Test {
protected:
    // Seconds of monotonic time since the test began.
    double elapsed() { return exec.clock().monotonicSeconds() - start; }
    // Records a mark together with the time it was made.
    Task mark(std::string name) {
        return [this, name] { log.push_back(name + "@" + std::to_string(elapsed()).substr(0, 5)); };
    }

    VirtualExecutor exec;
    double start = exec.clock().monotonicSeconds();
    std::vector<std::string> log;
};

TEST_F(VirtualExecutorTest, PostedWorkWaitsForTheTestAndRunsInOrder) {
    auto& main = exec.main();
    main.post([&] {
        log.push_back("a");
        main.post([&] { log.push_back("c"); });  // posted while running: after what was posted before
    });
    main.scheduleOnce(0, [&] { log.push_back("b"); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(exec.pendingTaskCount(), 1u);

    EXPECT_EQ(exec.runUntilIdle(), 3u);
    EXPECT_THAT(log, ElementsAre("a", "b", "c"));
    EXPECT_EQ(elapsed(), 0.0);
    EXPECT_EQ(exec.pendingTaskCount(), 0u);
    EXPECT_EQ(exec.runUntilIdle(), 0u);
}

TEST_F(VirtualExecutorTest, AdvanceRunsTimersAtTheirDueTimesInDueOrder) {
    auto& main = exec.main();
    main.scheduleOnce(1.5, mark("late"));
    main.scheduleOnce(0.25, [&] {
        mark("quarter")();
        main.scheduleOnce(0.25, mark("nested"));  // due at 0.5, inside the same advance
        main.post(mark("posted"));
    });
    main.scheduleOnce(0.5, mark("half"));   // same due time as "nested", scheduled first
    main.scheduleOnce(0.125, mark("eighth"));

    EXPECT_EQ(exec.advance(1.0), 5u);
    EXPECT_THAT(log, ElementsAre("eighth@0.125", "quarter@0.250", "posted@0.250", "half@0.500", "nested@0.500"));
    EXPECT_EQ(elapsed(), 1.0);
    EXPECT_EQ(exec.pendingTimerCount(), 1u);
    EXPECT_EQ(exec.nextTimerDelay(), 0.5);

    exec.advance(0.5);
    EXPECT_EQ(log.back(), "late@1.500");
    EXPECT_EQ(exec.pendingTimerCount(), 0u);
    EXPECT_EQ(exec.nextTimerDelay(), std::nullopt);
}

TEST_F(VirtualExecutorTest, AdvanceMovesWallTimeWithMonotonicTime) {
    const Date before = exec.clock().now();
    exec.advance(2.5);
    EXPECT_EQ(exec.clock().now().timeIntervalSince(before), 2.5);
    EXPECT_THROW(exec.advance(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_THROW(exec.advance(std::nan("")), std::invalid_argument);
}

// A save debounce: every request restarts a 0.75 s one-shot timer; only the last one fires.
class Debouncer {
public:
    Debouncer(RunLoop& loop, Task action) : loop_(loop), action_(std::move(action)) {}
    void request() {
        timer_.cancel();
        timer_ = loop_.scheduleOnce(0.75, action_);
    }
    const TimerHandle& timer() const { return timer_; }

private:
    RunLoop& loop_;
    Task action_;
    TimerHandle timer_;
};

TEST_F(VirtualExecutorTest, RestartedOneShotTimerFiresOnceAfterTheLastRequest) {
    int saves = 0;
    Debouncer debounce(exec.main(), [&] { ++saves; });

    debounce.request();
    exec.advance(0.5);
    debounce.request();
    exec.advance(0.5);
    debounce.request();
    exec.advance(0.5);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(exec.pendingTimerCount(), 1u);  // the replaced timers are gone, not just muted
    EXPECT_TRUE(debounce.timer().isActive());

    exec.advance(0.25);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(debounce.timer().isActive());
    exec.advance(10);
    EXPECT_EQ(saves, 1);
}

TEST_F(VirtualExecutorTest, CancellingATimerReleasesItsTask) {
    auto owner = std::make_shared<int>(0);
    TimerHandle handle = exec.main().scheduleOnce(5, [owner] { ++*owner; });
    EXPECT_EQ(owner.use_count(), 2);
    handle.cancel();
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_FALSE(handle.isActive());
    exec.advance(10);
    EXPECT_EQ(*owner, 0);
}

TEST_F(VirtualExecutorTest, RepeatingTimerFiresEveryIntervalUntilCancelledFromItsOwnTask) {
    std::vector<double> firings;
    TimerHandle timer;
    timer = exec.main().scheduleRepeating(60, 12, [&] {
        firings.push_back(elapsed());
        if (firings.size() == 3) timer.cancel();
    });

    exec.advance(59.9);
    EXPECT_TRUE(firings.empty());
    exec.advance(0.1);
    EXPECT_THAT(firings, ElementsAre(60.0));
    EXPECT_TRUE(timer.isActive());
    exec.advance(600);
    EXPECT_THAT(firings, ElementsAre(60.0, 120.0, 180.0));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(exec.pendingTimerCount(), 0u);
}

TEST_F(VirtualExecutorTest, RepeatingTimerSkipsFiringsMissedByAClockJump) {
    std::vector<double> firings;
    TimerHandle timer = exec.main().scheduleRepeating(10, 0, [&] { firings.push_back(elapsed()); });
    exec.clock().advance(35);  // time moved without the loop turning, as after a stall
    exec.runUntilIdle();
    EXPECT_THAT(firings, ElementsAre(35.0));
    exec.advance(5);
    EXPECT_THAT(firings, ElementsAre(35.0, 40.0));
    timer.cancel();
}

TEST_F(VirtualExecutorTest, ATaskCancelsATimerDueAtTheSameMoment) {
    TimerHandle second;
    exec.main().scheduleOnce(1, [&] {
        log.push_back("first");
        second.cancel();
    });
    second = exec.main().scheduleOnce(1, [&] { log.push_back("second"); });
    exec.advance(1);
    EXPECT_THAT(log, ElementsAre("first"));
    EXPECT_FALSE(second.isActive());
    second.cancel();  // again: nothing happens
}

TEST_F(VirtualExecutorTest, BackgroundWorkPostsBackToMain) {
    auto& main = exec.main();
    auto& global = exec.global();
    EXPECT_TRUE(main.isCurrent());
    EXPECT_FALSE(global.isCurrent());

    global.post([&] {
        log.push_back(std::string("load main=") + (main.isCurrent() ? "1" : "0") +
                      " global=" + (global.isCurrent() ? "1" : "0"));
        main.post([&] {
            log.push_back(std::string("apply main=") + (main.isCurrent() ? "1" : "0") +
                          " global=" + (global.isCurrent() ? "1" : "0"));
        });
    });
    exec.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("load main=0 global=1", "apply main=1 global=0"));
    EXPECT_TRUE(main.isCurrent());
}

TEST_F(VirtualExecutorTest, PausedBackgroundWaitsWhileMainRuns) {
    auto& main = exec.main();
    exec.setBackgroundPaused(true);
    exec.global().post([&] { log.push_back("background"); });
    main.post([&] { log.push_back("main"); });
    exec.advance(1);
    EXPECT_THAT(log, ElementsAre("main"));
    EXPECT_EQ(exec.pendingTaskCount(), 1u);

    exec.setBackgroundPaused(false);
    exec.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("main", "background"));
}

TEST_F(VirtualExecutorTest, SerialQueuesKnowWhenTheyAreCurrent) {
    auto io = exec.makeSerialQueue("com.nookery.persistence-io");
    auto other = exec.makeSerialQueue("other");
    EXPECT_EQ(io->label(), "com.nookery.persistence-io");
    EXPECT_FALSE(io->isCurrent());

    for (int i = 0; i < 3; ++i) {
        io->post([&, i] {
            log.push_back(std::to_string(i) + (io->isCurrent() ? " io" : "") + (other->isCurrent() ? " other" : "") +
                          (exec.main().isCurrent() ? " main" : "") + (exec.global().isCurrent() ? " global" : ""));
        });
    }
    exec.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("0 io", "1 io", "2 io"));
    EXPECT_FALSE(io->isCurrent());
}

TEST_F(VirtualExecutorTest, ASerialQueueKeepsItsWorkAfterItsOwnerDropsIt) {
    auto queue = exec.makeSerialQueue("short-lived");
    queue->post([&] { log.push_back("ran"); });
    queue.reset();
    exec.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("ran"));
}

TEST_F(VirtualExecutorTest, OtherThreadsPostButTheMainQueueIsNotCurrentThere) {
    bool mainCurrentElsewhere = true;
    std::thread other([&] {
        mainCurrentElsewhere = exec.main().isCurrent();
        exec.main().post([&] { log.push_back("from thread"); });
    });
    other.join();
    EXPECT_FALSE(mainCurrentElsewhere);
    exec.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("from thread"));
}

TEST(VirtualExecutorLifetime, DestroyingTheExecutorDropsPendingWork) {
    auto owner = std::make_shared<int>(0);
    std::shared_ptr<Queue> serial;
    {
        VirtualExecutor exec;
        serial = exec.makeSerialQueue("survivor");
        exec.main().post([owner] { ++*owner; });
        exec.main().scheduleOnce(1, [owner] { ++*owner; });
        serial->post([owner] { ++*owner; });
        EXPECT_EQ(owner.use_count(), 4);
    }
    EXPECT_EQ(owner.use_count(), 1);
    serial->post([owner] { ++*owner; });  // the executor is gone: dropped
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_EQ(*owner, 0);
}

}  // namespace
}  // namespace nookery
