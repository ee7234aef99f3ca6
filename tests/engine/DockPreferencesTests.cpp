/*
 * Follows Dock settings between a DockConfig and the com.apple.dock domain. readDockConfig lays
 * the stored keys over a given configuration, applyDockConfig writes a configuration and returns
 * its problems as texts, restartDock runs the command that restarts the Dock, and dockDrift lists
 * where live values differ from saved ones. The fixture gives each test its own temporary
 * preferences file and gathers log output in logLines. Several tests open a second UserDefaults on
 * the same file, so that they check what was stored and not just what the first object remembers.
 */
#include "engine/DockPreferences.h"

#include "engine/DockPersistentApps.h"
#include "foundation/KeyedArchive.h"
#include "foundation/UserDefaults.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimProcessPort.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace nookery {

namespace {

using plist::Value;

// The GUID 5000000000 does not fit in 32 bits, so a step that narrowed it would break the
// comparisons with this list. The spacer has no GUID or tile data, which shows that tiles need not
// share the same keys.
const Value kTiles = plist::Array{
    Value(plist::Dictionary{{"GUID", Value(int64_t{5000000000})},
                            {"tile-type", Value("file-tile")},
                            {"tile-data", Value(plist::Dictionary{{"file-label", Value("Notes")}})}}),
    Value(plist::Dictionary{{"tile-type", Value("spacer-tile")}})};

// The archived form of kTiles, as DockConfig holds it in pinnedApps, whereas the domain stores the
// plain list under persistent-apps.
std::vector<uint8_t> tileArchive() {
    return *DockPersistentApps::encodeValue(kTiles);
}

class DockPreferencesTest : public ::testing::Test {
protected:
    // The order of these members matters: file is built from home, and domain from file.
    test::TempHome home;
    std::filesystem::path file = home.root() / "Preferences/com.apple.dock.plist";
    UserDefaults domain{"com.apple.dock", file};
    std::vector<std::string> logLines;
    // Captures this, so lines logged by any call in a test add up in logLines until the test
    // clears it.
    dock::LogFunction log = [this](const std::string& line) { logLines.push_back(line); };

    // A configuration where every field differs from what an empty Dock, 0 or false would give.
    static DockConfig distinctive() {
        DockConfig c;
        // These bytes are not a keyed archive. They serve to show that capture left the field
        // alone; a test that applies this configuration without wanting an archive issue must put
        // tileArchive() here first.
        c.pinnedApps = {1, 2, 3};
        c.position = DockPosition::left;
        c.size = 36;
        c.magnificationEnabled = true;
        c.autohide = true;
        c.autohideDelay = 0.5f;
        c.autohideTimeModifier = 0.7f;
        c.largeSize = 99;
        c.pinning = "start";
        c.exposeAnimationDuration = 0.4f;
        c.launchAnim = true;
        c.showProcessIndicators = true;
        c.singleAppMode = true;
        c.scrollToOpen = true;
        return c;
    }

    // Compares field by field with EXPECT, so one run reports each field that differs. A field
    // added to DockConfig goes unchecked until it gets a line here.
    static void expectSame(const DockConfig& a, const DockConfig& b) {
        EXPECT_EQ(a.pinnedApps, b.pinnedApps);
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.magnificationEnabled, b.magnificationEnabled);
        EXPECT_EQ(a.autohide, b.autohide);
        EXPECT_EQ(a.autohideDelay, b.autohideDelay);
        EXPECT_EQ(a.autohideTimeModifier, b.autohideTimeModifier);
        EXPECT_EQ(a.largeSize, b.largeSize);
        EXPECT_EQ(a.pinning, b.pinning);
        EXPECT_EQ(a.exposeAnimationDuration, b.exposeAnimationDuration);
        EXPECT_EQ(a.launchAnim, b.launchAnim);
        EXPECT_EQ(a.showProcessIndicators, b.showProcessIndicators);
        EXPECT_EQ(a.singleAppMode, b.singleAppMode);
        EXPECT_EQ(a.scrollToOpen, b.scrollToOpen);
    }

