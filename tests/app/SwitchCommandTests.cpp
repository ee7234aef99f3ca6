#include "AppTestHost.h"

#include "app/InstanceRequest.h"
#include "app/SingleInstance.h"
#include "app/SwitchCommand.h"
#include "automation/FocusModeTriggerManager.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDisplays.h"
#include "support/DataFileObstruction.h"
#include "support/PanelDoubles.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "platform/sim/VirtualExecutor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// An instance as a request meets it when something goes wrong: it owns the name on a connection of its own and
// takes the request (a switch, or a later start's), but instead of answering it as Nookery does it behaves as `Odd`
// says.
class SwitchCommandOddInstance final : public QDBusVirtualObject {
public:
    enum class Odd {
        disconnects,      // its connection closes, as when the process ends (quits, or is killed)
        releasesTheName,  // it lets go of the name and lingers on the bus, as while it shuts down
        fails,            // it answers with the error `errorName`, whose message is D-Bus's own sentence
        servesNothing,    // no object at the program's path: another program under the name
        neverFinishes,    // it keeps the request without an answer, but answers everything else
        stuckOnRequest,   // once it has taken the request it answers nothing more, as a main thread stuck in it
        answers,          // it answers with `errorMessage` as the reply's text
    };
    SwitchCommandOddInstance(const QString& address, Odd odd, QString errorName = {}, QString errorMessage = {})
        : odd_(odd), errorName_(std::move(errorName)), errorMessage_(std::move(errorMessage)),
          connectionName_(QUuid::createUuid().toString()),
          connection_(QDBusConnection::connectToBus(address, connectionName_)) {}
    ~SwitchCommandOddInstance() override {
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    bool start() {
        return (odd_ == Odd::servesNothing ||
                connection_->registerVirtualObject(QString::fromLatin1(ApplicationService::kObjectPath), this,
                                                   QDBusConnection::SingleNode)) &&
               connection_->registerService(QString::fromLatin1(ApplicationService::kBusName));
    }
    bool tookTheRequest() const { return took_; }
    // How many introspections it has answered.
    int introspections() const { return introspections_; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("Introspect")) {
            if (odd_ == Odd::stuckOnRequest && took_) return true;
            connection.send(message.createReply(QString()));
            ++introspections_;
            return true;
        }
        if (message.member() != QLatin1String("ActivateAction") && message.member() != QLatin1String("Activate"))
            return false;
        took_ = true;
        if (odd_ == Odd::neverFinishes || odd_ == Odd::stuckOnRequest) return true;
        if (odd_ == Odd::fails || odd_ == Odd::answers) {
            connection.send(odd_ == Odd::fails ? message.createErrorReply(errorName_, errorMessage_)
                                               : message.createReply(errorMessage_));
            return true;
        }
        // Ends once the request has been taken (the bus then waits for its answer), outside the delivery.
        QMetaObject::invokeMethod(this, [this] { end(); }, Qt::QueuedConnection);
        return true;
    }

private:
    void end() {
        if (!connection_) return;
        if (odd_ == Odd::releasesTheName) {
            connection_->unregisterService(QString::fromLatin1(ApplicationService::kBusName));
            return;
        }
        // The last handle of the connection goes: it closes.
        connection_->unregisterObject(QString::fromLatin1(ApplicationService::kObjectPath));
        connection_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }

    Odd odd_;
    QString errorName_, errorMessage_;
    QString connectionName_;
    std::optional<QDBusConnection> connection_;
    std::atomic<bool> took_ = false;
    std::atomic<int> introspections_ = 0;
};

