/*
 * Checks the path of a log line: a Logger renders the message, stamps it with the store's clock
 * and appends it to a LogStore, which keeps a limited number of entries and passes each on to its
 * sinks. LogCapture is a sink tied to a scope, and several tests use it to see what was delivered.
 * The fixture replaces the clock with a number the test sets, so times can be compared exactly.
 * The threaded test builds a larger store of its own.
 */
#include "foundation/Logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace nookery {
namespace {

using ::testing::ElementsAre;

// The store holds only three entries, so a test that logs more than that must expect the oldest to
// be gone.
class LogStoreTest : public ::testing::Test {
protected:
    LogStoreTest() : store(3) {
        store.setClock([this] { return Date::fromReferenceDate(seconds.load()); });
    }

    // Builds an entry with a time of its own, so a test can append it directly without a Logger or
    // the clock.
    static LogEntry entry(std::string message, double at) {
        LogEntry e;
        e.timestamp = Date::fromReferenceDate(at);
        e.message = std::move(message);
        return e;
    }

    static std::vector<std::string> messagesOf(const std::vector<LogEntry>& entries) {
        std::vector<std::string> result;
        for (const auto& e : entries) result.push_back(e.message);
        return result;
    }

    // Declared before the store because the store's clock reads it: members are destroyed in
    // reverse order, so the number outlives the store.
    std::atomic<double> seconds{100.0};
    LogStore store;
};

TEST_F(LogStoreTest, KeepsTheMostRecentEntriesOldestFirst) {
    // Entry mi carries time i. Five entries into a store of three push out m1 and m2.
    for (int i = 1; i <= 5; ++i) store.append(entry("m" + std::to_string(i), i));
    EXPECT_THAT(messagesOf(store.entries()), ElementsAre("m3", "m4", "m5"));
    // The start date is inclusive, so m4, stamped exactly 4, is returned.
    EXPECT_THAT(messagesOf(store.entries(Date::fromReferenceDate(4))), ElementsAre("m4", "m5"));
    store.clear();
    EXPECT_TRUE(store.entries().empty());
}

TEST_F(LogStoreTest, LoggerStampsEntriesWithTheStoreClockAndItsNames) {
    Logger logger("com.example.test", "ContextManager", &store);
    logger.info("Loaded %ld contexts from storage", 4);
    // Moving the clock between the two calls shows that the time is taken when a line is logged,
    // not when the Logger is created.
    seconds = 250.5;
    logger.error("Error saving app data locally: %{public}s", "disk full");

    auto entries = store.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].subsystem, "com.example.test");
    EXPECT_EQ(entries[0].category, "ContextManager");
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[0].message, "Loaded 4 contexts from storage");
    EXPECT_EQ(entries[0].timestamp, Date::fromReferenceDate(100.0));
    EXPECT_EQ(entries[1].level, LogLevel::error);
    EXPECT_EQ(entries[1].message, "Error saving app data locally: disk full");
    EXPECT_EQ(entries[1].timestamp, Date::fromReferenceDate(250.5));
}

TEST_F(LogStoreTest, LoggerArgumentsOfEveryKind) {
    Logger logger("s", "c", &store);
    const char* none = nullptr;
    std::string text = "owned";
    // A null C string prints as "(null)" and does not crash. The char is treated as a number, so
    // the value 1 under %d gives "1".
    logger.notice("%{public}s %{public}s %{public}s %u %{bool}d %.1f %d", none, text, std::string_view("view"),
                  static_cast<unsigned short>(7), true, 2.5f, static_cast<char>(1));
    EXPECT_EQ(store.entries().back().message, "(null) owned view 7 true 2.5 1");
}

TEST_F(LogStoreTest, AnEntryStaysOneLineWhateverItsArgumentsHold) {
    Logger logger("s", "c", &store);
    // Each control character becomes a visible escape: the newline turns into a backslash and an
    // n, and 0x1B into \x1B, so a file name cannot split a line or color a terminal. A backslash
    // already in the text and UTF-8 letters stay as they are, as the second message shows.
    const std::string picture = "/home/me/Pictures/two\nlines\tand\r\x1B[31mred\x7F.png";
    logger.info("Captured wallpaper for Studio: %{public}s", picture);
    EXPECT_EQ(store.entries().back().message,
              "Captured wallpaper for Studio: /home/me/Pictures/two\\nlines\\tand\\r\\x1B[31mred\\x7F.png");
    logger.info("%{public}s", std::string("plain, ünïcode and a \\ stay"));
    EXPECT_EQ(store.entries().back().message, "plain, ünïcode and a \\ stay");
}

