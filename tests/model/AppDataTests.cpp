/*
 * Tests reading and writing of the application's data file, which comes in two forms: an object
 * with a list of contexts and optional fields, and an older bare array of contexts. One table of
 * texts drives both the reader that builds a whole record and the reader that hands over contexts
 * one at a time, and the two must agree. Further tests write records and read them back, check
 * that equal archives share storage, and compare the fast parser with the JSON library on the same
 * texts, errors included.
 */
#include "model/AppData.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace nookery::test {
namespace {

// Holds just an id, a name and an icon, the keys a context cannot do without; everything else
// about it is left to defaults.
constexpr const char* kContextA = R"({"id":"11111111-1111-1111-1111-111111111111","name":"A","icon":"person"})";
constexpr const char* kContextB = R"({"id":"22222222-2222-2222-2222-222222222222","name":"B","icon":"home"})";

// The extra text is pasted straight after the closing bracket of the contexts, so it must be empty
// or begin with a comma. Passing ,"savedAt":1 gives {"contexts":[A,B],"savedAt":1}.
std::string objectWith(const std::string& extraKeys) {
    return std::string(R"({"contexts":[)") + kContextA + "," + kContextB + "]" + extraKeys + "}";
}

// The members after readable matter only for texts that read, since both tests stop early on a
// refused one; refused cases leave them at their defaults. The text is a std::string so that it
// can contain a NUL byte. The name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores.
struct DecodeCase {
    const char* name;
    std::string text;
    bool readable;
    AppDataForm form = AppDataForm::object;
    size_t contexts = 0;
    std::optional<std::string> active = std::nullopt;
};

class AppDataDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AppDataDecoding, ReadsTheObjectAndTheBareArrayFormsAndNothingElse) {
    const DecodeCase& c = GetParam();
    auto decoded = readAppData(c.text);
    ASSERT_EQ(decoded.has_value(), c.readable) << c.text;
    if (!decoded) return;
    EXPECT_EQ(decoded->form, c.form);
    EXPECT_EQ(decoded->data.contexts.size(), c.contexts);
    // Comparing the id as text also checks its normal form: an id given in lower case must come
    // back in upper case. A record without an active context compares as an empty optional.
    EXPECT_EQ(decoded->data.activeContextID ? std::optional(decoded->data.activeContextID->uuidString()) : std::nullopt,
              c.active);
    // The bare array has no place for these two fields, so they must be unset. Its active context
    // is the first one in the list, or none when the list is empty.
    if (c.form == AppDataForm::legacyArray) {
        EXPECT_FALSE(decoded->data.deviceName);
        EXPECT_FALSE(decoded->data.savedAt);
    }
}

// The reading that keeps no record takes the texts the record's reading takes, and hands over its contexts.
TEST_P(AppDataDecoding, ContextByContextTheSameTextsGiveTheSameContexts) {
    const DecodeCase& c = GetParam();
    std::vector<std::string> taken;
    // The first callback announces a new start and must discard what was collected. A text that is
    // read twice, such as the one with a negative zero after the contexts, would otherwise yield
    // A, B, A, B where the record has A, B.
    const bool read = readEachContext(c.text, [&] { taken.clear(); },
                                      [&](ContextProfile&& context) { taken.push_back(context.name); });
    EXPECT_EQ(read, c.readable) << c.text;
    // Contexts may already have been handed over when a later value makes the read fail, so the
    // collected names mean something only after success.
    if (!read) return;
    const auto decoded = readAppData(c.text);
    ASSERT_TRUE(decoded);
    std::vector<std::string> names;
    for (const auto& context : decoded->data.contexts) names.push_back(context.name);
    EXPECT_EQ(taken, names);
}

// Must match the id inside kContextA, because a bare array makes its first context the active one.
const std::string kAppDataIDA = "11111111-1111-1111-1111-111111111111";

