/*
 * Exercises the simulated host that stands in for a desktop: installed app bundles, a table of
 * running apps, the open command and user notifications, plus the process start times that tell
 * one process from another with the same identifier. Each simulation is given a folder under a
 * temporary home, so tests can place damaged files there and a second object over the same folder
 * can read what the first wrote. Notification answers travel through a virtual executor and arrive
 * only once the test runs it. The last test leaves the simulation: it parses process stat lines
 * and reads the real entry of the test process.
 */
#include "platform/Workspace.h"
#include "platform/linux/ProcessStartTime.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"

#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nookery {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace stdfs = std::filesystem;

// The members depend on their declaration order: root is built from home, and workspace from root.
// Moving workspace above root would hand it a path that is not constructed yet.
class SimWorkspaceTest : public ::testing::Test {
protected:
    test::TempHome home;
    stdfs::path root = home.root() / "host";
    SimWorkspace workspace{root};

    // Names come out in table order, so a test that compares them with ElementsAre checks the
    // order as well as the content.
    std::vector<std::string> runningNames() const {
        std::vector<std::string> out;
        for (const auto& app : workspace.runningApplications()) out.push_back(app.localizedName);
        return out;
    }
};

TEST_F(SimWorkspaceTest, ApplicationBundlePathsAreAbsoluteCleanAndNameAnAppFolder) {
    const std::string app = workspace.installApplication("com.example.Tool", "Tool");
    // Each of these differs from a proper bundle in one respect: Plain is a folder without the
    // suffix, Upper.APP has the suffix in capitals and is still accepted, and File.app has the
    // right name but is a regular file.
    stdfs::create_directories(root / "Applications" / "Plain");
    stdfs::create_directories(root / "Applications" / "Upper.APP");
    std::ofstream(root / "Applications" / "File.app") << "not a folder";

    EXPECT_TRUE(isApplicationBundlePath(app));
    EXPECT_TRUE(isApplicationBundlePath((root / "Applications" / "Upper.APP").string()));
    // A path has to be absolute, free of "." and ".." parts and of a trailing slash, and name an
    // existing folder with something before the suffix. "-gj" matters because it would read as an
    // option on a command line. The last entry has a NUL appended: a C function would stop there
    // and see the valid path, so the check must look at the whole string.
    for (const std::string& refused :
         {std::string(), std::string("Tool.app"), std::string("-gj"), app + "/", (root / "Applications" / ".." / "Applications" / "Tool.app").string(),
          (root / "." / "Applications" / "Tool.app").string(), (root / "Applications" / "Plain").string(),
          (root / "Applications" / "File.app").string(), (root / "Applications" / "Gone.app").string(),
          (root / "Applications" / ".app").string(), app + std::string(1, '\0')})
        EXPECT_FALSE(isApplicationBundlePath(refused)) << refused;
}

TEST_F(SimWorkspaceTest, InstalledAppsAreFoundByIdentifierAndPath) {
    const std::string first = workspace.installApplication("com.example.Editor", "Editor");
    // Shares its identifier with the first bundle but sits in another folder, which forces the
    // lookup by identifier to choose between two matches.
    workspace.installApplication("com.example.Editor", "Editor Copy", stdfs::path("System") / "Applications");
    const std::string utility = workspace.installApplication("com.apple.Terminal", "Terminal",
                                                             stdfs::path("Applications") / "Utilities");
    const std::string system = workspace.installApplication("com.apple.Calculator", "Calculator",
                                                            stdfs::path("System") / "Applications");

    EXPECT_EQ(workspace.urlForApplication("com.example.Editor"), first) << "the Applications folder comes first";
    EXPECT_EQ(workspace.urlForApplication("com.apple.Terminal"), utility);
    EXPECT_EQ(workspace.urlForApplication("com.apple.Calculator"), system);
    EXPECT_EQ(workspace.urlForApplication("com.example.Missing"), std::nullopt);
    EXPECT_EQ(workspace.urlForApplication(""), std::nullopt);

    EXPECT_EQ(workspace.bundleIdentifier(utility), "com.apple.Terminal");
    // A bundle folder with nothing inside has no identifier to give, and for the same reason it is
    // absent from the list checked below.
    stdfs::create_directories(root / "Applications" / "Empty.app");
    EXPECT_EQ(workspace.bundleIdentifier((root / "Applications" / "Empty.app").string()), std::nullopt);
    EXPECT_EQ(workspace.bundleIdentifier((root / "Applications").string()), std::nullopt);

    // The chooser's list: every bundle that names itself, by name; the copy keeps its own path.
    std::vector<std::string> listed;
    for (const auto& app : workspace.installedApplications()) listed.push_back(app.name + " " + app.bundlePath);
    // The order is by name across folders: Calculator from System/Applications precedes Editor
    // from Applications.
    EXPECT_THAT(listed, ElementsAre("Calculator " + system, "Editor " + first,
                                    "Editor Copy " + (root / "System/Applications/Editor Copy.app").string(),
                                    "Terminal " + utility));
}

