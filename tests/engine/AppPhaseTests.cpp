/*
 * Checks the two parts of a context switch that deal with applications: quitting those a context
 * disables and launching those it lists. Applications run in a simulated workspace, launches go
 * through a simulated process port, and questions about quitting land in a recording prompt that
 * the tests answer themselves. Some tests call one phase directly and others run a whole switch;
 * both read the outcome from the terminate requests, the open commands, the switching log and the
 * issues of the last switch. Launch commands run only once queued work is let go on, so the order
 * in which a test reads these records matters.
 */
#include "SwitchEngineFixture.h"

#include "platform/sim/SimProcessPort.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <map>
#include <set>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The path is built from `name` before `name` is moved from, because a braced list is evaluated
// from left to right. In a call with parentheses that order would not be guaranteed.
DisabledApp quitting(std::string bundleID, std::string name, bool askBeforeQuit) {
    return DisabledApp{std::move(bundleID), "/Applications/" + name + ".app", std::move(name), askBeforeQuit};
}

// Read-outs of the simulated workspace and process port, shared by the quitting and the launching
// tests. They are computed at each call, so they show the state at that moment.
class AppPhaseTest : public SwitchEngineTest {
protected:
    std::vector<pid_t> runningPids() const {
        std::vector<pid_t> out;
        for (const auto& app : sim.workspace->runningApplications()) out.push_back(app.processIdentifier);
        return out;
    }
    // Lists the requests to quit, not the applications that have gone; requests add up over the
    // whole test, so later checks include the earlier ones.
    std::vector<pid_t> terminated() const {
        std::vector<pid_t> out;
        for (const auto& app : sim.workspace->terminateRequests()) out.push_back(app.processIdentifier);
        return out;
    }
    // An application without a bundle identifier matches no string, since an empty optional never
    // equals a value.
    bool isRunning(const std::string& bundleID) const {
        for (const auto& app : sim.workspace->runningApplications())
            if (app.bundleIdentifier == bundleID) return true;
        return false;
    }
    // Keeps only the calls of the open command, so that other commands run through the same port
    // do not disturb the checks.
    std::vector<SimProcessPort::Call> openCalls() const {
        std::vector<SimProcessPort::Call> out;
        for (const auto& call : sim.processes->calls())
            if (call.executable == "/usr/bin/open") out.push_back(call);
        return out;
    }
    // Runs the launch phase alone, without a switch. The list is stored first because the phase is
    // handed the context as the manager holds it then.
    void launch(const std::vector<LaunchApp>& apps) {
        change(home, [&](ContextProfile& c) { c.launchApps = apps; });
        manager->apps().launchContextApps(*manager->context(home));
    }
};

// ---- Quitting ----------------------------------------------------------------------------------------------

class QuitPhaseTest : public AppPhaseTest {
protected:
    // The two Mail instances share one bundle identifier, so only the pid tells them apart.
    pid_t mail = 0, slack = 0, music = 0, secondMail = 0;

    void SetUp() override {
        AppPhaseTest::SetUp();
        mail = sim.workspace->launch("com.apple.mail", "Mail");
        slack = sim.workspace->launch("com.tinyspeck.slackmacgap", "Slack");
        // An application without a bundle identifier, which no entry of the context's list can
        // match.
        sim.workspace->launch(std::nullopt, "helper");
        // This entry carries the test's own pid, so the phase meets its own process among the
        // running ones and has to pass it over although the context lists it.
        sim.workspace->addRunningApplication({"com.nookery.Nookery", ::getpid(), "Nookery", std::nullopt});
        music = sim.workspace->launch("com.apple.Music", "Music");
        secondMail = sim.workspace->launch("com.apple.mail", "Mail");
        // Six entries with three outcomes: Mail quits without a question, Slack and Music go to
        // the prompt, and the other three are left alone because they are not running or are this
        // process.
        change(home, [](ContextProfile& c) {
            c.disabledApps = {quitting("com.apple.mail", "Mail", false),
                              quitting("com.tinyspeck.slackmacgap", "Slack", true),
                              quitting("com.apple.Notes", "Notes", false),          // not running
                              quitting("com.nookery.Nookery", "Nookery", false),    // this process
                              quitting("com.apple.Music", "Music", true),
                              quitting("com.apple.dt.Xcode", "Xcode", true)};      // not running
        });
    }
};

