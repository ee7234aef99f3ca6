#include "platform/SystemEvents.h"
#include "platform/linux/desktop/ClockChangeWatcher.h"

#include "foundation/Logger.h"
#include "support/Eventually.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace nookery::test {
namespace {

using Event = ClockChangeWatcher::Source::Event;

// A source the test drives: a pipe turns its descriptor readable, and each read answers the next scripted event
// (what the timerfd answers: ECANCELED after the clock was set, an expiry, nothing, a failure).
class ScriptedSource final : public ClockChangeWatcher::Source {
public:
    struct Counts {
        int reads = 0;
        int arms = 0;
    };
    explicit ScriptedSource(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {
        if (::pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
    }
    ~ScriptedSource() override {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    // Makes the descriptor readable; the next read answers `event`.
    void fire(Event event, bool armSucceeds = true) {
        script_.push_back({event, armSucceeds});
        const char byte = 1;
        (void)::write(pipe_[1], &byte, 1);
    }

    int fd() const override { return pipe_[0]; }
    Event read() override {
        ++counts_->reads;
        char byte;
        (void)::read(pipe_[0], &byte, 1);
        if (script_.empty()) return Event::nothing;
        current_ = script_.front();
        script_.pop_front();
        return current_.event;
    }
    bool arm() override {
        ++counts_->arms;
        return current_.armSucceeds;
    }

private:
    struct Step {
        Event event = Event::nothing;
        bool armSucceeds = true;
    };
    std::shared_ptr<Counts> counts_;
    int pipe_[2] = {-1, -1};
    std::deque<Step> script_;
    Step current_;
};

class ClockChangeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<ScriptedSource>(counts);
        source = owned.get();
        watcher = std::make_unique<ClockChangeWatcher>(events, std::move(owned));
        subscription = events->clockDidChange.subscribe([this] {
            ++changes;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
    }
    // Fires the source and runs the event loop until the watcher has read it.
    void fireAndRead(Event event, bool armSucceeds = true) {
        const int reads = counts->reads;
        source->fire(event, armSucceeds);
        ASSERT_TRUE(eventually([&] { return counts->reads > reads; }));
    }

    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    std::shared_ptr<ScriptedSource::Counts> counts = std::make_shared<ScriptedSource::Counts>();
    ScriptedSource* source = nullptr;
    std::unique_ptr<ClockChangeWatcher> watcher;
    Subscription subscription;
    int changes = 0;
    bool onMainThread = true;
    LogCapture log;
};

TEST_F(ClockChangeWatcherTest, EachReadThatSaysTheClockWasSetSendsTheEventAndArmsAgain) {
    struct Step {
        Event event;
        int changes;  // after the step
        int arms;
    };
    const Step steps[] = {
        {Event::clockSet, 1, 1},
        {Event::nothing, 1, 1},   // a spurious wake-up
        {Event::expired, 1, 2},   // the far deadline came: armed again, the clock was not set
        {Event::clockSet, 2, 3},
    };
    for (const auto& step : steps) {
        fireAndRead(step.event);
        EXPECT_EQ(changes, step.changes);
        EXPECT_EQ(counts->arms, step.arms);
    }
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(watcher->isWatching());
    EXPECT_TRUE(log.contains("The wall clock was set"));
}

TEST_F(ClockChangeWatcherTest, AFailedReadStopsTheWatchAndIsLogged) {
    fireAndRead(Event::failed);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_TRUE(log.contains("Clock changes are no longer reported: the timer could not be read"));
    EXPECT_EQ(changes, 0);
    // A descriptor that stays readable is not read again and again.
    source->fire(Event::clockSet);
    QCoreApplication::processEvents();
    EXPECT_EQ(counts->reads, 1);
}

TEST_F(ClockChangeWatcherTest, ASourceThatCannotBeArmedAgainStillReportsTheChangeItSaw) {
    fireAndRead(Event::clockSet, /*armSucceeds=*/false);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_TRUE(log.contains("Clock changes are no longer reported: the timer could not be armed again"));
}

// The fields the kernel shows for a timerfd in /proc/self/fdinfo.
std::map<std::string, std::string> fdInfo(int fd) {
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        fields[line.substr(0, colon)] = value;
    }
    return fields;
}

TEST(RealtimeTimerSource, IsARealTimeTimerArmedAbsoluteFarAheadToBeCancelledWhenTheClockIsSet) {
    std::string error;
    auto source = ClockChangeWatcher::makeRealtimeTimer(&error);
    ASSERT_TRUE(source) << error;
    const auto info = fdInfo(source->fd());
    EXPECT_EQ(info.at("clockid"), "0");  // CLOCK_REALTIME
    // TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET
    EXPECT_EQ(std::stoi(info.at("settime flags"), nullptr, 8), 3);
    // Armed: the remaining time is more than a few years.
    std::istringstream value(info.at("it_value"));
    char paren;
    long long seconds = 0;
    value >> paren >> seconds;
    EXPECT_GT(seconds, 5LL * 365 * 24 * 3600);

    // Nothing to read while the clock is left alone; a read says so, and arming again works.
    pollfd poller{source->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&poller, 1, 0), 0);
    EXPECT_EQ(source->read(), Event::nothing);
    EXPECT_TRUE(source->arm());

    ClockChangeWatcher watcher(std::make_shared<SystemEvents>(), std::move(source));
    EXPECT_TRUE(watcher.isWatching());
}

}  // namespace
}  // namespace nookery::test
