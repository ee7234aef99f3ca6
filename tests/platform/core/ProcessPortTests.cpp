#include "platform/ProcessPort.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimProcessPort.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace nookery {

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
    EXPECT_EQ(missing.error().message, "The file \u201Ctool\u201D doesn\u2019t exist.");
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
    EXPECT_EQ(missing.outcome.error().message, "The file \u201Ctool\u201D doesn\u2019t exist.");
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

TEST(SimDockTest, EachRestartReloadsTheDomainAndCanBeMadeToFailToStart) {
    test::TempHome home;
    SimProcessPort port;
    SimDock dock(home.root() / "host");
    dock.installRoute(port.router());
    EXPECT_FALSE(dock.loadedPreferences());

    dock.writeDomain({{"tilesize", plist::Value(36.0f)}});
    port.run("/usr/bin/killall", {"Dock"});
    ASSERT_TRUE(dock.loadedPreferences());
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(36.0f));

    dock.writeDomain({{"tilesize", plist::Value(64.0f)}});
    // Written, but not shown until the next restart.
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(36.0f));
    port.run("/usr/bin/killall", {"Dock"});
    EXPECT_EQ(dock.loadedPreferences()->at("tilesize"), plist::Value(64.0f));
    EXPECT_EQ(dock.restartCount(), 2);

    dock.setRestartCommandMissing(true);
    auto outcome = port.run("/usr/bin/killall", {"Dock"});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "The file \u201Ckillall\u201D doesn\u2019t exist.");
    EXPECT_EQ(dock.restartCount(), 2);
}

}  // namespace nookery