// The prompt pairs each listed app with its running instance, so the pid to quit is fixed when the
// question is asked and not when it is answered.
TEST_F(QuitPhaseTest, SilentAppsQuitAtOnceAndAskFirstAppsGoToThePromptInListOrder) {
    manager->apps().quitDisabledApps(*manager->context(home));

    EXPECT_THAT(terminated(), ElementsAre(mail)) << "only the first of two instances; never this process";
    EXPECT_THAT(switchingLog(), ElementsAre("Quit Mail (silent) on switch to Home."));
    ASSERT_EQ(panels.quitPrompt->shown.size(), 1u);
    const auto& prompt = panels.quitPrompt->shown[0];
    EXPECT_EQ(prompt.contextName, "Home");
    ASSERT_EQ(prompt.running.size(), 2u);
    EXPECT_EQ(prompt.running[0].app.name, "Slack");
    EXPECT_EQ(prompt.running[0].running.processIdentifier, slack);
    EXPECT_EQ(prompt.running[1].app.name, "Music");
    EXPECT_EQ(prompt.running[1].running.processIdentifier, music);
    EXPECT_TRUE(isRunning("com.nookery.Nookery"));
    EXPECT_THAT(runningPids(), ::testing::Contains(secondMail));

    // The answer may come long after; the chosen apps are quit in list order.
    clearSwitchingLog();
    // The index counts within the prompt's own list, where 0 is Slack and 1 is Music. In the
    // context's list, 1 would be Slack.
    panels.quitPrompt->quitSelected(std::vector<size_t>{1});
    EXPECT_THAT(terminated(), ElementsAre(mail, music));
    EXPECT_THAT(switchingLog(), ElementsAre("Quit Music on switch to Home."));
    EXPECT_TRUE(isRunning("com.tinyspeck.slackmacgap"));
}

// Mail was asked to quit before the prompt appeared, so keeping all spares only the apps in the
// prompt. The log is cleared first to drop the line about Mail.
TEST_F(QuitPhaseTest, KeepAllQuitsAndWritesNothing) {
    manager->apps().quitDisabledApps(*manager->context(home));
    clearSwitchingLog();
    panels.quitPrompt->keepAll();
    EXPECT_THAT(terminated(), ElementsAre(mail));
    EXPECT_THAT(switchingLog(), IsEmpty());
}

TEST_F(QuitPhaseTest, NoAppThatAsksFirstIsRunningSoNoPromptShows) {
    // Both entries ask first, but one is not running and the other is this process. With nobody
    // left to ask about, the prompt must not come up empty.
    change(home, [](ContextProfile& c) {
        c.disabledApps = {quitting("com.apple.Notes", "Notes", true), quitting("com.nookery.Nookery", "Nookery", true)};
    });
    manager->apps().quitDisabledApps(*manager->context(home));
    EXPECT_THAT(panels.quitPrompt->shown, IsEmpty());
    EXPECT_THAT(terminated(), IsEmpty());
    EXPECT_THAT(switchingLog(), IsEmpty());
}

TEST_F(QuitPhaseTest, APromptAnsweredAfterTheManagerIsGoneStillQuitsButWritesNothing) {
    manager->apps().quitDisabledApps(*manager->context(home));
    std::weak_ptr<ContextManager> weak = manager;
    // The recording, the fixture's own pointer and the queued work are let go in turn; only then
    // does an expired weak pointer show that the open prompt does not keep the manager alive.
    progressRecording.cancel();
    manager.reset();
    sim.executor->runUntilIdle();
    ASSERT_TRUE(weak.expired()) << "the prompt's callback holds the manager weakly";

    // Called without indices, this chooses every app offered, so Slack and Music follow Mail.
    // Quitting does not need the manager; only the log line does.
    panels.quitPrompt->quitSelected();
    EXPECT_THAT(terminated(), ElementsAre(mail, slack, music));
    EXPECT_FALSE(logs.contains("Quit Slack on switch to Home."));
}