TEST_F(SimWorkspaceTest, TheRunningTableKeepsItsOrderAndAQuitRemovesOnlyThatProcess) {
    EXPECT_THAT(workspace.runningApplications(), IsEmpty());
    const pid_t a = workspace.launch("com.example.A", "A");
    workspace.launch(std::nullopt, "daemon");
    const pid_t b = workspace.launch("com.example.A", "A again");
    // Enters the test's own process in the table under its real identifier.
    workspace.addRunningApplication({"com.nookery.Nookery", ::getpid(), "Nookery", std::nullopt});
    EXPECT_THAT(runningNames(), ElementsAre("A", "daemon", "A again", "Nookery"));
    EXPECT_NE(a, b);
    EXPECT_EQ(workspace.runningApplications()[1].bundleIdentifier, std::nullopt);
    EXPECT_EQ(workspace.currentProcessIdentifier(), ::getpid());

    EXPECT_TRUE(workspace.terminate(workspace.runningApplications()[0]));
    EXPECT_THAT(runningNames(), ElementsAre("daemon", "A again", "Nookery"));
    // Built by hand from the identifier of the app that just quit. The other entry with the same
    // bundle identifier is still running, so a match on com.example.A alone would wrongly succeed
    // here.
    EXPECT_FALSE(workspace.terminate(RunningApplication{"com.example.A", a, "A", std::nullopt})) << "already gone";
    // The refused request is counted too: one that succeeded and one that found nothing.
    EXPECT_EQ(workspace.terminateRequests().size(), 2u);

    // The table is a file under the host root: another workspace over the same root sees the same apps.
    SimWorkspace again(root);
    EXPECT_EQ(again.runningApplications(), workspace.runningApplications());
}

TEST_F(SimWorkspaceTest, TheOpenCommandStartsAnAppBundleOnce) {
    SimProcessPort port;
    // Connects the two simulations: commands run through the port now change the workspace's
    // running table.
    workspace.installRoute(port.router());
    const std::string app = workspace.installApplication("com.example.Tool", "Tool");

    EXPECT_EQ(port.run("/usr/bin/open", {"-gj", app}).value(), 0);
    // The second run also exits with 0 although it starts nothing, so the exit status alone does
    // not tell whether a launch happened.
    EXPECT_EQ(port.run("/usr/bin/open", {"-gj", app}).value(), 0);
    ASSERT_EQ(workspace.runningApplications().size(), 1u) << "a running app is not started twice";
    EXPECT_EQ(workspace.runningApplications()[0].bundleIdentifier, "com.example.Tool");
    EXPECT_EQ(workspace.runningApplications()[0].localizedName, "Tool");

    stdfs::create_directories(root / "Applications" / "Broken.app");
    auto broken = port.run("/usr/bin/open", {"-gj", (root / "Applications" / "Broken.app").string()});
    // Two kinds of failure are kept apart: here the command ran and exited with 1, so the result
    // is ok and holds a status. The forms refused further down give no status at all.
    EXPECT_TRUE(broken.ok());
    EXPECT_EQ(broken.value(), 1);
    EXPECT_EQ(port.run("/usr/bin/open", {"-gj", "relative.app"}).value(), 1);
    // Other forms of the command are not this route's.
    EXPECT_FALSE(port.run("/usr/bin/open", {app}).ok());
    EXPECT_FALSE(port.run("/usr/bin/open", {"-gj", app, "--args"}).ok());
    EXPECT_EQ(workspace.runningApplications().size(), 1u);
}

