// A desktop whose pictures or Dock this program has no way to reach: a switch, a capture and the Dock tab's apply say
// so once, with the reason, and never claim to have acted.

#include "DisplayDockHarness.h"

#include "engine/DockPhase.h"
#include "platform/DesktopPictures.h"
#include "platform/PreferencesDomain.h"

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// These reasons go into the unavailable services in SetUp and must come back word for word in the
// issues, log lines and notification texts expected below.
const std::string kNoPictures = "Openbox (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set";
const std::string kNoDock = "Openbox (XDG_CURRENT_DESKTOP is unset) has no dock this program can change";
// Built from the reasons above, which therefore have to be defined first: strings at namespace
// scope in one file are initialised in the order they are written.
const std::string kPictureIssue = "Wallpaper couldn't be set: " + kNoPictures;
const std::string kDockIssue = "Dock couldn't be changed: " + kNoDock;

// Puts services that can only give a reason in place of the host's picture and Dock ones, while
// the simulated pictures and Dock stay in sim. A test can thus check both sides: the reason is
// told, and the counters and values in sim have not moved.
class UnavailableServicesTest : public DisplayDockTest {
protected:
    void SetUp() override {
        // What the simulated Mac would give, so that a value of it showing up anywhere is caught.
        sim.pictures->setPictureByHand(studio.identifier, picture("simulated.jpg").absoluteString());
        // An empty array differs from a missing value, so a later read can tell that the key was
        // left exactly as it was put here.
        dockDomain()->set(plist::Value(plist::Array{}), "persistent-apps");
        // The services go in before the manager is built, as the program's host does.
        sim.host.desktopPictures = std::make_shared<UnavailableDesktopPictures>(kNoPictures);
        sim.host.dockPreferences = std::make_shared<UnavailablePreferencesDomain>(kNoDock);
        DisplayDockTest::SetUp();
        // An empty optional carries no phase and is left out, so the last element of phases is the
        // last real phase of a switch.
        phaseWatch = manager->switchProgress.subscribe([this](const std::optional<SwitchPhase>& p) {
            if (p) phases.push_back(*p);
        });
        // Only the finished event is kept, so answered stays empty until a switch ends; a finish
        // without issues stores an empty list instead.
        requestWatch = manager->observeSwitchRequests([this](const SwitchRequestEvent& event) {
            if (event.kind == SwitchRequestEvent::Kind::finished) answered = event.issues;
        });
    }

