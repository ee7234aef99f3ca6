#include "DisplayDockHarness.h"

#include "foundation/KeyedArchive.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace nookery::test {
namespace {

using plist::Value;

class DockTest : public DisplayDockTest {
protected:
    // Leaves the program without a host root while the pending work runs, so the Dock's domain cannot be
    // opened, then puts the environment back.
    // Runs what is queued while the Dock's domain cannot be located.
    void runWithoutTheDockDomain() {
        sim.dock->setDomainUnavailable(true);
        sim.executor->runUntilIdle();
        sim.dock->setDomainUnavailable(false);
    }
};

TEST_F(DockTest, CaptureStoresTheLiveDockLaterAndRaisesTheFlagForTwoSeconds) {
    auto domain = dockDomain();
    domain->set(Value(plist::Array{Value(plist::Dictionary{{"tile-type", Value("file-tile")}})}), "persistent-apps");
    domain->setString("left", "orientation");
    domain->setFloat(47.6f, "tilesize");
    // Absent keys leave their fields as they were: the record's defaults here.
    manager->captureDock(work, false);
    EXPECT_TRUE(contextOf(work).dockConfig.pinnedApps.empty()) << "the capture completes later";

    sim.executor->runUntilIdle();
    const DockConfig captured = contextOf(work).dockConfig;
    EXPECT_EQ(DockPersistentApps::decode(captured.pinnedApps)->size(), 1u);
    EXPECT_EQ(captured.position, DockPosition::left);
    EXPECT_EQ(captured.size, static_cast<double>(47.6f));
    EXPECT_EQ(captured.largeSize, 64);
    EXPECT_TRUE(captured.showProcessIndicators);
    EXPECT_TRUE(captured.launchAnim);
    EXPECT_EQ(captured.exposeAnimationDuration, 0.2f);
    EXPECT_TRUE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_TRUE(manager->dockCaptureSuccess.get());
    sim.executor->advance(2.0);
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
}

TEST_F(DockTest, ASilentCaptureLogsButNeverRaisesTheFlag) {
    bool raised = false;
    auto subscription = manager->dockCaptureSuccess.subscribe([&](const bool& v) { raised |= v; });
    dockDomain()->set(Value(plist::Array{Value(plist::Dictionary{{"tile-type", Value("file-tile")}})}), "persistent-apps");
    manager->captureDock(home, true);
    sim.executor->runUntilIdle();
    EXPECT_TRUE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_FALSE(raised);
    EXPECT_EQ(DockPersistentApps::decode(contextOf(home).dockConfig.pinnedApps)->size(), 1u);
}

TEST_F(DockTest, ACaptureThatFindsNoDockLayoutSaysSoAndChangesNothing) {
    struct Case {
        const char* what;
        std::optional<plist::Array> tiles;
        bool silent;
    };
    const std::vector<Case> cases = {
        {"no tile list", std::nullopt, false},
        {"an empty tile list", plist::Array{}, false},
        {"an empty tile list, silently", plist::Array{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        change(work, [](ContextProfile& p) { p.dockConfig = DockConfig{}; p.dockConfig.size = 30; });
        clearSwitchingLog();
        auto domain = dockDomain();
        domain->removeObject("persistent-apps");
        if (c.tiles) domain->set(Value(*c.tiles), "persistent-apps");
        domain->setString("left", "orientation");
        domain->setFloat(40, "tilesize");
        manager->captureDock(work, c.silent);
        sim.executor->runUntilIdle();
        EXPECT_EQ(switchingLog(), std::vector<std::string>{"Dock capture found no Dock layout \u2014 nothing was changed"});
        EXPECT_FALSE(manager->dockCaptureSuccess.get());
        const DockConfig kept = contextOf(work).dockConfig;
        EXPECT_TRUE(kept.pinnedApps.empty());
        EXPECT_EQ(kept.size, 30);
        EXPECT_EQ(kept.position, DockPosition::bottom);
    }
}

TEST_F(DockTest, ACaptureThatCouldNotReadTheDockIsNotReportedAsASuccess) {
    change(work, [](ContextProfile& c) { c.dockConfig.size = 30; });
    manager->captureDock(work, false);
    runWithoutTheDockDomain();
    EXPECT_TRUE(switchingLogHas("Error capturing Dock configuration: the Dock's preferences couldn't be opened"));
    EXPECT_FALSE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
    EXPECT_EQ(contextOf(work).dockConfig.size, 30);

    // The tile array cannot be archived (it holds an object reference): the other keys are still read.
    clearSwitchingLog();
    auto domain = dockDomain();
    domain->set(Value(plist::Array{Value(plist::Uid{1})}), "persistent-apps");
    domain->setFloat(40, "tilesize");
    manager->captureDock(work, false);
    sim.executor->runUntilIdle();
    EXPECT_EQ(switchingLogCount("Error archiving persistent-apps: "), 1u);
    EXPECT_FALSE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
    EXPECT_EQ(contextOf(work).dockConfig.size, 40);
    EXPECT_TRUE(contextOf(work).dockConfig.pinnedApps.empty());
}

// A Dock whose archive the reader would refuse is refused at capture, and a Dock within the limit captures and
// applies: what a capture stores can always be applied.
TEST_F(DockTest, ADockTooLargeToApplyIsRefusedAtCaptureAndOneWithinTheLimitApplies) {
    auto dockOf = [](size_t count) {
        plist::Array tiles;
        for (size_t i = 0; i < count; ++i) {
            const std::string id = "app" + std::to_string(i) + ".desktop";
            tiles.emplace_back(plist::Dictionary{
                {"tile-type", Value("file-tile")},
                {"tile-data", Value(plist::Dictionary{
                                  {"bundle-identifier", Value(id)},
                                  {"file-label", Value(id)},
                                  {"file-type", Value(1)},
                                  {"file-data", Value(plist::Dictionary{{"_CFURLString", Value("file:///a/" + id)},
                                                                        {"_CFURLStringType", Value(15)}})}})}});
        }
        return Value(std::move(tiles));
    };
    change(work, [](ContextProfile& c) { c.dockConfig.size = 30; });
    auto domain = dockDomain();
    domain->set(dockOf(5000), "persistent-apps");
    domain->setFloat(40, "tilesize");
    manager->captureDock(work, false);
    sim.executor->runUntilIdle();
    EXPECT_EQ(switchingLog(), std::vector<std::string>{"Dock capture refused: the Dock has 5000 items, more than a "
                                                       "context can hold and apply again \u2014 nothing was changed"});
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
    EXPECT_EQ(contextOf(work).dockConfig.size, 30);
    EXPECT_TRUE(contextOf(work).dockConfig.pinnedApps.empty());

    clearSwitchingLog();
    domain->set(dockOf(3500), "persistent-apps");
    manager->captureDock(work, true);
    sim.executor->runUntilIdle();
    EXPECT_TRUE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_TRUE(manager->dock().applyDockConfig(contextOf(work).dockConfig).empty());
    EXPECT_EQ(switchingLogCount("Error unarchiving persistent-apps: "), 0u);
}

TEST_F(DockTest, ACaptureOfAContextDeletedMeanwhileIsDroppedWithoutAWord) {
    manager->captureDock(home, false);
    manager->deleteContext(home);
    clearSwitchingLog();
    sim.executor->runUntilIdle();
    EXPECT_FALSE(switchingLogHas("Dock configuration captured successfully"));
    EXPECT_FALSE(manager->dockCaptureSuccess.get());
}

TEST_F(DockTest, TheApplyActionWritesRestartsAndSummarises) {
    // Without a captured Dock: nothing written, restarted or logged.
    manager->applyDockSettings(work);
    EXPECT_TRUE(switchingLog().empty());
    EXPECT_EQ(sim.dock->restartCount(), 0);
    EXPECT_FALSE(sim.dock->readDomain());

    change(work, [&](ContextProfile& c) {
        c.dockConfig.pinnedApps = tileArchive({"Safari", "Notes"});
        c.dockConfig.size = 36;
    });
    manager->applyDockSettings(work);
    EXPECT_EQ(switchingLog(), std::vector<std::string>{"Applied Dock settings for Work."});
    EXPECT_EQ(sim.dock->restartCount(), 1);
    const auto shown = sim.dock->loadedPreferences();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->at("tilesize"), Value(36.0f));
    EXPECT_EQ(shown->at("persistent-apps").getIf<plist::Array>()->size(), 2u);
    EXPECT_EQ(manager->activeContextID.get(), work);
    EXPECT_FALSE(manager->switchProgress.get());

    // Only the restart fails: its own line, then the summary with one problem.
    clearSwitchingLog();
    sim.dock->setRestartCommandMissing(true);
    manager->applyDockSettings(work);
    EXPECT_EQ(switchingLog(),
              (std::vector<std::string>{"Couldn't restart the Dock: The file \u201Ckillall\u201D doesn\u2019t exist.",
                                        "Applied Dock settings for Work with 1 problem(s) \u2014 see log."}));
}

TEST_F(DockTest, ApplyingAnArchiveThatIsNotATileListIsAnIssueAndStillWritesTheProperties) {
    DockConfig config;
    config.pinnedApps = {'b', 'a', 'd'};
    config.size = 52;
    auto issues = manager->dock().applyDockConfig(config);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].rfind("Dock layout couldn't be applied: ", 0), 0u);
    EXPECT_EQ(switchingLogCount("Error unarchiving persistent-apps: "), 1u);
    auto domain = dockDomain();
    EXPECT_FALSE(domain->object("persistent-apps"));
    EXPECT_EQ(domain->object("tilesize"), Value(52.0f));

