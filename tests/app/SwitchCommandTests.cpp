#include "AppTestHost.h"

#include "app/SingleInstance.h"
#include "app/SwitchCommand.h"
#include "automation/FocusModeTriggerManager.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDisplays.h"
#include "support/DataFileObstruction.h"
#include "support/PanelDoubles.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QUuid>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct CommandOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string streamText(char* buffer, std::size_t size) { return buffer ? std::string(buffer, size) : std::string(); }

// An instance as the command meets it when it ends in the middle of a request (it quits, or is killed, while the
// heads-up shows): it owns the name on a connection of its own and takes the switch request, but instead of
// answering it ends as `Ending` says.
class SwitchCommandEndingInstance final : public QDBusVirtualObject {
public:
    enum class Ending {
        disconnects,      // its connection closes, as when the process ends
        releasesTheName,  // it lets go of the name and lingers on the bus, as while it shuts down
    };
    SwitchCommandEndingInstance(const QString& address, Ending ending)
        : ending_(ending), connectionName_(QUuid::createUuid().toString()),
          connection_(QDBusConnection::connectToBus(address, connectionName_)) {}
    ~SwitchCommandEndingInstance() override {
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    bool start() {
        return connection_->registerVirtualObject(QString::fromLatin1(ApplicationService::kObjectPath), this,
                                                  QDBusConnection::SingleNode) &&
               connection_->registerService(QString::fromLatin1(ApplicationService::kBusName));
    }
    bool tookTheRequest() const { return took_; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != QLatin1String("ActivateAction")) return false;
        took_ = true;
        // Ends once the request has been taken (the bus then waits for its answer), outside the delivery.
        QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
        return true;
    }

private:
    void end() {
        if (!connection_) return;
        if (ending_ == Ending::releasesTheName) {
            connection_->unregisterService(QString::fromLatin1(ApplicationService::kBusName));
            return;
        }
        // The last handle of the connection goes: it closes.
        connection_->unregisterObject(QString::fromLatin1(ApplicationService::kObjectPath));
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    Ending ending_;
    QString connectionName_;
    std::optional<QDBusConnection> connection_;
    bool took_ = false;
};

// A running instance on a private bus, serving switch requests from the loaded manager, and `nookery switch` run
// against it as the desktop runs it: from its own connection, here in a thread of its own while this one serves.
class SwitchCommandTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(bus.ok());
        manager->automationsEnabled = true;
        work = add("Work");
        firstHome = add("Home");
        secondHome = add("Home");
        manager->saveContexts();
        sim.executor->advance(1.0);
        run();
        focus = sim.host.notificationCenter->observe(focus_notification::kName, [this](const Notification& note) {
            if (!note.userInfo) return;
            auto found = note.userInfo->find(focus_notification::kContextIDKey);
            if (found != note.userInfo->end())
                if (auto* id = std::get_if<std::string>(&found->second)) requested.push_back(*id);
        });
    }

    void serve() {
        service = std::make_unique<ApplicationService>(bus.connect());
        ASSERT_TRUE(service->start());
        serveSwitchRequests(*service, sim.host, manager);
    }

    // Runs the command; while it waits, a heads-up that shows is answered with `onHeadsUp` (by default "Switch").
    // `client`: the command's own connection; by default one to the private bus.
    CommandOutcome command(const std::string& argument, std::function<void()> onHeadsUp = {},
                           std::optional<QDBusConnection> client = std::nullopt) {
        if (!client) client = bus.connect();
        CommandOutcome outcome;
        std::atomic<bool> done = false;
        std::thread desktop([&] {
            char* outText = nullptr;
            char* errText = nullptr;
            std::size_t outSize = 0, errSize = 0;
            std::FILE* out = open_memstream(&outText, &outSize);
            std::FILE* err = open_memstream(&errText, &errSize);
            outcome.status = runSwitchCommand(argument, *client, out, err);
            std::fclose(out);
            std::fclose(err);
            outcome.out = streamText(outText, outSize);
            outcome.err = streamText(errText, errSize);
            std::free(outText);
            std::free(errText);
            done = true;
        });
        while (!done) {
            run();
            if (panels.headsUp->isShowing()) {
                if (onHeadsUp) onHeadsUp();
                else panels.headsUp->confirm();
            }
        }
        desktop.join();
        run();
        return outcome;
    }

    InstalledPanelDoubles panels{sim.host};
    PrivateBus bus;
    std::unique_ptr<ApplicationService> service;
    UUID work, firstHome, secondHome;
    std::vector<std::string> requested;
    Subscription focus;
};

