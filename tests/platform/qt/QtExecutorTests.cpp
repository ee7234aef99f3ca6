#include "platform/qt/QtExecutor.h"

#include "support/HangLimit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace nookery {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Turns Qt's event loop until `done` holds or the time limit passes; answers `done()`.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = test::kHangLimit) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, deadline;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    deadline.setSingleShot(true);
    deadline.start(limit);
    loop.exec();
    return done();
}

// Turns the event loop until a Qt timer started now, due after `span`, has fired, to show that something does not
// happen. The executor's timers are Qt timers of the same loop, which fires overdue timers in due order: a timer
// due before the end fires before it, however late the loop gets to them.
void spinFor(std::chrono::milliseconds span) {
    spinUntil([] { return false; }, span);
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

class QtExecutorTest : public ::testing::Test {
protected:
    QtExecutor exec{2};
};

TEST_F(QtExecutorTest, PostFromAnotherThreadRunsOnTheMainThreadAsMainWork) {
    std::atomic<bool> ran{false}, onMain{false}, current{false};
    std::thread other([&] {
        exec.main().post([&] {
            onMain = onMainThread();
            current = exec.main().isCurrent();
            ran = true;
        });
    });
    other.join();
    EXPECT_FALSE(ran.load());  // never inline: only the event loop runs it
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(current.load());
}

TEST_F(QtExecutorTest, PostsRunInOrderOnALaterTurn) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) exec.main().post([&, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 5; }));
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4));
}

TEST_F(QtExecutorTest, MainIsCurrentOnlyOnTheMainThreadOutsideBackgroundWork) {
    EXPECT_TRUE(exec.main().isCurrent());
    auto serial = exec.makeSerialQueue("serial");
    std::atomic<int> done{0};
    std::atomic<bool> mainInGlobal{true}, globalInGlobal{false}, mainInSerial{true}, serialInSerial{false};
    exec.global().post([&] {
        mainInGlobal = exec.main().isCurrent();
        globalInGlobal = exec.global().isCurrent();
        ++done;
    });
    serial->post([&] {
        mainInSerial = exec.main().isCurrent();
        serialInSerial = serial->isCurrent();
        ++done;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load() == 2; }));
    EXPECT_FALSE(mainInGlobal.load());
    EXPECT_TRUE(globalInGlobal.load());
    EXPECT_FALSE(mainInSerial.load());
    EXPECT_TRUE(serialInSerial.load());
    EXPECT_FALSE(serial->isCurrent());
}

TEST_F(QtExecutorTest, BackgroundWorkPostsItsResultBackToMain) {
    std::atomic<bool> backgroundOffMain{false};
    bool applied = false, appliedOnMain = false;
    exec.global().post([&] {
        backgroundOffMain = !onMainThread();
        exec.main().post([&] {
            appliedOnMain = onMainThread() && exec.main().isCurrent();
            applied = true;
        });
    });
    ASSERT_TRUE(spinUntil([&] { return applied; }));
    EXPECT_TRUE(backgroundOffMain.load());
    EXPECT_TRUE(appliedOnMain);
}

TEST_F(QtExecutorTest, OneShotTimersFireOnceInDueOrderAndNotEarly) {
    std::vector<std::pair<std::string, double>> fired;
    const double start = steadySeconds();
    auto record = [&](std::string name) {
        return [&, name] { fired.emplace_back(name, steadySeconds() - start); };
    };
    TimerHandle later = exec.main().scheduleOnce(0.030, record("later"));
    TimerHandle sooner = exec.main().scheduleOnce(0.0125, record("sooner"));
    TimerHandle now = exec.main().scheduleOnce(0, record("now"));
    EXPECT_TRUE(fired.empty());  // a zero delay still waits for the loop
    EXPECT_TRUE(later.isActive());

    ASSERT_TRUE(spinUntil([&] { return fired.size() == 3; }));
    ASSERT_EQ(fired[0].first, "now");
    ASSERT_EQ(fired[1].first, "sooner");
    ASSERT_EQ(fired[2].first, "later");
    EXPECT_GE(fired[1].second, 0.0125 - 0.0005);
    EXPECT_GE(fired[2].second, 0.030 - 0.0005);
    EXPECT_FALSE(later.isActive());
    EXPECT_FALSE(sooner.isActive());

    spinFor(40ms);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(QtExecutorTest, RepeatingTimersRepeatUntilCancelledFromTheirOwnTask) {
    // One precise timer (no tolerance) and one coarse timer (a tolerance of half its interval).
    int preciseCount = 0, coarseCount = 0;
    TimerHandle precise, coarse;
    precise = exec.main().scheduleRepeating(0.005, 0, [&] {
        if (++preciseCount == 3) precise.cancel();
    });
    coarse = exec.main().scheduleRepeating(0.010, 0.005, [&] {
        if (++coarseCount == 3) coarse.cancel();
    });
    ASSERT_TRUE(spinUntil([&] { return preciseCount == 3 && coarseCount == 3; }));
    EXPECT_FALSE(precise.isActive());
    EXPECT_FALSE(coarse.isActive());
    spinFor(60ms);
    EXPECT_EQ(preciseCount, 3);
    EXPECT_EQ(coarseCount, 3);
}

TEST_F(QtExecutorTest, CancelFromAnotherThreadStopsTheTimerAndReleasesItsTask) {
    auto owner = std::make_shared<int>(0);
    TimerHandle once = exec.main().scheduleOnce(0.040, [owner] { ++*owner; });
    TimerHandle repeating = exec.main().scheduleRepeating(0.005, 0, [owner] { ++*owner; });
    std::thread other([&] {
        once.cancel();
        repeating.cancel();
    });
    other.join();
    EXPECT_FALSE(once.isActive());
    EXPECT_FALSE(repeating.isActive());
    ASSERT_TRUE(spinUntil([&] { return owner.use_count() == 1; }));
    spinFor(80ms);
    EXPECT_EQ(*owner, 0);
}

TEST_F(QtExecutorTest, TimersScheduledFromAnotherThreadFireOnTheMainThread) {
    std::atomic<bool> fired{false}, onMain{false};
    TimerHandle handle;
    std::thread other([&] {
        handle = exec.main().scheduleOnce(0.005, [&] {
            onMain = onMainThread();
            fired = true;
        });
    });
    other.join();
    ASSERT_TRUE(spinUntil([&] { return fired.load(); }));
    EXPECT_TRUE(onMain.load());
    EXPECT_FALSE(handle.isActive());

    // Cancelled from that thread right after scheduling, before the loop has even made the Qt timer.
    std::atomic<bool> cancelledFired{false};
    std::thread canceller([&] {
        TimerHandle h = exec.main().scheduleOnce(0.001, [&] { cancelledFired = true; });
        h.cancel();
    });
    canceller.join();
    spinFor(40ms);
    EXPECT_FALSE(cancelledFired.load());
}

TEST(QtExecutorLifetime, DestroyingTheExecutorDropsPendingWork) {
    auto owner = std::make_shared<int>(0);
    TimerHandle timer;
    {
        QtExecutor exec(2);
        exec.main().post([owner] { ++*owner; });
        timer = exec.main().scheduleOnce(0.001, [owner] { ++*owner; });
        EXPECT_EQ(owner.use_count(), 3);
    }
    EXPECT_EQ(owner.use_count(), 1);
    timer.cancel();  // the loop is gone: nothing to do, and no crash
    spinFor(20ms);
    EXPECT_EQ(*owner, 0);
}

}  // namespace
}  // namespace nookery
