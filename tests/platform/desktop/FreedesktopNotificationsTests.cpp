/*
 * Drives the desktop notification centre against a fake daemon on a private bus, first by itself
 * and then installed in a simulated host. The fixture owns the bus and each test decides when the
 * daemon appears there, so a missing, failing, starting or quitting service can be played through.
 * Completions are recorded in Answered and waited for, since answers arrive on a later turn, and
 * the fixture's helpers turn them into plain values to compare. The daemon lives on the test's own
 * thread, so it answers only while that thread processes events.
 */
#include "platform/linux/desktop/FreedesktopNotifications.h"
#include "platform/linux/desktop/SessionNotifications.h"

#include "FakeNotificationDaemon.h"
#include "SwitchingManager.h"
#include "foundation/Logger.h"
#include "support/PrivateBus.h"
#include "support/Eventually.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace nookery::test {
namespace {

using ::testing::HasSubstr;

// What one completion was given, and on which thread.
template <class Answer>
struct Answered {
    std::optional<Answer> answer;
    QThread* thread = nullptr;
    int calls = 0;
    // The closure writes through this, so the Answered must stay where it is until the completion
    // has run. Calls are counted so that a completion run twice can be noticed as well as one that
    // never ran.
    auto record() {
        return [this](Answer value) {
            answer.emplace(std::move(value));
            thread = QThread::currentThread();
            ++calls;
        };
    }
    bool wait() { return eventually([&] { return calls > 0; }); }
};

// Not granted with no error means that posting is not possible at present; the tests keep this
// apart from a request that failed with a message.
struct Authorization {
    bool granted = false;
    std::optional<std::string> error;
};

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    // Declared before the daemon and so destroyed after it. The daemon is not on the bus until a
    // test calls start.
    PrivateBus bus{PrivateBus::OwnServices{}};
    FakeNotificationDaemon daemon;

    void SetUp() override { ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started"; }

    static NotificationRequest request(std::string body, bool sound = true) {
        NotificationRequest r;
        r.identifier = "C0FFEE00-0000-0000-0000-000000000001";
        r.content.title = "Context Switched";
        r.content.body = std::move(body);
        r.content.defaultSound = sound;
        return r;
    }
    // None when the notification was added; otherwise the error the completion was given.
    std::optional<Error> add(FreedesktopNotifications& center, NotificationRequest r) {
        Answered<Result<void>> added;
        center.add(std::move(r), added.record());
        EXPECT_EQ(added.calls, 0) << "the answer comes on a later turn, never inside the call";
        EXPECT_TRUE(added.wait());
        EXPECT_EQ(added.calls, 1);
        // EXPECT lets the helper go on after a timeout, so an empty answer becomes an error here
        // instead of being dereferenced.
        if (!added.answer) return Error{0, "no answer", {}, {}};
        if (added.answer->ok()) return std::nullopt;
        return added.answer->error();
    }
    std::optional<std::string> addError(FreedesktopNotifications& center, NotificationRequest r) {
        auto error = add(center, std::move(r));
        return error ? std::optional<std::string>(error->message) : std::nullopt;
    }
    // Folds the answer into three cases: granted or not without an error, a failure with its
    // message, and the made-up error "no answer" when the wait ran out.
    Authorization authorization(FreedesktopNotifications& center) {
        Answered<Result<bool>> answered;
        center.requestAuthorization({true, true, false}, answered.record());
        EXPECT_EQ(answered.calls, 0);
        EXPECT_TRUE(answered.wait());
        if (!answered.answer) return Authorization{false, "no answer"};
        if (!answered.answer->ok()) return Authorization{false, answered.answer->error().message};
        return Authorization{answered.answer->value(), std::nullopt};
    }
};

TEST_F(FreedesktopNotificationsTest, AddSendsOneNotifyCallWithThePlainTextBody) {
    ASSERT_TRUE(daemon.start(bus.connect()));
    FreedesktopNotifications center(bus.connect());
    // Holds angle brackets, an ampersand and quotation marks, so the two posts show which
    // characters get escaped: the quotation marks stay as they are even for a markup server.
    const std::string body = "Switched to \"<b>R&D</b>\" via Manual";

    // A server without body markup shows the body as it is.
    EXPECT_EQ(addError(center, request(body)), std::nullopt);
    ASSERT_EQ(daemon.notifications.size(), 1);
    // A reference into the daemon's list. The second Notify appends to that list and may move its
    // elements, so the later checks index it afresh.
    const auto& shown = daemon.notifications[0];
    EXPECT_EQ(shown.appName, "Nookery");
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.appIcon, "");
    EXPECT_EQ(shown.summary, "Context Switched");
    EXPECT_EQ(shown.body, QString::fromStdString(body));
    EXPECT_TRUE(shown.actions.isEmpty());
    EXPECT_EQ(shown.hints, (QVariantMap{{"sound-name", "message-new-instant"}}));
    EXPECT_EQ(shown.expireTimeout, -1);