TEST(SimUserNotificationCenterTest, AddedNotificationsAreKeptAndAnErrorComesBackOnTheAnswerQueue) {
    test::TempHome home;
    VirtualExecutor executor;
    SimUserNotificationCenter center(home.root() / "host", executor.global());

    std::vector<std::optional<std::string>> answers;
    // Turns each answer into one entry: nullopt for success, the error's message otherwise. It
    // holds answers by reference, so answers must outlive the last run of the executor.
    auto record = [&](Result<void> added) {
        answers.push_back(added ? std::nullopt : std::optional<std::string>(added.error().message));
    };
    NotificationRequest request{"ID-1", {"Title", "Body", true}};
    center.add(request, record);
    EXPECT_THAT(answers, IsEmpty()) << "the answer never comes inside the call";
    executor.runUntilIdle();
    EXPECT_THAT(answers, ElementsAre(std::nullopt));
    EXPECT_THAT(center.deliveredNotifications(), ElementsAre(request));

    center.setAddError("Notifications are not allowed");
    center.add(NotificationRequest{"ID-2", {"T", "B", false}}, record);
    executor.runUntilIdle();
    EXPECT_EQ(answers.back(), "Notifications are not allowed");
    // The refused request was not kept, so only ID-1 is in the list.
    EXPECT_EQ(center.deliveredNotifications().size(), 1u);

    center.setAddError(std::nullopt);
    center.add(NotificationRequest{"ID-3", {"T", "B", false}}, record);
    executor.runUntilIdle();
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_EQ(center.deliveredNotifications().size(), 2u);

    // A body that is not UTF-8 (a context name from outside) is delivered, not refused with an exception.
    center.add(NotificationRequest{"ID-4", {"T", "Switched to \"Caf\xE9\"", false}}, record);
    // The byte E9 opens a three-byte sequence in UTF-8, but a quotation mark follows it, so the
    // body is malformed.
    executor.runUntilIdle();
    EXPECT_EQ(answers.back(), std::nullopt);
    ASSERT_EQ(center.deliveredNotifications().size(), 3u);
    // Only the count and identifier are checked, which leaves open how the malformed byte is
    // stored.
    EXPECT_EQ(center.deliveredNotifications().back().identifier, "ID-4");
}

// Each field falls back by itself: the numeric identifier and the array body become empty, the
// text "yes" becomes false, and the valid title survives. The bare 3 is not an object and is
// dropped, so one notification remains.
TEST(SimUserNotificationCenterTest, AFieldOfAnotherKindInTheDeliveredListReadsAsItsDefault) {
    test::TempHome home;
    VirtualExecutor executor;
    SimUserNotificationCenter center(home.root() / "host", executor.global());
    // The folder must exist first, since an output stream creates a file but not its parent
    // folders.
    std::filesystem::create_directories(home.root() / "host" / "Notifications");
    std::ofstream(home.root() / "host" / "Notifications" / "delivered.json")
        << R"([{"identifier": 7, "title": "T", "body": ["B"], "sound": "yes"}, 3])";
    const auto delivered = center.deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered.front(), (NotificationRequest{"", {"T", "", false}}));
}

}  // namespace
}  // namespace nookery

