#include "FakeLogind.h"
#include "support/PrivateBus.h"

#include "platform/SystemEvents.h"
#include "platform/linux/desktop/LogindSleepWatcher.h"
#include "support/Eventually.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace nookery::test {

// Counts the signals delivered to it.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int received = 0;
public slots:
    void count(bool) { ++received; }
};

namespace {

class LogindSleepWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
        wakeSubscription = events->didWake.subscribe([this] {
            ++wakes;
            // The flag is latched: one wake delivered off the main thread leaves it false for the
            // rest of the test, whatever thread later wakes use.
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
    }

    PrivateBus bus;
    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    Subscription wakeSubscription;
    int wakes = 0;
    bool onMainThread = true;
};

TEST_F(LogindSleepWatcherTest, ResumingSendsWakeAndGoingToSleepDoesNot) {
    QDBusConnection service = bus.connect();
    FakeLogind logind;
    ASSERT_TRUE(logind.publish(service));
    LogindSleepWatcher watcher(bus.connect(), events);
    ASSERT_TRUE(watcher.isListening());

    emit logind.PrepareForSleep(true);
    emit logind.PrepareForSleep(false);
    // The bus keeps the order: had going to sleep been taken for a wake, the count would pass one first.
    ASSERT_TRUE(eventually([&] { return wakes >= 1; }));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(onMainThread);

    // A second cycle shows that the watcher keeps listening after its first wake.
    emit logind.PrepareForSleep(true);
    emit logind.PrepareForSleep(false);
    ASSERT_TRUE(eventually([&] { return wakes >= 2; }));
    EXPECT_EQ(wakes, 2);
}

TEST_F(LogindSleepWatcherTest, TheSameSignalFromAConnectionThatIsNotLogindIsIgnored) {
    FakeLogind logind;
    ASSERT_TRUE(logind.publish(bus.connect()));
    FakeLogind impostor;
    // The impostor has the same object but not logind's bus name, so the sender is what tells the
    // two signals apart.
    ASSERT_TRUE(impostor.publish(bus.connect(), /*ownName=*/false));
    QDBusConnection client = bus.connect();
    LogindSleepWatcher watcher(client, events);
    // Hears every PrepareForSleep on the watcher's connection, whoever sends it.
    SignalCounter heard;
    ASSERT_TRUE(client.connect(QString(), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               &heard, SLOT(count(bool))));

    emit impostor.PrepareForSleep(false);
    emit logind.PrepareForSleep(false);
    // Two signals heard means both reached the shared connection. Had the watcher accepted both,
    // wakes would be 2.
    ASSERT_TRUE(eventually([&] { return heard.received >= 2; }));
    EXPECT_EQ(wakes, 1);
}

TEST_F(LogindSleepWatcherTest, IsAvailableOnlyWhileLogindsNameHasAnOwner) {
    QDBusConnection client = bus.connect();
    EXPECT_FALSE(LogindSleepWatcher::isAvailable(client));
    QDBusConnection service = bus.connect();
    FakeLogind logind;
    ASSERT_TRUE(logind.publish(service));
    EXPECT_TRUE(LogindSleepWatcher::isAvailable(client));
    // A QDBusConnection made from a name nobody registered is simply disconnected, and the answer
    // for it must be false.
    EXPECT_FALSE(LogindSleepWatcher::isAvailable(QDBusConnection(QStringLiteral("never-connected"))));
}

}  // namespace
}  // namespace nookery::test

#include "LogindSleepWatcherTests.moc"
#include "moc_FakeLogind.cpp"