    // A server that reads the body as markup gets it escaped, so it too shows the text as written; the summary is
    // never markup.
    daemon.capabilities << "body-markup";
    // The same centre posts again after the daemon gained a capability, so the check on the
    // escaped body fails if the centre still goes by what held at its first post.
    auto quiet = request(body, false);
    quiet.content.title = "A <title> & more";
    EXPECT_EQ(addError(center, quiet), std::nullopt);
    ASSERT_EQ(daemon.notifications.size(), 2);
    EXPECT_EQ(daemon.notifications[1].body, "Switched to \"&lt;b&gt;R&amp;D&lt;/b&gt;\" via Manual");
    EXPECT_EQ(daemon.notifications[1].summary, "A <title> & more");
    EXPECT_EQ(daemon.notifications[1].hints, (QVariantMap{{"suppress-sound", true}}));
}

TEST_F(FreedesktopNotificationsTest, AFailingNotifyOrAMissingServiceReachesTheCompletion) {
    FreedesktopNotifications center(bus.connect());
    const auto noService = add(center, request("x"));
    ASSERT_TRUE(noService);
    EXPECT_THAT(noService->message, HasSubstr("org.freedesktop.Notifications")) << "no service on the bus";
    EXPECT_EQ(noService->domain, "org.freedesktop.DBus.Error.ServiceUnknown");

    ASSERT_TRUE(daemon.start(bus.connect()));
    daemon.failureName = "org.freedesktop.Notifications.Error.Refused";
    daemon.failureMessage = "Too many notifications";
    const auto refused = add(center, request("x"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Too many notifications");
    EXPECT_EQ(refused->domain, "org.freedesktop.Notifications.Error.Refused");
    EXPECT_TRUE(daemon.notifications.isEmpty());

    // With an empty message the error's name is expected as the text, so the failure still says
    // something.
    daemon.failureMessage.clear();
    EXPECT_EQ(addError(center, request("x")), "org.freedesktop.Notifications.Error.Refused");
}

TEST_F(FreedesktopNotificationsTest, PostingIsAllowedWhileTheServiceRunsOrCanBeStarted) {
    FreedesktopNotifications center(bus.connect());
    auto missing = authorization(center);
    EXPECT_FALSE(missing.granted);
    EXPECT_EQ(missing.error, std::nullopt);
    EXPECT_FALSE(FreedesktopNotifications::isAvailable(bus.connect()));

    // Activatable: the bus lists it and would start it on the first call.
    {
        // The inner scope closes the file before the bus is told to reload, so the bus reads the
        // whole entry. /bin/false exits without taking the name, so permission has to come from
        // the bus's list of startable names and not from a running service.
        QFile service(QDir(bus.servicesFolder()).filePath("org.freedesktop.Notifications.service"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n");
    }
    QDBusConnection probe = bus.connect();
    // The call blocks until the bus has answered, so availability is asked after the reload.
    // Blocking does no harm, as the bus is another process and needs nothing from this thread.
    probe.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "ReloadConfig"));
    EXPECT_TRUE(FreedesktopNotifications::isAvailable(probe));
    EXPECT_EQ(authorization(center).granted, true);
    // Taken back so that the last part can pass only because of the running daemon; the ASSERT
    // confirms that the bus has forgotten the entry.
    QFile::remove(QDir(bus.servicesFolder()).filePath("org.freedesktop.Notifications.service"));
    probe.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "ReloadConfig"));
    ASSERT_FALSE(FreedesktopNotifications::isAvailable(probe));

    // Running.
    ASSERT_TRUE(daemon.start(bus.connect()));
    auto running = authorization(center);
    EXPECT_TRUE(running.granted);
    EXPECT_EQ(running.error, std::nullopt);
    EXPECT_TRUE(FreedesktopNotifications::isAvailable(probe));
}