namespace nookery {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ProcessIdentityTest : public SimWorkspaceTest {};

TEST_F(ProcessIdentityTest, AProcessIdentifierGivenToANewerProcessIsNotTheSameApplication) {
    workspace.launch("com.example.A", "A");
    // A copy, so it still describes the old process after the table has changed.
    const RunningApplication a = workspace.runningApplications().at(0);
    // Has to stop the test on failure, because the start time is dereferenced below.
    ASSERT_TRUE(a.startTime);
    EXPECT_TRUE(isStillRunning(workspace, a));

    workspace.terminate(a);
    EXPECT_FALSE(isStillRunning(workspace, a)) << "gone";

    // Reuses the identifier with a start one unit later, the smallest difference that must still
    // count as another process.
    workspace.addRunningApplication(RunningApplication{std::string("com.example.B"), a.processIdentifier, "B", *a.startTime + 1});
    EXPECT_FALSE(isStillRunning(workspace, a)) << "same identifier, later start";
    const RunningApplication b = workspace.runningApplications().at(0);
    EXPECT_EQ(b.startTime, *a.startTime + 1) << "the start time survives the table";
    EXPECT_TRUE(isStillRunning(workspace, b));

    // The identifier belongs to B by now, yet the answer is true: with no start time to compare,
    // reuse cannot be noticed.
    RunningApplication unknownStart = a;
    unknownStart.startTime.reset();
    EXPECT_TRUE(isStillRunning(workspace, unknownStart)) << "without a start time the identifier decides";
}

TEST_F(ProcessIdentityTest, EachLaunchStartsLaterThanEveryOneBefore) {
    workspace.launch("com.example.A", "A");
    workspace.launch("com.example.B", "B");
    const auto apps = workspace.runningApplications();
    ASSERT_EQ(apps.size(), 2u);
    // Strictly less, even for launches made back to back; equal values would make a reused
    // identifier look like the old process.
    EXPECT_LT(*apps[0].startTime, *apps[1].startTime);
}

TEST(ProcStartTime, ReadsTheStartTheParentAndTheSessionCountingFromTheLastParenthesis) {
    // The three expectations are separate because a damaged or missing field must not cost the
    // others.
    struct Case {
        std::string line;
        std::optional<std::uint64_t> start;
        std::optional<pid_t> parent;
        std::optional<pid_t> session;
    };
    // What follows the name in a stat line. S is field 3, so the parent is field 4 (1), the
    // session field 6 (3) and the start time field 22 (987654).
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20";
    // For the name "a) (b) c", counting from the first closing parenthesis would take "c)" for the
    // parent. A line cut after "S 1 2" still yields its parent, while "12x" is rejected whole
    // instead of being read as 12.
    const std::vector<Case> cases = {
        {"42 (bash)" + tail, 987654, 1, 3},
        {"42 (a) (b) c)" + tail, 987654, 1, 3},  // a name with spaces and parentheses
        {"42 (bash) S 1 2", std::nullopt, 1, std::nullopt},
        {"42 (bash) S", std::nullopt, std::nullopt, std::nullopt},
        {"42 bash" + tail, std::nullopt, std::nullopt, std::nullopt},
        {"42 (bash) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x 19", std::nullopt, 1, 3},
        {"42 (bash) S 1x 2 3x", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startTimeFromStatLine(c.line), c.start) << c.line;
        EXPECT_EQ(parentFromStatLine(c.line), c.parent) << c.line;
        EXPECT_EQ(sessionFromStatLine(c.line), c.session) << c.line;
    }

    // This process, read from the real /proc, and a process that does not exist.
    const auto own = processStartTime(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(processStartTime(::getpid()), own) << "stable";
    EXPECT_FALSE(processStartTime(-1));
    test::TempHome home;
    stdfs::create_directories(home.root() / "proc" / "77");
    std::ofstream(home.root() / "proc" / "77" / "stat") << "77 (x y)" << tail << "\n";
    // The second argument replaces /proc as the folder to look in, so the value comes from the
    // file written above.
    EXPECT_EQ(processStartTime(77, home.root() / "proc"), 987654u);
}

}  // namespace
}  // namespace nookery
