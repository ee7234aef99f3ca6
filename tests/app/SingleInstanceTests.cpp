#include "support/PrivateBus.h"

#include "app/SingleInstance.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "platform/sim/VirtualExecutor.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

// The clock that times the running instance's answers: it never moves here, so no answer is ever overdue.
RunLoop& stillClock() {
    static VirtualExecutor executor;
    return executor.main();
}

TEST(SingleInstanceTest, ALaterStartHandsOverItsRequestOnlyToTheExpectedOwner) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    ApplicationService running(bus.connect());
    ASSERT_TRUE(running.start());
    QSignalSpy scenes(&running, &ApplicationService::sceneRequested);
    QSignalSpy activations(&running, &ApplicationService::activated);
    QDBusConnection later = bus.connect();
    EXPECT_EQ(ApplicationService::nameOwner(later), long(::getpid()));
    // A name owned by a process other than the lock's holder is not called.
    const auto elsewhere =
        ApplicationService::handOver(later, QStringLiteral("log"), kHangLimitMs, stillClock(), long(::getpid()) + 100000);
    EXPECT_FALSE(elsewhere.handedOver);
    EXPECT_NE(elsewhere.message.find("process " + std::to_string(::getpid())), std::string::npos) << elsewhere.message;
    EXPECT_TRUE(ApplicationService::handOver(later, QStringLiteral("log"), kHangLimitMs, stillClock(), long(::getpid())).handedOver);
    EXPECT_TRUE(ApplicationService::handOver(later, QStringLiteral("rm -rf"), kHangLimitMs, stillClock()).handedOver);
    EXPECT_TRUE(ApplicationService::handOver(later, std::nullopt, kHangLimitMs, stillClock()).handedOver);
    EXPECT_TRUE(eventually([&] { return activations.size() == 1; }));
    ASSERT_EQ(scenes.size(), 1);
    EXPECT_EQ(scenes[0][0].toString(), QStringLiteral("log_view"));
    // A second instance cannot take the name.
    ApplicationService second(bus.connect());
    EXPECT_FALSE(second.start());
}

TEST(SingleInstanceTest, ExternalEventNamesMapToScenes) {
    EXPECT_EQ(sceneForExternalEvent("editor"), QStringLiteral("context_editor"));
    EXPECT_EQ(sceneForExternalEvent("log"), QStringLiteral("log_view"));
    EXPECT_EQ(sceneForExternalEvent("permissions"), QStringLiteral("permissions"));
    EXPECT_FALSE(sceneForExternalEvent("Editor").has_value());
    EXPECT_FALSE(sceneForExternalEvent("log_view").has_value());
}

TEST(SingleInstanceTest, TheLockIsHeldByOneAtATimeAndNamesItsHolder) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("data/Nookery.lock").toStdString();
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    auto first = InstanceLock::tryAcquire(file);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InstanceLock::holder(file), long(::getpid()));
    InstanceLock::Refusal refusal;
    EXPECT_EQ(InstanceLock::tryAcquire(file, &refusal), nullptr);
    EXPECT_TRUE(refusal.heldByAnother);
    first.reset();
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    EXPECT_NE(InstanceLock::tryAcquire(file), nullptr);
}