TEST_F(SwitchCommandTest, FindsTheSavedContextByNameOrIdAndRunsTheSwitchAction) {
    serve();
    struct Case {
        std::string argument;
        int status;
        std::string out;
        std::string err;
        bool posted;
    };
    const std::string ids = "\n  " + firstHome.uuidString() + "\n  " + secondHome.uuidString();
    const Case cases[] = {
        {"Work", 0, "Switched to Work\n", "", true},
        {work.uuidString(), 0, "Work is already the active context.\n", "", true},
        {secondHome.uuidString(), 0, "Switched to Home\n", "", true},
        {"work", 1, "", "nookery: No saved context is named \u201Cwork\u201D.\n", false},
        {"", 1, "", "nookery: No saved context is named \u201C\u201D.\n", false},
        {"Home", 1, "",
         "nookery: 2 saved contexts are named \u201CHome\u201D; give the id of the one to switch to:" + ids + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        requested.clear();
        const auto outcome = command(c.argument);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(requested.size(), c.posted ? 1u : 0u);
    }
    requested.clear();
    command(secondHome.uuidString());
    EXPECT_THAT(requested, ElementsAre(secondHome.uuidString())) << "the focus request names the context's id";
}

// The command answers once the switch is decided: after it finished, or with status 1 when the heads-up's
// "Cancel" was pressed (nothing switched), or when the heads-up went away unanswered.
TEST_F(SwitchCommandTest, TheCommandSaysHowTheSwitchEnded) {
    serve();
    const auto cancelled = command("Work", [this] { panels.headsUp->cancel(); });
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, "");
    EXPECT_EQ(cancelled.err, "nookery: The switch to Work was cancelled in the heads-up.\n");
    EXPECT_NE(manager->activeContextID.get(), std::optional<UUID>(work));

    const auto unanswered = command("Work", [this] { panels.headsUp->dismiss(); });
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.err, "nookery: Can't switch to Work: the heads-up closed without an answer.\n");

    const auto switched = command("Work");
    EXPECT_EQ(switched.status, 0);
    EXPECT_EQ(switched.out, "Switched to Work\n");
    EXPECT_EQ(manager->activeContextID.get(), std::optional<UUID>(work));
}

// A switch that went through with problems (here a desktop picture whose file is gone) says each of them after
// "Switched to": the desktop refusing part of a context is no quiet success.
TEST_F(SwitchCommandTest, ASwitchWithProblemsSaysThem) {
    const Display screen{"display-1", "Studio Display", {0, 0, 800, 600}};
    sim.displays->setScreens({screen});
    ContextProfile changed = *manager->context(work);
    changed.wallpaperPaths[screenID(screen)] = URL::fileURL("/Pictures/gone.jpg");
    manager->updateContext(changed, work);
    run();
    serve();
    const auto outcome = command("Work");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Switched to Work with 1 problem(s):\n"
                           "  Wallpaper missing on Studio Display: gone.jpg \u2014 recapture it on this Mac\n");
    EXPECT_EQ(manager->activeContextID.get(), std::optional<UUID>(work));
}

