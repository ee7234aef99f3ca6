#include "platform/ProcessPort.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimProcessPort.h"

#include "support/ScopedVariable.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nookery {

namespace {

// The child processes of this test program whose command name is `name`, zombies included.
int childrenNamed(const std::string& name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so it is read up to the last ')'.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == static_cast<long>(getpid()) && line.substr(open + 1, close - open - 1) == name) ++count;
    }
    return count;
}

}  // namespace

TEST(LinuxProcessPortTest, RunsAnExecutableWithItsArgumentsUntouchedAndReportsTheExitStatus) {
    LinuxProcessPort port;
    // test(1) compares its arguments: each one arrives whole and uninterpreted, spaces and "$" included.
    EXPECT_EQ(port.run("/usr/bin/test", {"a b", "=", "a b"}).value(), 0);
    EXPECT_EQ(port.run("/usr/bin/test", {"$HOME", "=", "$HOME"}).value(), 0);
    auto differs = port.run("/usr/bin/test", {"a", "=", "b"});
    EXPECT_TRUE(differs.ok());
    EXPECT_EQ(differs.value(), 1);
}

TEST(LinuxProcessPortTest, AnExecutableThatCannotBeStartedIsASpawnError) {
    LinuxProcessPort port;
    auto missing = port.run("/no/such/tool", {});
    ASSERT_FALSE(missing.ok());
    // The Linux error, by its errno and the system's text for it, never a Mac error domain.
    EXPECT_EQ(missing.error().message, "The command \u201Ctool\u201D couldn\u2019t be started: No such file or directory.");
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().domain, "");
    EXPECT_EQ(missing.error().fullDescription(),
              "The command \u201Ctool\u201D couldn\u2019t be started: No such file or directory. (/no/such/tool)");
    // No search along PATH: a bare name is not an executable path.
    EXPECT_FALSE(port.run("true", {}).ok());
}

TEST(LinuxProcessPortTest, CollectsBothOutputStreamsWithAnEmptyInput) {
    LinuxProcessPort port;
    auto printed = port.runCollectingOutput("/usr/bin/printf", {"%s|%s\\n", "a b", "$HOME"});
    ASSERT_TRUE(printed.outcome.ok());
    EXPECT_EQ(printed.outcome.value(), 0);
    EXPECT_EQ(printed.standardOutput, "a b|$HOME\n");
    EXPECT_EQ(printed.standardError, "");

    // cat reads its standard input: it must find it empty rather than wait on the caller's.
    auto reading = port.runCollectingOutput("/usr/bin/cat", {});
    EXPECT_EQ(reading.outcome.value(), 0);
    EXPECT_EQ(reading.standardOutput, "");

    // More than a pipe holds, on the error stream while the output stream stays open: both are read as they come.
    auto loud = port.runCollectingOutput("/usr/bin/dd", {"if=/dev/zero", "of=/dev/stderr", "bs=1000", "count=300"});
    EXPECT_EQ(loud.outcome.value(), 0);
    EXPECT_GE(loud.standardError.size(), 300000u);
    EXPECT_EQ(loud.standardError.substr(0, 300000), std::string(300000, '\0'));
    auto large = port.runCollectingOutput("/usr/bin/head", {"-c", "200000", "/dev/zero"});
    EXPECT_EQ(large.standardOutput.size(), 200000u);

    auto failing = port.runCollectingOutput("/usr/bin/test", {"a", "=", "b"});
    EXPECT_EQ(failing.outcome.value(), 1);
    auto missing = port.runCollectingOutput("/no/such/tool", {});
    ASSERT_FALSE(missing.outcome.ok());
    EXPECT_EQ(missing.outcome.error().message,
              "The command \u201Ctool\u201D couldn\u2019t be started: No such file or directory.");
}

// Collected output is read as UTF-8. A session without a UTF-8 locale (no LANG, as a login without one leaves it)
// must not turn what a settings tool prints into "?" for every character beyond ASCII.
TEST(LinuxProcessPortTest, CollectedOutputIsPrintedInUtf8WhateverTheCallersLocale) {
    ScopedVariable all("LC_ALL", "C");
    ScopedVariable language("LANG", "C");
    LinuxProcessPort port;
    const auto charmap = port.runCollectingOutput("/usr/bin/locale", {"charmap"});
    ASSERT_TRUE(charmap.outcome.ok());
    EXPECT_EQ(charmap.standardOutput, "UTF-8\n");
    // Only the locale changes: the rest of the environment reaches the command as it is.
    const auto home = port.runCollectingOutput("/usr/bin/printenv", {"HOME"});
    EXPECT_EQ(home.standardOutput, std::string(std::getenv("HOME")) + "\n");
}

TEST(LinuxProcessPortTest, ACommandPastItsTimeOutIsEndedAndReaped) {
    LinuxProcessPort port;
    struct Case {
        const char* name;
        std::string executable;
        std::vector<std::string> arguments;
        std::string message, details;
    } cases[] = {
        {"a command that goes on SIGTERM", "/bin/sleep", {"30"},
         "The command \u201Csleep\u201D didn\u2019t finish within 0.5 seconds and was stopped.",
         "/bin/sleep, exit status 143"},
        // SIGTERM is ignored, and stays ignored across the exec: only SIGKILL, after the grace period, ends it.
        {"a command that ignores SIGTERM", "/bin/sh", {"-c", "trap '' TERM; exec /bin/sleep 30"},
         "The command \u201Csh\u201D didn\u2019t finish within 0.5 seconds and was stopped.",
         "/bin/sh, exit status 137"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Its exit status shows it was ended by the signal, not by its own 30 s running out.
        const auto outcome = port.run(c.executable, c.arguments, 0.5);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(isTimeoutError(outcome.error()));
        EXPECT_EQ(outcome.error().message, c.message);
        EXPECT_EQ(outcome.error().details, c.details);
        EXPECT_EQ(childrenNamed("sleep"), 0) << "no child left running or unreaped";
    }
}

TEST(LinuxProcessPortTest, ACommandThatEndsInTimeKeepsItsOwnStatus) {
    LinuxProcessPort port;
    const auto outcome = port.run("/usr/bin/test", {"a", "=", "b"}, 30.0);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, 1);
    const auto missing = port.run("/no/such/tool", {}, 30.0);
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(isTimeoutError(missing.error()));
}

