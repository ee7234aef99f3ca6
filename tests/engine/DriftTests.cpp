#include "DisplayDockHarness.h"
#include "model/AppData.h"

namespace nookery::test {
namespace {

using plist::Value;

class DriftTest : public DisplayDockTest {
protected:
    URL a, b;

    void SetUp() override {
        DisplayDockTest::SetUp();
        a = picture("a.jpg");
        b = picture("b.jpg");
        // Work shows a.jpg on the studio display and has a captured Dock with an icon size of 48.
        change(work, [&](ContextProfile& c) {
            c.wallpaperPaths[studioKey] = a;
            c.dockConfig.pinnedApps = tileArchive({"Safari"});
        });
        sim.pictures->setPictureByHand(studio.identifier, a.absoluteString());
    }

    void activate() {
        sim.events->didBecomeActive.send();
        sim.executor->runUntilIdle();
    }

    // Stores the contexts as they are now with that active id and has the manager load the file again.
    void reloadWithActive(std::optional<UUID> active) {
        AppData stored;
        stored.contexts = manager->contexts.get();
        stored.activeContextID = active;
        SimulatedHost::write(sim.dataFile(), toJSON(stored).dump());
        manager->loadContexts();
        sim.executor->runUntilIdle();
        ASSERT_EQ(manager->activeContextID.get(), active);
    }

    std::vector<std::vector<std::string>> rows(const std::vector<DriftChange>& changes) {
        std::vector<std::vector<std::string>> out;
        for (const auto& c : changes) out.push_back({c.property, c.before, c.after});
        return out;
    }