// The data file cannot record the switch's start (here a folder stands in its place once the command has read it):
// the command says that nothing was changed, and why, with status 1.
TEST_F(SwitchCommandTest, ASwitchThatCannotBeRecordedSaysNothingWasChanged) {
    serve();
    const std::optional<UUID> before = manager->activeContextID.get();
    std::optional<DataFileObstruction> inTheWay;
    Subscription obstructing =
        sim.host.notificationCenter->observe(focus_notification::kName, [&](const Notification&) {
            if (!inTheWay) inTheWay.emplace(sim.dataFile(), DataFileObstruction::Kind::folderInPlaceOfTheFile);
        });
    const auto outcome = command("Work");
    ASSERT_TRUE(inTheWay);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, ::testing::StartsWith("nookery: Can't switch to Work: the switch could not be recorded, "
                                                   "so nothing was changed. Changes not saved: "));
    EXPECT_THAT(outcome.err, ::testing::EndsWith(": Is a directory\n"));
    EXPECT_EQ(manager->activeContextID.get(), before);
}

// A switch already running when the request comes is said before the request's own outcome.
TEST_F(SwitchCommandTest, ASwitchAlreadyRunningIsSaid) {
    serve();
    bool otherStarted = false;
    const auto outcome = command("Work", [&] {
        // An automation switch that needs no heads-up starts just before "Switch" is pressed (once: the waiting
        // request is announced again when its turn comes).
        if (!std::exchange(otherStarted, true))
            manager->switchToContext(firstHome, ContextManager::SwitchTrigger::time, true);
        panels.headsUp->confirm();
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "A switch to Home was running; Work waited for it.\nSwitched to Work\n");
}

// The bus goes away while the command waits for the outcome (the session ends): the command says so and ends,
// rather than waiting for an answer that can no longer come.
TEST_F(SwitchCommandTest, ABusThatGoesAwayWhileTheCommandWaitsEndsTheWait) {
    serve();
    const auto outcome = command("Work", [this] { bus.stop(); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "nookery: The session bus went away before Nookery said how the switch to Work ended.\n");
}

// The instance ends while the command waits for its answer: the command says so in plain words, rather than
// passing on the bus's own message ("Message recipient disconnected from message bus without replying") or waiting
// for an answer that can no longer come.
TEST_F(SwitchCommandTest, AnInstanceThatEndsBeforeItAnswersIsSaidToHaveEnded) {
    using Ending = SwitchCommandEndingInstance::Ending;
    for (const Ending ending : {Ending::disconnects, Ending::releasesTheName}) {
        SCOPED_TRACE(ending == Ending::disconnects ? "disconnects" : "releases the name");
        SwitchCommandEndingInstance instance(bus.address(), ending);
        ASSERT_TRUE(instance.start());
        const auto outcome = command("Work");
        EXPECT_TRUE(instance.tookTheRequest());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "nookery: Nookery ended before it said how the switch to Work ended.\n");
    }
}

// A name's control characters (a line feed, a tab, an escape sequence, C1 controls, the marks that reorder the text
// around them) are shown as escapes in every line the command prints, rather than breaking the line or acting on
// the terminal; other characters stay as they are.
TEST_F(SwitchCommandTest, AControlCharacterInANameIsShownAsAnEscape) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"Wo\nrk", "Wo\\nrk"},
        {"Tab\tand\rreturn", "Tab\\tand\\rreturn"},
        {"Red\x1B[31m\x07\x7F", "Red\\x1B[31m\\x07\\x7F"},
        {"Next\u0085Line\u009B2J", "Next\\u0085Line\\u009B2J"},
        {"Evil\u202Egnp.exe", "Evil\\u202Egnp.exe"},
        {"Iso\u2067late\u2069", "Iso\\u2067late\\u2069"},
        {"Caf\u00E9 \u2615 \u05E2\u05D1\u05E8\u05D9\u05EA", "Caf\u00E9 \u2615 \u05E2\u05D1\u05E8\u05D9\u05EA"},
    };
    for (const Case& c : cases) add(c.name);
    const UUID last = add("Last\nOne");
    manager->saveContexts();
    sim.executor->advance(1.0);
    run();

    // The command's own lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(command(c.name + "?").err, "nookery: No saved context is named \u201C" + c.shown + "?\u201D.\n");
        EXPECT_EQ(command(c.name).err, "nookery: Nookery isn't running, so nothing can switch to " + c.shown + ".\n");
        SwitchCommandEndingInstance ending(bus.address(), SwitchCommandEndingInstance::Ending::disconnects);
        ASSERT_TRUE(ending.start());
        EXPECT_EQ(command(c.name).err,
                  "nookery: Nookery ended before it said how the switch to " + c.shown + " ended.\n");
    }
    EXPECT_EQ(command("Bad\xFF\xE2\x80").err, "nookery: No saved context is named \u201CBad\\xFF\\xE2\\x80\u201D.\n")
        << "bytes that are no UTF-8";

    // The instance's answers.
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(command(c.name).out, "Switched to " + c.shown + "\n");
        EXPECT_EQ(command(c.name).out, c.shown + " is already the active context.\n");
    }
    bool otherStarted = false;
    EXPECT_EQ(command("Wo\nrk",
                      [&] {
                          if (!std::exchange(otherStarted, true))
                              manager->switchToContext(last, ContextManager::SwitchTrigger::time, true);
                          panels.headsUp->confirm();
                      })
                  .out,
              "A switch to Last\\nOne was running; Wo\\nrk waited for it.\nSwitched to Wo\\nrk\n");
    manager->automationsEnabled = false;
    run();
    EXPECT_EQ(command("Wo\nrk").err, "nookery: Can't switch to Wo\\nrk: automations are turned off in Nookery.\n");
}