TEST(LinuxProcessPortTest, RoutedCommandsNeverReachARealProcess) {
    test::TempHome home;
    LinuxProcessPort port;
    SimDock dock(home.root() / "host");
    dock.installRoute(port.router());
    // The machine's own killall would end processes named Dock; the route answers instead.
    EXPECT_EQ(port.run("/usr/bin/killall", {"Dock"}).value(), 0);
    EXPECT_EQ(dock.restartCount(), 1);
    const auto collected = port.runCollectingOutput("/usr/bin/killall", {"Dock"});
    EXPECT_EQ(collected.outcome.value(), 0);
    EXPECT_EQ(collected.standardOutput, "");
    EXPECT_EQ(dock.restartCount(), 2);
}

TEST(SimProcessPortTest, AnswersRoutedCommandsRefusesTheRestAndRecordsEveryCall) {
    test::TempHome home;
    SimProcessPort port;
    SimDock dock(home.root() / "host");
    dock.installRoute(port.router());
    // The hook for further routes (opening applications): the first route that claims a command answers it.
    port.router().add([](const std::string& exe, const std::vector<std::string>& args) -> std::optional<ProcessOutcome> {
        if (exe == "/usr/bin/open" && args.size() == 2 && args[0] == "-gj") return ProcessOutcome(0);
        return std::nullopt;
    });

    EXPECT_EQ(port.run("/usr/bin/killall", {"Dock"}).value(), 0);
    EXPECT_EQ(port.run("/usr/bin/open", {"-gj", "/Applications/Notes.app"}).value(), 0);
    EXPECT_FALSE(port.run("/usr/bin/killall", {"Finder"}).ok());
    EXPECT_FALSE(port.run("/usr/bin/killall", {"Dock", "-9"}).ok());
    EXPECT_EQ(dock.restartCount(), 1);

    const std::vector<SimProcessPort::Call> expected{{"/usr/bin/killall", {"Dock"}},
                                                     {"/usr/bin/open", {"-gj", "/Applications/Notes.app"}},
                                                     {"/usr/bin/killall", {"Finder"}},
                                                     {"/usr/bin/killall", {"Dock", "-9"}}};
    EXPECT_EQ(port.calls(), expected);
}

TEST(SimProcessPortTest, AHangingCommandIsEndedAtItsTimeOutWithoutReachingItsRoute) {
    test::TempHome home;
    SimProcessPort port;
    SimDock dock(home.root() / "host");
    dock.installRoute(port.router());
    const SimProcessPort::Call restart{"/usr/bin/killall", {"Dock"}};
    port.setHangs(restart, true);

    const auto ended = port.run("/usr/bin/killall", {"Dock"}, 10.0);
    ASSERT_FALSE(ended.ok());
    EXPECT_TRUE(isTimeoutError(ended.error()));
    EXPECT_EQ(ended.error().message, "The command \u201Ckillall\u201D didn\u2019t finish within 10 seconds and was stopped.");
    EXPECT_EQ(ended.error().details, "/usr/bin/killall, exit status 143");
    EXPECT_EQ(dock.restartCount(), 0);
    EXPECT_EQ(port.timeOuts(), (std::vector<SimProcessPort::TimeOut>{{restart, 10.0}}));
    // Without a time-out it would never return.
    EXPECT_THROW(port.run("/usr/bin/killall", {"Dock"}), std::logic_error);
    // Other commands are not touched, and a command that no longer hangs runs.
    const auto refused = port.run("/usr/bin/killall", {"Dock", "-9"}, 10.0);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(isTimeoutError(refused.error()));
    port.setHangs(restart, false);
    const auto ran = port.run("/usr/bin/killall", {"Dock"}, 10.0);
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(*ran, 0);
    EXPECT_EQ(dock.restartCount(), 1);
    EXPECT_EQ(port.timeOuts().size(), 1u);
    EXPECT_EQ(port.calls().size(), 4u);
}

TEST(SimDockTest, EachRestartReloadsTheDomainAndCanBeMadeToFailToStart) {
    test::TempHome home;
    SimProcessPort port;
    SimDock dock(home.root() / "host");
    dock.installRoute(port.router());
    EXPECT_FALSE(dock.loadedPreferences());

    dock.writeDomain({{"tilesize", plist::Value(36.0f)}});
    ASSERT_TRUE(port.run("/usr/bin/killall", {"Dock"}));
    ASSERT_TRUE(dock.loadedPreferences());
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(36.0f));

    dock.writeDomain({{"tilesize", plist::Value(64.0f)}});
    // Written, but not shown until the next restart.
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(36.0f));
    ASSERT_TRUE(port.run("/usr/bin/killall", {"Dock"}));
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(64.0f));
    EXPECT_EQ(dock.restartCount(), 2);

    dock.setRestartCommandMissing(true);
    auto outcome = port.run("/usr/bin/killall", {"Dock"});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "The file \u201Ckillall\u201D doesn\u2019t exist.");
    EXPECT_EQ(dock.restartCount(), 2);
}

}  // namespace nookery