TEST(SingleInstanceTest, FoldersMadeForTheLockArePrivate) {
    QTemporaryDir dir;
    const stdfs::path home = dir.path().toStdString();
    const mode_t previous = ::umask(022);
    auto lock = InstanceLock::tryAcquire(home / ".local/share/com.nookery.Nookery/Nookery.lock");
    ::umask(previous);
    ASSERT_NE(lock, nullptr);
    for (const char* folder : {".local", ".local/share", ".local/share/com.nookery.Nookery"}) {
        struct stat st {};
        ASSERT_EQ(::stat((home / folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

// A lock file that cannot be used is reported as it is, never as another instance holding it, and the start
// does not wait for the bus.
TEST(SingleInstanceTest, ALockFileThatCannotBeUsedSaysWhy) {
    QTemporaryDir dir;
    const stdfs::path root = dir.path().toStdString();
    std::ofstream(root / "target") << "x";
    stdfs::create_symlink(root / "target", root / "link.lock");
    std::ofstream(root / "plain") << "x";
    stdfs::create_directory(root / "folder.lock");
    struct Case {
        stdfs::path file;
        std::string says;
    } cases[] = {
        {root / "link.lock", "is a symbolic link"},
        {root / "plain/Nookery.lock", "Not a directory"},
        {root / "folder.lock", "Is a directory"},
    };
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    for (const Case& c : cases) {
        InstanceLock::Refusal refusal;
        EXPECT_EQ(InstanceLock::tryAcquire(c.file, &refusal), nullptr) << c.file;
        EXPECT_FALSE(refusal.heldByAnother) << c.file;
        EXPECT_NE(refusal.message.find(c.says), std::string::npos) << refusal.message;
        // Waiting for the bus here would take the whole time allowed; the claim ends at once with the error.
        const InstanceClaim claim = claimInstance(c.file, bus.connect(), std::nullopt, 600000, stillClock());
        EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::refused) << c.file;
        EXPECT_NE(claim.message.find(c.says), std::string::npos) << claim.message;
    }
    std::ifstream target(root / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "x");
}

// The lock file of a running instance is removed: a later start takes a fresh lock, but finds the name owned.
TEST(SingleInstanceTest, AStartWhoseLockIsFreeButWhoseNameIsTakenDoesNotRunAsIfAlone) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("Nookery.lock").toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    InstanceClaim first = claimInstance(file, bus.connect(), std::nullopt, kHangLimitMs, stillClock());
    ASSERT_EQ(first.outcome, InstanceClaim::Outcome::run);
    EXPECT_TRUE(first.message.empty());
    ASSERT_NE(first.service, nullptr);
    QSignalSpy scenes(first.service.get(), &ApplicationService::sceneRequested);

    // While the lock stands, a later start hands its request to the holder.
    InstanceClaim second = claimInstance(file, bus.connect(), QStringLiteral("editor"), kHangLimitMs, stillClock());
    EXPECT_EQ(second.outcome, InstanceClaim::Outcome::handedOver) << second.message;

    stdfs::remove(file);
    // The owner is this program: the request goes to it and the start ends, leaving no lock behind.
    InstanceClaim third =
        claimInstance(file, bus.connect(), QStringLiteral("log"), kHangLimitMs, stillClock(), [](long) { return true; });
    EXPECT_EQ(third.outcome, InstanceClaim::Outcome::handedOver) << third.message;
    EXPECT_EQ(third.lock, nullptr);
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    ASSERT_TRUE(eventually([&] { return scenes.size() == 2; }));
    EXPECT_EQ(scenes[0][0].toString(), QStringLiteral("context_editor"));
    EXPECT_EQ(scenes[1][0].toString(), QStringLiteral("log_view"));

    // Another program owns the name: the lock is truly ours, so the start runs and says it cannot be reached.
    InstanceClaim fourth = claimInstance(file, bus.connect(), std::nullopt, kHangLimitMs, stillClock(), [](long) { return false; });
    EXPECT_EQ(fourth.outcome, InstanceClaim::Outcome::run);
    EXPECT_NE(fourth.lock, nullptr);
    EXPECT_EQ(fourth.service, nullptr);
    EXPECT_NE(fourth.message.find("later starts cannot reach this instance"), std::string::npos) << fourth.message;
}

// The lock file of a running instance is removed while no session bus links the two: the running instance takes
// its lock back on its next check, and a start in between does not trust the fresh lock it could take.
TEST(SingleInstanceTest, ARemovedLockFileIsTakenBackAndAStartInBetweenDoesNotRunBesideTheInstance) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("Nookery.lock").toStdString();
    const QDBusConnection noBus(QStringLiteral("nookery-single-instance-no-bus"));
    InstanceClaim first = claimInstance(file, noBus, std::nullopt, kHangLimitMs, stillClock(), [](long) { return true; });
    ASSERT_EQ(first.outcome, InstanceClaim::Outcome::run) << first.message;
    VirtualExecutor executor;
    std::vector<std::string> reports;
    TimerHandle keeper = first.lock->keepOn(executor.main(), 2.0, [&](const std::string& text) { reports.push_back(text); });

    stdfs::remove(file);
    EXPECT_FALSE(first.lock->heldAtPath());
    InstanceClaim second = claimInstance(file, noBus, QStringLiteral("log"), kHangLimitMs, stillClock(), [](long) { return true; });
    EXPECT_EQ(second.outcome, InstanceClaim::Outcome::refused);
    EXPECT_EQ(second.lock, nullptr);
    EXPECT_NE(second.message.find("another instance (process " + std::to_string(::getpid()) + ") runs although " +
                                  file.string() + " was removed"),
              std::string::npos)
        << second.message;

    // Removed, and replaced by another file: each time the next check holds the lock at the path again.
    for (const bool replaced : {false, true}) {
        stdfs::remove(file);
        if (replaced) std::ofstream(file) << "another file";
        executor.advance(1.0);
        EXPECT_FALSE(first.lock->heldAtPath()) << "checked before its time";
        executor.advance(1.5);
        EXPECT_TRUE(first.lock->heldAtPath()) << replaced;
        EXPECT_EQ(InstanceLock::holder(file), long(::getpid()));
        InstanceLock::Refusal refusal;
        EXPECT_EQ(InstanceLock::tryAcquire(file, &refusal), nullptr);
        EXPECT_TRUE(refusal.heldByAnother);
    }
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_FALSE(InstanceLock::holderOfRemovedFile(file, [](long) { return true; }).has_value());
    first.lock.reset();
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    executor.advance(10);
}

// What holds the lock is named as it is: another instance, or a program that is not this one.
TEST(SingleInstanceTest, ALockHeldByAnotherProgramNamesThatProgram) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("Nookery.lock").toStdString();
    auto held = InstanceLock::tryAcquire(file);
    ASSERT_NE(held, nullptr);
    std::ifstream commFile("/proc/self/comm");
    std::string name;
    std::getline(commFile, name);
    const std::string pid = std::to_string(::getpid());
    struct Case {
        bool thisProgram;
        std::string says;
    } cases[] = {
        {false, "process " + pid + " (" + name + "), which is not Nookery, holds " + file.string()},
        {true, "another instance (process " + pid + ") holds " + file.string()},
    };
    const QDBusConnection noBus(QStringLiteral("nookery-single-instance-no-bus"));
    for (const Case& c : cases) {
        const InstanceClaim claim = claimInstance(file, noBus, std::nullopt, 0, stillClock(), [&](long) { return c.thisProgram; });
        EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::refused);
        EXPECT_EQ(claim.message.rfind(c.says, 0), 0u) << claim.message;
    }
}

