#include "platform/linux/GnomeDock.h"

#include "DesktopTestFiles.h"
#include "SwitchingManager.h"
#include "TestSettingsPort.h"
#include "engine/DockPersistentApps.h"
#include "engine/DockPreferences.h"
#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioSettings.h"
#include "platform/linux/SettingsTools.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

constexpr const char* kDock = GnomeDock::kDockSchema;
constexpr const char* kShell = GnomeDock::kShellSchema;

class GnomeDockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("XDG_CURRENT_DESKTOP", "GNOME", 1); }

    TempHome home;
    stdfs::path applications = home.root() / "share" / "applications";
    std::shared_ptr<TestSettingsPort> port = std::make_shared<TestSettingsPort>(
        home.root() / "gsettings-config",
        std::vector<std::pair<std::string, std::string>>{{"org.gnome.shell.extensions.dash-to-dock.gschema.xml", dashToDockSchemaText()}});
    std::shared_ptr<DesktopEntries> entries = std::make_shared<DesktopEntries>(std::vector<stdfs::path>{applications});

    void SetUp() override {
        ASSERT_TRUE(port->schemasCompiled);
        install("org.gnome.Nautilus.desktop", "Files");
        install("firefox-esr.desktop", "Firefox ESR");
        install("org.gnome.Terminal.desktop", "Terminal");
    }
    void install(const std::string& id, const std::string& name) const {
        stdfs::create_directories(applications);
        std::ofstream(applications / id) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/bin/true\n";
    }
    std::shared_ptr<GnomeDock> open() { return openedOrFailure(GnomeDock::open(port->gio(), entries)); }
    void set(const char* schema, const std::string& key, const std::string& value) {
        auto output = port->runCollectingOutput(kGsettings, {"set", schema, key, value});
        ASSERT_TRUE(output.outcome.ok() && output.outcome.value() == 0) << key << ": " << output.standardError;
    }
    std::string get(const char* schema, const std::string& key) {
        auto output = port->runCollectingOutput(kGsettings, {"get", schema, key});
        std::string text = output.standardOutput;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    std::vector<std::string> favourites() {
        return GioSettings::stringsOfPrinted(get(kShell, "favorite-apps")).value_or(std::vector<std::string>{"?"});
    }

    // Puts GNOME's dock behind the host of `switching`, loads its contexts and captures the live dock, with one
    // favourite, into Work.
    void captureIntoWork(SwitchingManager& switching) {
        auto dock = open();
        ASSERT_TRUE(dock);
        switching.sim.host.dockPreferences = dock;
        ASSERT_TRUE(switching.load());
        set(kShell, "favorite-apps", "['org.gnome.Terminal.desktop']");
        switching.manager->captureDock(switching.work, true);
        switching.sim.executor->runUntilIdle();
    }
    // Switches to Home and back to Work, so that Work's dock is written.
    static void switchBackToWork(SwitchingManager& switching) {
        switching.switchHome();
        switching.manager->switchToContext(switching.work, ContextManager::SwitchTrigger::manual);
        switching.sim.executor->runUntilIdle();
    }

    // A configuration whose every field differs from what the desktop holds, to see which fields a reading replaces.
    static DockConfig distinctive() {
        DockConfig config;
        config.position = DockPosition::left;
        config.size = 99;
        config.magnificationEnabled = true;
        config.largeSize = 111;
        config.autohide = false;
        config.autohideDelay = 3;
        config.autohideTimeModifier = 0.7f;
        config.pinning = "end";
        config.exposeAnimationDuration = 0.9f;
        config.launchAnim = false;
        config.showProcessIndicators = true;
        config.singleAppMode = true;
        config.scrollToOpen = true;
        return config;
    }
};

TEST_F(GnomeDockTest, ReadingGivesTheFavouritesAsTilesAndTheDockExtensionsSettings) {
    set(kShell, "favorite-apps", "['firefox-esr.desktop', 'not-installed.desktop', 'org.gnome.Nautilus.desktop']");
    set(kDock, "dock-position", "'RIGHT'");
    set(kDock, "dash-max-icon-size", "36");
    set(kDock, "dock-fixed", "false");
    set(kDock, "autohide", "true");
    set(kDock, "hide-delay", "0.5");
    set(kDock, "show-running", "false");
    auto dock = open();
    ASSERT_TRUE(dock);
    EXPECT_TRUE(dock->appliesChangesLive());
    auto domain = dock->open();
    std::vector<std::string> log;
    auto reading = dock::readDockConfig(distinctive(), domain.get(), [&](const std::string& l) { log.push_back(l); });
    ASSERT_TRUE(reading.domainOpened && reading.tilesArchived);
    EXPECT_TRUE(log.empty());

    const DockConfig& config = reading.config;
    const auto entriesRead = DockPersistentApps::entries(config.pinnedApps);
    ASSERT_EQ(entriesRead.size(), 2u) << "a favourite that is not installed is no application of the list";
    EXPECT_EQ(entriesRead[0].label, "Firefox ESR");
    EXPECT_EQ(entriesRead[0].bundleID, "firefox-esr.desktop");
    EXPECT_EQ(entriesRead[0].id, fileURLText((applications / "firefox-esr.desktop").string()));
    EXPECT_EQ(entriesRead[1].label, "Files");
    EXPECT_EQ(entriesRead[1].bundleID, "org.gnome.Nautilus.desktop");
    auto tiles = DockPersistentApps::decode(config.pinnedApps);
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->size(), 3u) << "but the context keeps it";

    EXPECT_EQ(config.position, DockPosition::right);
    EXPECT_EQ(config.size, 36);
    EXPECT_TRUE(config.autohide);
    EXPECT_FLOAT_EQ(config.autohideDelay, 0.5f);
    EXPECT_FALSE(config.showProcessIndicators);
    // What GNOME has no setting for stays as it was.
    const DockConfig start = distinctive();
    EXPECT_EQ(config.magnificationEnabled, start.magnificationEnabled);
    EXPECT_EQ(config.largeSize, start.largeSize);
    EXPECT_EQ(config.pinning, start.pinning);
    EXPECT_EQ(config.autohideTimeModifier, start.autohideTimeModifier);
    EXPECT_EQ(config.exposeAnimationDuration, start.exposeAnimationDuration);
    EXPECT_EQ(config.launchAnim, start.launchAnim);
    EXPECT_EQ(config.singleAppMode, start.singleAppMode);
    EXPECT_EQ(config.scrollToOpen, start.scrollToOpen);
}

