/*
 * Checks what a switch does to the desktop pictures and the Dock, from the captured values of a
 * context to the simulated Dock's preferences. Each test edits Home, switches to it and then reads
 * the pictures, the Dock's domain, its restart count and the published issues. The fixture records
 * the phases passed on the way, so a test can also tell that the Dock phases were left out.
 */
#include "DisplayDockHarness.h"

namespace nookery::test {
namespace {

using plist::Value;

class SwitchDisplayDockTest : public DisplayDockTest {
protected:
    std::vector<SwitchPhase> phases;
    Subscription phaseWatch;

    void SetUp() override {
        DisplayDockTest::SetUp();
        // Subscribed after the base SetUp, because the manager's progress is what it listens to.
        // Empty values, which mean no switch is shown, are not recorded.
        phaseWatch = manager->switchProgress.subscribe([this](const std::optional<SwitchPhase>& p) {
            if (p) phases.push_back(*p);
        });
    }

    void switchTo(const UUID& id) {
        // The last argument forces the request. The call only begins the switch; running until
        // idle carries it to its end.
        manager->switchToContext(id, ContextManager::SwitchTrigger::manual, true);
        sim.executor->runUntilIdle();
    }
};

TEST_F(SwitchDisplayDockTest, ASwitchSetsThePicturesWritesAndRestartsTheDockOnce) {
    const URL a = picture("a.jpg");
    change(home, [&](ContextProfile& c) {
        c.wallpaperPaths[studioKey] = a;
        c.wallpaperPaths[panelKey] = missingPicture("gone.jpg");
        c.dockConfig.pinnedApps = tileArchive({"Safari", "Notes"});
        c.dockConfig.position = DockPosition::right;
        c.dockConfig.size = 47.6;
        c.dockConfig.autohide = true;
    });
    switchTo(home);

    EXPECT_EQ(sim.pictures->desktopImageURL(studio), a.absoluteString());
    EXPECT_EQ(manager->lastSwitchIssues.get(),
              std::vector<std::string>{"Wallpaper missing on Panel: gone.jpg \u2014 recapture it on this Mac"});
    EXPECT_EQ(sim.dock->restartCount(), 1);
    const auto shown = sim.dock->loadedPreferences();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->at("persistent-apps").getIf<plist::Array>()->size(), 2u);
    EXPECT_EQ(shown->at("orientation"), Value("right"));
    // Compared as the float 47.6f: a double 47.6 is a slightly different number.
    EXPECT_EQ(shown->at("tilesize"), Value(47.6f));
    EXPECT_EQ(shown->at("autohide"), Value(true));
    for (const char* key : {"magnification", "autohide-delay", "autohide-time-modifier", "largesize", "pinning",
                            "expose-animation-duration", "launchanim", "show-process-indicators", "single-app-mode",
                            "scroll-to-open"})
        EXPECT_TRUE(shown->count(key)) << key;
    // The four values checked one by one and the ten keys of the loop make fourteen, so a further
    // key in the domain would fail here.
    EXPECT_EQ(shown->size(), 14u);
    EXPECT_NE(std::find(phases.begin(), phases.end(), SwitchPhase::dock), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), SwitchPhase::restartingDock), phases.end());
}

TEST_F(SwitchDisplayDockTest, AContextWithoutACapturedDockLeavesTheDockAlone) {
    // A size set beforehand shows that the skipped phase left the domain as it was.
    dockDomain()->setFloat(30, "tilesize");
    switchTo(home);
    EXPECT_TRUE(switchingLogHas("Dock switching skipped \u2014 no captured Dock for this context"));
    EXPECT_EQ(sim.dock->restartCount(), 0);
    EXPECT_EQ(dockDomain()->object("tilesize"), Value(30.0f));
    EXPECT_EQ(std::find(phases.begin(), phases.end(), SwitchPhase::dock), phases.end());
    EXPECT_EQ(std::find(phases.begin(), phases.end(), SwitchPhase::restartingDock), phases.end());
    EXPECT_TRUE(manager->lastSwitchIssues->empty());
}

TEST_F(SwitchDisplayDockTest, ADockThatCannotBeAppliedOrRestartedBecomesIssuesAfterTheWallpaperOnes) {
    change(home, [&](ContextProfile& c) {
        c.wallpaperPaths[studioKey] = missingPicture("gone.jpg");
        c.dockConfig.pinnedApps = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
    });
    // An empty list stands in the domain first, so the last check can tell an untouched list from
    // a replaced one.
    dockDomain()->set(Value(plist::Array{}), "persistent-apps");
    sim.dock->setRestartCommandMissing(true);
    switchTo(home);
    const auto issues = manager->lastSwitchIssues.get();
    // The restart is still tried after the layout has failed, which is why both have an issue.
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].rfind("Wallpaper missing on Studio Display: gone.jpg", 0), 0u);
    EXPECT_EQ(issues[1].rfind("Dock layout couldn't be applied: ", 0), 0u);
    EXPECT_EQ(issues[2], "Couldn't restart the Dock: The file \u201Ckillall\u201D doesn\u2019t exist.");
    // The Dock's own tile list is not replaced by an unreadable one.
    EXPECT_EQ(dockDomain()->object("persistent-apps"), Value(plist::Array{}));
}

}  // namespace
}  // namespace nookery::test