TEST_F(QuitPhaseTest, TheSwitchPublishesEachAppPhaseBeforeItsWork) {
    // Notes, at the moment each phase is published, whether Mail still runs. True at quitApps
    // means the phase was announced before its work; false at launchApps means the quitting was
    // done before the next phase began.
    std::vector<std::pair<SwitchPhase, bool>> mailRunningAt;
    auto recording = manager->switchProgress.subscribe([&](const std::optional<SwitchPhase>& phase) {
        if (phase == SwitchPhase::quitApps || phase == SwitchPhase::launchApps) {
            bool first = false;
            // Compared by pid, because the second Mail instance keeps running and a search by
            // bundle identifier would still find one.
            for (const auto& app : sim.workspace->runningApplications()) first |= app.processIdentifier == mail;
            mailRunningAt.emplace_back(*phase, first);
        }
    });
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();
    EXPECT_THAT(mailRunningAt, ElementsAre(std::make_pair(SwitchPhase::quitApps, true),
                                           std::make_pair(SwitchPhase::launchApps, false)));
    EXPECT_EQ(panels.quitPrompt->shown.size(), 1u);
    EXPECT_EQ(manager->switchProgress.get(), SwitchPhase::complete) << "the switch does not wait for the prompt";
    EXPECT_THAT(manager->lastSwitchIssues.get(), IsEmpty());
}

// A session where some applications cannot be asked to quit (Wayland, or an app with no window a request can
// reach): otherwise the simulated workspace. `obstacles` says why for each app that cannot; no request reaches
// those.
class PartlyAskableWorkspace final : public Workspace {
public:
    PartlyAskableWorkspace(std::shared_ptr<Workspace> workspace, std::map<std::string, QuitObstacle> obstacles)
        : workspace_(std::move(workspace)), obstacles_(std::move(obstacles)) {}
    std::vector<RunningApplication> runningApplications() const override { return workspace_->runningApplications(); }
    // An app with an obstacle is turned away here, before the simulated workspace records
    // anything. An empty list of terminate requests therefore does not show by itself that the
    // phase never tried.
    bool terminate(const RunningApplication& application) override {
        return quitObstacle(application) == QuitObstacle::none && workspace_->terminate(application);
    }
    pid_t currentProcessIdentifier() const override { return workspace_->currentProcessIdentifier(); }
    std::optional<std::string> urlForApplication(const std::string& id) const override {
        return workspace_->urlForApplication(id);
    }
    std::optional<std::string> bundleIdentifier(const std::string& path) const override {
        return workspace_->bundleIdentifier(path);
    }
    std::vector<InstalledApplication> installedApplications() const override {
        return workspace_->installedApplications();
    }
    // Looks the app up by bundle identifier; one that is missing from the map has no obstacle and
    // can be asked as usual.
    QuitObstacle quitObstacle(const RunningApplication& application) const override {
        const auto found = obstacles_.find(application.bundleIdentifier.value_or(""));
        return found == obstacles_.end() ? QuitObstacle::none : found->second;
    }

private:
    std::shared_ptr<Workspace> workspace_;
    std::map<std::string, QuitObstacle> obstacles_;
};