TEST_F(GnomeDockTest, PositionAndAutoHideTranslateBothWays) {
    auto dock = open();
    ASSERT_TRUE(dock);
    struct Position {
        const char* setting;
        DockPosition read;
    };
    for (const Position c : {Position{"'TOP'", DockPosition::bottom}, Position{"'LEFT'", DockPosition::left},
                             Position{"'RIGHT'", DockPosition::right}, Position{"'BOTTOM'", DockPosition::bottom}}) {
        set(kDock, "dock-position", c.setting);
        auto domain = dock->open();
        EXPECT_EQ(dock::readDockConfig(distinctive(), domain.get(), {}).config.position, c.read) << c.setting;
    }
    struct AutoHide {
        const char* fixed;
        const char* autohide;
        bool read;
    };
    for (const AutoHide c : {AutoHide{"true", "true", false}, AutoHide{"false", "true", true},
                             AutoHide{"false", "false", false}, AutoHide{"true", "false", false}}) {
        set(kDock, "dock-fixed", c.fixed);
        set(kDock, "autohide", c.autohide);
        auto domain = dock->open();
        EXPECT_EQ(dock::readDockConfig(distinctive(), domain.get(), {}).config.autohide, c.read) << c.fixed << c.autohide;
    }

    DockConfig config = distinctive();
    config.pinnedApps = *DockPersistentApps::encode({});
    config.position = DockPosition::left;
    config.autohide = true;
    config.size = 47.6;
    config.autohideDelay = 1.25f;
    config.showProcessIndicators = false;
    auto domain = dock->open();
    EXPECT_TRUE(dock::applyDockConfig(config, domain.get(), {}).empty());
    EXPECT_EQ(get(kDock, "dock-position"), "'LEFT'");
    EXPECT_EQ(get(kDock, "dock-fixed"), "false");
    EXPECT_EQ(get(kDock, "autohide"), "true");
    EXPECT_EQ(get(kDock, "dash-max-icon-size"), "48");
    EXPECT_EQ(get(kDock, "hide-delay"), "1.25");
    EXPECT_EQ(get(kDock, "show-running"), "false");

    // Turning auto-hide off fixes the dock, as GNOME's own switch does.
    config.autohide = false;
    config.position = DockPosition::bottom;
    domain = dock->open();
    dock::applyDockConfig(config, domain.get(), {});
    EXPECT_EQ(get(kDock, "dock-fixed"), "true");
    EXPECT_EQ(get(kDock, "dock-position"), "'BOTTOM'");
}

TEST_F(GnomeDockTest, TilesAreWrittenAsDesktopFileIDsAndOnlyTilesWithoutOneAreLeftOut) {
    auto dock = open();
    ASSERT_TRUE(dock);
    // A Mac application, an entry added by its file (no identifier), an installed favourite, a favourite that is not
    // installed, and the same application twice.
    auto macTile = DockPersistentApps::tile(*URL::fromString("file:///Applications/Safari.app/"));
    auto terminal = DockPersistentApps::tile(URL::fileURL((applications / "org.gnome.Terminal.desktop").string()));
    plist::Dictionary files{{"tile-type", plist::Value("file-tile")},
                            {"tile-data", plist::Value(plist::Dictionary{
                                              {"bundle-identifier", plist::Value("org.gnome.Nautilus.desktop")},
                                              {"file-label", plist::Value("Files")}})}};
    plist::Dictionary gone{{"tile-type", plist::Value("file-tile")},
                           {"tile-data", plist::Value(plist::Dictionary{
                                             {"bundle-identifier", plist::Value("gone.desktop")},
                                             {"file-label", plist::Value("gone.desktop")}})}};
    DockConfig config;
    config.pinnedApps = *DockPersistentApps::encode({macTile, terminal, files, gone, terminal});

    std::vector<std::string> switchingLog;
    auto domain = dock->open();
    const auto issues = dock::applyDockConfig(config, domain.get(), [&](const std::string& l) { switchingLog.push_back(l); });
    // GNOME keeps a favourite that is not installed and skips it until it is; the list is written as the tiles are.
    EXPECT_THAT(favourites(), ElementsAre("org.gnome.Terminal.desktop", "org.gnome.Nautilus.desktop", "gone.desktop",
                                          "org.gnome.Terminal.desktop"));
    // A tile GNOME cannot hold is a problem of its own.
    const std::string leftOut = "Couldn't write the Dock setting favorite-apps: Safari has no desktop file id and was left out";
    EXPECT_THAT(issues, ElementsAre(leftOut));
    EXPECT_THAT(switchingLog, ElementsAre("Dock favourite not installed, kept in GNOME's favourites: gone.desktop", leftOut));

    // A layout of which no tile can be a favourite leaves GNOME's favourites as they were.
    config.pinnedApps = *DockPersistentApps::encode({macTile, macTile});
    domain = dock->open();
    EXPECT_THAT(dock::applyDockConfig(config, domain.get(), {}),
                ElementsAre("Couldn't write the Dock setting favorite-apps: no tile has a desktop file id (Safari, "
                            "Safari), so GNOME's favourites were left as they were"));
    EXPECT_THAT(favourites(), ElementsAre("org.gnome.Terminal.desktop", "org.gnome.Nautilus.desktop", "gone.desktop",
                                          "org.gnome.Terminal.desktop"));
}

