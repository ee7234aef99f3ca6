/*
 * Pins down the JSON form of a context and of the Dock, desktop rules and apps inside it, in both
 * directions. Two reading policies run through the tests: a bad identity field or a wrongly typed
 * optional throws DecodingError for the whole context, while a damaged settings block falls back
 * to that block's default and leaves the rest alone. A Dock, app or rule object read by itself
 * does throw, and the context turns that same failure into a default. Most cases start from
 * minimalContext or fullContext, damage one thing and compare the outcome, so a failure points at
 * that one change. The fixtures build a new value on each call, so tests can alter them freely and
 * run in any order.
 */
#include "model/ContextProfile.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nookery {
namespace {

using test::expectDefaultDock;
using test::expectSameContext;
using test::expectSameDock;
using test::parse;
using test::roundTrip;

// Shared by minimalContext and the test that rebuilds the same context by hand; both must use one
// id or the comparison fails.
const char* kID = "6A1F0B8E-2C3D-4E5F-8A9B-0C1D2E3F4A5B";

// Holds just an id, a name and an icon, which is enough for a successful read. Anything a test
// adds or breaks is therefore the sole cause of what it then sees.
JSON minimalContext() { return JSON{{"id", kID}, {"name", "Work"}, {"icon", "briefcase"}}; }

JSON defaultDockJSON() { return toJSON(DockConfig{}); }

// Gives the fields it sets values that differ from the defaults, so a field lost in reading or
// writing shows up. The context and rule ids are random, so two calls never give equal contexts:
// keep one result and compare against that. The Dock part is fixed, which is why the DockConfig
// tests may call this twice and expect equal Docks. desktopSettings stays empty here.
ContextProfile fullContext() {
    ContextProfile c = ContextProfile::make("Évening ☾", "moon.stars");
    c.wallpaperPaths["Built-in Retina Display-1512.0x982.0"] = URL::fileURL("/Users/me/Pictures/Night Sky.heic");
    c.wallpaperPaths["DELL U2720Q-2560.0x1440.0"] = *URL::fromString("file:///Library/Desktop%20Pictures/Sonoma.heic");
    c.desktopFileRules.fileNames = {"notes.txt", "Project Folder", ".hidden"};
    // The zero byte and 0xFF make sure the data is handled as bytes with a length: treated as a C
    // string it would stop after six of the eight bytes, and as text it would not be valid UTF-8.
    c.dockConfig.pinnedApps = {0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x00, 0xFF};
    c.dockConfig.position = DockPosition::left;
    c.dockConfig.size = 36.5;
    c.dockConfig.magnificationEnabled = true;
    c.dockConfig.autohide = true;
    // Fractions such as 0.1f and 0.33f have no exact binary form, so they reveal whether the
    // writer prints them at single precision or as widened doubles.
    c.dockConfig.autohideDelay = 0.1f;
    c.dockConfig.autohideTimeModifier = 0.33f;
    c.dockConfig.largeSize = 91.25;
    c.dockConfig.pinning = "start";
    c.dockConfig.exposeAnimationDuration = 0.15f;
    c.dockConfig.launchAnim = false;
    c.dockConfig.showProcessIndicators = false;
    c.dockConfig.singleAppMode = true;
    c.dockConfig.scrollToOpen = true;
    TimePredicate time{UUID::random(), "18:30", std::set<std::int64_t>{2, 6}};
    WiFiPredicate wifi{UUID::random(), "Home Network"};
    // The second rule is deliberately without predicates: an empty list has to survive the round
    // trip, and the fallback test adds its bad predicate to this rule.
    c.automationRules = {AutomationRule{UUID::random(), {time, wifi}}, AutomationRule{UUID::random(), {}}};
    c.hotkeySlot = 3;
    c.lastActivatedAt = Date::fromReferenceDate(771234567.891234);
    c.startAtLogin = true;
    c.disabledApps = {DisabledApp{"com.apple.Mail", "/Applications/Mail.app", "Mail", false},
                      DisabledApp{"com.tinyspeck.slackmacgap", "/Applications/Slack.app", "Slack", true}};
    c.launchApps = {LaunchApp{"com.apple.Music", "/System/Applications/Music.app", "Music"}};
    return c;
}

// Returns a set so that key order does not matter, while comparing it with an expected set still
// catches a missing key as well as an extra one.
std::set<std::string> keysOf(const JSON& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
}

// --- New context and defaults ----------------------------------------------------------------------------------

TEST(ContextProfile, NewContextHasTheDefaults) {
    ContextProfile c = ContextProfile::make("Focus", "person");
    EXPECT_FALSE(c.id.isNil());
    // A second context with the same name and icon must still get its own id; identity never comes
    // from the visible texts.
    EXPECT_NE(c.id, ContextProfile::make("Focus", "person").id);
    EXPECT_EQ(c.name, "Focus");
    EXPECT_EQ(c.icon, "person");
    EXPECT_TRUE(c.wallpaperPaths.empty());
    EXPECT_TRUE(c.desktopFileRules.fileNames.empty());
    EXPECT_TRUE(c.automationRules.empty());
    EXPECT_FALSE(c.hotkeySlot);
    EXPECT_FALSE(c.lastActivatedAt);
    EXPECT_FALSE(c.startAtLogin);
    EXPECT_TRUE(c.disabledApps.empty());
    EXPECT_TRUE(c.launchApps.empty());

    const DockConfig& d = c.dockConfig;
    EXPECT_TRUE(d.pinnedApps.empty());
    EXPECT_EQ(d.position, DockPosition::bottom);
    EXPECT_EQ(d.size, 48);
    EXPECT_EQ(d.largeSize, 64);
    EXPECT_EQ(d.pinning, "end");
    // Compared with the float literal on purpose: 0.2f widened to double is not equal to 0.2, so a
    // double here would fail.
    EXPECT_EQ(d.exposeAnimationDuration, 0.2f);
    EXPECT_TRUE(d.launchAnim);
    EXPECT_TRUE(d.showProcessIndicators);
    EXPECT_FALSE(d.magnificationEnabled || d.autohide || d.singleAppMode || d.scrollToOpen);
    EXPECT_EQ(d.autohideDelay, 0.0f);
    EXPECT_EQ(d.autohideTimeModifier, 0.0f);
}

TEST(ContextProfile, MinimalObjectReadsAsANewContext) {
    ContextProfile c = fromJSON<ContextProfile>(minimalContext());
    ContextProfile expected = ContextProfile::make("Work", "briefcase");
    // make gives each context a new id, so the expected one has to take over the id from the JSON
    // before the two can match.
    expected.id = *UUID::fromString(kID);
    expectSameContext(c, expected);
}

// --- Writing ---------------------------------------------------------------------------------------------------

TEST(ContextProfile, FullRoundTripKeepsEveryField) {
    ContextProfile c = fullContext();
    // Goes through text rather than handing the JSON value straight back, so number formatting,
    // escaping and the encoding of the name are tested too.
    std::string text = writeJSON(toJSON(c));
    expectSameContext(fromJSON<ContextProfile>(parse(text)), c);
    EXPECT_EQ(writeJSON(toJSON(fromJSON<ContextProfile>(parse(text)))), text) << "output is stable";

    JSON object = parse(text);
    // An exact set, so a field added to the context's output must be added here as well. The extra
    // parentheses keep the commas inside the braces from being taken as separate macro arguments.
    EXPECT_EQ(keysOf(object), (std::set<std::string>{"id", "name", "icon", "wallpaperPaths", "desktopFileRules",
                                                     "dockConfig", "automationRules", "hotkeySlot", "lastActivatedAt",
                                                     "startAtLogin", "disabledApps", "launchApps"}));
    EXPECT_EQ(object["id"], c.id.uuidString());
    // A slot written as 3.0 would compare equal to 3, so the number's kind is checked instead of
    // its value.
    EXPECT_TRUE(object["hotkeySlot"].is_number_integer());
    // The path given with a plain space is written percent-encoded, while the screen key, with its
    // spaces and dots, is used as it stands.
    EXPECT_EQ(object["wallpaperPaths"]["Built-in Retina Display-1512.0x982.0"],
              "file:///Users/me/Pictures/Night%20Sky.heic");
    EXPECT_EQ(object["dockConfig"]["pinnedApps"], "YnBsaXN0AP8=");
    // The comma in the search text marks the end of the number. Widened to double, 0.33f would
    // print as 0.3300000131..., where a further digit follows 0.33 and the search fails.
    EXPECT_NE(text.find("\"autohideTimeModifier\":0.33,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"exposeAnimationDuration\":0.15,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"lastActivatedAt\":771234567.891234"), std::string::npos) << text;
}

TEST(ContextProfile, AbsentOptionalsAreLeftOutNotNull) {
    ContextProfile c = ContextProfile::make("Plain", "person");
    JSON object = toJSON(c);
    EXPECT_FALSE(object.contains("hotkeySlot"));
    EXPECT_FALSE(object.contains("lastActivatedAt"));
    // Empty containers are still written, as {} or [], unlike absent optionals, whose keys are
    // left out.
    EXPECT_EQ(object["wallpaperPaths"], JSON::object());
    EXPECT_EQ(object["automationRules"], JSON::array());
    EXPECT_EQ(object["desktopFileRules"], parse(R"({"fileNames":[]})"));
    // Searching the text covers nested objects as well. It works because no key or string in this
    // context contains the letters "null".
    EXPECT_EQ(writeJSON(object).find("null"), std::string::npos);
    expectSameContext(roundTrip(c), c);
}

TEST(ContextProfile, DefaultDockIsWrittenWithShortestSingleValues) {
    std::string text = writeJSON(defaultDockJSON());
    // The expected object is complete, so it also shows that a Dock with empty desktopSettings
    // writes no key for them.
    EXPECT_EQ(parse(text), parse(R"({"pinnedApps":"","position":"bottom","size":48,"magnificationEnabled":false,
        "autohide":false,"autohideDelay":0,"autohideTimeModifier":0,"largeSize":64,"pinning":"end",
        "exposeAnimationDuration":0.2,"launchAnim":true,"showProcessIndicators":true,"singleAppMode":false,
        "scrollToOpen":false})"));
    EXPECT_NE(text.find("\"exposeAnimationDuration\":0.2,"), std::string::npos) << text;
}

// Plants an unknown key at three depths: in the context, in its Dock and in an element of a list.
// Reading skips them and writing starts from the typed value, so they are gone afterwards.
TEST(ContextProfile, UnknownKeysAreIgnoredAndNotWrittenBack) {
    JSON object = minimalContext();
    object["colour"] = "teal";
    object["dockConfig"] = defaultDockJSON();
    object["dockConfig"]["extra"] = 1;
    object["disabledApps"] = parse(R"([{"bundleID":"a","bundlePath":"/A.app","name":"A","note":"x"}])");
    JSON written = toJSON(fromJSON<ContextProfile>(object));
    EXPECT_FALSE(written.contains("colour"));
    EXPECT_FALSE(written["dockConfig"].contains("extra"));
    EXPECT_FALSE(written["disabledApps"][0].contains("note"));
}

// --- Reading: required and optional fields ---------------------------------------------------------------------

TEST(ContextProfile, RequiredFieldsAndTypedOptionalsFailTheContext) {
    struct Case {
        const char* what;
        std::function<void(JSON&)> change;
    };
    // Each row makes one change to a valid minimal object. The rows for hotkeySlot show there is
    // no conversion: "2" is not parsed, 2.5 is not rounded and true is not taken as 1.
    const Case cases[] = {
        {"missing id", [](JSON& o) { o.erase("id"); }},
        {"id not a UUID", [](JSON& o) { o["id"] = "work"; }},
        {"id a number", [](JSON& o) { o["id"] = 7; }},
        {"missing name", [](JSON& o) { o.erase("name"); }},
        {"null name", [](JSON& o) { o["name"] = nullptr; }},
        {"icon a number", [](JSON& o) { o["icon"] = 3; }},
        {"hotkeySlot a string", [](JSON& o) { o["hotkeySlot"] = "2"; }},
        {"hotkeySlot fractional", [](JSON& o) { o["hotkeySlot"] = 2.5; }},
        {"hotkeySlot a Boolean", [](JSON& o) { o["hotkeySlot"] = true; }},
        {"lastActivatedAt a string", [](JSON& o) { o["lastActivatedAt"] = "2024-01-01T00:00:00Z"; }},
        {"lastActivatedAt a Boolean", [](JSON& o) { o["lastActivatedAt"] = false; }},
    };
    for (const auto& c : cases) {
        JSON object = minimalContext();
        c.change(object);
        EXPECT_THROW(fromJSON<ContextProfile>(object), DecodingError) << c.what;
    }
    EXPECT_THROW(fromJSON<ContextProfile>(parse("[]")), DecodingError);
    EXPECT_THROW(fromJSON<ContextProfile>(parse("\"Work\"")), DecodingError);
}

TEST(ContextProfile, OptionalsReadMissingOrNullAsAbsent) {
    struct Case {
        JSON hotkeySlot;
        std::optional<std::int64_t> expected;
    };
    // Zero must come back as a slot that is set to 0, not as an absent one. 2.0 is accepted
    // because it is a whole number, in contrast to the 2.5 refused above, and -1 shows that
    // reading applies no lower bound.
    const Case cases[] = {{JSON(), std::nullopt}, {JSON(4), 4}, {JSON(0), 0}, {JSON(2.0), 2}, {JSON(-1), -1}};
    for (const auto& c : cases) {
        JSON object = minimalContext();
        object["hotkeySlot"] = c.hotkeySlot;  // JSON() is null
        EXPECT_EQ(fromJSON<ContextProfile>(object).hotkeySlot, c.expected) << c.hotkeySlot.dump();
    }
    JSON object = minimalContext();
    object["lastActivatedAt"] = nullptr;
    EXPECT_FALSE(fromJSON<ContextProfile>(object).lastActivatedAt);
    // A whole number is as good as a fractional one for the date; it counts seconds from the
    // reference date.
    object["lastActivatedAt"] = 700000000;
    EXPECT_EQ(fromJSON<ContextProfile>(object).lastActivatedAt, Date::fromReferenceDate(700000000));
    // The loop only covers an explicit null; this covers the key being missing altogether.
    EXPECT_FALSE(fromJSON<ContextProfile>(minimalContext()).hotkeySlot);
}

// --- Reading: fields that fall back to their defaults ----------------------------------------------------------

TEST(ContextProfile, EachTolerantFieldFallsBackAsAWhole) {
    ContextProfile good = fullContext();
    struct Case {
        const char* what;
        const char* key;
        JSON value;  // null: the key is removed
        std::function<void(const ContextProfile&)> check;
    };
    auto badApp = parse(R"({"bundleID":"b","name":"B","askBeforeQuit":true})");  // no bundlePath
    JSON disabledWithBadElement = toJSON(good)["disabledApps"];
    disabledWithBadElement.push_back(badApp);
    JSON wallpapersWithBadEntry = toJSON(good)["wallpaperPaths"];
    // Added beside two valid entries. All three are lost, since a partly read map is not kept.
    wallpapersWithBadEntry["Projector-1920.0x1080.0"] = "not a url";
    JSON rulesWithBadPredicate = toJSON(good)["automationRules"];
    // Goes into the second rule while the first stays intact, yet the expected result has no rules
    // at all.
    rulesWithBadPredicate[1]["predicates"].push_back(parse(R"({"time":{"_0":{"id":"x","time":"09:00"}}})"));
    JSON dockWithoutScroll = toJSON(good)["dockConfig"];
    dockWithoutScroll.erase("scrollToOpen");
    JSON dockTopPosition = toJSON(good)["dockConfig"];
    // A string of the right type but outside the accepted positions counts as unreadable, just as
    // a missing key does.
    dockTopPosition["position"] = "top";

    const Case cases[] = {
        {"one bad wallpaper URL", "wallpaperPaths", wallpapersWithBadEntry,
         [](const ContextProfile& c) { EXPECT_TRUE(c.wallpaperPaths.empty()); }},
        {"wallpapers an array", "wallpaperPaths", parse("[]"),
         [](const ContextProfile& c) { EXPECT_TRUE(c.wallpaperPaths.empty()); }},
        {"wallpapers missing", "wallpaperPaths", JSON(),
         [](const ContextProfile& c) { EXPECT_TRUE(c.wallpaperPaths.empty()); }},
        {"desktop rules a string", "desktopFileRules", JSON("x"),
         [](const ContextProfile& c) { EXPECT_TRUE(c.desktopFileRules.fileNames.empty()); }},
        {"dock without scrollToOpen", "dockConfig", dockWithoutScroll,
         [](const ContextProfile& c) { expectDefaultDock(c.dockConfig); }},
        {"dock position top", "dockConfig", dockTopPosition,
         [](const ContextProfile& c) { expectDefaultDock(c.dockConfig); }},
        {"one bad predicate", "automationRules", rulesWithBadPredicate,
         [](const ContextProfile& c) { EXPECT_TRUE(c.automationRules.empty()); }},
        {"startAtLogin a number", "startAtLogin", JSON(1),
         [](const ContextProfile& c) { EXPECT_FALSE(c.startAtLogin); }},
        {"one disabled app without bundlePath", "disabledApps", disabledWithBadElement,
         [](const ContextProfile& c) { EXPECT_TRUE(c.disabledApps.empty()); }},
        {"launch apps an object", "launchApps", JSON::object(),
         [](const ContextProfile& c) { EXPECT_TRUE(c.launchApps.empty()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JSON object = toJSON(good);
        // Because null stands for removal here, a row cannot be used to try an explicit null.
        if (c.value.is_null())
            object.erase(c.key);
        else
            object[c.key] = c.value;
        ContextProfile read = fromJSON<ContextProfile>(object);
        c.check(read);
        // Every other field reads normally.
        ContextProfile expected = good;
        std::string key = c.key;
        // Copies the field under test from the result, which the row's check has already judged,
        // so the comparison below is about the other fields. A new tolerant field needs its own
        // line here, or its row will compare the fallback with the good value and fail.
        if (key == "wallpaperPaths") expected.wallpaperPaths = read.wallpaperPaths;
        if (key == "desktopFileRules") expected.desktopFileRules = read.desktopFileRules;
        if (key == "dockConfig") expected.dockConfig = read.dockConfig;
        if (key == "automationRules") expected.automationRules = read.automationRules;
        if (key == "startAtLogin") expected.startAtLogin = read.startAtLogin;
        if (key == "disabledApps") expected.disabledApps = read.disabledApps;
        if (key == "launchApps") expected.launchApps = read.launchApps;
        expectSameContext(read, expected);
    }
}

// --- DockConfig ------------------------------------------------------------------------------------------------

TEST(DockConfig, EveryKeyIsRequiredAndTyped) {
    // The loops walk this untouched object and erase from copies, which keeps the iterator valid.
    // New keys in its output are picked up without a change here, but desktopSettings is empty in
    // this Dock and so is not covered.
    const JSON good = toJSON(fullContext().dockConfig);
    for (auto it = good.begin(); it != good.end(); ++it) {
        JSON without = good;
        without.erase(it.key());
        EXPECT_THROW(fromJSON<DockConfig>(without), DecodingError) << "without " << it.key();
        // Null is no substitute for a value in the Dock, unlike the context's optionals, where it
        // means absent.
        JSON null = good;
        null[it.key()] = nullptr;
        EXPECT_THROW(fromJSON<DockConfig>(null), DecodingError) << "null " << it.key();
    }
    // Position names are case-sensitive, and numbers and Booleans are not exchanged in either
    // direction: size refuses true and autohide refuses 0.
    const std::pair<const char*, JSON> wrong[] = {
        {"pinnedApps", JSON("not base64!")}, {"pinnedApps", JSON(5)},   {"position", JSON("top")},
        {"position", JSON("Bottom")},        {"size", JSON("48")},      {"size", JSON(true)},
        {"autohide", JSON(0)},               {"autohide", JSON("true")}, {"autohideDelay", JSON(false)},
        {"pinning", JSON(5)},                {"largeSize", JSON::array()},
    };
    for (const auto& [key, value] : wrong) {
        JSON changed = good;
        changed[key] = value;
        EXPECT_THROW(fromJSON<DockConfig>(changed), DecodingError) << key << " = " << value.dump();
    }
    // Whole numbers are valid for both the double and the float fields, so 40 reads as 40.0 and 1
    // as 1.0f.
    JSON integers = good;
    integers["size"] = 40;
    integers["autohideDelay"] = 1;
    DockConfig dock = fromJSON<DockConfig>(integers);
    EXPECT_EQ(dock.size, 40.0);
    EXPECT_EQ(dock.autohideDelay, 1.0f);
    expectSameDock(fromJSON<DockConfig>(good), fullContext().dockConfig);
    // Compares the raw text after reading, so a position mapped to the wrong enum value fails even
    // though nothing throws.
    for (const char* position : {"bottom", "left", "right"}) {
        JSON changed = good;
        changed["position"] = position;
        EXPECT_EQ(rawValue(fromJSON<DockConfig>(changed).position), position);
    }
}

TEST(DockConfig, NonFiniteNumbersAreRefusedOnReadingAndNeverWritten) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinity have no JSON spelling, so they are placed straight into the JSON value
    // instead of being parsed from text.
    const std::pair<const char*, JSON> cases[] = {
        {"size", JSON(std::nan(""))},       {"largeSize", JSON(inf)},         {"autohideDelay", JSON(-inf)},
        {"autohideTimeModifier", JSON(std::nan(""))}, {"exposeAnimationDuration", JSON(inf)},
        {"autohideDelay", parse("1e39")},  // beyond the 32-bit range: infinite at single precision
    };
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key);
        JSON dock = toJSON(fullContext().dockConfig);
        dock[key] = value;
        EXPECT_THROW(fromJSON<DockConfig>(dock), DecodingError);
        // The same Dock inside a context does not throw; the context reads and its Dock becomes
        // the default one.
        JSON context = minimalContext();
        context["dockConfig"] = dock;
        expectDefaultDock(fromJSON<ContextProfile>(context).dockConfig);
    }

    // Writing replaces a non-finite number with that field's default, so a NaN size comes back as
    // 48. Writing null instead would make the Dock unreadable, and the next read would then
    // discard its pinned apps and everything else in it.
    ContextProfile c = fullContext();
    c.dockConfig.size = std::nan("");
    c.dockConfig.largeSize = -inf;
    c.dockConfig.autohideDelay = std::numeric_limits<float>::infinity();
    c.dockConfig.exposeAnimationDuration = std::nanf("");
    std::string text;
    // Stops the test on failure, because the checks below need the written text.
    ASSERT_NO_THROW(text = writeJSON(toJSON(c)));
    DockConfig read = fromJSON<ContextProfile>(parse(text)).dockConfig;
    EXPECT_EQ(read.size, DockConfig{}.size);
    EXPECT_EQ(read.largeSize, DockConfig{}.largeSize);
    EXPECT_EQ(read.autohideDelay, DockConfig{}.autohideDelay);
    EXPECT_EQ(read.exposeAnimationDuration, DockConfig{}.exposeAnimationDuration);
    EXPECT_EQ(read.pinnedApps, c.dockConfig.pinnedApps) << "the captured Dock is kept";
    EXPECT_EQ(read.autohideTimeModifier, c.dockConfig.autohideTimeModifier);
}

// A context is copied wherever it is looked up, and its Dock's desktop settings may be megabytes: copies share
// them, and a change to one copy leaves every other as it was.
TEST(DockConfig, CopiesShareTheDesktopSettingsAndAChangeIsTheCopysOwn) {
    DockConfig original;
    original.desktopSettings = {{"dock-position", "'TOP'"}, {"shortcut", std::string(1 << 20, 'a')}};
    // The address of the stored map is the evidence: equal contents would not tell a shared map
    // from a duplicate, but equal addresses do.
    const auto* held = &original.desktopSettings.get();
    DockConfig copy = original;
    EXPECT_EQ(&copy.desktopSettings.get(), held) << "the copy holds no settings of its own";

    // The first change has to give the copy a map of its own. The original must stay at its old
    // address with both entries, which the checks below confirm.
    copy.desktopSettings.set("dock-position", "'LEFT'");
    copy.desktopSettings.erase("shortcut");
    EXPECT_EQ(copy.desktopSettings, (SharedSettings{{"dock-position", "'LEFT'"}}));
    EXPECT_EQ(original.desktopSettings.size(), 2u);
    EXPECT_EQ(original.desktopSettings.find("dock-position")->second, "'TOP'");
    EXPECT_EQ(&original.desktopSettings.get(), held);

    // These settings are rebuilt from JSON, so equality here is by content. Clearing them must not
    // reach back into the original.
    DockConfig read = fromJSON<DockConfig>(toJSON(original));
    EXPECT_EQ(read.desktopSettings, original.desktopSettings);
    read.desktopSettings.clear();
    EXPECT_TRUE(read.desktopSettings.empty());
    EXPECT_EQ(original.desktopSettings.size(), 2u);
}

// --- DesktopRuleConfig -----------------------------------------------------------------------------------------

TEST(DesktopRuleConfig, ReadsCurrentAndOlderKeys) {
    struct Case {
        const char* what;
        const char* json;
        std::vector<std::string> names;
    };
    // The older list is consulted when fileNames is missing, null or not a list of strings. An
    // empty fileNames is readable and therefore wins, otherwise names a user had removed would
    // return. From an older URL the last component is taken and decoded: Zeta%20Notes.txt gives
    // "Zeta Notes.txt", and Alpha/ gives "Alpha" without the slash. Text that is not a URL empties
    // the older list but does not throw.
    const Case cases[] = {
        {"current key", R"({"fileNames":["a.txt","Folder"]})", {"a.txt", "Folder"}},
        {"older file URLs, in order",
         R"({"files":["file:///Users/me/Desktop/Zeta%20Notes.txt","file:///Users/me/Desktop/Alpha/"]})",
         {"Zeta Notes.txt", "Alpha"}},
        {"both: current wins", R"({"fileNames":["new.txt"],"files":["file:///Users/me/Desktop/old.txt"]})",
         {"new.txt"}},
        {"current unreadable: older used", R"({"fileNames":["a",3],"files":["file:///d/b.txt"]})", {"b.txt"}},
        {"current null: older used", R"({"fileNames":null,"files":["file:///d/b.txt"]})", {"b.txt"}},
        {"neither", R"({})", {}},
        {"older with a bad URL", R"({"files":["file:///d/a.txt","not a url"]})", {}},
        {"older not an array", R"({"files":"file:///d/a.txt"})", {}},
        {"empty current list", R"({"fileNames":[],"files":["file:///d/a.txt"]})", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fromJSON<DesktopRuleConfig>(parse(c.json)).fileNames, c.names) << c.what;

    // Only a value that is not an object throws; trouble inside the object leads to the fallbacks
    // above.
    EXPECT_THROW(fromJSON<DesktopRuleConfig>(parse(R"(["a.txt"])")), DecodingError);
    EXPECT_THROW(fromJSON<DesktopRuleConfig>(parse("null")), DecodingError);

    // Writing moves old data to the current key: the names are kept and files is not written
    // again.
    JSON written = toJSON(fromJSON<DesktopRuleConfig>(parse(R"({"files":["file:///d/x%20y.txt"]})")));
    EXPECT_EQ(written, parse(R"({"fileNames":["x y.txt"]})"));
}

TEST(DesktopRuleConfig, FileNamesStayStringsAndNamesThatAreNotUTF8AreKeptBesideThem) {
    DesktopRuleConfig rules;
    // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
    // the 1 would become part of it. Two of the five names are not UTF-8: the one with 0xFF, and
    // the last but one, where 0xC3 lacks its continuation byte.
    rules.fileNames = {"plain.txt", std::string("Scan \xFF" "1.pdf"), "caf\xC3\xA9", std::string("\xC3("), "Report.pdf"};
    const JSON written = parse(writeJSON(toJSON(rules)));  // a name that is not UTF-8 does not fail the save
    EXPECT_EQ(written["fileNames"], parse(R"(["plain.txt","café","Report.pdf"])"))
        << "the list other readers know holds strings only";
    EXPECT_EQ(fromJSON<DesktopRuleConfig>(written).fileNames, rules.fileNames) << "read back exactly, in order";

    // Plays the part of a reader that does not know fileNameBytes: it gets the three valid names
    // in their order and no error.
    JSON onlyTheKnownKey = written;
    onlyTheKnownKey.erase("fileNameBytes");
    EXPECT_EQ(fromJSON<DesktopRuleConfig>(onlyTheKnownKey).fileNames,
              (std::vector<std::string>{"plain.txt", "café", "Report.pdf"}))
        << "a reader that knows only the strings loses nothing else";

    EXPECT_EQ(toJSON(DesktopRuleConfig{{"a.txt"}}), parse(R"({"fileNames":["a.txt"]})"))
        << "the byte list is written only when it is needed";

    struct Case {
        const char* what;
        const char* json;
        std::vector<std::string> names;
    };
    // The byte list is used only if it can be read and agrees with fileNames; otherwise the
    // strings stand. The last row differs: an object among the strings makes fileNames itself
    // unreadable, so the older files key takes over.
    const Case cases[] = {
        {"byte list that does not match the strings", R"({"fileNames":["a","b"],"fileNameBytes":["YQ==","/w=="]})",
         {"a", "b"}},
        {"byte list that is not Base64", R"({"fileNames":["a"],"fileNameBytes":["YQ==","***"]})", {"a"}},
        {"byte list of the wrong type", R"({"fileNames":["a"],"fileNameBytes":"YQ=="})", {"a"}},
        {"an object among the strings", R"({"fileNames":["a",{"bytes":"Yg=="}],"files":["file:///d/c"]})", {"c"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fromJSON<DesktopRuleConfig>(parse(c.json)).fileNames, c.names) << c.what;
}

TEST(DesktopRuleConfig, NamesThatAreNotOnePathComponentAreDropped) {
    // Unlike an element of the wrong type, a string that is no usable name is dropped by itself
    // and its neighbours stay.
    JSON current = parse(R"({"fileNames":["keep.txt","","." ,"..","a/b","/etc","../up",".hidden","sp ace"]})");
    // The explicit length of 8 keeps the zero byte and what follows it. Without it the string
    // would end at "nul", a valid name that would be kept and break the expected list.
    current["fileNames"].push_back(std::string("nul\0byte", 8));
    EXPECT_EQ(fromJSON<DesktopRuleConfig>(current).fileNames,
              (std::vector<std::string>{"keep.txt", ".hidden", "sp ace"}));

    // The check has to come after percent-decoding: a%2Fb looks like one component but decodes to
    // "a/b", and %2E%2E to "..". The https entry is a valid URL without a file name, so it drops
    // out alone, whereas text that is not a URL discards the full list.
    JSON older = parse(R"({"files":["file:///Users/me/Desktop/keep.txt","file:///","file:///Users/me/Desktop/a%2Fb",
        "file:///Users/me/Desktop/%2E%2E","https://example.com","file:///Users/me/Desktop/nul%00x",
        "file:///Users/me/Desktop/..","file:///Users/me/Desktop/second.txt"]})");
    EXPECT_EQ(fromJSON<DesktopRuleConfig>(older).fileNames, (std::vector<std::string>{"keep.txt", "second.txt"}));

    // Just the exact names "." and ".." are refused, not names that begin or end with dots. A C
    // string cannot carry a zero byte, so that case is left to the lists above.
    const std::pair<const char*, bool> names[] = {
        {"a", true}, {"..a", true}, {"a..", true}, {"é", true}, {"", false}, {".", false}, {"..", false},
        {"a/", false}, {"/", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(isSinglePathComponent(name), ok) << name;
}

// --- Apps ------------------------------------------------------------------------------------------------------

TEST(DisabledApp, AskBeforeQuitFollowsTheCurrentThenTheOlderKey) {
    struct Case {
        const char* extra;
        bool ask;
    };
    // A Boolean askBeforeQuit decides; failing that, the opposite of a Boolean alwaysQuit; failing
    // both, true. So "no" with alwaysQuit true gives false, and 0 alone gives true because it is
    // not a Boolean.
    const Case cases[] = {
        {R"({"alwaysQuit":true})", false},
        {R"({"alwaysQuit":false})", true},
        {R"({})", true},
        {R"({"askBeforeQuit":false,"alwaysQuit":false})", false},
        {R"({"askBeforeQuit":true,"alwaysQuit":true})", true},
        {R"({"askBeforeQuit":"no","alwaysQuit":true})", false},
        {R"({"askBeforeQuit":null,"alwaysQuit":null})", true},
        {R"({"askBeforeQuit":0})", true},
    };
    for (const auto& c : cases) {
        JSON object = parse(R"({"bundleID":"com.apple.Mail","bundlePath":"/Applications/Mail.app","name":"Mail"})");
        object.update(parse(c.extra));
        DisabledApp app = fromJSON<DisabledApp>(object);
        EXPECT_EQ(app.askBeforeQuit, c.ask) << c.extra;
        JSON written = toJSON(app);
        // The older key is never written, so the two cannot contradict each other after a save.
        EXPECT_FALSE(written.contains("alwaysQuit"));
        EXPECT_EQ(written["askBeforeQuit"], c.ask);
    }
}

TEST(Apps, NeedTheirThreeTexts) {
    const JSON good = parse(R"({"bundleID":"com.apple.Music","bundlePath":"/System/Applications/Music.app",
                              "name":"Music"})");
    EXPECT_EQ(fromJSON<LaunchApp>(good), (LaunchApp{"com.apple.Music", "/System/Applications/Music.app", "Music"}));
    // Both app types refuse a missing text. Within a context such a failure costs the whole list,
    // not just the one app.
    for (const char* key : {"bundleID", "bundlePath", "name"}) {
        JSON without = good;
        without.erase(key);
        EXPECT_THROW(fromJSON<LaunchApp>(without), DecodingError) << key;
        EXPECT_THROW(fromJSON<DisabledApp>(without), DecodingError) << key;
        JSON number = good;
        number[key] = 1;
        EXPECT_THROW(fromJSON<LaunchApp>(number), DecodingError) << key;
    }
    // A launch app writes back exactly its three texts, while a disabled app always adds
    // askBeforeQuit.
    EXPECT_EQ(toJSON(fromJSON<LaunchApp>(good)), good);
    // Equality must take in the flag and the path, not just the bundle id, or comparisons
    // elsewhere would miss a change to them.
    EXPECT_NE((DisabledApp{"a", "/A.app", "A", true}), (DisabledApp{"a", "/A.app", "A", false}));
    EXPECT_NE((LaunchApp{"a", "/A.app", "A"}), (LaunchApp{"a", "/B.app", "A"}));
}

}  // namespace
}  // namespace nookery
