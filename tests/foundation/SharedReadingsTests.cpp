/*
 * Checks that requests share readings of a stored value, and that no request is answered with a
 * value older than the store was when it asked. HeldStore plays the store: it counts the readings,
 * can hold one up at its start and collects the answers. One mutex guards its state and one
 * condition variable announces each change, so waiting threads check their own condition again
 * after every wake. A test that holds a reading calls hold, request, waitForReadingsStarted,
 * release and waitForAnswers in that order.
 */
#include "foundation/SharedReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nookery {
namespace {

// A stored value whose version the test sets, and a reading of it that the test can hold at its start, as a
// reading of a large file is under way while other requests come.
class HeldStore {
public:
    HeldStore()
        : readings([this] { return version.load(); },
                   [this] {
                       // Taken before the wait, so a held reading answers with the version from
                       // its start. If the store goes from 1 to 2 meanwhile, the answer is still
                       // version 1.
                       const int read = version.load();
                       std::unique_lock lock(mutex_);
                       ++started_;
                       changed_.notify_all();
                       // Waiting gives up the mutex, so release and the other methods can go on
                       // while the reading is held.
                       changed_.wait(lock, [this] { return !held_; });
                       return "version " + std::to_string(read);
                   }) {}

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void waitForReadingsStarted(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    int readingsStarted() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    // Requests and records the answer; answers may come on another thread.
    void request(const std::string& who) {
        // The name is copied into the handler, which may run after request has returned. The
        // handler takes the same mutex as the reading, so it can run only once the reading has let
        // go of it.
        readings.request([this, who](const std::string& value) {
            std::lock_guard lock(mutex_);
            answers_.push_back(who + ": " + value);
            changed_.notify_all();
        });
    }
    std::vector<std::string> waitForAnswers(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return answers_.size() >= count; });
        return answers_;
    }

    // Atomic because a test changes it while a reading may be looking at it from another thread.
    std::atomic<int> version{1};
    SharedReadings<int, std::string> readings;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int started_ = 0;
    std::vector<std::string> answers_;
};

TEST(SharedReadings, RequestsThatComeWhileAReadingIsUnderWayAreAnsweredByItWithoutAReadingOfTheirOwn) {
    HeldStore store;
    store.hold();
    // A held reading can block the thread that asks for it, so the first request gets its own
    // thread and this one stays free to call release.
    std::thread first([&] { store.request("first"); });
    store.waitForReadingsStarted(1);
    // These return at once: no thread waits for the reading under way.
    for (int i = 0; i < 9; ++i) store.request("later");
    store.release();
    const auto answers = store.waitForAnswers(10);
    first.join();

    EXPECT_EQ(store.readingsStarted(), 1);
    // Cuts off the name and compares the rest, since the requests differ only in who asked.
    for (const auto& answer : answers) EXPECT_EQ(answer.substr(answer.find(':')), ": version 1");
}

TEST(SharedReadings, ARequestThatComesAfterTheStoreChangedIsAnsweredByANewerReading) {
    HeldStore store;
    store.hold();
    std::thread first([&] { store.request("first"); });
    store.waitForReadingsStarted(1);
    store.request("before the change");
    store.version = 2;
    // The reading under way saw version 1, so it cannot serve this request. A second reading is
    // needed, which makes two in all.
    store.request("after the change");
    store.release();
    auto answers = store.waitForAnswers(3);
    first.join();

    // Sorted because the test does not depend on the order in which the answers come.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"after the change: version 2", "before the change: version 1",
                                                 "first: version 1"}));
    EXPECT_EQ(store.readingsStarted(), 2);
}

TEST(SharedReadings, TheLastReadingAnswersAtOnceUntilTheStoreChanges) {
    HeldStore store;
    store.request("first");
    // The version is still 1, so the finished reading answers and the count stays at one. The
    // change to 3 then costs exactly one more reading.
    store.request("unchanged");
    EXPECT_EQ(store.readingsStarted(), 1);
    store.version = 3;
    store.request("changed");
    EXPECT_EQ(store.readingsStarted(), 2);
    EXPECT_EQ(store.waitForAnswers(3),
              (std::vector<std::string>{"first: version 1", "unchanged: version 1", "changed: version 3"}));
}

}  // namespace
}  // namespace nookery