TEST_F(GnomeDockTest, WithoutTheDockExtensionOnlyTheFavouritesAreThere) {
    auto bare = std::make_shared<TestSettingsPort>(home.root() / "bare-config");
    ASSERT_TRUE(bare->schemasCompiled);
    auto opened = GnomeDock::open(bare->gio(), entries);
    ASSERT_TRUE(opened);
    auto dock = *opened;
    EXPECT_FALSE(dock->hasDockSettings());
    EXPECT_TRUE(dock->holdsKey("persistent-apps"));
    for (const char* key : {"orientation", "tilesize", "autohide", "autohide-delay", "show-process-indicators",
                            "magnification", "largesize", "pinning", "launchanim", "single-app-mode", "scroll-to-open"})
        EXPECT_FALSE(dock->holdsKey(key)) << key;
    EXPECT_TRUE(open()->holdsKey("autohide")) << "with the extension's schema";
    EXPECT_FALSE(open()->holdsKey("magnification"));

    auto output = bare->runCollectingOutput(kGsettings, {"set", kShell, "favorite-apps", "['org.gnome.Terminal.desktop']"});
    ASSERT_TRUE(output.outcome.ok());
    auto domain = dock->open();
    auto reading = dock::readDockConfig(distinctive(), domain.get(), {});
    EXPECT_EQ(DockPersistentApps::entries(reading.config.pinnedApps).size(), 1u);
    EXPECT_EQ(reading.config.position, distinctive().position);
    EXPECT_EQ(reading.config.autohide, distinctive().autohide);
    EXPECT_TRUE(dock::dockDrift(reading.config, domain.get()).empty());
}

// Capture into each context, switch, switch back: the favourites and settings come back through the data file, and
// no Dock restart is run.
TEST_F(GnomeDockTest, CaptureSaveAndSwitchPutEachContextsDockBack) {
    SwitchingManager switching;
    auto dock = open();
    ASSERT_TRUE(dock);
    switching.sim.host.dockPreferences = dock;
    ASSERT_TRUE(switching.load());
    auto& manager = *switching.manager;

    set(kShell, "favorite-apps", "['org.gnome.Nautilus.desktop', 'not-installed.desktop', 'firefox-esr.desktop']");
    set(kDock, "dock-position", "'LEFT'");
    set(kDock, "dash-max-icon-size", "32");
    set(kDock, "dock-fixed", "true");
    set(kDock, "show-running", "true");
    manager.captureDock(switching.work, true);
    switching.sim.executor->runUntilIdle();

    set(kShell, "favorite-apps", "['org.gnome.Terminal.desktop']");
    set(kDock, "dock-position", "'BOTTOM'");
    set(kDock, "dash-max-icon-size", "64");
    set(kDock, "dock-fixed", "false");
    set(kDock, "autohide", "true");
    set(kDock, "show-running", "false");
    manager.captureDock(switching.home, true);
    switching.sim.executor->runUntilIdle();

    // Through the data file: a new manager reads the contexts back.
    ASSERT_TRUE(switching.reload());

    set(kShell, "favorite-apps", "@as []");
    switching.switchHome();
    EXPECT_THAT(favourites(), ElementsAre("org.gnome.Terminal.desktop"));
    EXPECT_EQ(get(kDock, "dock-position"), "'BOTTOM'");
    EXPECT_EQ(get(kDock, "dash-max-icon-size"), "64");
    EXPECT_EQ(get(kDock, "dock-fixed"), "false");
    EXPECT_EQ(get(kDock, "show-running"), "false");
    switching.manager->checkForDrift();
    EXPECT_FALSE(switching.manager->hasDrift.get());

    switching.manager->switchToContext(switching.work, ContextManager::SwitchTrigger::manual);
    switching.sim.executor->runUntilIdle();
    EXPECT_THAT(favourites(), ElementsAre("org.gnome.Nautilus.desktop", "not-installed.desktop", "firefox-esr.desktop"));
    EXPECT_EQ(get(kDock, "dock-position"), "'LEFT'");
    EXPECT_EQ(get(kDock, "dash-max-icon-size"), "32");
    EXPECT_EQ(get(kDock, "dock-fixed"), "true");
    EXPECT_EQ(get(kDock, "show-running"), "true");
    EXPECT_TRUE(switching.manager->lastSwitchIssues.get().empty());
    EXPECT_EQ(switching.sim.dock->restartCount(), 0) << "GNOME applies its settings live";
    const auto stored = switching.manager->context(switching.work);
    ASSERT_TRUE(stored);
    EXPECT_EQ(DockPersistentApps::decode(stored->dockConfig.pinnedApps)->size(), 3u)
        << "the favourite that is not installed stays in the context";

    // A change by hand is drift, for the settings GNOME has.
    set(kDock, "dash-max-icon-size", "40");
    switching.manager->checkForDrift();
    ASSERT_TRUE(switching.manager->driftReport.get());
    const auto& changes = switching.manager->driftReport.get()->dock;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].property, "Icon size");
}

