/*
 * Drives DesktopWorkQueue through its three ways in: submit appends a block, reserve takes a place
 * that a slot fills or gives up later, and runAheadAndWait runs a block past an unfilled place. In
 * the fixture's tests a virtual executor holds submitted blocks until runUntilIdle or
 * runAheadAndWait is called, so the order of names in the shared ran list is exact. The last test
 * checks order and the absence of overlap on a real thread pool, where a mutex and a condition
 * variable tell it when the final block is done.
 */
#include "engine/DesktopWorkQueue.h"

#include "foundation/ThreadQueues.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/HangLimit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nookery {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DesktopWorkQueueTest : public ::testing::Test {
protected:
    // Declared before queue because members are built in order and queue takes its serial queue
    // from this executor.
    VirtualExecutor executor;
    DesktopWorkQueue queue{executor.makeSerialQueue("com.nookery.desktop-files")};
    std::vector<std::string> ran;

    // The name is captured by copy, so the block can run after record has returned.
    Task record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(DesktopWorkQueueTest, BlocksRunOneAtATimeInTheOrderAsked) {
    queue.submit(record("first"));
    queue.submit([this] {
        ran.push_back("second");
        EXPECT_TRUE(queue.isCurrent());
        queue.submit(record("fourth"));  // asked for from inside a block: after what was already asked for
    });
    queue.submit(record("third"));
    // Asking only queues: even the first block waits for the executor to be run.
    EXPECT_THAT(ran, IsEmpty());
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("first", "second", "third", "fourth"));
    EXPECT_FALSE(queue.isCurrent());
}

TEST_F(DesktopWorkQueueTest, AReservedPlaceHoldsBackLaterBlocksUntilFilled) {
    queue.submit(record("before"));
    auto slot = queue.reserve();
    queue.submit(record("after"));
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("before"));

    slot.fill(record("reserved"));
    slot.fill(record("filled twice"));  // a place is filled once
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("before", "reserved", "after"));
}

TEST_F(DesktopWorkQueueTest, APlaceGivenUpOrForgottenLetsTheOthersRun) {
    auto released = queue.reserve();
    {
        // Both handles are destroyed at the closing brace unfilled, which gives the place up just
        // as release does.
        auto forgotten = queue.reserve();
        auto copy = forgotten;  // copies share the place
    }
    queue.submit(record("after"));
    executor.runUntilIdle();
    // The forgotten place no longer blocks, but released still holds its own place ahead of the
    // block.
    EXPECT_THAT(ran, IsEmpty());

    released.release();
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("after"));
}

TEST_F(DesktopWorkQueueTest, ASlotFilledFromAnotherQueueRunsOnTheDesktopQueue) {
    auto slot = queue.reserve();
    bool onQueue = false;
    executor.global().post([&] { slot.fill([&] { onQueue = queue.isCurrent(); }); });
    executor.runUntilIdle();
    EXPECT_TRUE(onQueue);
}

TEST_F(DesktopWorkQueueTest, AThrowingBlockDoesNotStopTheOnesBehindIt) {
    queue.submit([] { throw std::runtime_error("boom"); });
    queue.submit(record("next"));
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("next"));
}

TEST_F(DesktopWorkQueueTest, WorkRunAheadWaitsForReadyBlocksButNotForAnUnfilledPlace) {
    executor.setBackgroundPaused(true);
    queue.submit(record("before"));
    auto slot = queue.reserve();
    queue.submit(record("after"));
    // With background work paused, "before" and "ahead" run within this call, while "after" stays
    // behind the unfilled slot.
    queue.runAheadAndWait(executor, [this] {
        EXPECT_TRUE(queue.isCurrent());
        ran.push_back("ahead");
    });
    EXPECT_THAT(ran, ElementsAre("before", "ahead")) << "ran and waited for, whatever the pause";

    executor.setBackgroundPaused(false);
    slot.fill([this] {
        ran.push_back("reserved");
        queue.runAheadAndWait(executor, record("from a block"));  // at once: a block never waits for itself
    });
    executor.runUntilIdle();
    EXPECT_THAT(ran, ElementsAre("before", "ahead", "reserved", "from a block", "after"));
}

TEST(DesktopWorkQueueThreadsTest, BlocksAskedForFromManyThreadsNeverOverlapAndKeepEachThreadsOrder) {
    ThreadPoolQueue pool("test.pool", 4);
    DesktopWorkQueue queue(pool.makeSerialQueue("com.nookery.desktop-files"));
    constexpr int kThreads = 4, kBlocks = 200;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::vector<int>> seen(kThreads);
    int done = 0;

    auto block = [&](int thread, int index) {
        return [&, thread, index] {
            // fetch_add returns the count before this block, so any value but 0 means another
            // block was still inside. The yield gives an overlap more chance to show.
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::yield();
            seen[thread].push_back(index);  // only ever touched by one block at a time
            running.fetch_sub(1);
            std::lock_guard lock(mutex);
            if (++done == kThreads * kBlocks) finished.notify_all();
        };
    };
    std::vector<std::thread> askers;
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                // Every tenth ask, 20 of each thread's 200, is filled from the pool at an unknown
                // time. The place must be taken on the asking thread, or index 10 could land
                // behind index 11.
                if (i % 10 == 0) {
                    auto slot = queue.reserve();  // filled later, from the pool
                    pool.post([slot, task = block(t, i)] { slot.fill(task); });
                } else {
                    queue.submit(block(t, i));
                }
            }
        });
    }
    for (auto& a : askers) a.join();
    // Joining shows only that the asks were made, not that the blocks ran. Since done changes
    // under this same mutex, seeing the full count also makes the blocks' writes to seen visible
    // to the checks below.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(finished.wait_for(lock, test::kHangLimit, [&] { return done == kThreads * kBlocks; }));
    EXPECT_FALSE(overlapped);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kBlocks));
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "thread " << t;
    }
    lock.unlock();
    pool.shutdown();
}

}  // namespace
}  // namespace nookery