    // A hot-key switch, which posts the notification.
    void switchTo(const UUID& id) {
        clearSwitchingLog();
        manager->switchToContext(id, ContextManager::SwitchTrigger::hotkey, true);
        // Work the switch has queued runs here, so the tests can read its results as soon as this
        // helper returns.
        sim.executor->runUntilIdle();
    }
    std::string lastNotificationBody() const {
        auto delivered = sim.notifications->deliveredNotifications();
        return delivered.empty() ? std::string() : delivered.back().content.body;
    }
    size_t logLinesWith(const std::string& text) {
        size_t n = 0;
        for (const auto& line : switchingLog()) n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<SwitchPhase> phases;
    Subscription phaseWatch;
    Subscription requestWatch;
    std::optional<std::vector<std::string>> answered;
};

// Both displays have a picture here, yet the shared reason must give one issue, not two. The same
// pair of texts, pictures before Dock, is expected from lastSwitchIssues, from the finished event
// and in the notification.
TEST_F(UnavailableServicesTest, AContextHoldingPicturesAndADockSaysEachOnceAndTicksNeitherStep) {
    change(home, [&](ContextProfile& c) {
        c.wallpaperPaths[studioKey] = picture("red.png");
        c.wallpaperPaths[panelKey] = picture("blue.png");
        c.dockConfig.pinnedApps = tileArchive({"Safari", "Notes"});
    });
    switchTo(home);

    EXPECT_THAT(manager->lastSwitchIssues.get(), ElementsAre(kPictureIssue, kDockIssue)) << "once each, not per display";
    ASSERT_TRUE(answered);
    EXPECT_THAT(*answered, ElementsAre(kPictureIssue, kDockIssue)) << "what `nookery switch` prints";
    // The lack of a Dock leaves out two steps, changing it and restarting it, although it gives
    // one issue.
    EXPECT_THAT(manager->stepsNotTaken.get(),
                ElementsAre(SwitchPhase::wallpapers, SwitchPhase::dock, SwitchPhase::restartingDock));
    EXPECT_EQ(logLinesWith(kPictureIssue), 1u);
    EXPECT_EQ(logLinesWith(kDockIssue), 1u);
    EXPECT_EQ(logLinesWith("Successfully switched wallpaper"), 0u);
    EXPECT_EQ(logLinesWith("Wallpaper failed on"), 0u);
    EXPECT_EQ(lastNotificationBody(), "Switched to \"Home\" via Hotkey\n" + kPictureIssue + "\n" + kDockIssue);

    // Nothing reached the simulated Mac behind the scenes.
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
    EXPECT_EQ(sim.dock->restartCount(), 0);
    // Still the empty array from SetUp, so the two tiles of the context were not written.
    EXPECT_EQ(dockDomain()->object("persistent-apps"), plist::Value(plist::Array{}));
    EXPECT_EQ(std::find(phases.begin(), phases.end(), SwitchPhase::dock), phases.end());
    EXPECT_EQ(std::find(phases.begin(), phases.end(), SwitchPhase::restartingDock), phases.end());
    EXPECT_EQ(phases.back(), SwitchPhase::complete) << "the switch still runs to its end";
}

// Each case sets up the same context, switches to it and compares issues, untaken steps,
// notification and log. A picture stored for a display that is not connected counts as nothing
// held, so it brings no issue.
TEST_F(UnavailableServicesTest, OnlyTheStepsTheContextHoldsAreSaid) {
    struct Case {
        const char* what;
        std::function<void(ContextProfile&)> hold;
        std::vector<std::string> issues;
        std::vector<SwitchPhase> notTaken;
    };
    const std::vector<Case> cases = {
        {"nothing held", [](ContextProfile&) {}, {}, {}},
        {"a picture of a display not connected",
         [&](ContextProfile& c) { c.wallpaperPaths["Old Screen-1024.0x768.0"] = picture("old.png"); }, {}, {}},
        {"a picture only", [&](ContextProfile& c) { c.wallpaperPaths[panelKey] = picture("blue.png"); },
         {kPictureIssue}, {SwitchPhase::wallpapers}},
        {"a Dock only", [&](ContextProfile& c) { c.dockConfig.pinnedApps = tileArchive({"Safari"}); },
         {kDockIssue}, {SwitchPhase::dock, SwitchPhase::restartingDock}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The context keeps its values from one case to the next. Without the clearing, the
        // Dock-only case would still hold blue.png and report kPictureIssue as well.
        change(home, [&](ContextProfile& context) {
            context.wallpaperPaths.clear();
            context.dockConfig.pinnedApps.clear();
            c.hold(context);
        });
        switchTo(home);
        EXPECT_EQ(manager->lastSwitchIssues.get(), c.issues);
        EXPECT_EQ(manager->stepsNotTaken.get(), c.notTaken);
        std::string expectedBody = "Switched to \"Home\" via Hotkey";
        for (const auto& issue : c.issues) expectedBody += "\n" + issue;
        EXPECT_EQ(lastNotificationBody(), expectedBody);
        // Both issue texts contain this word with a straight apostrophe, so the count is 0 or 1
        // here, matching the case's list.
        EXPECT_EQ(logLinesWith("couldn't"), c.issues.size());
    }
}

TEST_F(UnavailableServicesTest, ACaptureFindsNothingWithTheReasonInsteadOfASimulatedValue) {
    const auto before = contextOf(home);
    manager->captureWallpaper(home, false);
    manager->captureDock(home, false);
    sim.executor->runUntilIdle();

    EXPECT_EQ(contextOf(home).wallpaperPaths, before.wallpaperPaths);
    EXPECT_EQ(contextOf(home).dockConfig.pinnedApps, before.dockConfig.pinnedApps);
    EXPECT_TRUE(manager->wallpaperCaptureFoundNothing.get());
    EXPECT_TRUE(manager->dockCaptureFoundNothing.get());
    EXPECT_FALSE(manager->wallpaperCaptureSuccess.get());
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
    EXPECT_TRUE(switchingLogHas("Wallpaper capture found no desktop picture: " + kNoPictures +
                                " \u2014 nothing was changed"));
    EXPECT_TRUE(switchingLogHas("Dock capture found no Dock: " + kNoDock + " \u2014 nothing was changed"));
    EXPECT_THAT(switchingLog(), Not(testing::Contains(HasSubstr("simulated.jpg"))));

    // A new context starts from nothing: the simulated picture is not taken for the desktop's.
    manager->createContext("Fresh", "person");
    sim.executor->runUntilIdle();
    const auto created = manager->selectedContextID.get();
    // A failed creation could leave home or work selected, and the checks below would then look at
    // the wrong context.
    ASSERT_TRUE(created && *created != home && *created != work);
    EXPECT_THAT(contextOf(*created).wallpaperPaths, IsEmpty());
    EXPECT_TRUE(contextOf(*created).dockConfig.pinnedApps.empty());
}

TEST_F(UnavailableServicesTest, TheDockTabsApplyAndARestartClaimNothing) {
    change(home, [&](ContextProfile& c) { c.dockConfig.pinnedApps = tileArchive({"Safari"}); });
    clearSwitchingLog();
    manager->applyDockSettings(home);
    sim.executor->runUntilIdle();
    EXPECT_THAT(switchingLog(), ElementsAre(kDockIssue + " \u2014 the Dock settings of Home were not applied."));

    DockPhase dock(sim.host, *manager);
    EXPECT_EQ(dock.restartDock(), "Couldn't restart the Dock: " + kNoDock);
    EXPECT_EQ(sim.dock->restartCount(), 0);
}

// Setting a picture for the active context tries to show it at once, without a switch, so the log
// is read without running the executor.
TEST_F(UnavailableServicesTest, APictureSetForTheActiveContextSaysWhyItIsNotShown) {
    clearSwitchingLog();
    manager->setWallpaper(work, studioKey, picture("red.png"));
    EXPECT_THAT(switchingLog(),
                ElementsAre("Error setting wallpaper: The desktop picture couldn\u2019t be changed: " + kNoPictures + "."));
    EXPECT_EQ(sim.pictures->acceptedPictureCount(), 0);
}

}  // namespace
}  // namespace nookery::test