    // Reduces the drift between saved and the fixture's domain to its row names, keeping their
    // order.
    std::vector<std::string> driftLabels(const DockConfig& saved) {
        std::vector<std::string> labels;
        for (const auto& c : dock::dockDrift(saved, &domain)) labels.push_back(c.property);
        return labels;
    }
};

}  // namespace

// ---- Capture ---------------------------------------------------------------------------------------------------

TEST_F(DockPreferencesTest, CaptureReadsEveryKeyAsItsFieldsType) {
    domain.set(kTiles, "persistent-apps");
    domain.setString("right", "orientation");
    domain.setFloat(47.6f, "tilesize");
    domain.setBool(true, "magnification");
    domain.setBool(false, "autohide");
    domain.setFloat(0.25f, "autohide-delay");
    // Stored as a double and expected below as 0.3f: capture rounds to the nearest float whichever
    // number type the domain holds.
    domain.setDouble(0.3, "autohide-time-modifier");
    domain.setInteger(80, "largesize");
    domain.setString("middle", "pinning");
    domain.setFloat(0.1f, "expose-animation-duration");
    domain.setBool(false, "launchanim");
    domain.setInteger(0, "show-process-indicators");  // stored alike with false
    domain.setBool(false, "single-app-mode");
    domain.setBool(false, "scroll-to-open");

    // Starting from distinctive() shows that the values come from the domain, because each
    // expected value but magnification, which is on in both, differs from the one passed in.
    auto reading = dock::readDockConfig(distinctive(), &domain, log);
    EXPECT_TRUE(reading.domainOpened);
    EXPECT_TRUE(reading.tilesArchived);
    const DockConfig& c = reading.config;
    // Both sides are decoded first, so the check is about equal tiles and does not depend on the
    // archives' byte layout.
    EXPECT_EQ(DockPersistentApps::decode(c.pinnedApps), DockPersistentApps::decode(tileArchive()));
    EXPECT_EQ(c.position, DockPosition::right);
    // The nearest float to 47.6, widened: not 47.6 itself.
    EXPECT_EQ(c.size, static_cast<double>(47.6f));
    EXPECT_NE(c.size, 47.6);
    EXPECT_TRUE(c.magnificationEnabled);
    EXPECT_FALSE(c.autohide);
    EXPECT_EQ(c.autohideDelay, 0.25f);
    EXPECT_EQ(c.autohideTimeModifier, 0.3f);
    EXPECT_EQ(c.largeSize, 80);
    EXPECT_EQ(c.pinning, "middle");
    EXPECT_EQ(c.exposeAnimationDuration, 0.1f);
    EXPECT_FALSE(c.launchAnim);
    EXPECT_FALSE(c.showProcessIndicators);
    EXPECT_FALSE(c.singleAppMode);
    EXPECT_FALSE(c.scrollToOpen);
    EXPECT_TRUE(logLines.empty());
}

TEST_F(DockPreferencesTest, CaptureOfAnEmptyDockKeepsEveryField) {
    // An absent key is not a value: no icon size of 0, no indicators turned off.
    auto reading = dock::readDockConfig(distinctive(), &domain, log);
    // An empty domain still counts as opened; only a null domain reports false.
    EXPECT_TRUE(reading.domainOpened);
    expectSame(reading.config, distinctive());
}

TEST_F(DockPreferencesTest, CaptureKeepsFieldsWhoseValueCannotBeTakenAsTheirType) {
    domain.setString("48", "tilesize");
    domain.setDouble(std::numeric_limits<double>::quiet_NaN(), "largesize");
    domain.setDouble(1e300, "autohide-delay");  // beyond the range of a float
    domain.setDouble(std::numeric_limits<double>::infinity(), "autohide-time-modifier");
    // A number is taken as a Boolean only when it is 0 or 1, so 2 leaves autohide as it was.
    domain.setInteger(2, "autohide");
    domain.setString("true", "magnification");
    domain.setInteger(5, "orientation");
    domain.setBool(true, "pinning");
    domain.set(Value("not a list"), "persistent-apps");
    auto reading = dock::readDockConfig(distinctive(), &domain, log);
    // No value above may be converted or clamped: the text "48" does not become a size of 48, and
    // infinity does not become a largest float.
    expectSame(reading.config, distinctive());
}