// Runs a whole switch per session, since the reasons have to reach both the issues of the switch
// and the log. Apps that ask first are covered too: one that cannot be asked must not be offered
// in the prompt.
TEST_F(QuitPhaseTest, WhereNothingCanAskAnAppToQuitEachRunningOneIsLeftOpenAndTheSwitchSaysWhy) {
    struct SessionCase {
        const char* what;
        std::map<std::string, QuitObstacle> obstacles;
        std::vector<std::string> expected;
    };
    const auto everyApp = [](QuitObstacle obstacle) {
        return std::map<std::string, QuitObstacle>{
            {"com.apple.mail", obstacle}, {"com.tinyspeck.slackmacgap", obstacle}, {"com.apple.Music", obstacle}};
    };
    const std::vector<SessionCase> cases = {
        {"a session without a close request",
         everyApp(QuitObstacle::sessionHasNoRequest),
         {"Left Mail open — this session has no way to ask an application to quit.",
          "Left Slack open — this session has no way to ask an application to quit.",
          "Left Music open — this session has no way to ask an application to quit."}},
        {"apps without a window, or only windows that take no close request",
         {{"com.apple.mail", QuitObstacle::noWindow},
          {"com.tinyspeck.slackmacgap", QuitObstacle::noWindowTakesRequest},
          {"com.apple.Music", QuitObstacle::noWindow}},
         {"Left Mail open — it has no window that could be asked to close.",
          "Left Slack open — none of its windows accepts a request to close.",
          "Left Music open — it has no window that could be asked to close."}},
    };
    // Kept so that each round wraps the plain simulated workspace. Wrapping the wrapper of the
    // round before would leave its obstacles in force.
    const auto simulated = sim.host.workspace;
    for (const auto& session : cases) {
        sim.host.workspace = std::make_shared<PartlyAskableWorkspace>(simulated, session.obstacles);
        manager->switchToContext(home, Trigger::manual);
        sim.executor->runUntilIdle();

        EXPECT_THAT(terminated(), IsEmpty()) << session.what;
        EXPECT_TRUE(panels.quitPrompt->shown.empty()) << session.what;
        // The issues belong to this switch alone and are compared whole and in list order, while
        // the log gathers lines over the rounds and is only searched.
        EXPECT_EQ(manager->lastSwitchIssues.get(), session.expected) << session.what;
        for (const auto& text : session.expected) EXPECT_THAT(switchingLog(), ::testing::Contains(text));
        // Leaves the context so that the next round switches to it afresh under the new obstacles.
        manager->switchToContext(work, Trigger::manual);
        sim.executor->runUntilIdle();
    }
}

TEST_F(QuitPhaseTest, AnAppNoRequestCanReachIsLeftOpenNeverSaidToBeQuit) {
    // Mail (silent) and Music (asks first) can be asked; Slack (asks first) shows only windows that take no close
    // request.
    sim.host.workspace = std::make_shared<PartlyAskableWorkspace>(
        sim.host.workspace,
        std::map<std::string, QuitObstacle>{{"com.tinyspeck.slackmacgap", QuitObstacle::noWindowTakesRequest}});
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();

    // Music is missing here because its prompt has not been answered, and Slack because it cannot
    // be asked.
    EXPECT_THAT(terminated(), ElementsAre(mail));
    const std::string slackLeft = "Left Slack open — none of its windows accepts a request to close.";
    EXPECT_THAT(manager->lastSwitchIssues.get(), ElementsAre(slackLeft));
    EXPECT_THAT(switchingLog(), ::testing::Contains("Quit Mail (silent) on switch to Home."));
    EXPECT_THAT(switchingLog(), ::testing::Contains(slackLeft));
    ASSERT_EQ(panels.quitPrompt->shown.size(), 1u);
    ASSERT_EQ(panels.quitPrompt->shown[0].running.size(), 1u) << "only an app that can be asked is offered";
    EXPECT_EQ(panels.quitPrompt->shown[0].running[0].app.name, "Music");
}

// ---- Launching ---------------------------------------------------------------------------------------------