// The program itself, started on a private bus with a home of its own and then stopped, as `kill -STOP` stops it:
// it owns the name and answers nothing. Killed at the end, whatever the test finds.
class StoppedProgram {
public:
    explicit StoppedProgram(PrivateBus& bus) {
        if (!home_.isValid() || !QDir(home_.path()).mkpath(QStringLiteral("runtime"))) return;
        QFile(home_.filePath(QStringLiteral("runtime")))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_.start(QStringLiteral(NOOKERY_PROGRAM), {QStringLiteral("--simulated")});
        if (!program_.waitForStarted(kHangLimitMs)) return;
        pid_ = long(program_.processId());
        const QDBusConnection watch = bus.connect();
        if (!eventually([&] {
                return ApplicationService::nameOwner(watch) == pid_ || program_.state() == QProcess::NotRunning;
            }) ||
            program_.state() == QProcess::NotRunning)
            return;
        stopped_ = ::kill(pid_t(pid_), SIGSTOP) == 0;
    }
    ~StoppedProgram() {
        if (program_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(pid_), SIGKILL);
        program_.waitForFinished(kHangLimitMs);
    }
    bool ok() const { return stopped_; }
    long pid() const { return pid_; }

private:
    QTemporaryDir home_;
    QProcess program_;
    long pid_ = 0;
    bool stopped_ = false;
};