// Every entry runs through both parameterized tests above. The last argument turns the case name
// into the test's suffix, so that a failure names its case and not just an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDataDecoding,
    ::testing::Values(
        DecodeCase{"emptyContexts", R"({"contexts":[]})", true, AppDataForm::object, 0},
        DecodeCase{"activeAndStamp",
                   objectWith(R"(,"activeContextID":"22222222-2222-2222-2222-222222222222","deviceName":"Mac",)"
                              R"("savedAt":700000000.5)"),
                   true, AppDataForm::object, 2, "22222222-2222-2222-2222-222222222222"},
        DecodeCase{"activeInLowerCase", objectWith(R"(,"activeContextID":"11111111-aaaa-1111-1111-111111111111")"),
                   true, AppDataForm::object, 2, "11111111-AAAA-1111-1111-111111111111"},
        DecodeCase{"nullActive", objectWith(R"(,"activeContextID":null,"deviceName":null,"savedAt":null)"), true,
                   AppDataForm::object, 2},
        DecodeCase{"unknownKeysIgnored", objectWith(R"(,"future":{"x":1})"), true, AppDataForm::object, 2},
        DecodeCase{"bareArray", std::string("[") + kContextA + "," + kContextB + "]", true, AppDataForm::legacyArray, 2,
                   kAppDataIDA},
        DecodeCase{"emptyBareArray", "[]", true, AppDataForm::legacyArray, 0},
        // The contexts read well before the value after them fails the record.
        DecodeCase{"savedAtText", objectWith(R"(,"savedAt":"yesterday")"), false},
        // Met after the contexts, a negative zero has the whole text read a second time.
        DecodeCase{"negativeZeroAfterTheContexts", objectWith(R"(,"savedAt":-0.0)"), true, AppDataForm::object, 2},
        DecodeCase{"deviceNameNumber", objectWith(R"(,"deviceName":3)"), false},
        DecodeCase{"activeNotUUID", objectWith(R"(,"activeContextID":"not-a-uuid")"), false},
        DecodeCase{"noContexts", R"({"activeContextID":"11111111-1111-1111-1111-111111111111"})", false},
        DecodeCase{"contextsNull", R"({"contexts":null})", false},
        DecodeCase{"contextsObject", R"({"contexts":{}})", false},
        DecodeCase{"oneBadContext", std::string(R"({"contexts":[)") + kContextA + R"(,{"id":"x","name":"B","icon":"i"}]})",
                   false},
        DecodeCase{"badContextInArray", std::string("[") + kContextA + R"(,{"name":"no id","icon":"i"}])", false},
        DecodeCase{"notJSON", "{\"contexts\":[", false},
        // A NUL byte is JSON nowhere; taken for the end of the text, it would close the last value before it.
        DecodeCase{"nulBeforeTheClosingBrace",
                   R"({"contexts":[{"id":"AAAAAAAA-1111-1111-1111-111111111111","name":"W","icon":"x"}],"a":1)" +
                       std::string(1, '\0') + "}",
                   false},
        DecodeCase{"empty", "", false},
        DecodeCase{"text", "\"hello\"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The data-file fuzz target starts from these files: each must read, in its form, or the fuzzer would start
// from nothing but refusals.
TEST(AppDataFuzzSeeds, EverySeedReadsInItsForm) {
    struct Seed {
        const char* file;
        AppDataForm form;
        size_t contexts;
    };
    for (const Seed& seed : {Seed{"object.json", AppDataForm::object, 2}, Seed{"bare-array.json", AppDataForm::legacyArray, 2},
                             Seed{"legacy-DenHopperData.json", AppDataForm::legacyArray, 1}}) {
        SCOPED_TRACE(seed.file);
        std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/data-file/" + seed.file, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function and not a string. A file that cannot be opened gives an empty string,
        // which the next check reports before any parsing.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        auto decoded = readAppData(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->form, seed.form);
        EXPECT_EQ(decoded->data.contexts.size(), seed.contexts);
    }
}

TEST(AppDataEncoding, WritesOptionalKeysOnlyWhenSetAndReadsBackEqual) {
    AppData data;
    data.contexts.push_back(ContextProfile::make("Work", "briefcase"));
    // With just the contexts set, the unset fields must be left out of the text entirely, not
    // written as null.
    std::string bare = encodeAppData(data);
    JSON json = JSON::parse(bare);
    EXPECT_TRUE(json.contains("contexts"));
    EXPECT_FALSE(json.contains("activeContextID"));
    EXPECT_FALSE(json.contains("deviceName"));
    EXPECT_FALSE(json.contains("savedAt"));
    EXPECT_EQ(bare.find('\n'), std::string::npos) << "written compactly";

    data.activeContextID = data.contexts[0].id;
    // The quotes need escaping in JSON and the check mark takes several bytes in UTF-8, so the
    // round trip covers both.
    data.deviceName = "Studio \"Mac\" ✓";
    // The literal has more digits than a double can hold; near this size neighbouring doubles are
    // about 1.2e-7 apart. Comparing bits below demands that the written text bring back exactly
    // the same double, not one close to it.
    data.savedAt = Date::fromReferenceDate(787654321.123456789);
    auto decoded = readAppData(encodeAppData(data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->form, AppDataForm::object);
    EXPECT_EQ(decoded->data.activeContextID, data.activeContextID);
    EXPECT_EQ(decoded->data.deviceName, data.deviceName);
    ASSERT_TRUE(decoded->data.savedAt);
    EXPECT_TRUE(sameBits(decoded->data.savedAt->timeIntervalSinceReferenceDate(),
                         data.savedAt->timeIntervalSinceReferenceDate()));
    ASSERT_EQ(decoded->data.contexts.size(), 1u);
    expectSameContext(decoded->data.contexts[0], data.contexts[0]);
    EXPECT_EQ(JSON::parse(encodeAppData(data))["activeContextID"], data.activeContextID->uuidString());
}

// The record of a switch under way: written only while there is one, read back whole, and never the reason a
// file cannot be read (an older program wrote none, a newer one may write it otherwise).
TEST(AppDataUnfinishedSwitch, IsWrittenOnlyWhileSetReadsBackAndAMalformedOneReadsAsNone) {
    AppData data;
    data.contexts.push_back(ContextProfile::make("Work", "briefcase"));
    data.contexts.push_back(ContextProfile::make("Home", "house"));
    EXPECT_FALSE(JSON::parse(encodeAppData(data)).contains("unfinishedSwitch"));

    // Two switches are tried, one that leaves a context and one that comes from none. In the
    // second case the "from" key must be absent from the text, and reading it back must again give
    // no origin.
    for (const auto& running : {UnfinishedSwitch{data.contexts[1].id, data.contexts[0].id},
                                UnfinishedSwitch{data.contexts[1].id, std::nullopt}}) {
        data.unfinishedSwitch = running;
        const std::string text = encodeAppData(data);
        const JSON written = JSON::parse(text)["unfinishedSwitch"];
        EXPECT_EQ(written["to"], running.to.uuidString());
        EXPECT_EQ(written.contains("from"), running.from.has_value());
        auto decoded = readAppData(text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->data.unfinishedSwitch, running);
    }

    const std::string to = R"("to":"22222222-2222-2222-2222-222222222222")";
    // The entries separate two kinds of "from": null means that there was no earlier context and
    // the switch is kept, while a wrong type such as 5 drops the whole switch. A missing or
    // unreadable "to" drops it as well.
    const std::pair<std::string, std::optional<UnfinishedSwitch>> cases[] = {
        {R"(,"unfinishedSwitch":{)" + to + R"(,"from":"11111111-1111-1111-1111-111111111111"})",
         UnfinishedSwitch{*UUID::fromString("22222222-2222-2222-2222-222222222222"),
                          *UUID::fromString("11111111-1111-1111-1111-111111111111")}},
        {R"(,"unfinishedSwitch":{)" + to + R"(,"from":null})",
         UnfinishedSwitch{*UUID::fromString("22222222-2222-2222-2222-222222222222"), std::nullopt}},
        {R"(,"unfinishedSwitch":null)", std::nullopt},
        {R"(,"unfinishedSwitch":"22222222-2222-2222-2222-222222222222")", std::nullopt},
        {R"(,"unfinishedSwitch":{"from":"11111111-1111-1111-1111-111111111111"})", std::nullopt},
        {R"(,"unfinishedSwitch":{"to":"not an id"})", std::nullopt},
        {R"(,"unfinishedSwitch":{)" + to + R"(,"from":5})", std::nullopt},
    };
    for (const auto& [keys, expected] : cases) {
        SCOPED_TRACE(keys);
        auto decoded = readAppData(objectWith(keys));
        ASSERT_TRUE(decoded) << "the record reads whatever the switch's record holds";
        // Both contexts must survive whatever the switch looks like, so a bad switch costs nothing
        // but itself.
        EXPECT_EQ(decoded->data.contexts.size(), 2u);
        EXPECT_EQ(decoded->data.unfinishedSwitch, expected);
    }
}

// Contexts captured from the same Dock hold one copy of its archive once read, in both forms of the file; the
// contexts still read and write as before.
TEST(AppDataSharing, EqualDockArchivesAreHeldOnce) {
    AppData data;
    // Work and Home share one content, Studio and Travel another. All four are three bytes long
    // and the two contents differ only in the last byte, so sharing has to go by content, not
    // length. Studio and Travel are not neighbours, so comparing each context with just the one
    // before it would miss them.
    for (const auto& [name, archive] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
             {"Work", {1, 2, 3}}, {"Home", {1, 2, 3}}, {"Studio", {1, 2, 4}}, {"Empty", {}}, {"Travel", {1, 2, 4}}}) {
        data.contexts.push_back(ContextProfile::make(name, "briefcase"));
        data.contexts.back().dockConfig.pinnedApps = archive;
    }
    const std::string text = encodeAppData(data);
    // The contexts array written on its own is the older bare form, so both files hold the same
    // five contexts.
    const std::string legacy = JSON::parse(text)["contexts"].dump();
    for (const std::string& file : {text, legacy}) {
        const auto decoded = readAppData(file);
        ASSERT_TRUE(decoded);
        const auto& read = decoded->data.contexts;
        ASSERT_EQ(read.size(), 5u);
        EXPECT_TRUE(read[0].dockConfig.pinnedApps.sharesWith(read[1].dockConfig.pinnedApps));
        EXPECT_TRUE(read[2].dockConfig.pinnedApps.sharesWith(read[4].dockConfig.pinnedApps));
        EXPECT_FALSE(read[0].dockConfig.pinnedApps.sharesWith(read[2].dockConfig.pinnedApps));
        EXPECT_TRUE(read[3].dockConfig.pinnedApps.empty());
        // Sharing must not change what a context contains: each one still equals the one that was
        // written.
        for (std::size_t i = 0; i < read.size(); ++i) expectSameContext(read[i], data.contexts[i]);
    }
}

// A record's outcome as text: the record written again, or the error's kind, text and coding path.
std::string appDataOutcome(JSONRead root) {
    // Success and failure both become a string, so one comparison covers them. Writing the record
    // again brings every encoded field into the comparison, and the coding path shows where an
    // error arose. Only DecodingError is turned into text; other exceptions pass through to the
    // test.
    try {
        return encodeAppData(fromJSON<AppData>(root));
    } catch (const DecodingError& error) {
        std::string path;
        for (const auto& component : error.codingPath()) path += "/" + component;
        return "error " + std::to_string(static_cast<int>(error.kind())) + " " + error.what() + " at " + path;
    }
}

// The keys follow the three required ones directly, so the text must be empty or start with a
// comma. Passing a key that is already there, such as ,"name":"B", produces an object with a
// repeated key, which some cases below rely on.
std::string contextObjectWith(const std::string& keys) {
    return R"({"id":"11111111-1111-1111-1111-111111111111","name":"A","icon":"person")" + keys + "}";
}

// Reads in binary mode so that the bytes reach the parser unchanged.
std::string dataFileFixture(const std::string& name) {
    std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/data-file/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records are read straight from the fast parser's document; the library's value of the same text must give
// the same record, or the same error.
TEST(AppDataBothSides, ReadTheSameRecordOrTheSameError) {
    // Fills in many optional parts of a record at once, so that the comparison also reaches nested
    // rules, links, archives and dates that the short texts below do not contain.
    AppData full;
    {
        ContextProfile c = ContextProfile::make("Work \"desk\" ✓", "briefcase");
        c.wallpaperPaths["Built-in"] = URL::fileURL("/Users/me/Pictures/a b.heic");
        c.wallpaperPaths["DELL"] = URL::fileURL("/Users/me/Pictures/Wide.jpg");
        // The byte FF cannot occur in valid UTF-8, so this name cannot stand in JSON text as it
        // is; the record is therefore written with InvalidText::replace below.
        c.desktopFileRules.fileNames = {"Report.pdf", std::string("bad \xFF name"), "Notes.txt"};
        c.dockConfig.pinnedApps = {0, 1, 2, 250, 251, 252, 253};
        c.dockConfig.autohideDelay = 0.15f;
        c.automationRules = {AutomationRule{UUID::random(), {TimePredicate{UUID::random(), "09:00", std::set<std::int64_t>{2, 3}},
                                                             WiFiPredicate{UUID::random(), "Home"}}}};
        c.hotkeySlot = 3;
        c.lastActivatedAt = Date::fromReferenceDate(780000000.25);
        c.disabledApps = {DisabledApp{"com.example.Music", "/Applications/Music.app", "Music", false}};
        c.launchApps = {LaunchApp{"com.example.Mail", "/Applications/Mail.app", "Mail"}};
        full.contexts = {c, ContextProfile::make("Home", "house")};
        full.activeContextID = c.id;
        full.deviceName = "Studio";
        full.savedAt = Date::fromReferenceDate(787000000.5);
    }
    const std::string context = contextObjectWith("");
    // No expected result is listed with the texts: the outcome by way of the library's value is
    // the expectation. A new case needs only its text, whether it is readable, wrong in type or
    // not JSON at all.
    const std::string cases[] = {
        encodeAppData(full, InvalidText::replace),
        dataFileFixture("object.json"), dataFileFixture("bare-array.json"), dataFileFixture("legacy-DenHopperData.json"),
        // repeated keys: the last counts, and a value it replaces is never read
        R"({"contexts":[],"contexts":[)" + context + "]}",
        R"({"contexts":[)" + context + R"(],"contexts":5})",
        R"({"contexts":[)" + contextObjectWith(R"(,"name":"B","icon":"x","icon":"y")") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"wallpaperPaths":{"b":"file:///b","a":"not a url","a":"file:///a"})") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":"x","hotkeySlot":4)") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":4,"hotkeySlot":"x")") + "]}",
        // wrong types, nulls and missing keys, at every depth
        R"({"contexts":[{"id":5,"name":"A","icon":"x"}]})",
        R"({"contexts":[)" + context + R"(,{"id":"11111111-1111-1111-1111-111111111111","name":["A"],"icon":"x"}]})",
        R"({"contexts":null})", R"({"contexts":{}})", "{}", "[]", R"("text")", "3", "null",
        R"({"contexts":[{"id":"11111111-1111-1111-1111-111111111111","icon":"x"}]})",
        R"({"contexts":[)" + context + R"(],"deviceName":null,"activeContextID":null,"savedAt":null})",
        R"({"contexts":[)" + context + R"(],"deviceName":true})",
        R"({"contexts":[)" + contextObjectWith(R"(,"dockConfig":{"size":"big"},"startAtLogin":1,"disabledApps":[5])") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"automationRules":[{"id":"11111111-1111-1111-1111-111111111111","predicates":[{"time":{},"wifi":{}}]}])") + "]}",
        // numbers: negative zeros, the edges of 64 bits and beyond
        R"({"contexts":[],"savedAt":-0})", R"({"contexts":[],"savedAt":-0.0})",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":-0)") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":-0.0,"lastActivatedAt":-0)") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":9223372036854775808)") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":2.5)") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"hotkeySlot":1e300)") + "]}",
        R"({"contexts":[],"savedAt":18446744073709551616})",
        R"({"contexts":[],"savedAt":1e400})",
        // text that does not read: bad UUIDs, bad Base64, bad URLs
        R"({"contexts":[{"id":"not-a-uuid","name":"A","icon":"x"}]})",
        R"({"contexts":[],"activeContextID":"11111111-1111-1111-1111-11111111111"})",
        R"({"contexts":[)" + contextObjectWith(R"(,"desktopFileRules":{"fileNames":["a","b"],"fileNameBytes":["YQ==","Yg="]})") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"desktopFileRules":{"fileNames":["a"],"fileNameBytes":["YQ==","/w=="]})") + "]}",
        R"({"contexts":[)" + contextObjectWith(R"(,"desktopFileRules":{"fileNames":[1],"files":["file:///d/x%20y.txt","file:///e/"]})") + "]}",
        // nesting deeper than the fast parser follows
        R"({"contexts":[],"deep":)" + std::string(1500, '[') + std::string(1500, ']') + "}",
    };
    for (const auto& text : cases) {
        // Shortened because the deeply nested case alone holds 3000 brackets, which would flood a
        // failure message.
        SCOPED_TRACE(text.substr(0, 160));
        // With exceptions turned off, a text that does not parse yields a discarded value, which
        // is_discarded reports below.
        const JSON library = JSON::parse(text, nullptr, /*allow_exceptions=*/false);
        // Keeps this text unless the callback runs, so it stands for a parse that produced no
        // root. The last check then expects the same words exactly when the library discarded the
        // text too.
        std::string viewed = "not JSON";
        // The callback receives the fast parser's view of the text, while the library's value goes
        // to the same function directly. Both take one decoding path, so a difference in outcome
        // comes from how the two sides present the values.
        const bool read = readJSON(text, [&](JSONRead root) { viewed = appDataOutcome(root); });
        EXPECT_EQ(read, !library.is_discarded());
        EXPECT_EQ(viewed, library.is_discarded() ? "not JSON" : appDataOutcome(library));
    }
}

TEST(AppDataBothSides, TellNegativeZeroFromTheIntegerZero) {
    // Written as -0 the number is an integer, and integers have no negative zero, so the sign is
    // lost. Written as -0.0 or -0.0e0 it is a floating-point number and keeps its sign.
    for (const auto& [text, negative] : {std::pair{R"({"contexts":[],"savedAt":-0})", false},
                                         std::pair{R"({"contexts":[],"savedAt":-0.0})", true},
                                         std::pair{R"({"contexts":[],"savedAt":-0.0e0})", true},
                                         std::pair{R"({"contexts":[],"savedAt":0})", false}}) {
        auto decoded = readAppData(text);
        ASSERT_TRUE(decoded && decoded->data.savedAt) << text;
        const double seconds = decoded->data.savedAt->timeIntervalSinceReferenceDate();
        // Both zeros compare equal to 0.0, so this check cannot tell them apart; the sign bit read
        // next does.
        EXPECT_EQ(seconds, 0.0) << text;
        EXPECT_EQ(std::signbit(seconds), negative) << text;
    }
}

}  // namespace
}  // namespace nookery::test
