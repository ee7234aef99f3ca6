#include "OnboardingTestHost.h"

#include "platform/Location.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/sim/SimProcessPort.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nookery::test {
namespace {

using Checker = OnboardingTest;

TEST_F(Checker, StartsWithEveryPermissionNeededAndChecksNothing) {
    // Desktop, Accessibility and Location are all available, and Location was decided before the checker existed.
    makeDesktop();
    sim.location->grant();
    sim.accessibility->setTrusted(true);
    sim.executor->runUntilIdle();
    checker = std::make_unique<PermissionChecker>(sim.host, [] {}, std::nullopt);
    sim.executor->runUntilIdle();
    EXPECT_FALSE(checker->desktopAccessGranted.get());
    EXPECT_FALSE(checker->systemAutomationGranted.get());
    EXPECT_FALSE(checker->wifiAccessGranted.get());
    EXPECT_FALSE(checker->allGranted());
    EXPECT_EQ(sim.accessibility->queryCount(), 0);
}

// The Desktop folder as the engine finds it: how it is set up, and whether a switch could use it.
struct DesktopCase {
    const char* name;
    std::function<void(OnboardingHost&)> setUp;
    bool granted;
    bool logged;
};

class DesktopCheck : public OnboardingTest, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopCheck, GrantsOnlyAFolderThatCanBeListedAndUsed) {
    GetParam().setUp(sim);
    checker->desktopAccessGranted = !GetParam().granted;  // so that the check has to change it
    checker->checkDesktopAccess();
    EXPECT_EQ(checker->desktopAccessGranted.get(), GetParam().granted);
    const auto lines = checkerLog();
    if (GetParam().logged) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Desktop access check failed: ", 0), 0u) << lines[0];
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopCheck,
    ::testing::Values(
        DesktopCase{"present", [](OnboardingHost& s) { std::ofstream(s.home.desktop() / "notes.txt") << "x"; }, true,
                    false},
        DesktopCase{"empty", [](OnboardingHost&) {}, true, false},
        DesktopCase{"missing", [](OnboardingHost& s) { std::filesystem::remove_all(s.home.desktop()); }, false,
                    false},
        // Items are never moved out of the home folder: a Desktop that resolves to it is no Desktop.
        DesktopCase{"homeFolder", [](OnboardingHost& s) { setenv("XDG_DESKTOP_DIR", s.home.root().c_str(), 1); },
                    false, false},
        DesktopCase{"aFile",
                    [](OnboardingHost& s) {
                        std::filesystem::remove_all(s.home.desktop());
                        std::ofstream(s.home.desktop()) << "not a folder";
                    },
                    false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process without root's privileges (as "nobody" when this process is root) and answers
// its exit status. Root may write any folder, so a folder that cannot be written needs an ordinary user.
int runUnprivileged(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(Checker, ADesktopThatCanBeListedButNotWrittenIsNeeded) {
    const auto desktop = makeDesktop();
    std::ofstream(desktop / "notes.txt") << "x";
    // The temporary home can be searched by anyone; the Desktop itself is read-only, then writable.
    chmod(sim.home.root().c_str(), 0755);
    chmod(desktop.c_str(), 0555);
    auto problemCode = [&] {
        auto problem = PermissionChecker::desktopAccessProblem(desktop);
        if (!problem) return 0;
        return problem->find("can\u2019t be written") != std::string::npos ? 1 : 2;
    };
    EXPECT_EQ(runUnprivileged(problemCode), 1);
    chmod(desktop.c_str(), 0777);
    EXPECT_EQ(runUnprivileged(problemCode), 0);
    chmod(desktop.c_str(), 0700);
    // Unprivileged and not the owner: the folder cannot even be listed.
    EXPECT_EQ(runUnprivileged(problemCode), geteuid() == 0 ? 2 : 0);
}

// The Location status as the platform numbers it, with and without a Wi-Fi interface.
struct LocationCase {
    int status;
    bool hasInterface;
    bool granted;
};

class WiFiCheck : public OnboardingTest, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(WiFiCheck, OnlyAuthorizedAlwaysWithAnInterfaceGrants) {
    sim.location->setAuthorizationStatus(GetParam().status);
    if (!GetParam().hasInterface) sim.wifi->setInterfaceName(std::nullopt);
    checker->wifiAccessGranted = !GetParam().granted;
    checker->checkWiFiAccess();
    EXPECT_EQ(checker->wifiAccessGranted.get(), GetParam().granted);
}

INSTANTIATE_TEST_SUITE_P(Statuses, WiFiCheck,
                         ::testing::Values(LocationCase{0, true, false}, LocationCase{1, true, false},
                                           LocationCase{2, true, false}, LocationCase{3, true, true},
                                           LocationCase{3, false, false}, LocationCase{4, true, false}),
                         [](const auto& info) {
                             return "status" + std::to_string(info.param.status) +
                                    (info.param.hasInterface ? "" : "NoInterface");
                         });

TEST_F(Checker, ALocationChangeMadeInTheSettingsArrivesWithoutAClick) {
    checker->checkWiFiAccess();
    ASSERT_FALSE(checker->wifiAccessGranted.get());
    sim.location->grant();
    sim.executor->runUntilIdle();
    EXPECT_TRUE(checker->wifiAccessGranted.get());
    sim.location->deny();
    sim.executor->runUntilIdle();
    EXPECT_FALSE(checker->wifiAccessGranted.get());
}

TEST_F(Checker, AChangeAfterTheCheckerIsGoneIsDropped) {
    checker.reset();
    sim.location->grant();
    EXPECT_NO_FATAL_FAILURE(sim.executor->runUntilIdle());
}

TEST_F(Checker, RequestingLocationPromptsOnceUndecidedAndOpensTheSettingsOtherwise) {
    sim.location->setPromptAnswer("grant");
    checker->requestLocationAccess();
    EXPECT_EQ(sim.location->authorizationRequestCount(), 1);
    EXPECT_TRUE(sim.settings->openedPanes().empty());
    sim.executor->runUntilIdle();
    EXPECT_TRUE(checker->wifiAccessGranted.get());  // the answer comes back through the change handler

    sim.location->deny();
    sim.executor->runUntilIdle();
    checker->requestLocationAccess();
    EXPECT_EQ(sim.location->authorizationRequestCount(), 1);
    EXPECT_EQ(sim.settings->openedPanes(), std::vector<std::string>{"locationServices"});
}

TEST_F(Checker, AllGrantedNeedsAllThreeAndFallsWithAnyOne) {
    checker->desktopAccessGranted = true;
    checker->systemAutomationGranted = true;
    EXPECT_FALSE(checker->allGranted());
    sim.location->grant();
    sim.executor->runUntilIdle();
    EXPECT_TRUE(checker->allGranted());
    std::filesystem::remove_all(sim.home.desktop());
    checker->checkDesktopAccess();
    EXPECT_FALSE(checker->allGranted());
}

// ---- Relaunch ---------------------------------------------------------------------------------------------------

class Relaunch : public OnboardingTest {
protected:
    // A path a shell would split, unquote and run a command from, were it ever pasted into a script.
    const std::string hostilePath = "/t/a b'c\"$(touch P);d";
    const std::vector<std::string> startedWith = {"--simulated", "editor", "$(touch Q)"};
    // The port of real processes; the simulated host's own port refuses every real command.
    std::shared_ptr<SimProcessPort> realProcesses = std::make_shared<SimProcessPort>();

    void SetUp() override {
        checker = std::make_unique<PermissionChecker>(
            sim.host, [this] { ++quits; },
            PermissionChecker::RelaunchTarget{hostilePath, 31337, startedWith, realProcesses});
    }
    void acceptHelper() {
        realProcesses->router().add([](const std::string& exe, const std::vector<std::string>&) {
            return exe == "/usr/bin/setsid" ? std::optional(ProcessOutcome(0)) : std::nullopt;
        });
    }
};

TEST_F(Relaunch, StartsTheSameProgramWithItsArgumentsOnTheRealPortThenQuitsOnce) {
    acceptHelper();
    checker->relaunchApp();
    checker->relaunchApp();  // a second click while the first is under way
    EXPECT_EQ(quits, 0);     // nothing quits before the child is known to run
    sim.executor->runUntilIdle();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(sim.processes->calls().empty()) << "the simulated host is not asked to run a real program";
    const auto calls = realProcesses->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].executable, "/usr/bin/setsid");
    const auto& args = calls[0].arguments;
    ASSERT_GE(args.size(), 5u);
    const std::vector<std::string> tail(args.end() - 5, args.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"31337", hostilePath, "--simulated", "editor", "$(touch Q)"}));
    for (size_t i = 0; i + 5 < args.size(); ++i) {
        EXPECT_EQ(args[i].find("touch P"), std::string::npos) << "the path leaked into argument " << i;
        EXPECT_EQ(args[i].find("touch Q"), std::string::npos) << "an argument leaked into argument " << i;
    }
    EXPECT_TRUE(checkerLog().empty());
}

TEST_F(Relaunch, AChildThatCannotStartLeavesTheProgramRunningWithOneErrorLine) {
    checker->relaunchApp();  // no route: the helper does not start
    sim.executor->runUntilIdle();
    EXPECT_EQ(quits, 0);
    const auto lines = checkerLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Relaunch failed: ", 0), 0u) << lines[0];
    // The user may try again.
    acceptHelper();
    checker->relaunchApp();
    sim.executor->runUntilIdle();
    EXPECT_EQ(quits, 1);
}

TEST(RelaunchTarget, TheCurrentProcessIsRelaunchedOnAPortOfRealProcesses) {
    const auto target = PermissionChecker::currentProcess();
    ASSERT_TRUE(target);
    EXPECT_NE(std::dynamic_pointer_cast<LinuxProcessPort>(target->port), nullptr);
}

}  // namespace
}  // namespace nookery::test