TEST_F(DockPreferencesTest, CaptureMapsOrientationTextsToThreePositions) {
    // The match is exact and case-sensitive. Any other text becomes bottom rather than keeping the
    // field: the starting position is left, yet "Left" gives bottom. This differs from a value
    // that is not text, which keeps the field.
    struct Case {
        const char* text;
        DockPosition position;
    } cases[] = {{"left", DockPosition::left}, {"right", DockPosition::right}, {"bottom", DockPosition::bottom},
                 {"top", DockPosition::bottom}, {"Left", DockPosition::bottom}, {"", DockPosition::bottom}};
    for (const auto& c : cases) {
        domain.setString(c.text, "orientation");
        EXPECT_EQ(dock::readDockConfig(distinctive(), &domain, log).config.position, c.position) << c.text;
    }
}

TEST_F(DockPreferencesTest, CaptureWithoutTheDomainOrWithTilesThatCannotBeArchived) {
    // Null stands for a domain that could not be opened, and capture then returns the
    // configuration it was given.
    auto closed = dock::readDockConfig(distinctive(), nullptr, log);
    EXPECT_FALSE(closed.domainOpened);
    expectSame(closed.config, distinctive());

    // An object reference has no archived form; the other keys are still read.
    domain.set(Value(plist::Array{Value(plist::Uid{4})}), "persistent-apps");
    domain.setFloat(64, "tilesize");
    auto reading = dock::readDockConfig(distinctive(), &domain, log);
    EXPECT_TRUE(reading.domainOpened);
    EXPECT_FALSE(reading.tilesArchived);
    // When archiving fails, the earlier tiles are kept instead of being replaced by an empty list,
    // which would read as a Dock that was never captured.
    EXPECT_EQ(reading.config.pinnedApps, distinctive().pinnedApps);
    EXPECT_EQ(reading.config.size, 64);
    ASSERT_EQ(logLines.size(), 1u);
    // rfind with position 0 tests for a prefix only, leaving the rest of the error text free.
    EXPECT_EQ(logLines[0].rfind("Error archiving persistent-apps: Error Domain=NSCocoaErrorDomain", 0), 0u);
}

// ---- Apply -----------------------------------------------------------------------------------------------------

TEST_F(DockPreferencesTest, ApplyWritesTheTilesAndThirteenKeysWithFloatsAsFloats) {
    DockConfig c = distinctive();
    c.pinnedApps = tileArchive();
    // 47.6 has no exact float, so this size shows the rounding that a whole number such as 36
    // would hide.
    c.size = 47.6;
    // The returned list holds one text for each problem, so empty means that everything was
    // written.
    EXPECT_TRUE(dock::applyDockConfig(c, &domain, log).empty());
    EXPECT_TRUE(logLines.empty());

    // Read back from the file as another reader (the Dock) would.
    UserDefaults reader("com.apple.dock", file);
    EXPECT_EQ(reader.object("persistent-apps"), kTiles);
    EXPECT_EQ(reader.object("orientation"), Value("left"));
    EXPECT_EQ(reader.object("tilesize"), Value(47.6f));
    EXPECT_EQ(reader.object("magnification"), Value(true));
    EXPECT_EQ(reader.object("autohide"), Value(true));
    EXPECT_EQ(reader.object("autohide-delay"), Value(0.5f));
    EXPECT_EQ(reader.object("autohide-time-modifier"), Value(0.7f));
    // The size is a whole number, but it must still be stored as a float and not as an integer.
    EXPECT_EQ(reader.object("largesize"), Value(99.0f));
    EXPECT_EQ(reader.object("pinning"), Value("start"));
    EXPECT_EQ(reader.object("expose-animation-duration"), Value(0.4f));
    EXPECT_EQ(reader.object("launchanim"), Value(true));
    EXPECT_EQ(reader.object("show-process-indicators"), Value(true));
    EXPECT_EQ(reader.object("single-app-mode"), Value(true));
    EXPECT_EQ(reader.object("scroll-to-open"), Value(true));

    // What apply writes, capture reads back unchanged (the size as its nearest float).
    auto back = dock::readDockConfig(DockConfig{}, &reader, log).config;
    c.size = static_cast<double>(47.6f);
    expectSame(back, c);
}

