/*
 * Checks that runSync runs a task on a given queue, after that queue's earlier tasks, and returns
 * when the task is done. The first two tests use the VirtualExecutor, where the order of other
 * work can be checked exactly. The others use PoolExecutor, which does not override runSync and so
 * exercises the one from Executor with real threads.
 */
#include "foundation/Executor.h"
#include "foundation/ThreadQueues.h"
#include "platform/sim/VirtualExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nookery {
namespace {

TEST(VirtualRunSync, RunsTheQueuesEarlierTasksThenTheTaskAndLeavesOtherWorkQueued) {
    VirtualExecutor executor;
    auto serial = executor.makeSerialQueue("com.example.serial");
    std::vector<std::string> order;
    // Work for other queues is mixed in between the serial tasks. runSync may run only what the
    // serial queue needs, so these entries must not show up before runUntilIdle.
    executor.main().post([&] { order.push_back("main"); });
    serial->post([&] { order.push_back("serial 1"); });
    executor.global().post([&] { order.push_back("global"); });
    serial->post([&] { order.push_back("serial 2"); });
    // Due at once, yet it too has to wait until the executor is run.
    auto timer = executor.main().scheduleOnce(0, [&] { order.push_back("timer"); });

    bool onQueue = false;
    executor.runSync(*serial, [&] {
        onQueue = serial->isCurrent();
        order.push_back("sync");
    });
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(order, (std::vector<std::string>{"serial 1", "serial 2", "sync"}));

    executor.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"serial 1", "serial 2", "sync", "main", "global", "timer"}));
}

TEST(VirtualRunSync, WorksWhileBackgroundWorkIsPausedAndFromInsideAnotherQueuesTask) {
    VirtualExecutor executor;
    auto io = executor.makeSerialQueue("io");
    int value = 0;
    io->post([&] { value = 1; });
    executor.setBackgroundPaused(true);
    // A start value that no task sets, so a task that did not run would be noticed. The result 1
    // shows that the earlier task ran as well, despite the pause.
    int seen = -1;
    executor.runSync(*io, [&] { seen = value; });
    EXPECT_EQ(seen, 1);

    executor.setBackgroundPaused(false);
    // Here the call comes from a task that the executor is itself running, so runSync has to work
    // while another queue's task is unfinished.
    executor.global().post([&] { executor.runSync(*io, [&] { value = 2; }); });
    executor.runUntilIdle();
    EXPECT_EQ(value, 2);
}

// An executor whose background queues are real threads, to exercise the default synchronous dispatch.
class PoolExecutor final : public Executor {
public:
    RunLoop& main() override { return virtual_.main(); }
    Queue& global() override { return pool_; }
    // Serial queues come from the same pool, so shutting the pool down reaches them too.
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override { return pool_.makeSerialQueue(std::move(label)); }
    Clock& clock() override { return virtual_.clock(); }
    ThreadPoolQueue& pool() { return pool_; }

private:
    VirtualExecutor virtual_;
    ThreadPoolQueue pool_{"pool", 2};
};

TEST(DefaultRunSync, WaitsForTheTaskAfterTheQueuesEarlierTasks) {
    PoolExecutor executor;
    auto serial = executor.makeSerialQueue("serial");
    std::mutex mutex;
    std::vector<int> order;
    // The sleep keeps the first task unfinished while runSync is called. A runSync that did not
    // keep the queue's order would give 2 before 1.
    serial->post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    bool onQueue = false;
    executor.runSync(*serial, [&] {
        onQueue = serial->isCurrent();
        std::lock_guard lock(mutex);
        order.push_back(2);
    });
    std::lock_guard lock(mutex);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DefaultRunSync, PassesAnExceptionOnAndReturnsWhenTheQueueDropsTheTask) {
    PoolExecutor executor;
    auto serial = executor.makeSerialQueue("serial");
    // The exception is thrown on the queue's thread and has to come out of runSync on the calling
    // thread.
    EXPECT_THROW(executor.runSync(*serial, [] { throw std::runtime_error("inside"); }), std::runtime_error);

    executor.pool().shutdown();
    bool ran = false;
    executor.runSync(*serial, [&] { ran = true; });  // must not wait forever
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace nookery