    EXPECT_FALSE(manager->dock().restartDock());
    EXPECT_EQ(sim.dock->restartCount(), 1);
}

TEST_F(DockTest, EditingPinnedAppsReencodesAndSaves) {
    change(work, [&](ContextProfile& c) { c.dockConfig.pinnedApps = tileArchive({"Safari", "Notes"}); });
    manager->editPinnedApps(work, [](DockPersistentApps::TileList& tiles) {
        std::swap(tiles[0], tiles[1]);
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/Mail.app")));
    });
    auto entries = DockPersistentApps::entries(contextOf(work).dockConfig.pinnedApps);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "Notes");
    EXPECT_EQ(entries[1].label, "Safari");
    EXPECT_EQ(entries[2].label, "Mail");

    // An edit that changes nothing still stores and saves.
    const size_t before = savesWritten();
    manager->editPinnedApps(work, [](DockPersistentApps::TileList&) {});
    sim.executor->advance(1);
    EXPECT_EQ(savesWritten(), before + 1);

    // With no captured Dock the edit starts from an empty list.
    manager->editPinnedApps(home, [](DockPersistentApps::TileList& tiles) {
        EXPECT_TRUE(tiles.empty());
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/Mail.app")));
    });
    EXPECT_EQ(DockPersistentApps::entries(contextOf(home).dockConfig.pinnedApps).size(), 1u);
}

TEST_F(DockTest, EditingAContextWhoseArchiveCannotBeReadIsRefusedAndKeepsTheArchive) {
    const std::vector<uint8_t> unreadable{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
    change(work, [&](ContextProfile& c) { c.dockConfig.pinnedApps = unreadable; });
    bool called = false;
    manager->editPinnedApps(work, [&](DockPersistentApps::TileList&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(contextOf(work).dockConfig.pinnedApps, unreadable);
    EXPECT_EQ(switchingLogCount("Error: the pinned apps of context " + std::string(kWork)), 1u);
}

TEST_F(DockTest, AnEditWhoseListCannotBeEncodedChangesNothing) {
    const auto archive = tileArchive({"Safari"});
    change(work, [&](ContextProfile& c) { c.dockConfig.pinnedApps = archive; });
    manager->editPinnedApps(work, [](DockPersistentApps::TileList& tiles) { tiles[0]["bad"] = plist::Uid{1}; });
    EXPECT_EQ(contextOf(work).dockConfig.pinnedApps, archive);
    EXPECT_TRUE(switchingLogHas(std::string("Error: failed to encode persistent-apps for context ") + kWork));
}

}  // namespace
}  // namespace nookery::test