// A capture followed by switches back and forth leaves every setting of the dock exactly as captured: what the Dock
// cannot hold (dodging windows, a dock at the top, settings it has no field for), a delay as GNOME printed it, and
// favourites that are not installed. A change by hand to any of them is drift.
TEST_F(GnomeDockTest, SwitchingBackAndForthLeavesTheCapturedDockExactlyAsCaptured) {
    SwitchingManager switching;
    auto dock = open();
    ASSERT_TRUE(dock);
    switching.sim.host.dockPreferences = dock;
    ASSERT_TRUE(switching.load());
    auto listing = [&] {
        std::vector<std::string> lines;
        for (const char* schema : {kShell, kDock}) {
            auto output = port->runCollectingOutput(kGsettings, {"list-recursively", schema});
            for (auto& line : outputLines(output.standardOutput)) lines.push_back(std::move(line));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };

    set(kShell, "favorite-apps", "['org.gnome.Terminal.desktop']");
    switching.manager->captureDock(switching.home, true);
    switching.sim.executor->runUntilIdle();

    set(kShell, "favorite-apps", "['firefox-esr.desktop', 'not-installed.desktop', 'org.gnome.Nautilus.desktop']");
    // Dodging windows at the top, and settings the Dock has no field for.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"dock-position", "'TOP'"}, {"dock-fixed", "false"}, {"autohide", "false"}, {"intellihide", "true"},
             {"hide-delay", "0.3"}, {"dash-max-icon-size", "40"}, {"show-running", "false"},
             {"intellihide-mode", "'ALL_WINDOWS'"}, {"background-opacity", "0.55"},
             {"click-action", "'minimize-or-previews'"}})
        set(kDock, key, value);
    switching.manager->captureDock(switching.work, true);
    switching.sim.executor->runUntilIdle();
    const auto captured = listing();
    // The lines of one listing that the other lacks.
    auto differences = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> lost;
        std::set_symmetric_difference(lines.begin(), lines.end(), captured.begin(), captured.end(),
                                      std::back_inserter(lost));
        return lost;
    };

    // Through the data file: a new manager reads the contexts back.
    ASSERT_TRUE(switching.reload());

    for (int round = 0; round < 2; ++round) {
        switching.switchHome();
        ASSERT_FALSE(differences(listing()).empty());
        switching.manager->switchToContext(switching.work, ContextManager::SwitchTrigger::manual);
        switching.sim.executor->runUntilIdle();
        EXPECT_THAT(differences(listing()), ::testing::IsEmpty()) << "round " << round;
    }
    EXPECT_THAT(switching.switchingLog(),
                Contains("Dock favourite not installed, kept in GNOME's favourites: not-installed.desktop"));
    switching.manager->checkForDrift();
    EXPECT_FALSE(switching.manager->hasDrift.get());

    struct HandChange {
        const char* key;
        const char* value;
        const char* row;
    };
    for (const HandChange c : {HandChange{"dock-position", "'BOTTOM'", "dock-position"},
                               HandChange{"dock-fixed", "true", "dock-fixed"},
                               HandChange{"intellihide-mode", "'FOCUS_APPLICATION_WINDOWS'", "intellihide-mode"},
                               HandChange{"dash-max-icon-size", "56", "Icon size"}}) {
        const auto before = get(kDock, c.key);
        set(kDock, c.key, c.value);
        switching.manager->checkForDrift();
        ASSERT_TRUE(switching.manager->driftReport.get()) << c.key;
        const auto& changes = switching.manager->driftReport.get()->dock;
        ASSERT_EQ(changes.size(), 1u) << c.key;
        EXPECT_EQ(changes[0].property, c.row);
        set(kDock, c.key, before);
    }

    // A field edited since the capture is written over what was captured.
    auto stored = switching.manager->context(switching.work);
    ASSERT_TRUE(stored);
    DockConfig edited = stored->dockConfig;
    edited.position = DockPosition::left;
    auto domain = dock->open();
    dock::applyDockConfig(edited, domain.get(), {});
    EXPECT_EQ(get(kDock, "dock-position"), "'LEFT'");
    EXPECT_EQ(get(kDock, "intellihide-mode"), "'ALL_WINDOWS'");
}