// `flock FILE COMMAND` takes the lock and leaves it to COMMAND: once flock has ended, the lock lives on in the
// command, and a refused start names that live process, never the one that took the lock.
TEST(SingleInstanceTest, ALockLeftToAChildNamesTheLiveHolderNotTheProcessThatTookIt) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("Nookery.lock").toStdString();
    std::string path = file.string();
    std::string flockName = "flock", sleepName = "sleep", seconds = "600";
    char* arguments[] = {flockName.data(), path.data(), sleepName.data(), seconds.data(), nullptr};
    pid_t taker = 0;
    ASSERT_EQ(::posix_spawnp(&taker, "flock", nullptr, nullptr, arguments, environ), 0);
    // The processes this test started end with it, whatever it finds.
    pid_t child = 0;
    const auto endBoth = qScopeGuard([&] {
        if (child > 0) ::kill(child, SIGKILL);
        if (taker > 0) {
            ::kill(taker, SIGKILL);
            ::waitpid(taker, nullptr, 0);
        }
    });
    ASSERT_TRUE(eventually([&] { return InstanceLock::holder(file) == long(taker); }));
    ASSERT_TRUE(eventually([&] {
        std::ifstream children("/proc/" + std::to_string(taker) + "/task/" + std::to_string(taker) + "/children");
        return bool(children >> child);
    }));

    ::kill(taker, SIGKILL);
    ASSERT_EQ(::waitpid(taker, nullptr, 0), taker);
    taker = 0;
    EXPECT_EQ(InstanceLock::holder(file), long(child));
    const QDBusConnection noBus(QStringLiteral("nookery-single-instance-flock-no-bus"));
    const InstanceClaim claim = claimInstance(file, noBus, std::nullopt, 0, stillClock(), [](long) { return false; });
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::refused);
    EXPECT_EQ(claim.message, "process " + std::to_string(child) + " (sleep), which is not Nookery, holds " +
                                 file.string() + "; Nookery cannot start while it holds it");

    ::kill(child, SIGKILL);
    child = 0;
    EXPECT_TRUE(eventually([&] { return !InstanceLock::holder(file).has_value(); }));
}

