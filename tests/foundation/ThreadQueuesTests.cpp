#include "foundation/ThreadQueues.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace nookery {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that other threads make true; gives up after a generous limit instead of hanging.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kHangLimit, [&] { return count_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(ThreadPoolQueue, HasAtLeastTwoThreads) {
    EXPECT_EQ(ThreadPoolQueue("small", 1).threadCount(), 2u);
    EXPECT_GE(ThreadPoolQueue().threadCount(), 2u);
    EXPECT_EQ(ThreadPoolQueue("four", 4).threadCount(), 4u);
}

TEST(ThreadPoolQueue, RunsTasksSideBySide) {
    Gate bothStarted, finished;  // made before the pool, so they outlive its threads
    ThreadPoolQueue pool("pool", 2);
    std::atomic<int> sawTheOther{0};
    for (int i = 0; i < 2; ++i) {
        pool.post([&] {
            bothStarted.open();
            // Only possible when the other task runs at the same time.
            if (bothStarted.waitFor(2)) ++sawTheOther;
            finished.open();
        });
    }
    ASSERT_TRUE(finished.waitFor(2));
    EXPECT_EQ(sawTheOther.load(), 2);
}

TEST(ThreadPoolQueue, TasksSeeTheirQueueAsCurrent) {
    std::promise<bool> current;
    ThreadPoolQueue pool;
    pool.post([&] { current.set_value(pool.isCurrent()); });
    EXPECT_TRUE(current.get_future().get());
    EXPECT_FALSE(pool.isCurrent());
}

TEST(ThreadPoolQueue, SerialQueueRunsOneTaskAtATimeInOrder) {
    constexpr int kTasks = 300;
    std::vector<int> order;  // touched only by the serial queue's tasks
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0}, notCurrent{0};
    Gate done;
    ThreadPoolQueue pool("pool", 4);
    auto serial = pool.makeSerialQueue("com.nookery.persistence-io");
    auto other = pool.makeSerialQueue("other");
    EXPECT_EQ(serial->label(), "com.nookery.persistence-io");

    for (int i = 0; i < kTasks; ++i) {
        serial->post([&, i] {
            if (running.fetch_add(1) != 0) ++overlaps;
            if (!serial->isCurrent() || other->isCurrent() || pool.isCurrent()) ++notCurrent;
            order.push_back(i);
            running.fetch_sub(1);
            done.open();
        });
        // Competing work on the other queues keeps every thread busy.
        other->post([] {});
        pool.post([] {});
    }
    ASSERT_TRUE(done.waitFor(kTasks));
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(notCurrent.load(), 0);
    ASSERT_EQ(order.size(), size_t{kTasks});
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(serial->isCurrent());
}

TEST(ThreadPoolQueue, ShutdownDropsWorkNotStartedAndLaterPosts) {
    Gate started, release;
    auto pool = std::make_unique<ThreadPoolQueue>("pool", 2);
    auto serial = pool->makeSerialQueue("serial");
    std::atomic<int> ran{0};
    auto owner = std::make_shared<int>(0);
    // Two blocking tasks occupy both threads, so everything posted after them waits in the list.
    for (int i = 0; i < 2; ++i) {
        pool->post([&] {
            started.open();
            release.waitFor(1);
            ++ran;
        });
    }
    ASSERT_TRUE(started.waitFor(2));
    pool->post([&, owner] { ++ran; });
    serial->post([&, owner] { ++ran; });
    EXPECT_EQ(owner.use_count(), 3);

    std::thread stopper([&] { pool->shutdown(); });
    // Release the blocking tasks only once the pool refuses work, i.e. the shutdown has begun.
    for (;;) {
        auto probe = std::make_shared<int>(0);
        pool->post([probe] {});
        if (probe.use_count() == 1) break;
        std::this_thread::yield();
    }
    release.open();
    stopper.join();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(owner.use_count(), 1);

    pool.reset();
    serial->post([&, owner] { ++ran; });  // the queue outlives its pool: the post is dropped
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace nookery