// Each captured setting GNOME cannot take, on a switch or on the Dock tab's apply, is a problem of its own that the
// switching log names with the setting and GNOME's whole reason, and the live setting stays as it is; the other
// settings are still written, a long value included, and so is a favourite of any length.
TEST_F(GnomeDockTest, SettingsGnomeCannotTakeAreProblemsWithTheWholeReason) {
    set(kDock, "dash-max-icon-size", "40");
    set(kDock, "show-running", "true");
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));

    struct Refused {
        std::string setting;
        std::string value;  // as captured
        std::string reason;
    };
    const std::vector<Refused> refused = {
        {"no-such-setting", "true", "the schema org.gnome.shell.extensions.dash-to-dock has no such key"},
        {"dash-max-icon-size", "'notanumber'", "can not parse as value of type 'i': 'notanumber'"},
        {"show-running", "'yes'", "can not parse as value of type 'b': 'yes'"},
        {"background-opacity", "0.55 x", "expected end of input: 0.55 x (at \u201Cx\u201D)"},
        {"dock-position", "'SIDEWAYS'",
         "the value 'SIDEWAYS' is outside of the valid range (one of ['TOP', 'RIGHT', 'BOTTOM', 'LEFT'])"},
        {"hide-delay", "'\\ud800'", "invalid unicode escape: \\ud800 names no character"},
    };
    const std::map<std::string, std::string> before = {{"dash-max-icon-size", get(kDock, "dash-max-icon-size")},
                                                       {"show-running", get(kDock, "show-running")},
                                                       {"background-opacity", get(kDock, "background-opacity")},
                                                       {"dock-position", get(kDock, "dock-position")},
                                                       {"hide-delay", get(kDock, "hide-delay")}};
    const std::string huge(200 * 1024, 'x');
    const std::string longText(16 * 1024 - 2, 'x');
    auto context = switching.manager->context(switching.work);
    ASSERT_TRUE(context);
    for (const auto& r : refused) context->dockConfig.desktopSettings.set(r.setting, r.value);
    context->dockConfig.desktopSettings.set("intellihide-mode", "'ALL_WINDOWS'");
    context->dockConfig.desktopSettings.set("shortcut-text", "'" + longText + "'");
    plist::Dictionary longFavourite{{"tile-type", plist::Value("file-tile")},
                                    {"tile-data", plist::Value(plist::Dictionary{
                                                      {"bundle-identifier", plist::Value(huge + ".desktop")}})}};
    context->dockConfig.pinnedApps = *DockPersistentApps::encode({longFavourite});
    context->dockConfig.size = 60;  // what a capture of another dock would have said
    switching.manager->updateContext(context, switching.work);

    switchBackToWork(switching);
    EXPECT_EQ(get(kDock, "intellihide-mode"), "'ALL_WINDOWS'") << "what GNOME takes is still written";
    EXPECT_EQ(get(kDock, "shortcut-text"), "'" + longText + "'") << "however long a dock setting may be";
    EXPECT_THAT(favourites(), ElementsAre(huge + ".desktop"));
    for (const auto& [setting, value] : before) EXPECT_EQ(get(kDock, setting), value) << setting << " stays as it was";
    const auto issues = switching.manager->lastSwitchIssues.get();
    const auto log = switching.switchingLog();
    std::vector<std::string> expected;
    for (const auto& r : refused) expected.push_back("Couldn't write the Dock setting " + r.setting + ": " + r.reason);
    EXPECT_THAT(issues, ::testing::UnorderedElementsAreArray(expected));
    for (const auto& issue : expected) EXPECT_THAT(log, Contains(issue));

    switching.manager->applyDockSettings(switching.work);
    switching.sim.executor->runUntilIdle();
    EXPECT_THAT(switching.switchingLog(), Contains("Applied Dock settings for Work with " +
                                                   std::to_string(refused.size()) + " problem(s) \u2014 see log."));
}

// A captured setting too long to be a dock setting, as a data file may hold one (a list of a million elements), is a
// problem of the switch that names it, and GNOME is not given it: the live setting stays as it is and takes no
// memory or time of the program to parse. A value up to the limit is written, and the settings besides are written
// in either case. Each case goes through the data file.
TEST_F(GnomeDockTest, ASettingTooLongForADockIsAProblemAndIsNotGivenToGnome) {
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));
    constexpr size_t kLimit = 16 * 1024;
    std::string millionShortcuts = "[";
    for (int i = 0; i < 1000000; ++i) millionShortcuts += i == 0 ? "'a'" : ", 'a'";
    millionShortcuts += "]";
    struct Case {
        const char* setting;
        std::string value;
        bool written;
    };
    const std::vector<Case> cases = {
        {"shortcut", millionShortcuts, false},
        {"shortcut-text", "'" + std::string(kLimit - 2, 'x') + "'", true},
        {"shortcut-text", "'" + std::string(kLimit - 1, 'y') + "'", false},
        {"background-color", "'" + std::string(200 * 1024, 'z') + "'", false},
    };
    for (const auto& c : cases) {
        const std::string before = get(kDock, c.setting);
        auto context = switching.manager->context(switching.work);
        ASSERT_TRUE(context);
        context->dockConfig.desktopSettings = {{c.setting, c.value}, {"intellihide-mode", "'ALL_WINDOWS'"}};
        switching.manager->updateContext(context, switching.work);
        ASSERT_TRUE(switching.reload());
        set(kDock, "intellihide-mode", "'FOCUS_APPLICATION_WINDOWS'");
        switchBackToWork(switching);

        const std::string problem = "Couldn't write the Dock setting " + std::string(c.setting) + ": the captured value is " +
                                    std::to_string(c.value.size()) +
                                    " bytes long, too long for a dock setting (at most 16384 bytes)";
        EXPECT_EQ(get(kDock, "intellihide-mode"), "'ALL_WINDOWS'") << c.setting << ": the settings besides are written";
        if (c.written) {
            EXPECT_EQ(get(kDock, c.setting), c.value);
            EXPECT_TRUE(switching.manager->lastSwitchIssues.get().empty());
        } else {
            EXPECT_EQ(get(kDock, c.setting), before) << c.setting << " stays as it was";
            EXPECT_THAT(switching.manager->lastSwitchIssues.get(), ElementsAre(problem));
            EXPECT_THAT(switching.switchingLog(), Contains(problem));
        }
        // What a switch cannot write is no drift: the dock is as the switch left it.
        switching.manager->checkForDrift();
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.setting;
    }
}