TEST_F(SwitchCommandTest, WithAutomationsOffNothingWillSwitchAndTheCommandSaysSo) {
    serve();
    manager->automationsEnabled = false;
    run();
    const auto outcome = command("Work");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "nookery: Can't switch to Work: automations are turned off in Nookery.\n");
    EXPECT_THAT(requested, IsEmpty());
}

TEST_F(SwitchCommandTest, WithoutARunningInstanceTheCommandSaysSo) {
    const auto outcome = command("Work");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "nookery: Nookery isn't running, so nothing can switch to Work.\n");
}

// An instance holds the lock but answers on no bus the command reaches (it started without one): it runs all the
// same, and the command says so rather than that nothing runs.
TEST_F(SwitchCommandTest, AnInstanceTheCommandCannotReachIsSaidToRun) {
    const auto lockFile = InstanceLock::defaultFile();
    ASSERT_TRUE(lockFile);
    auto instanceLock = InstanceLock::tryAcquire(*lockFile);
    ASSERT_NE(instanceLock, nullptr);
    const std::string runs = "nookery: Nookery runs (process " + std::to_string(::getpid()) + "), ";
    struct Case {
        const char* bus;
        std::optional<QDBusConnection> client;
        std::string err;
    } cases[] = {
        {"the private bus", std::nullopt,
         runs + "but not on this session bus (it started without one, or on another), so it cannot be reached to "
                "switch to Work.\n"},
        {"no bus", QDBusConnection(QStringLiteral("nookery-switch-command-no-bus")),
         runs + "but it cannot be reached without a session bus, so nothing can switch to Work.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        const auto outcome = command("Work", {}, c.client);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST_F(SwitchCommandTest, TheActionRefusesWhatIsNoSavedContextId) {
    serve();
    QDBusConnection client = bus.connect();
    const std::vector<QVariantList> parameters = {
        QVariantList{}, QVariantList{QVariant::fromValue(QDBusVariant(QStringLiteral("Work")))},
        QVariantList{QVariant::fromValue(QDBusVariant(QString::fromStdString(UUID::random().uuidString())))},
        QVariantList{QVariant::fromValue(QDBusVariant(42))}};
    for (const QVariantList& parameter : parameters) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(ApplicationService::kBusName), QString::fromLatin1(ApplicationService::kObjectPath),
            QString::fromLatin1(ApplicationService::kInterface), QStringLiteral("ActivateAction"));
        call << QStringLiteral("switch-context") << parameter << QVariantMap{};
        QDBusPendingCall pending = client.asyncCall(call);
        while (!pending.isFinished()) run();
        EXPECT_TRUE(pending.isError());
    }
    EXPECT_THAT(requested, IsEmpty());
}

}  // namespace
}  // namespace nookery::test