TEST_F(DockPreferencesTest, AnArchiveThatIsNotATileListIsOneIssueAndLeavesTheTilesAlone) {
    // The expected text depends on where reading stops. Junk bytes and a cycle give the general
    // message about the format, while an archive that reads well but holds arrays or texts instead
    // of dictionaries gets the message about Dock tiles.
    struct Case {
        const char* name;
        std::vector<uint8_t> pinnedApps;
        const char* issue;
    } cases[] = {
        {"not a keyed archive", {'j', 'u', 'n', 'k'},
         "Dock layout couldn't be applied: The data couldn\u2019t be read because it isn\u2019t in the correct format."},
        {"an array of arrays", [] {
             return *archivedData(Value(plist::Array{Value(plist::Array{})}));
         }(),
         "Dock layout couldn't be applied: The archived layout is not a list of Dock tiles."},
        {"a cycle", [] {
             std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/keyed-archive/seeds/cycle", std::ios::binary);
             return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         }(),
         "Dock layout couldn't be applied: The data couldn\u2019t be read because it isn\u2019t in the correct format."},
        {"a root of texts", [] {
             return *archivedData(Value(plist::Array{Value("Safari")}));
         }(),
         "Dock layout couldn't be applied: The archived layout is not a list of Dock tiles."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        // Each case starts from a known tile list and no tilesize. The list must survive the
        // failed archive, and a tilesize of 36 afterwards can only come from this case's apply.
        domain.set(kTiles, "persistent-apps");
        domain.removeObject("tilesize");
        DockConfig config = distinctive();
        config.pinnedApps = c.pinnedApps;
        auto issues = dock::applyDockConfig(config, &domain, log);
        EXPECT_EQ(issues, std::vector<std::string>{c.issue});
        // One bad archive gives one log line and one returned issue, but the texts differ: the log
        // carries the error's domain and code, the issue a sentence for the user.
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_EQ(logLines[0].rfind("Error unarchiving persistent-apps: Error Domain=NSCocoaErrorDomain Code=4864", 0), 0u);
        UserDefaults reader("com.apple.dock", file);
        EXPECT_EQ(reader.object("persistent-apps"), kTiles);
        // The property keys are still written.
        EXPECT_EQ(reader.object("tilesize"), Value(36.0f));
    }
}

TEST_F(DockPreferencesTest, AnArchiveWhoseRootIsNullIsAnIssueToo) {
    // An archive with a null root: the top-level entry refers to the null object.
    plist::Dictionary archive{{"$archiver", Value("NSKeyedArchiver")}, {"$version", Value(100000)},
                              {"$top", Value(plist::Dictionary{{"root", Value(plist::Uid{0})}})},
                              {"$objects", Value(plist::Array{Value("$null")})}};
    // The archive is assembled key by key and written as a plain property list, which allows a
    // root entry that points at "$null", object 0.
    auto bytes = plist::writeBinary(Value(archive));
    ASSERT_TRUE(bytes.ok());
    DockConfig config = distinctive();
    config.pinnedApps = std::vector<std::uint8_t>(bytes->begin(), bytes->end());
    EXPECT_EQ(dock::applyDockConfig(config, &domain, log),
              std::vector<std::string>{"Dock layout couldn't be applied: The archive holds no Dock layout."});
    // The domain had no tiles before, so a missing key shows that a null root is not written as an
    // empty list.
    EXPECT_FALSE(UserDefaults("com.apple.dock", file).object("persistent-apps"));
}

// Each value left out is a problem of its own, logged and returned with its true reason; the other keys are written,
// and a drift check does not compare what was never written.
TEST_F(DockPreferencesTest, ANonFiniteOrTooLargeSizeNeverReachesTheDomainAndIsAProblem) {
    // Stored beforehand so that a skipped write shows as the old 48 and 64. An absent key could
    // not tell a skipped write from a removed one.
    domain.setFloat(48, "tilesize");
    domain.setFloat(64, "largesize");
    DockConfig config = distinctive();
    config.pinnedApps = tileArchive();
    config.size = std::numeric_limits<double>::infinity();
    // Needs its own check beside the one for infinity: as a double it is finite, but it is above
    // the largest float, about 3.4e38.
    config.largeSize = 1e300;  // finite, but no float can hold it
    const std::vector<std::string> expected{
        "Couldn't write the Dock setting tilesize: the value is not a finite number",
        "Couldn't write the Dock setting largesize: the value 1e+300 is beyond the range of the Dock's 32-bit numbers "
        "(at most 3.40282e+38)"};
    // The problems come back in writing order, tilesize before largesize, and the log receives the
    // same texts.
    EXPECT_EQ(dock::applyDockConfig(config, &domain, log), expected);
    EXPECT_EQ(logLines, expected);
    UserDefaults reader("com.apple.dock", file);
    EXPECT_EQ(reader.object("tilesize"), Value(48.0f));
    EXPECT_EQ(reader.object("largesize"), Value(64.0f));
    EXPECT_EQ(reader.object("orientation"), Value("left")) << "the other keys are written";
    // The other keys hold what apply has just written, so a row here could only come from saved
    // infinity against live 48, or saved 1e300 against live 64.
    EXPECT_TRUE(dock::dockDrift(config, &reader).empty());
}

TEST_F(DockPreferencesTest, ApplyWithoutTheDomainWritesNothingAndStillReportsABadArchive) {
    DockConfig config = distinctive();
    config.pinnedApps = tileArchive();
    // A null domain is not a problem in itself. The archive is still decoded, so the two bytes
    // below give one issue although nothing could have been written.
    EXPECT_TRUE(dock::applyDockConfig(config, nullptr, log).empty());
    config.pinnedApps = {1, 2};
    EXPECT_EQ(dock::applyDockConfig(config, nullptr, log).size(), 1u);
    // The fixture's own domain object is open on this path, but it creates no file until something
    // is set.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- Restart ---------------------------------------------------------------------------------------------------

TEST_F(DockPreferencesTest, RestartRunsKillallDockAndReportsOnlyACommandThatCannotStart) {
    SimProcessPort processes;
    SimDock dockProcess(home.root() / "host");
    // Routes the simulated commands to the simulated Dock, so that a killall call raises its
    // restart count instead of touching a real process.
    dockProcess.installRoute(processes.router());
    // The result is an optional text: no value means that the command ran, and a value is the
    // problem to show.
    EXPECT_FALSE(dock::restartDock(processes, log));
    EXPECT_EQ(dockProcess.restartCount(), 1);
    EXPECT_EQ(processes.calls(), (std::vector<SimProcessPort::Call>{{"/usr/bin/killall", {"Dock"}}}));
    EXPECT_TRUE(logLines.empty());

    dockProcess.setRestartCommandMissing(true);
    const std::string expected = "Couldn't restart the Dock: The file \u201Ckillall\u201D doesn\u2019t exist.";
    EXPECT_EQ(dock::restartDock(processes, log), expected);
    // The same sentence goes to the log and to the caller.
    EXPECT_EQ(logLines, std::vector<std::string>{expected});
}

TEST_F(DockPreferencesTest, ARestartThatHangsIsEndedAfterTenSecondsAndReported) {
    SimProcessPort processes;
    SimDock dockProcess(home.root() / "host");
    dockProcess.installRoute(processes.router());
    const SimProcessPort::Call restart{"/usr/bin/killall", {"Dock"}};
    // Only this exact command with these arguments is made to hang, so the key must match what
    // restartDock runs.
    processes.setHangs(restart, true);

    const std::string expected = "Couldn't restart the Dock: The command \u201Ckillall\u201D didn\u2019t finish within 10 seconds and was "
        "stopped.";
    EXPECT_EQ(dock::restartDock(processes, log), expected);
    EXPECT_EQ(logLines, std::vector<std::string>{expected});
    // Shows that the limit was handed to the process port as 10 seconds and used once, with no
    // second try after the time-out.
    EXPECT_EQ(processes.timeOuts(), (std::vector<SimProcessPort::TimeOut>{{restart, 10.0}}));
}

// ---- Drift rows ------------------------------------------------------------------------------------------------

TEST_F(DockPreferencesTest, DriftFollowsTheThresholdsAndTextsOfEachRow) {
    // Fields not set here keep their defaults, and those supply the "before" texts below: position
    // bottom, magnification size 64 and launch animation on.
    DockConfig saved;
    saved.pinnedApps = tileArchive();
    saved.size = 48;
    saved.autohideDelay = 0.2f;

    // Differences must exceed a row's threshold, not just reach it: against a saved size of 48, 49
    // gives no row and 50 does. Comparison uses the stored values and only the display is shaped,
    // so 67.9 is shown as "67 px", and "bottom" against "Bottom" is a change although both sides
    // print alike. An absent key, a value of the wrong type or another tile list gives no row.
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> live;
        std::vector<std::vector<std::string>> changes;  // property, before, after
    } cases[] = {
        {"an icon size within one point", [](UserDefaults& d) { d.setFloat(48.9f, "tilesize"); }, {}},
        {"an icon size exactly one point off", [](UserDefaults& d) { d.setFloat(49, "tilesize"); }, {}},
        {"an icon size two points off", [](UserDefaults& d) { d.setFloat(50, "tilesize"); },
         {{"Icon size", "48 px", "50 px"}}},
        {"a magnification size truncated for display", [](UserDefaults& d) { d.setFloat(67.9f, "largesize"); },
         {{"Magnification size", "64 px", "67 px"}}},
        // The saved 0.2 widened from a float is a little above 0.2, so 0.25 stays within 0.05.
        {"a delay just within the threshold", [](UserDefaults& d) { d.setDouble(0.25, "autohide-delay"); }, {}},
        {"a delay beyond the threshold", [](UserDefaults& d) { d.setDouble(0.3, "autohide-delay"); },
         {{"Auto-hide delay", "0.20s", "0.30s"}}},
        {"a position", [](UserDefaults& d) { d.setString("left", "orientation"); },
         {{"Position", "Bottom", "Left"}}},
        {"a position differing in letter case only", [](UserDefaults& d) { d.setString("Bottom", "orientation"); },
         {{"Position", "Bottom", "Bottom"}}},
        {"a Boolean", [](UserDefaults& d) { d.setBool(false, "launchanim"); },
         {{"Launch animation", "On", "Off"}}},
        {"an absent key, whatever was saved", [](UserDefaults&) {}, {}},
        {"values of the wrong type",
         [](UserDefaults& d) {
             // Each of these would differ from the saved value if it were converted, so an empty
             // result shows that they are skipped rather than compared.
             d.setString("50", "tilesize");
             d.setInteger(7, "autohide");
             d.setBool(true, "orientation");
             d.setDouble(std::numeric_limits<double>::quiet_NaN(), "autohide-delay");
         },
         {}},
        {"another tile list", [](UserDefaults& d) { d.set(Value(plist::Array{}), "persistent-apps"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the file is removed and opened anew; otherwise a key set by
        // one case would add rows to the next.
        std::filesystem::remove(file);
        UserDefaults live("com.apple.dock", file);
        c.live(live);
        auto changes = dock::dockDrift(saved, &live);
        // Must be an ASSERT, because the loop below indexes the expected rows by the number of
        // actual ones.
        ASSERT_EQ(changes.size(), c.changes.size());
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].property, c.changes[i][0]);
            EXPECT_EQ(changes[i].before, c.changes[i][1]);
            EXPECT_EQ(changes[i].after, c.changes[i][2]);
            EXPECT_EQ(changes[i].kind, DriftKind::modified);
        }
    }
}

TEST_F(DockPreferencesTest, DriftListsTheRowsInTheirOrderAndNeedsACapturedDock) {
    // The saved side is made of defaults apart from the tiles, and each live value below differs
    // from its default by more than the row's threshold, so all thirteen rows appear.
    DockConfig saved;
    saved.pinnedApps = tileArchive();
    domain.setString("right", "orientation");
    domain.setFloat(20, "tilesize");
    domain.setBool(true, "autohide");
    domain.setBool(true, "magnification");
    domain.setFloat(128, "largesize");
    domain.setString("start", "pinning");
    domain.setFloat(1, "autohide-delay");
    domain.setFloat(1, "autohide-time-modifier");
    domain.setFloat(1, "expose-animation-duration");
    domain.setBool(false, "launchanim");
    domain.setBool(false, "show-process-indicators");
    domain.setBool(true, "single-app-mode");
    domain.setBool(true, "scroll-to-open");
    const std::vector<std::string> order{"Position", "Icon size", "Auto-hide", "Magnification", "Magnification size",
                                         "Pinning", "Auto-hide delay", "Auto-hide animation",
                                         "Mission Control animation", "Launch animation", "Open-app indicators",
                                         "Single-app mode", "Scroll to open"};
    // The rows follow a fixed order of their own, which is not the order in which the keys were
    // set above.
    EXPECT_EQ(driftLabels(saved), order);

    // Empty pinnedApps means that no Dock was captured. The thirteen differences are still in the
    // domain, yet none is reported.
    saved.pinnedApps.clear();
    EXPECT_TRUE(driftLabels(saved).empty());
    // Put back so that the missing domain is the only reason for the empty result that follows.
    saved.pinnedApps = tileArchive();
    EXPECT_TRUE(dock::dockDrift(saved, nullptr).empty());
}

TEST(DockTextTest, FormatsTheValuesOfTheDriftRows) {
    EXPECT_EQ(dock::capitalizedText("bottom"), "Bottom");
    // The letters after the first are lowered too, so text in capitals does not stay as it is.
    EXPECT_EQ(dock::capitalizedText("END"), "End");
    EXPECT_EQ(dock::capitalizedText("two words"), "Two Words");
    EXPECT_EQ(dock::pixelText(47.9), "47 px");
    // The fraction is cut toward zero, not rounded down: -0.5 gives 0, without a minus sign, and
    // -3.7 gives -3.
    EXPECT_EQ(dock::pixelText(-0.5), "0 px");
    EXPECT_EQ(dock::pixelText(-3.7), "-3 px");
    // This is the exact value of the double nearest to 1e30. It is far beyond a 64-bit integer, so
    // a conversion through one could not give these digits.
    EXPECT_EQ(dock::pixelText(1e30), "1000000000000000019884624838656 px");
    EXPECT_EQ(dock::secondsText(0.2), "0.20s");
    // Widening 0.2f gives about 0.200000003, and two decimals hide the difference.
    EXPECT_EQ(dock::secondsText(static_cast<double>(0.2f)), "0.20s");
    EXPECT_EQ(dock::onOffText(true), "On");
    EXPECT_EQ(dock::onOffText(false), "Off");
}

TEST(DockValueTest, TakesStoredValuesOnlyAsTheirType) {
    EXPECT_EQ(dock::takeFloat(Value(47.6)), 47.6f);
    EXPECT_EQ(dock::takeFloat(Value(48)), 48.0f);
    // A finite double outside the range of float is refused instead of turning into infinity.
    EXPECT_FALSE(dock::takeFloat(Value(1e300)));
    // The two directions are not alike: a Boolean is never taken as a number, while the numbers 0
    // and 1 are taken as Booleans below.
    EXPECT_FALSE(dock::takeFloat(Value(true)));
    EXPECT_FALSE(dock::takeFloat(Value("48")));
    EXPECT_EQ(dock::takeDouble(Value(0.3)), 0.3);
    EXPECT_FALSE(dock::takeDouble(Value(std::numeric_limits<double>::infinity())));
    EXPECT_EQ(dock::takeBool(Value(int64_t{1})), true);
    // The number's type does not matter, only its value: the double 0.0 is as good as the integer
    // 0.
    EXPECT_EQ(dock::takeBool(Value(0.0)), false);
    EXPECT_FALSE(dock::takeBool(Value(int64_t{2})));
    // Text is not interpreted, not even a word such as "YES".
    EXPECT_FALSE(dock::takeBool(Value("YES")));
    EXPECT_EQ(dock::takeText(Value("left")), "left");
    EXPECT_FALSE(dock::takeText(Value(1)));
}

}  // namespace nookery