// A context's icon size that the dock cannot take is not dropped without a word: one that rounds to none (a capture
// where the dock extension was missing reads 0) is said plainly in the switching log, one beyond the sizes the dock
// takes (or that the Dock's 32-bit number cannot hold) is a problem of the switch; the dock keeps its size in each
// case, and the size it keeps is no drift: what the context does not hold, or cannot give, is not compared.
TEST_F(GnomeDockTest, AnIconSizeTheDockCannotTakeIsSaidAndTheDockKeepsItsSize) {
    set(kDock, "dash-max-icon-size", "40");
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));
    const std::string noSize = "The context holds no Dock icon size, so GNOME's dock keeps the size it has";
    auto outside = [](const char* size) {
        return "Couldn't write the Dock setting dash-max-icon-size: the context's icon size " + std::string(size) +
               " is outside of the sizes the dock takes (from 1 to 1000 pixels)";
    };
    struct Case {
        double size;
        std::string written;              // what the setting holds afterwards
        std::vector<std::string> issues;  // of the switch
        bool saysNoSize;
    };
    const std::vector<Case> cases = {
        {0, "40", {}, true},
        {0.4, "40", {}, true},
        {5000, "40", {outside("5000")}, false},
        {-3, "40", {outside("-3")}, false},
        {1e30, "40", {outside("1e+30")}, false},
        {1e300,
         "40",
         {"Couldn't write the Dock setting tilesize: the value 1e+300 is beyond the range of the Dock's 32-bit numbers "
          "(at most 3.40282e+38)"},
         false},
        {32, "32", {}, false},
    };
    for (const auto& c : cases) {
        set(kDock, "dash-max-icon-size", "40");
        auto context = switching.manager->context(switching.work);
        ASSERT_TRUE(context);
        // As captured where the dock extension was missing: no settings of its own.
        context->dockConfig.desktopSettings.clear();
        context->dockConfig.size = c.size;
        switching.manager->updateContext(context, switching.work);
        const size_t logged = switching.switchingLog().size();
        switchBackToWork(switching);

        EXPECT_EQ(get(kDock, "dash-max-icon-size"), c.written) << c.size;
        EXPECT_EQ(switching.manager->lastSwitchIssues.get(), c.issues) << c.size;
        const auto log = switching.switchingLog();
        const bool said = std::find(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(), noSize) != log.end();
        EXPECT_EQ(said, c.saysNoSize) << c.size;
        switching.manager->checkForDrift();
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.size;
    }
}

// A captured icon size is held to the sizes the dock takes, as the context's own is: one GNOME gave (0, 5000) is a
// problem of the switch, named once, and the dock keeps its size; one within them is written. A context that holds
// no icon size, or one no dock takes, says nothing of the live dock's: no drift.
TEST_F(GnomeDockTest, ACapturedIconSizeIsHeldToTheSizesTheDockTakes) {
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));
    auto outside = [](const char* size) {
        return "Couldn't write the Dock setting dash-max-icon-size: the captured icon size " + std::string(size) +
               " is outside of the sizes the dock takes (from 1 to 1000 pixels)";
    };
    struct Case {
        const char* captured;
        std::string written;
        std::vector<std::string> issues;
    };
    const std::vector<Case> cases = {
        {"0", "40", {outside("0")}},
        {"5000", "40", {outside("5000")}},
        {"-7", "40", {outside("-7")}},
        {"1000", "1000", {}},
        {"1", "1", {}},
    };
    for (const auto& c : cases) {
        set(kDock, "dash-max-icon-size", c.captured);
        switching.manager->captureDock(switching.work, true);
        switching.sim.executor->runUntilIdle();
        ASSERT_TRUE(switching.reload()) << "through the data file";
        set(kDock, "dash-max-icon-size", "40");
        switchBackToWork(switching);

        EXPECT_EQ(get(kDock, "dash-max-icon-size"), c.written) << c.captured;
        EXPECT_EQ(switching.manager->lastSwitchIssues.get(), c.issues) << c.captured;
        for (const auto& issue : c.issues) EXPECT_THAT(switching.switchingLog(), Contains(issue));
        switching.manager->checkForDrift();
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.captured;
    }
}