TEST_F(AppPhaseTest, RunningAndMissingAppsAreSkippedWithTheirLines) {
    // Safari is installed and running, while Ghost is neither running nor to be found at its
    // recorded path or by its identifier. Each gives a log line and no open command.
    sim.workspace->installApplication("com.apple.Safari", "Safari");
    sim.workspace->launch("com.apple.Safari", "Safari");
    launch({LaunchApp{"com.apple.Safari", "/Applications/Safari.app", "Safari"},
            LaunchApp{"com.example.Ghost", "/Applications/Ghost.app", "Ghost"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Skipped launching Safari — already running.",
                                            "Skipped launching Ghost — not installed on this Mac."));
    EXPECT_THAT(openCalls(), IsEmpty());
}

TEST_F(AppPhaseTest, AnAppIsOpenedHiddenFromItsRecordedPathOrTheSystemsLocation) {
    // The simulated installation lies under the host root, so "/Applications/Maps.app" does not
    // lead to it and the location the workspace knows has to be used instead.
    const std::string maps = sim.workspace->installApplication("com.apple.Maps", "Maps");
    const std::string notesHere = sim.workspace->installApplication("com.apple.Notes", "Notes");
    // A second copy of Notes under the same identifier. The recorded path names this copy, and it
    // must be opened even though another one was installed first.
    const std::string notesSystem =
        sim.workspace->installApplication("com.apple.Notes", "Notes", std::filesystem::path("System") / "Applications");
    launch({LaunchApp{"com.apple.Maps", "/Applications/Maps.app", "Maps"},  // recorded on another Mac
            LaunchApp{"com.apple.Notes", notesSystem, "Notes"}});
    // The main thread only hands the commands over.
    EXPECT_THAT(openCalls(), IsEmpty());
    EXPECT_FALSE(isRunning("com.apple.Maps"));

    // Read before the open commands on purpose: reading the log lets the queued work run, and
    // until then no command has been started.
    const auto lines = switchingLog();
    EXPECT_THAT(openCalls(), ElementsAre(SimProcessPort::Call{"/usr/bin/open", {"-gj", maps}},
                                         SimProcessPort::Call{"/usr/bin/open", {"-gj", notesSystem}}));
    // If both copies had the same path, the check above could not tell the recorded location from
    // the other one.
    EXPECT_NE(notesHere, notesSystem);
    EXPECT_THAT(lines, ElementsAre("Launched Maps on switch to Home.", "Launched Notes on switch to Home."));
    EXPECT_TRUE(isRunning("com.apple.Maps"));
    EXPECT_TRUE(isRunning("com.apple.Notes"));
}

TEST_F(AppPhaseTest, TheRunningSetIsTakenOnceBeforeTheFirstLaunch) {
    const std::string maps = sim.workspace->installApplication("com.apple.Maps", "Maps");
    // The same app is listed twice. The second entry is checked against the applications that ran
    // before the first launch, so it is not skipped as already running and the command runs twice.
    launch({LaunchApp{"com.apple.Maps", maps, "Maps"}, LaunchApp{"com.apple.Maps", maps, "Maps"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Launched Maps on switch to Home.", "Launched Maps on switch to Home."));
    EXPECT_EQ(openCalls().size(), 2u);
}

TEST_F(AppPhaseTest, AnOpenCommandThatFailsIsReported) {
    // A bundle without its Info.plist: the open command refuses it with status 1.
    const auto broken = sim.hostRoot / "Applications" / "Broken.app";
    // The folder exists, its path is absolute and it ends in .app, so it gets as far as the
    // command, and the failure is the command's own exit status.
    std::filesystem::create_directories(broken);
    launch({LaunchApp{"com.example.Broken", broken.string(), "Broken"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Failed to launch Broken (exit 1)."));

    // A command that cannot be started at all.
    clearSwitchingLog();
    const std::string maps = sim.workspace->installApplication("com.apple.Maps", "Maps");
    // Replaces the port before the next launch, so the command does not even start. The log then
    // gives the system's error text in place of an exit status.
    sim.host.processPort = std::make_shared<SimProcessPort>();  // no route for open
    launch({LaunchApp{"com.apple.Maps", maps, "Maps"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Failed to launch Maps: The file \u201Copen\u201D doesn\u2019t exist."));
}

TEST_F(AppPhaseTest, ALaunchThatEndsAfterTheManagerIsGoneWritesNothing) {
    const std::string maps = sim.workspace->installApplication("com.apple.Maps", "Maps");
    launch({LaunchApp{"com.apple.Maps", maps, "Maps"}});
    // The command is already handed over but has not run yet. Everything that holds the manager is
    // dropped before the executor goes on, so the launch ends with no manager to write its line.
    progressRecording.cancel();
    manager.reset();
    sim.executor->runUntilIdle();
    EXPECT_TRUE(isRunning("com.apple.Maps"));
    EXPECT_FALSE(logs.contains("Launched Maps on switch to Home."));
}

// A recorded path from the data file reaches the open command only as an absolute path to an application
// bundle; anything else is passed over for the system's location of the app, if any.
struct RecordedPathCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    // A function and not a string, because the host root exists only once the fixture is built,
    // after the parameters have been listed.
    std::function<std::string(const std::filesystem::path& hostRoot)> path;
};

// GoogleTest finds this by the type of its argument and prints the case's name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const RecordedPathCase& c, std::ostream* os) { *os << c.name; }

class RecordedLaunchPath : public AppPhaseTest, public ::testing::WithParamInterface<RecordedPathCase> {
protected:
    // Tool.app belongs to another identifier and really exists, so the cases that spell its path
    // oddly are refused for the spelling and not because nothing is there.
    void SetUp() override {
        AppPhaseTest::SetUp();
        // A real bundle of another app, and a plain file and folders beside it.
        sim.workspace->installApplication("com.example.Other", "Tool");
        SimulatedHost::write(sim.hostRoot / "bin" / "tool", "#!/bin/sh\n");
        std::filesystem::create_directories(sim.hostRoot / "Applications" / "Folder");
    }
};

// First no app has the identifier, so a refused path leaves nothing to open and the app counts as
// not installed. Then one is installed, which shows that a bad path costs only the path and not
// the launch.
TEST_P(RecordedLaunchPath, IsNeverHandedToTheCommand) {
    const std::string recorded = GetParam().path(sim.hostRoot);
    launch({LaunchApp{"com.example.Tool", recorded, "Tool"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Skipped launching Tool — not installed on this Mac."));
    EXPECT_THAT(openCalls(), IsEmpty());

    // With the app installed under its identifier, the system's location is opened instead.
    clearSwitchingLog();
    // Named "Tool Pro" so that its path differs from the recorded ones; the command checked below
    // can only have come from the lookup by identifier. The log still uses the name from the
    // context's entry.
    const std::string installed = sim.workspace->installApplication("com.example.Tool", "Tool Pro");
    launch({LaunchApp{"com.example.Tool", recorded, "Tool"}});
    EXPECT_THAT(switchingLog(), ElementsAre("Launched Tool on switch to Home."));
    EXPECT_THAT(openCalls(), ElementsAre(SimProcessPort::Call{"/usr/bin/open", {"-gj", installed}}));
}

// The first three paths are not absolute, the next three are absolute but not in their plain form,
// and the following three lead to a file, a folder that is no bundle, and nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedLaunchPath,
    ::testing::Values(
        RecordedPathCase{"empty", [](const auto&) { return std::string(); }},
        RecordedPathCase{"option", [](const auto&) { return std::string("-a Calculator"); }},
        RecordedPathCase{"relative", [](const auto&) { return std::string("Applications/Tool.app"); }},
        RecordedPathCase{"dotDot",
                         [](const auto& root) { return (root / "bin" / ".." / "Applications" / "Tool.app").string(); }},
        RecordedPathCase{"dot", [](const auto& root) { return (root / "Applications" / "." / "Tool.app").string(); }},
        RecordedPathCase{"trailingSlash", [](const auto& root) { return (root / "Applications" / "Tool.app").string() + "/"; }},
        RecordedPathCase{"plainFile", [](const auto& root) { return (root / "bin" / "tool").string(); }},
        RecordedPathCase{"folderNotABundle", [](const auto& root) { return (root / "Applications" / "Folder").string(); }},
        RecordedPathCase{"missingBundle", [](const auto& root) { return (root / "Applications" / "Gone.app").string(); }},
        RecordedPathCase{"embeddedNul",
                         [](const auto& root) {
                             // The NUL is added as a string of length one, because a literal would
                             // end at it. Passed on as a C string, this path would stop at
                             // Tool.app, a bundle that exists, so the whole string has to be
                             // checked.
                             return (root / "Applications" / "Tool.app").string() + std::string(1, '\0') + "x";
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nookery::test