TEST_F(FreedesktopNotificationsTest, AnswersComeOnTheCentresThreadWhicheverThreadAsks) {
    ASSERT_TRUE(daemon.start(bus.connect()));
    FreedesktopNotifications center(bus.connect());
    Answered<Result<void>> added;
    // The asking thread has ended once join() returns, so the answer cannot depend on an event
    // loop there.
    std::thread([&] { center.add(request("from elsewhere"), added.record()); }).join();
    ASSERT_TRUE(added.wait());
    EXPECT_EQ(added.thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(added.answer->ok());
    ASSERT_EQ(daemon.notifications.size(), 1);
    EXPECT_EQ(daemon.notifications[0].body, "from elsewhere");
}

// The session's notification service may start after the program, quit, and start again: each notification goes to
// the service while the bus has it, and to the host's own centre while it has not. The log says each change.
TEST_F(FreedesktopNotificationsTest, TheHostsNotificationsFollowTheServiceComingAndGoing) {
    SimulatedHost sim;
    // Must exist before useSessionNotifications, whose first log line is checked right after.
    LogCapture logs;
    useSessionNotifications(sim.host, bus.connect(), Logger("LinuxHost"));
    EXPECT_TRUE(logs.contains("Notifications: simulated (no org.freedesktop.Notifications on the session bus)"));
    // Kept for all the steps, since only the connection that owns a name can give it up.
    QDBusConnection daemonConnection = bus.connect();
    // The counts are running totals: in the third step the host's goes from 1 to 2 while the
    // service's stays at 1.
    const struct {
        const char* name;
        bool serviceRunning;
        int atService;
        size_t atHost;
    } steps[] = {
        {"no service at start", false, 0, 1},
        {"the service started after the program", true, 1, 1},
        {"the service quit", false, 1, 2},
        {"the service started again", true, 2, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.serviceRunning) {
            ASSERT_TRUE(daemon.start(daemonConnection));
        } else {
            // Nothing is registered in the first step, so both calls have no effect there. In the
            // third the object has to go along with the name, or start() in the last step would
            // fail on the occupied path.
            daemonConnection.unregisterService(QString::fromLatin1(FreedesktopNotifications::kService));
            daemonConnection.unregisterObject(QString::fromLatin1(FreedesktopNotifications::kPath));
        }
        Answered<Result<void>> added;
        sim.host.userNotificationCenter->add(request(step.name), added.record());
        ASSERT_TRUE(eventually([&] {
            sim.executor->runUntilIdle();
            return added.calls > 0;
        }));
        EXPECT_TRUE(added.answer->ok());
        EXPECT_EQ(daemon.notifications.size(), step.atService);
        EXPECT_EQ(sim.notifications->deliveredNotifications().size(), step.atHost);
        EXPECT_TRUE(logs.contains(step.serviceRunning
                                      ? "Notifications: org.freedesktop.Notifications on the session bus"
                                      : "Notifications: simulated (no org.freedesktop.Notifications on the session bus)"));
    }
    ASSERT_EQ(daemon.notifications.size(), 2);
    EXPECT_EQ(daemon.notifications[0].body, "the service started after the program");
    EXPECT_EQ(daemon.notifications[1].body, "the service started again");
}

// A notification service that starts after the program shows the notifications of its later switches.
TEST_F(FreedesktopNotificationsTest, AServiceStartedAfterTheProgramShowsTheSwitchNotification) {
    SwitchingManager switching;
    // Installed before the daemon is on the bus, so the later switch reaches the daemon only if
    // the service's arrival is noticed.
    useSessionNotifications(switching.sim.host, bus.connect(), Logger("LinuxHost"));
    ASSERT_TRUE(switching.load());
    ASSERT_TRUE(daemon.start(bus.connect()));
    daemon.capabilities << "body-markup";
    // A switch by hand posts no notification; one by a hot key does.
    switching.switchHome(ContextManager::SwitchTrigger::hotkey);
    ASSERT_TRUE(eventually([&] { return !daemon.notifications.isEmpty(); }));
    EXPECT_EQ(daemon.notifications[0].summary, "Context Switched");
    EXPECT_EQ(daemon.notifications[0].body, "Switched to \"Home &lt;&amp;&gt;\" via Hotkey");
    EXPECT_EQ(daemon.notifications[0].hints.value("sound-name"), "message-new-instant");
    // The host's simulated centre stays empty: the notification went to the service instead of
    // being shown in both places.
    EXPECT_TRUE(switching.sim.notifications->deliveredNotifications().empty());
}

}  // namespace
}  // namespace nookery::test

#include "moc_FakeNotificationDaemon.cpp"