    size_t driftLines() const {
        size_t n = 0;
        for (const auto& e : logs.entries())
            n += e.category == "ContextManager" && e.level == LogLevel::info && e.message.rfind("Drift detected", 0) == 0;
        return n;
    }
};

TEST_F(DriftTest, NothingDiffersUntilThePictureOrTheDockIsChangedByHand) {
    activate();
    EXPECT_FALSE(manager->hasDrift.get());
    EXPECT_FALSE(manager->driftReport.get());

    sim.pictures->setPictureByHand(studio.identifier, b.absoluteString());
    dockDomain()->setFloat(50, "tilesize");
    activate();
    EXPECT_TRUE(manager->hasDrift.get());
    ASSERT_TRUE(manager->driftReport.get());
    const DriftReport report = *manager->driftReport.get();
    EXPECT_EQ(rows(report.wallpaper), (std::vector<std::vector<std::string>>{{"Wallpaper \u00B7 Studio Display", "a.jpg", "b.jpg"}}));
    EXPECT_EQ(rows(report.dock), (std::vector<std::vector<std::string>>{{"Icon size", "48 px", "50 px"}}));
    EXPECT_TRUE(report.desktop.empty());
    for (const auto& logged : logs.entries()) {
        if (logged.message.rfind("Drift detected", 0) == 0) {
            EXPECT_EQ(logged.message, "Drift detected \u2014 wallpaper: 1, dock: 1");
        }
    }
    EXPECT_EQ(driftLines(), 1u);
}

TEST_F(DriftTest, WithoutACapturedDockOnlyWallpapersAreCompared) {
    change(work, [](ContextProfile& c) { c.dockConfig.pinnedApps.clear(); });
    auto domain = dockDomain();
    domain->setString("right", "orientation");
    domain->setFloat(20, "tilesize");
    domain->setBool(true, "autohide");
    manager->checkForDrift();
    EXPECT_FALSE(manager->hasDrift.get());
    EXPECT_TRUE(manager->drift().dockDrift(contextOf(work)).empty());
}

TEST_F(DriftTest, TheSameFileUnderAnotherURLTextIsAChangeAndUnstoredOrBlankDisplaysAreSkipped) {
    sim.pictures->setPictureByHand(studio.identifier, "file://localhost" + a.path());
    sim.pictures->setPictureByHand(panel.identifier, b.absoluteString());  // no stored picture for the panel
    EXPECT_EQ(rows(manager->drift().wallpaperDrift(contextOf(work))),
              (std::vector<std::vector<std::string>>{{"Wallpaper \u00B7 Studio Display", "a.jpg", "a.jpg"}}));

    sim.pictures->setPictureByHand(studio.identifier, std::nullopt);
    EXPECT_TRUE(manager->drift().wallpaperDrift(contextOf(work)).empty());
    sim.displays->setScreens({});
    EXPECT_TRUE(manager->drift().wallpaperDrift(contextOf(work)).empty());
}

TEST_F(DriftTest, ADismissedReportStaysHiddenWhileTheSameDifferencesPersist) {
    dockDomain()->setBool(true, "autohide");
    activate();
    ASSERT_TRUE(manager->driftReport.get());
    manager->dismissDrift();
    EXPECT_FALSE(manager->driftReport.get());
    EXPECT_TRUE(manager->driftBannerDismissed.get());
    EXPECT_TRUE(manager->hasDrift.get());

    activate();
    activate();
    EXPECT_FALSE(manager->driftReport.get());
    EXPECT_TRUE(manager->hasDrift.get());
    EXPECT_EQ(driftLines(), 3u) << "the system log hears of every check that finds drift";

    // One more difference: the whole list is offered again.
    dockDomain()->setString("left", "orientation");
    activate();
    ASSERT_TRUE(manager->driftReport.get());
    EXPECT_EQ(rows(manager->driftReport.get()->dock),
              (std::vector<std::vector<std::string>>{{"Position", "Bottom", "Left"}, {"Auto-hide", "Off", "On"}}));
    EXPECT_TRUE(manager->driftBannerDismissed.get()) << "no check changes the dismissed flag";
}

TEST_F(DriftTest, AMatchForgetsTheDismissedReportSoTheSameDriftIsOfferedAgainLater) {
    sim.pictures->setPictureByHand(studio.identifier, b.absoluteString());
    activate();
    manager->dismissDrift();
    sim.pictures->setPictureByHand(studio.identifier, a.absoluteString());
    activate();
    EXPECT_FALSE(manager->hasDrift.get());
    sim.pictures->setPictureByHand(studio.identifier, b.absoluteString());
    activate();
    EXPECT_TRUE(manager->driftReport.get());
}

TEST_F(DriftTest, WithoutAnActiveContextTheStateIsClearedButTheDismissedReportIsKept) {
    sim.pictures->setPictureByHand(studio.identifier, b.absoluteString());
    activate();
    manager->dismissDrift();
    reloadWithActive(std::nullopt);
    manager->checkForDrift();
    EXPECT_FALSE(manager->hasDrift.get());
    EXPECT_FALSE(manager->driftReport.get());
    // The same drift, once the context is active again, is still held back.
    reloadWithActive(work);
    manager->checkForDrift();
    EXPECT_TRUE(manager->hasDrift.get());
    EXPECT_FALSE(manager->driftReport.get());
}

TEST_F(DriftTest, KeepingTheNewLayoutRecapturesAndClearsTheDrift) {
    sim.pictures->setPictureByHand(studio.identifier, b.absoluteString());
    // A Dock with a layout: a capture that finds none keeps the stored configuration.
    dockDomain()->set(plist::Value(plist::Array{plist::Value(plist::Dictionary{{"tile-type", plist::Value("file-tile")}})}),
                      "persistent-apps");
    dockDomain()->setFloat(64, "tilesize");
    activate();
    manager->dismissDrift();

    manager->updateActiveContextFromCurrentSetup();
    EXPECT_FALSE(manager->hasDrift.get());
    EXPECT_FALSE(manager->driftReport.get());
    EXPECT_FALSE(manager->driftBannerDismissed.get());
    EXPECT_TRUE(switchingLogHas("Updated active context with current system configuration"));
    EXPECT_EQ(contextOf(work).wallpaperPaths.at(studioKey), b);
    EXPECT_EQ(contextOf(work).dockConfig.size, 64);
    activate();
    EXPECT_FALSE(manager->hasDrift.get());

    // Without an active context nothing happens.
    reloadWithActive(std::nullopt);
    clearSwitchingLog();
    manager->updateActiveContextFromCurrentSetup();
    EXPECT_TRUE(switchingLog().empty());
}

TEST_F(DriftTest, PinningOrUnpinningByHandIsNoDrift) {
    dockDomain()->set(Value(plist::Array{}), "persistent-apps");
    activate();
    EXPECT_FALSE(manager->hasDrift.get());
}

}  // namespace
}  // namespace nookery::test