// The data file read slowly: while the object lives, a pipe stands in its place, which the command's reading waits on
// until `finishReading` opens and closes it for writing (then it is no file, and the command reads the saved contexts
// from the local legacy file beside it). The data file is put back at the end.
class SwitchCommandSlowDataFile {
public:
    explicit SwitchCommandSlowDataFile(std::filesystem::path dataFile)
        : dataFile_(std::move(dataFile)), aside_(dataFile_.parent_path() / "DenHopperData.json") {
        std::filesystem::rename(dataFile_, aside_);
        ::mkfifo(dataFile_.c_str(), 0600);
    }
    ~SwitchCommandSlowDataFile() {
        std::filesystem::remove(dataFile_);
        std::filesystem::rename(aside_, dataFile_);
    }
    SwitchCommandSlowDataFile(const SwitchCommandSlowDataFile&) = delete;
    SwitchCommandSlowDataFile& operator=(const SwitchCommandSlowDataFile&) = delete;
    void finishReading() {
        const int fd = ::open(dataFile_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }

private:
    std::filesystem::path dataFile_;
    std::filesystem::path aside_;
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

    // Runs `work` on a thread of its own, as another process would, while this one serves the instance: each turn
    // runs the instance's events, answers a heads-up that shows with `onHeadsUp` (by default "Switch") and calls
    // `onWait`, which may move the clock the request's answer is timed on.
    void whileServing(const std::function<void()>& work, const std::function<void()>& onHeadsUp,
                      const std::function<void()>& onWait) {
        std::atomic<bool> done = false;
        std::thread other([&] {
            work();
            done = true;
        });
        while (!done) {
            run();
            if (panels.headsUp->isShowing()) {
                if (onHeadsUp) onHeadsUp();
                else panels.headsUp->confirm();
            }
            if (onWait) onWait();
        }
        other.join();
        run();
    }

    // Runs the command as the desktop runs it. `client`: the command's own connection; by default one to the
    // private bus.
    CommandOutcome command(const std::string& argument, std::function<void()> onHeadsUp = {},
                           std::optional<QDBusConnection> client = std::nullopt, std::function<void()> onWait = {}) {
        if (!client) client = bus.connect();
        CommandOutcome outcome;
        whileServing(
            [&] {
                char* outText = nullptr;
                char* errText = nullptr;
                std::size_t outSize = 0, errSize = 0;
                std::FILE* out = open_memstream(&outText, &outSize);
                std::FILE* err = open_memstream(&errText, &errSize);
                outcome.status = runSwitchCommand(argument, *client, answerClock.main(), out, err);
                std::fclose(out);
                std::fclose(err);
                outcome.out = streamText(outText, outSize);
                outcome.err = streamText(errText, errSize);
                std::free(outText);
                std::free(errText);
            },
            onHeadsUp, onWait);
        return outcome;
    }

    // Once a request waits for its answer, lets the time an instance has to answer pass, once.
    std::function<void()> answerTimePasses() {
        return [this, passed = false]() mutable {
            if (passed || answerClock.pendingTimerCount() == 0) return;
            passed = true;
            answerClock.advance(kInstanceAnswerSeconds);
        };
    }

    InstalledPanelDoubles panels{sim.host};
    PrivateBus bus;
    // The clock a request's answer is timed on: it moves only when a test lets time pass.
    VirtualExecutor answerClock;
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

// A switch that went through with problems (here desktop pictures whose files are gone) says them after "Switched
// to": the desktop refusing part of a context is no quiet success. Past ten, the rest are counted and left to the
// Switching Log, which the command names; when the switch wrote more than the log keeps, the command says the log
// shows only the last of them.
TEST_F(SwitchCommandTest, ASwitchWithProblemsSaysThem) {
    struct Case {
        int problems;
        int printed;
        std::string last;
    };
    const std::string all = "  Wallpaper missing on Display ";
    const Case cases[] = {
        {1, 1, all + "1: gone-1.jpg \u2014 recapture it on this Mac"},
        {11, 11, all + "11: gone-11.jpg \u2014 recapture it on this Mac"},
        {13, 10, "  \u2026 and 3 more problems: see the Switching Log (nookery log)."},
        {int(ContextManager::kLogCapacity) + 10, 10,
         "  \u2026 and " + std::to_string(ContextManager::kLogCapacity) +
             " more problems; the Switching Log (nookery log) keeps its newest " +
             std::to_string(ContextManager::kLogCapacity) + " lines, so it shows only the last of them."},
    };
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problems);
        std::vector<Display> screens;
        ContextProfile changed = *manager->context(work);
        changed.wallpaperPaths.clear();
        for (int i = 1; i <= c.problems; ++i) {
            const std::string n = std::to_string(i);
            screens.push_back({"display-" + n, "Display " + n, {0, 0, 800, 600}});
            changed.wallpaperPaths[screenID(screens.back())] = URL::fileURL("/Pictures/gone-" + n + ".jpg");
        }
        sim.displays->setScreens(screens);
        manager->updateContext(changed, work);
        manager->switchToContext(firstHome, ContextManager::SwitchTrigger::manual, false);
        run();
        manager->clearLog();

        const auto outcome = command("Work");
        EXPECT_EQ(outcome.status, 0);
        std::vector<std::string> lines;
        for (std::size_t from = 0, to; (to = outcome.out.find('\n', from)) != std::string::npos; from = to + 1)
            lines.push_back(outcome.out.substr(from, to - from));
        ASSERT_EQ(lines.size(), std::size_t(1 + c.printed + (c.printed < c.problems)));
        EXPECT_EQ(lines.front(), "Switched to Work with " + std::to_string(c.problems) + " problem(s):");
        for (int i = 1; i <= c.printed; ++i)
            EXPECT_EQ(lines[std::size_t(i)], all + std::to_string(i) + ": gone-" + std::to_string(i) +
                                                 ".jpg \u2014 recapture it on this Mac");
        EXPECT_EQ(lines.back(), c.last);
        EXPECT_EQ(manager->activeContextID.get(), std::optional<UUID>(work));
        // Where the command points, the log has every problem it did not print.
        if (c.problems == 13) {
            for (int i = c.printed + 1; i <= c.problems; ++i) {
                const std::string line = "Wallpaper file not found for screen Display " + std::to_string(i) +
                                         ": /Pictures/gone-" + std::to_string(i) + ".jpg";
                EXPECT_TRUE(std::any_of(manager->logEntries->begin(), manager->logEntries->end(),
                                        [&](const auto& entry) { return entry.message == line; }))
                    << line;
            }
        }
    }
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

// Every way a request can fare short of an answer is said in the program's own words, never in D-Bus's, by the
// switch command and by a later start alike. An instance that does not answer (stopped, as `kill -STOP` stops it) is
// named with its process and said to perhaps go ahead later, with a status of its own, once the time it has to
// answer has passed on the clock; so is a bus that gave up waiting. An instance that ends, a bus that goes away, a
// bus whose rules forbid the call, an owner of the name that does not serve it, and any other error end with 1.
TEST_F(SwitchCommandTest, EveryFateOfARequestIsSaidInPlainWords) {
    using Odd = SwitchCommandOddInstance::Odd;
    enum class Owner { stoppedProgram, nookery, odd };
    struct Case {
        const char* name;
        Owner owner;
        Odd odd = Odd::fails;
        QString errorName = {};
        // Rules the bus adds to its policy.
        QString rules = {};
        // The bus goes away while the switch waits in the heads-up.
        bool busGoesAway = false;
        int status = 1;
        // {who}: the instance as named; {request} and {Request}: what was asked.
        std::string says;
        // The command reads the data file slowly (a large one, a busy machine): the time the instance has to answer
        // passes while it reads, before the request goes out. A later start reads nothing first.
        bool readsSlowly = false;
    };
    const std::string mayStill = "{Request} may still go ahead when it answers.";
    const Case cases[] = {
        {"no reply: a stopped instance", Owner::stoppedProgram, Odd::fails, {}, {}, false, kUnansweredStatus,
         "{who} has not answered for 10 seconds: it may be stopped or stuck. " + mayStill},
        {"no reply: counted from the command's start", Owner::stoppedProgram, Odd::fails, {}, {}, false,
         kUnansweredStatus, "{who} has not answered for 10 seconds: it may be stopped or stuck. " + mayStill, true},
        {"no reply: stuck on the request itself, after answering at the command's start", Owner::odd,
         Odd::stuckOnRequest, {}, {}, false, kUnansweredStatus,
         "{who} has not answered for 10 seconds: it may be stopped or stuck. " + mayStill},
        {"no reply: the bus gave up", Owner::odd, Odd::fails, QStringLiteral("org.freedesktop.DBus.Error.NoReply"), {},
         false, kUnansweredStatus, "The session bus stopped waiting for {who} to answer. " + mayStill},
        {"name lost: the instance's connection closes", Owner::odd, Odd::disconnects, {}, {}, false, 1,
         "Nookery ended before it said how {request} ended."},
        {"name lost: the instance lets go of the name", Owner::odd, Odd::releasesTheName, {}, {}, false, 1,
         "Nookery ended before it said how {request} ended."},
        {"bus gone", Owner::nookery, Odd::fails, {}, {}, true, 1,
         "The session bus went away before Nookery said how {request} ended."},
        {"access denied by the bus", Owner::nookery, Odd::fails, {},
         QStringLiteral("<deny send_destination=\"com.nookery.Nookery\" send_interface=\"org.freedesktop.Application\"/>"),
         false, 1, "The session bus's rules do not let this command reach {who}, so {request} was not asked for."},
        {"access denied by the instance", Owner::odd, Odd::fails, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
         {}, false, 1, "{who} does not let this command ask for {request}."},
        {"unknown method", Owner::odd, Odd::fails, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}, false,
         1, "{who} cannot take {request} (it may be another version of Nookery, or another program under its name); "
            "nothing was done."},
        {"unknown object: another program under the name", Owner::odd, Odd::servesNothing, {}, {}, false, 1,
         "{who} cannot take {request} (it may be another version of Nookery, or another program under its name); "
         "nothing was done."},
        {"an error of another kind", Owner::odd, Odd::fails, QStringLiteral("org.example.Error.Odd"), {}, false, 1,
         "{who} answered {request} with the error org.example.Error.Odd."},
    };
    const auto filled = [](std::string text, const std::string& who, const std::string& request) {
        const std::pair<std::string, std::string> fields[] = {
            {"{who}", who}, {"{request}", request},
            {"{Request}", std::string(1, char(std::toupper(request[0]))) + request.substr(1)}};
        for (const auto& [field, value] : fields)
            for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
                text.replace(at, field.size(), value);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch command, then a later start that asks the instance to come forward.
        for (const bool laterStart : {false, true}) {
            if (laterStart && (c.busGoesAway || c.readsSlowly)) continue;  // the instance answers a start at once
            SCOPED_TRACE(laterStart ? "a later start" : "nookery switch");
            auto caseBus = c.rules.isEmpty() ? std::make_unique<PrivateBus>()
                                             : std::make_unique<PrivateBus>(PrivateBus::OwnServices{}, c.rules);
            ASSERT_TRUE(caseBus->ok());
            long pid = ::getpid();
            std::unique_ptr<StoppedProgram> stopped;
            std::unique_ptr<SwitchCommandOddInstance> odd;
            std::unique_ptr<ApplicationService> nookery;
            switch (c.owner) {
            case Owner::stoppedProgram:
                stopped = std::make_unique<StoppedProgram>(*caseBus);
                ASSERT_TRUE(stopped->ok());
                pid = stopped->pid();
                break;
            case Owner::nookery:
                nookery = std::make_unique<ApplicationService>(caseBus->connect());
                ASSERT_TRUE(nookery->start());
                serveSwitchRequests(*nookery, sim.host, manager);
                break;
            case Owner::odd:
                odd = std::make_unique<SwitchCommandOddInstance>(caseBus->address(), c.odd, c.errorName,
                                                                 QStringLiteral("D-Bus's own sentence."));
                ASSERT_TRUE(odd->start());
                break;
            }
            const std::string who = "Nookery (process " + std::to_string(pid) + ")";
            // The slow reading: the data file is a pipe the command waits on, the saved contexts in the file it reads
            // next, until the pipe has been opened and closed for writing.
            std::optional<SwitchCommandSlowDataFile> slowData;
            if (c.readsSlowly) slowData.emplace(sim.dataFile());
            bool clockRanWhileReading = false;
            // Only what never answers is waited out: a clock moved while an answer is on its way would outrun it.
            const auto onWait = [&]() -> std::function<void()> {
                if (slowData)
                    return [&, later = answerTimePasses(), read = false]() mutable {
                        if (std::exchange(read, true)) {
                            // Only a clock that did not run during the reading still needs the time to pass.
                            if (!clockRanWhileReading) later();
                            return;
                        }
                        clockRanWhileReading = eventually([&] { return answerClock.pendingTimerCount() > 0; });
                        if (clockRanWhileReading) answerClock.advance(kInstanceAnswerSeconds);
                        slowData->finishReading();
                    };
                if (c.owner == Owner::stoppedProgram || c.odd == Odd::stuckOnRequest) return answerTimePasses();
                return {};
            };
            const auto onHeadsUp = [&] {
                if (c.busGoesAway) caseBus->stop();
                else panels.headsUp->confirm();
            };
            if (!laterStart) {
                const auto outcome = command("Work", onHeadsUp, caseBus->connect(), onWait());
                EXPECT_EQ(outcome.status, c.status);
                EXPECT_EQ(outcome.out, "");
                EXPECT_EQ(outcome.err, "nookery: " + filled(c.says, who, "the switch to Work") + "\n");
                if (c.readsSlowly) {
                    EXPECT_TRUE(clockRanWhileReading) << "the time runs from the command's start";
                }
                continue;
            }
            QTemporaryDir lockFolder;
            InstanceClaim claim;
            const QDBusConnection client = caseBus->connect();
            whileServing(
                [&] {
                    claim = claimInstance(lockFolder.filePath(QStringLiteral("Nookery.lock")).toStdString(), client,
                                          std::nullopt, kHangLimitMs, answerClock.main(), [](long) { return true; });
                },
                onHeadsUp, onWait());
            const std::string says = filled(c.says, who, "the request to come forward");
            if (c.status == kUnansweredStatus) {
                EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::unanswered);
                EXPECT_EQ(claim.message, says);
            } else {
                EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::refused);
                EXPECT_TRUE(claim.message.ends_with(", and the request could not be handed to it: " + says))
                    << claim.message;
            }
        }
    }
}