// A schema of the dock extension that lacks settings a switch writes (older and forked extensions ship without
// hide-delay or show-running) still opens; a switch names each missing setting as its problem, once, whether the
// context captured it elsewhere or not, and writes the rest.
TEST_F(GnomeDockTest, ASchemaWithoutSomeSettingsNamesEachAsAProblemAndWritesTheRest) {
    std::string older = dashToDockSchemaText();
    for (const char* name : {"hide-delay", "show-running"}) {
        const auto start = older.find(std::string("name=\"") + name + "\"");
        ASSERT_NE(start, std::string::npos) << name;
        const auto open = older.rfind("<key", start);
        const auto close = older.find("</key>", start) + std::string_view("</key>").size();
        older.erase(open, close - open);
    }
    auto olderPort = std::make_shared<TestSettingsPort>(
        home.root() / "older-config",
        std::vector<std::pair<std::string, std::string>>{{"org.gnome.shell.extensions.dash-to-dock.gschema.xml", older}});
    ASSERT_TRUE(olderPort->schemasCompiled);
    auto opened = GnomeDock::open(olderPort->gio(), entries);
    ASSERT_TRUE(opened);
    auto dock = *opened;
    EXPECT_TRUE(dock->hasDockSettings());
    EXPECT_FALSE(dock->holdsKey("autohide-delay"));
    EXPECT_FALSE(dock->holdsKey("show-process-indicators"));
    EXPECT_TRUE(dock->holdsKey("tilesize"));
    auto olderGet = [&](const char* key) {
        auto output = olderPort->runCollectingOutput(kGsettings, {"get", kDock, key});
        return outputLines(output.standardOutput).empty() ? std::string() : outputLines(output.standardOutput)[0];
    };

    SwitchingManager switching;
    switching.sim.host.dockPreferences = dock;
    ASSERT_TRUE(switching.load());
    ASSERT_TRUE(olderPort->runCollectingOutput(kGsettings, {"set", kShell, "favorite-apps", "['org.gnome.Terminal.desktop']"})
                    .outcome.ok());
    switching.manager->captureDock(switching.work, true);
    switching.sim.executor->runUntilIdle();
    const auto captured = switching.manager->context(switching.work);
    ASSERT_TRUE(captured && !captured->dockConfig.pinnedApps.empty());
    EXPECT_FALSE(captured->dockConfig.desktopSettings.count("hide-delay"));

    const std::string schema = "the schema org.gnome.shell.extensions.dash-to-dock has no such key";
    const std::vector<std::string> missing = {"Couldn't write the Dock setting hide-delay: " + schema,
                                              "Couldn't write the Dock setting show-running: " + schema};
    struct Case {
        const char* what;
        std::map<std::string, std::string> alsoCaptured;  // as a dock with the full schema gave them
    };
    for (const Case& c : {Case{"captured here", {}},
                          Case{"captured with the full schema", {{"hide-delay", "0.5"}, {"show-running", "false"}}}}) {
        std::optional<ContextProfile> context = captured;
        for (const auto& [name, value] : c.alsoCaptured) context->dockConfig.desktopSettings.set(name, value);
        context->dockConfig.position = DockPosition::right;
        context->dockConfig.size = 30;
        switching.manager->updateContext(context, switching.work);
        ASSERT_TRUE(switching.reload());
        switchBackToWork(switching);

        EXPECT_THAT(switching.manager->lastSwitchIssues.get(), ::testing::UnorderedElementsAreArray(missing)) << c.what;
        for (const auto& problem : missing) EXPECT_THAT(switching.switchingLog(), Contains(problem)) << c.what;
        EXPECT_EQ(olderGet("dock-position"), "'RIGHT'") << c.what << ": the rest is written";
        EXPECT_EQ(olderGet("dash-max-icon-size"), "30") << c.what;
        switching.manager->checkForDrift();
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.what;
    }
}