TEST(LoggerDefaults, UsesTheApplicationSubsystemAndTheSharedStore) {
    // Neither the capture nor the logger names a store, so both must fall back to the same shared
    // one. The capture has to exist before the line is logged, since it hears only what comes
    // later.
    LogCapture capture;
    Logger logger("PersistenceManager");
    logger.debug("Saved app data locally");
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subsystem, "com.nookery.Nookery");
    EXPECT_EQ(entries[0].category, "PersistenceManager");
    EXPECT_EQ(entries[0].level, LogLevel::debug);
}

TEST_F(LogStoreTest, SinksHearEntriesUntilRemoved) {
    std::vector<std::string> heard;
    // The id returned here is the handle needed to remove the sink again.
    auto id = store.addSink([&](const LogEntry& e) { heard.push_back(e.message); });
    Logger logger("s", "c", &store);
    logger.info("one");
    store.removeSink(id);
    logger.info("two");
    EXPECT_THAT(heard, ElementsAre("one"));
}

TEST_F(LogStoreTest, CaptureCollectsOnlyWhileItLives) {
    Logger logger("s", "c", &store);
    logger.info("before");
    {
        // The block ends the capture's life before the last line is logged. "before" is still in
        // the store but not in the capture, which has a list of its own.
        LogCapture capture(store);
        logger.info("during %{public}s", "work");
        EXPECT_THAT(capture.messages(), ElementsAre("during work"));
        EXPECT_TRUE(capture.contains("work"));
        EXPECT_FALSE(capture.contains("before"));
    }
    logger.info("after");  // the capture is gone: its sink must not be called
    EXPECT_EQ(store.entries().back().message, "after");
}

TEST_F(LogStoreTest, ASinkMayLogAgain) {
    Logger logger("s", "c", &store);
    LogCapture capture(store);
    // The sink logs from inside a delivery, so the store must not hold a lock across the call that
    // the nested append needs. Comparing with "first" ends the recursion, as "echo" does not
    // match. The sink refers to a local logger and is not removed, so nothing may be logged to
    // this store after the test body returns.
    store.addSink([&](const LogEntry& e) {
        if (e.message == "first") logger.info("echo");
    });
    logger.info("first");
    EXPECT_THAT(capture.messages(), ElementsAre("first", "echo"));
}

TEST_F(LogStoreTest, EchoesToStandardErrorWithTimeLevelAndCategory) {
    store.setEchoToStandardError(true);
    seconds = 10.25;
    Logger logger("s", "RuleEvaluator", &store);
    ::testing::internal::CaptureStderr();
    // The clock's 10.25 seconds appear as 00:00:10.250, counted from the start of 2001. The
    // subsystem "s" is not part of the echoed line.
    logger.error("Rule %{public}s", "matched");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "2001-01-01T00:00:10.250Z [error] RuleEvaluator: Rule matched\n");

    store.setEchoToStandardError(false);
    ::testing::internal::CaptureStderr();
    logger.error("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LogStoreThreads, EveryLineFromManyThreadsArrivesWhole) {
    // Eight threads of 500 lines make 4000 entries, far below this capacity, so none is pushed out
    // and the counts can be exact.
    LogStore store(100000);
    LogCapture capture(store);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied, because the loop variable changes while the threads are
        // running.
        threads.emplace_back([&store, t] {
            Logger logger("s", "thread" + std::to_string(t), &store);
            for (int i = 0; i < kLines; ++i) logger.info("%d:%d", t, i);
        });
    }
    // All threads must have finished before the entries are read, or the counts below would vary.
    for (auto& th : threads) th.join();

    auto stored = store.entries();
    auto captured = capture.entries();
    ASSERT_EQ(stored.size(), size_t{kThreads * kLines});
    ASSERT_EQ(captured.size(), stored.size());
    // Each thread's lines arrive in its own order, and the sink sees the store's order.
    std::map<std::string, int> nextOfThread;
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].message, captured[i].message);
        const auto& m = stored[i].message;
        auto colon = m.find(':');
        int line = std::stoi(m.substr(colon + 1));
        EXPECT_EQ(line, nextOfThread[m.substr(0, colon)]++);
    }
}

}  // namespace
}  // namespace nookery