// An instance that answers is not said to hang however long the heads-up waits: the time it has to answer runs
// from its last answer, not from the request.
TEST_F(SwitchCommandTest, AnInstanceThatAnswersIsNotSaidToHangWhileTheHeadsUpWaits) {
    serve();
    QDBusConnection client = bus.connect();
    bool waited = false;
    const auto outcome = command(
        "Work",
        [&] {
            if (!std::exchange(waited, true)) {
                // The instance has answered what the command sent along with the request once a call sent after it
                // is answered; then the time it has to answer passes while the heads-up still waits.
                QDBusMessage introspect = QDBusMessage::createMethodCall(
                    QString::fromLatin1(ApplicationService::kBusName), QString::fromLatin1(ApplicationService::kObjectPath),
                    QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
                ASSERT_EQ(client.call(introspect, QDBus::BlockWithGui, kHangLimitMs).type(), QDBusMessage::ReplyMessage);
                ASSERT_EQ(answerClock.pendingTimerCount(), 1u);
                answerClock.advance(kInstanceAnswerSeconds);
                return;
            }
            panels.headsUp->confirm();
        },
        client);
    EXPECT_TRUE(waited);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "Switched to Work\n");
    EXPECT_EQ(outcome.err, "");
}

// An instance that answers everything but the request is not said to hang: after 120 seconds the command says the
// switch has not ended yet and may still go ahead.
TEST_F(SwitchCommandTest, AnInstanceThatAnswersButNeverSaysHowTheSwitchEndedIsWaitedForTwoMinutes) {
    SwitchCommandOddInstance instance(bus.address(), SwitchCommandOddInstance::Odd::neverFinishes);
    ASSERT_TRUE(instance.start());
    QDBusConnection client = bus.connect();
    int ticks = 0;
    const auto outcome = command("Work", {}, client, [&] {
        // Each time the instance has answered what the command sent last (at first the call made with the command
        // and the one that follows the request), and that answer has reached the command (a call sent after it on the
        // same way is answered; the instance counts it too), the time it has to answer passes.
        if (ticks == 12 || instance.introspections() != 2 * ticks + 2) return;
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            QString::fromLatin1(ApplicationService::kBusName), QString::fromLatin1(ApplicationService::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        ASSERT_EQ(client.call(introspect, QDBus::BlockWithGui, kHangLimitMs).type(), QDBusMessage::ReplyMessage);
        ++ticks;
        answerClock.advance(kInstanceAnswerSeconds);
    });
    EXPECT_TRUE(instance.tookTheRequest());
    EXPECT_EQ(ticks, 12);
    EXPECT_EQ(outcome.status, kUnansweredStatus);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "nookery: Nookery (process " + std::to_string(::getpid()) +
                               ") answers, but has not said within 120 seconds how the switch to Work ended. It may "
                               "still go ahead.\n");
}

// Whatever owns the name writes the answer the command prints: its control characters are shown as escapes, line by
// line, in an answer and in an error of its own alike, rather than retitling or clearing the terminal.
TEST_F(SwitchCommandTest, WhatTheInstanceAnswersIsShownWithItsControlCharactersAsEscapes) {
    using Odd = SwitchCommandOddInstance::Odd;
    const QString text = QStringLiteral("Switched\x1B]0;EVIL\x07 to\nWork\x1B[2J\u202E");
    const std::string shown = "Switched\\x1B]0;EVIL\\x07 to\n";
    const std::string shownNext = "Work\\x1B[2J\\u202E\n";
    struct Case {
        Odd odd;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {Odd::answers, 0, shown + shownNext, ""},
        {Odd::fails, 1, "", "nookery: " + shown + "nookery: " + shownNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SwitchCommandOddInstance instance(bus.address(), c.odd, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                          text);
        ASSERT_TRUE(instance.start());
        const auto outcome = command("Work");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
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
        SwitchCommandOddInstance ending(bus.address(), SwitchCommandOddInstance::Odd::disconnects);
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