// A captured dock is bounded as a whole, not only setting by setting: a live dock with more settings, or more bytes
// of them, than any dock has is not captured (the capture is refused and says why), and a context that holds such
// settings (a data file may) has them named as one problem of the switch; none of them reaches GNOME, the context's
// own fields are still written, and the dock it leaves is no drift.
TEST_F(GnomeDockTest, ACaptureIsBoundedAsAWhole) {
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));
    const auto captured = switching.manager->context(switching.work);
    ASSERT_TRUE(captured);
    const auto capturedSettings = captured->dockConfig.desktopSettings;

    // A live dock over the budget: a setting of 300 KB, which no command line takes.
    const std::string longText = "'" + std::string(300 * 1024, 'x') + "'";
    ASSERT_TRUE(port->gio()->write(kDock, {{"shortcut-text", longText}}).empty());
    const auto live = port->gio()->printedValues(kDock);
    ASSERT_TRUE(live);
    std::size_t bytes = 0;
    for (const auto& [name, text] : *live) bytes += name.size() + text.size();
    const std::size_t count = capturedSettings.size();
    switching.manager->captureDock(switching.work, false);
    switching.sim.executor->runUntilIdle();
    EXPECT_THAT(switching.switchingLog(),
                Contains("Dock capture refused: the dock's own settings are " + std::to_string(count) + " settings of " +
                         std::to_string(bytes) +
                         " bytes, more than a dock has (at most 1000 settings of 262144 bytes in all) \u2014 nothing "
                         "was changed"));
    EXPECT_EQ(switching.manager->context(switching.work)->dockConfig.desktopSettings, capturedSettings);
    ASSERT_TRUE(port->gio()->write(kDock, {{"shortcut-text", "''"}}).empty());

    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
    };
    std::map<std::string, std::string> manyKeys, manyBytes;
    for (int i = 0; i < 10000; ++i) manyKeys["forked-setting-" + std::to_string(i)] = "'" + std::string(1022, 'k') + "'";
    for (int i = 0; i < 20; ++i) manyBytes["forked-setting-" + std::to_string(i)] = "'" + std::string(16000, 'b') + "'";
    for (auto* settings : {&manyKeys, &manyBytes}) settings->insert(capturedSettings.begin(), capturedSettings.end());
    for (const Case& c : {Case{"10,000 settings of 1 KB", manyKeys}, Case{"20 settings of 16 KB", manyBytes}}) {
        std::optional<ContextProfile> context = captured;
        context->dockConfig.desktopSettings = c.settings;
        context->dockConfig.desktopSettings.set("intellihide-mode", "'ALL_WINDOWS'");
        std::size_t held = 0;
        for (const auto& [name, text] : context->dockConfig.desktopSettings) held += name.size() + text.size();
        context->dockConfig.position = DockPosition::left;
        switching.manager->updateContext(context, switching.work);
        ASSERT_TRUE(switching.reload());
        set(kDock, "intellihide-mode", "'FOCUS_APPLICATION_WINDOWS'");
        set(kDock, "dock-position", "'BOTTOM'");
        switchBackToWork(switching);

        const std::string problem = "Couldn't write the Dock's captured settings: the context holds " +
                                    std::to_string(context->dockConfig.desktopSettings.size()) + " settings of " +
                                    std::to_string(held) +
                                    " bytes, more than a dock has (at most 1000 settings of 262144 bytes in all)";
        EXPECT_THAT(switching.manager->lastSwitchIssues.get(), ElementsAre(problem)) << c.what;
        EXPECT_THAT(switching.switchingLog(), Contains(problem)) << c.what;
        EXPECT_EQ(get(kDock, "intellihide-mode"), "'FOCUS_APPLICATION_WINDOWS'") << c.what << ": none reaches GNOME";
        EXPECT_EQ(get(kDock, "dock-position"), "'LEFT'") << c.what << ": the context's own fields are written";
        switching.manager->checkForDrift();
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.what;
    }
}

// A field the user chose over what was captured (an edit of the Dock tab) is what a switch writes, and the dock it
// leaves is no drift.
TEST_F(GnomeDockTest, AFieldChosenOverTheCaptureIsWrittenAndIsNoDrift) {
    set(kDock, "dock-fixed", "true");
    set(kDock, "autohide", "false");
    set(kDock, "show-running", "true");
    SwitchingManager switching;
    ASSERT_NO_FATAL_FAILURE(captureIntoWork(switching));
    const auto captured = switching.manager->context(switching.work);
    ASSERT_TRUE(captured);

    struct Chosen {
        const char* what;
        std::function<void(DockConfig&)> choose;
        std::vector<std::pair<const char*, const char*>> written;
    };
    const std::vector<Chosen> chosen = {
        {"position", [](DockConfig& d) { d.position = DockPosition::left; }, {{"dock-position", "'LEFT'"}}},
        {"icon size", [](DockConfig& d) { d.size = 32; }, {{"dash-max-icon-size", "32"}}},
        {"auto-hide", [](DockConfig& d) { d.autohide = true; }, {{"dock-fixed", "false"}, {"autohide", "true"}}},
        {"hide delay", [](DockConfig& d) { d.autohideDelay = 1.5f; }, {{"hide-delay", "1.5"}}},
        {"indicators", [](DockConfig& d) { d.showProcessIndicators = false; }, {{"show-running", "false"}}},
    };
    for (const auto& c : chosen) {
        std::optional<ContextProfile> context = captured;
        c.choose(context->dockConfig);
        switching.manager->updateContext(context, switching.work);
        switchBackToWork(switching);
        for (const auto& [setting, value] : c.written) EXPECT_EQ(get(kDock, setting), value) << c.what;
        switching.manager->checkForDrift();
        std::string drift;
        if (const auto& report = switching.manager->driftReport.get())
            for (const auto& change : report->dock) drift += change.property + " " + change.before + " -> " + change.after + "; ";
        EXPECT_FALSE(switching.manager->hasDrift.get()) << c.what << ": " << drift;
    }
}

TEST_F(GnomeDockTest, TheHostTakesGnomesDockOnlyOnAGnomeSession) {
    SimulatedHost sim;
    auto simulated = sim.host.dockPreferences;
    sim.host.processPort = port;
    LogCapture logs;
    const Logger logger("LinuxHost");
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    useGnomeDockWhenAvailable(sim.host, logger, port->gio());
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    EXPECT_EQ(sim.host.dockPreferences, simulated);
    EXPECT_TRUE(logs.contains("Dock: simulated (the desktop is Plasma, whose dock this program does not know)"));
    EXPECT_EQ(port->commandsRun, 0);

    useGnomeDockWhenAvailable(sim.host, logger, port->gio());
    EXPECT_TRUE(std::dynamic_pointer_cast<GnomeDock>(sim.host.dockPreferences));
    EXPECT_TRUE(logs.contains("Dock: GNOME's favourites (GSettings), with the dock extension's settings"));
}

}  // namespace
}  // namespace nookery::test