// The data folder cannot take the lock file (read-only, or not a folder), but an instance answers on the bus: the
// request goes to it.
TEST(SingleInstanceTest, ARequestGoesToTheInstanceOnTheBusEvenWhenTheLockFileCannotBeUsed) {
    QTemporaryDir dir;
    const stdfs::path root = dir.path().toStdString();
    std::ofstream(root / "plain") << "x";
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    ApplicationService running(bus.connect());
    ASSERT_TRUE(running.start());
    QSignalSpy scenes(&running, &ApplicationService::sceneRequested);
    const InstanceClaim claim =
        claimInstance(root / "plain/Nookery.lock", bus.connect(), QStringLiteral("editor"), kHangLimitMs, stillClock(), [](long) { return true; });
    EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::handedOver) << claim.message;
    ASSERT_TRUE(eventually([&] { return scenes.size() == 1; }));
    EXPECT_EQ(scenes[0][0].toString(), QStringLiteral("context_editor"));
}

// ---- The command line ------------------------------------------------------------------------------------

struct CommandLineRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The built program, run as a person runs it from a terminal without a desktop session: no display, no session
// bus, a home of its own.
CommandLineRun runNookeryProgram(const TempHome& home, const QStringList& arguments) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.root().string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.dataHome().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.configHome().string()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(NOOKERY_PROGRAM), arguments);
    CommandLineRun run;
    if (!program.waitForFinished(kHangLimitMs)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

// Help, the version and a mistyped argument are answered at once, and nothing starts: no display is needed, and
// the program's data folder (where a start takes its lock) is never made.
TEST(CommandLineTest, HelpVersionAndUnknownArgumentsAreAnsweredWithoutStarting) {
    TempHome home;
    const CommandLineRun help = runNookeryProgram(home, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* listed : {"nookery [--simulated] [editor | log | permissions]", "nookery switch NAME-OR-ID",
                               "  editor ", "  log ", "  permissions ", "  switch NAME-OR-ID ", "  --simulated ",
                               "  --help ", "  --version ", "Exit status:", "  3 "})
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;

    const CommandLineRun version = runNookeryProgram(home, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Nookery \\d+\\.\\d+\\.\\d+ \\(\\d+\\)\\n$"))
                    .match(QString::fromStdString(version.out))
                    .hasMatch())
        << version.out;

    struct Case {
        QStringList arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{QStringLiteral("log"), QStringLiteral("--help")}, 0, help.out, ""},
        {{QStringLiteral("--bogus"), QStringLiteral("--help")}, 0, help.out, ""},
        {{QStringLiteral("--simulated"), QStringLiteral("--version")}, 0, version.out, ""},
        {{QStringLiteral("--bogus")}, 2, "", "nookery: unknown option \u201C--bogus\u201D; see nookery --help\n"},
        {{QStringLiteral("log"), QStringLiteral("-x")}, 2, "", "nookery: unknown option \u201C-x\u201D; see nookery --help\n"},
        {{QStringLiteral("frobnicate")}, 2, "", "nookery: unknown command \u201Cfrobnicate\u201D; see nookery --help\n"},
        {{QStringLiteral("log"), QStringLiteral("editor")}, 2, "",
         "nookery: a second command \u201Ceditor\u201D; see nookery --help\n"},
        // An argument's control characters are shown as escapes: none retitles or clears the terminal.
        {{QStringLiteral("\x1B]0;EVIL\x07\x1B[2J")}, 2, "",
         "nookery: unknown command \u201C\\x1B]0;EVIL\\x07\\x1B[2J\u201D; see nookery --help\n"},
        {{QStringLiteral("--\x1B[31mred")}, 2, "", "nookery: unknown option \u201C--\\x1B[31mred\u201D; see nookery --help\n"},
        {{QStringLiteral("log"), QStringLiteral("edi\u202Etor\u009B")}, 2, "",
         "nookery: a second command \u201Cedi\\u202Etor\\u009B\u201D; see nookery --help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandLineRun run = runNookeryProgram(home, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "com.nookery.Nookery"));
}

}  // namespace
}  // namespace nookery::test
