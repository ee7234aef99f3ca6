/*
 * Exercises the settings store through real property list files in a temporary home. Each test
 * changes settings through one or more UserDefaults objects and checks the result by reading the
 * file independently or through a second object. The store is expected to write each change at
 * once, to notice changes others make to the file, and to merge its own change into what is there
 * now. A file it cannot read must be kept under another name before anything replaces it; until
 * that succeeds, changes stay in memory.
 */
#include "foundation/UserDefaults.h"

#include "foundation/FileSystem.h"
#include "foundation/Logger.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace nookery {
namespace {

namespace stdfs = std::filesystem;
using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Value;

class UserDefaultsTest : public ::testing::Test {
protected:
    // The path lies in a subfolder that the helpers below create on demand, so a test can also
    // begin with no file at all.
    stdfs::path file() const { return home_.root() / "prefs" / "test.suite.plist"; }
    // Each call builds a separate object over the same path. Reading through a second one shows
    // that a value went through the file and not just through the first object's memory.
    UserDefaults open() const { return UserDefaults("test.suite", file()); }

    // What is on disk, read without the class under test.
    Dictionary onDisk() const {
        // A missing file, bytes that do not parse and a root that is not a dictionary all come
        // back as an empty dictionary. Comparing with a filled dictionary is therefore a full
        // check, while an empty result does not tell these cases apart.
        auto bytes = fs::readFile(file());
        if (!bytes) return {};
        auto v = plist::read(bytes.value());
        return v.ok() && v.value().is<Dictionary>() ? *v.value().getIf<Dictionary>() : Dictionary{};
    }
    // Replaces the file the way an editor or another program would: a new file under the same name.
    void replaceOnDisk(const Value& root, bool asXML = false) const {
        stdfs::create_directories(file().parent_path());
        auto bytes = asXML ? plist::writeXML(root) : plist::writeBinary(root);
        // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
        // as failed but runs on.
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(fs::writeFileAtomically(file(), bytes.value()).ok());
    }
    // Takes the bytes as they are, without a property list writer, so that a test can plant
    // content no writer would produce.
    void putRaw(const std::string& bytes) const {
        stdfs::create_directories(file().parent_path());
        ASSERT_TRUE(fs::writeFileAtomically(file(), bytes).ok());
    }
    std::vector<stdfs::path> keptBeside() const {
        std::vector<stdfs::path> found;
        // The iterator throws if the folder does not exist, so a file must have been put there
        // first. Calling rfind with position 0 tests for a prefix: only names that begin with the
        // marker are collected, whatever follows it.
        for (const auto& entry : stdfs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().rfind("test.suite.plist.unreadable-", 0) == 0) found.push_back(entry.path());
        return found;
    }

    // Belongs to the fixture, so it is in place before a test body starts and outlives the
    // UserDefaults objects local to that body.
    test::TempHome home_;
};

TEST_F(UserDefaultsTest, BooleanReadingCoercesNumbersAndTexts) {
    // The two expectations differ on purpose. Many values read as true or false, but isBoolean
    // holds only for a stored boolean or a number equal to 0 or 1: the integer 2 reads as true
    // without being a boolean, and so does the text "1".
    struct Case {
        const char* name;
        Value stored;
        bool asBool;
        bool isBoolean;
    };
    const Case cases[] = {
        {"true", Value(true), true, true},
        {"false", Value(false), false, true},
        {"integer 1", Value(1), true, true},
        {"integer 0", Value(0), false, true},
        {"integer 2", Value(2), true, false},
        {"integer -1", Value(-1), true, false},
        {"real 1.0", Value(1.0), true, true},
        {"real 0.0", Value(0.0), false, true},
        {"real 0.5", Value(0.5), true, false},
        {"YES", Value("YES"), true, false},
        {"yes", Value("yes"), true, false},
        {"Yes", Value("Yes"), true, false},
        {"true text", Value("true"), true, false},
        {"TRUE", Value("TRUE"), true, false},
        {"text 1", Value("1"), true, false},
        {"text 2 after spaces", Value("  2"), true, false},
        {"text -1", Value("-1"), true, false},
        {"text 12abc", Value("12abc"), true, false},
        {"NO", Value("NO"), false, false},
        {"false text", Value("false"), false, false},
        {"text 0", Value("0"), false, false},
        {"empty text", Value(""), false, false},
        {"text y", Value("y"), false, false},
        {"text yes please", Value("yes please"), false, false},
        {"data", Value(Data{1}), false, false},
        {"array", Value(Array{Value(true)}), false, false},
        {"dictionary", Value(Dictionary{{"a", true}}), false, false},
        {"date", Value(Date::fromReferenceDate(1.0)), false, false},
    };
    // Stored by another program; the types survive the disk.
    Dictionary stored;
    // All cases share one file, with the case name as the key. Names must stay distinct, because
    // emplace keeps the first entry and silently ignores a later one with the same key.
    for (const Case& c : cases) stored.emplace(c.name, c.stored);
    replaceOnDisk(Value(stored));
    UserDefaults reader = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.object(c.name), c.stored);
        EXPECT_EQ(reader.boolForKey(c.name), c.asBool);
        EXPECT_EQ(reader.isBoolean(c.name), c.isBoolean);
    }
}

TEST_F(UserDefaultsTest, AnAbsentKeyGivesNothingFalseOrZero) {
    UserDefaults d = open();
    // Storing another key first means that the file exists, so the checks below are about a
    // missing key and not a missing file.
    ASSERT_TRUE(d.setString("present", "other"));
    EXPECT_FALSE(d.object("absent"));
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_FALSE(d.isBoolean("absent"));
    EXPECT_FALSE(d.stringForKey("absent"));
    EXPECT_FALSE(d.arrayForKey("absent"));
    EXPECT_FALSE(d.dictionaryForKey("absent"));
    EXPECT_FALSE(d.dataForKey("absent"));
    EXPECT_EQ(d.integerForKey("absent"), 0);
    EXPECT_EQ(d.floatForKey("absent"), 0.0f);
    EXPECT_EQ(d.doubleForKey("absent"), 0.0);
}

TEST_F(UserDefaultsTest, TypedReadersConvertWhatThePlatformConverts) {
    replaceOnDisk(Value(Dictionary{
        {"int", 42},
        {"real", -3.9},
        {"bool", true},
        {"numeric text", " 47.6abc"},
        {"text", "left"},
        {"data", Data{1, 2}},
        {"array", Array{Value(1)}},
        {"nan", std::nan("")},
        {"huge", 1e300},
        {"huge text", "99999999999999999999"},
    }));
    UserDefaults d = open();

    // An empty text means that the value has no string reading, as for data and arrays. Integers
    // drop the fraction toward zero, so -3.9 gives -3, and stop at the 64-bit limit, so 1e300
    // gives the largest int64_t. Texts are read by their leading number: " 47.6abc" gives 47 and
    // 47.6, and "left" gives 0.
    struct Case {
        const char* key;
        std::optional<std::string> text;
        int64_t integer;
        double real;
    };
    const Case cases[] = {
        {"int", "42", 42, 42.0},
        {"real", "-3.9", -3, -3.9},
        {"bool", "1", 1, 1.0},
        {"numeric text", " 47.6abc", 47, 47.6},
        {"text", "left", 0, 0.0},
        {"data", std::nullopt, 0, 0.0},
        {"array", std::nullopt, 0, 0.0},
        {"huge", "1e+300", std::numeric_limits<int64_t>::max(), 1e300},
        {"huge text", "99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.stringForKey(c.key), c.text);
        EXPECT_EQ(d.integerForKey(c.key), c.integer);
        EXPECT_EQ(d.doubleForKey(c.key), c.real);
        EXPECT_EQ(d.floatForKey(c.key), static_cast<float>(c.real));
    }
    // Kept out of the table because NaN is unequal to itself, so the comparison of doubles there
    // could not succeed.
    EXPECT_EQ(d.integerForKey("nan"), 0);

    EXPECT_EQ(d.arrayForKey("array"), (Array{Value(1)}));
    EXPECT_FALSE(d.arrayForKey("data"));
    EXPECT_EQ(d.dataForKey("data"), (Data{1, 2}));
    EXPECT_FALSE(d.dataForKey("text"));
}

TEST_F(UserDefaultsTest, AFloatIsStoredNarrowedAndReadBackWidened) {
    UserDefaults d = open();
    // The nearest float to 47.6 is about 47.5999985. Widening it to double keeps that value and
    // does not restore 47.6, which is why the last check expects a difference.
    ASSERT_TRUE(d.setFloat(static_cast<float>(47.6), "tilesize"));
    UserDefaults again = open();
    EXPECT_EQ(again.floatForKey("tilesize"), 47.6f);
    EXPECT_EQ(again.doubleForKey("tilesize"), static_cast<double>(47.6f));
    EXPECT_NE(again.doubleForKey("tilesize"), 47.6);
}

TEST_F(UserDefaultsTest, RemoveAndChangesAreOnDiskAtOnce) {
    UserDefaults d = open();
    ASSERT_TRUE(d.setBool(true, "a"));
    ASSERT_TRUE(d.setInteger(7, "b"));
    // No synchronize call comes before this check: each setter must have written the file by the
    // time it returns.
    EXPECT_EQ(onDisk(), (Dictionary{{"a", true}, {"b", 7}}));
    auto bytes = fs::readFile(file());
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value().substr(0, 8), "bplist00");

    // A value the format cannot hold is refused and does not block later changes.
    EXPECT_FALSE(d.setString(std::string("nul\0inside", 10), "bad"));
    // The explicit length 10 above keeps the NUL inside the string; without it the text would end
    // at "nul" and be storable. The refused value must not stay in memory either, where it would
    // be part of the next write.
    EXPECT_FALSE(d.object("bad"));
    ASSERT_TRUE(d.setInteger(8, "b"));
    ASSERT_TRUE(d.setInteger(7, "b"));

    ASSERT_TRUE(d.removeObject("a"));
    EXPECT_FALSE(d.object("a"));
    EXPECT_EQ(onDisk(), (Dictionary{{"b", 7}}));
    // Removing a key that does not exist counts as success, since the wanted state already holds.
    EXPECT_TRUE(d.removeObject("never there"));
    EXPECT_TRUE(d.synchronize());
}

TEST_F(UserDefaultsTest, SeesAChangeMadeOnDisk) {
    UserDefaults d = open();
    // Writing and reading once gives the object a state of its own, so the checks after the
    // replacement show that it lets go of that state.
    ASSERT_TRUE(d.setString("before", "state"));
    EXPECT_EQ(d.stringForKey("state"), "before");

    replaceOnDisk(Value(Dictionary{{"state", "edited by hand"}, {"extra", true}}), /*asXML=*/true);
    EXPECT_EQ(d.stringForKey("state"), "edited by hand");
    EXPECT_TRUE(d.boolForKey("extra"));

    // A change made now lands on top of the edited file, not on top of what was read before.
    ASSERT_TRUE(d.setInteger(1, "mine"));
    EXPECT_EQ(onDisk(), (Dictionary{{"state", "edited by hand"}, {"extra", true}, {"mine", 1}}));

    // Deleting the file empties the domain too; values read earlier must not be served from
    // memory.
    stdfs::remove(file());
    EXPECT_FALSE(d.object("state"));
}

TEST_F(UserDefaultsTest, TwoDomainsOverOneFileKeepEachOthersChanges) {
    // Both objects are opened before anything is written, so neither has seen the other's keys.
    // The second write must pick up "one" from the file, and the third must pick up "two", or a
    // key would be lost.
    UserDefaults first = open();
    UserDefaults second = open();
    ASSERT_TRUE(first.setBool(true, "one"));
    ASSERT_TRUE(second.setBool(true, "two"));
    ASSERT_TRUE(first.setBool(true, "three"));
    EXPECT_EQ(onDisk(), (Dictionary{{"one", true}, {"two", true}, {"three", true}}));
    EXPECT_TRUE(second.boolForKey("three"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults shared = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            UserDefaults own = open();
            // Even threads write through the one shared object, and odd threads through their own
            // object over the same file. That covers threads competing inside one object as well
            // as separate objects competing for the file, with reads of the shared object mixed
            // in.
            for (int i = 0; i < 8; ++i) {
                const std::string key = std::to_string(t) + "-" + std::to_string(i);
                (t % 2 == 0 ? shared : own).setInteger(i, key);
                (void)shared.integerForKey(key);
            }
        });
    }
    // All writers must be finished before the file is counted, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto& th : threads) th.join();
    const Dictionary stored = onDisk();
    EXPECT_EQ(stored.size(), 32u);
    // Reading through the shared object also shows that it sees keys written by the odd threads'
    // objects. A missing key would read as 0 and pass for i = 0; the count of 32 above rules that
    // out.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(shared.integerForKey(std::to_string(t) + "-" + std::to_string(i)), i);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptBesideBeforeTheFirstWrite) {
    // The cases fail at different depths: no known format, a correct signature with a damaged
    // body, a valid list whose root is not a dictionary, and a file of zero length, which counts
    // as unreadable and not as absent.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"garbage", "this is not a property list"},
        {"damaged binary", "bplist00" + std::string(50, '\x01')},
        {"array at the top", plist::writeBinary(Value(Array{Value(1)})).value()},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        putRaw(bytes);
        // A fresh capture for each case, started before the store is opened, so the entries
        // searched below belong to this case alone.
        LogCapture log;
        UserDefaults d = open();
        EXPECT_FALSE(d.object("anything"));
        EXPECT_FALSE(d.boolForKey("anything"));
        // Reading alone leaves the file as it is.
        EXPECT_EQ(fs::readFile(file()).value(), bytes);
        EXPECT_TRUE(keptBeside().empty());

        ASSERT_TRUE(d.setBool(true, "fresh"));
        const auto kept = keptBeside();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(fs::readFile(kept[0]).value(), bytes);
        EXPECT_EQ(onDisk(), (Dictionary{{"fresh", true}}));
        bool logged = false;
        // The log entry must be an error and name the full path of the kept file, so that a user
        // can find the old settings.
        for (const auto& e : log.entries())
            if (e.level == LogLevel::error && e.message.find(kept[0].string()) != std::string::npos) logged = true;
        EXPECT_TRUE(logged);

        // Clears the kept file as well; otherwise the next case would find two and fail the count
        // of one. putRaw creates the folder again.
        stdfs::remove_all(file().parent_path());
    }
}

TEST_F(UserDefaultsTest, AnUnreadableFileThatCannotBeKeptBesideIsNotOverwritten) {
    putRaw("not a property list");
    // Take every name the file could be kept under during the next seconds (UTC time, then "-1" to "-99").
    std::vector<stdfs::path> blockers;
    // Covers six seconds, from one before now to four after, with 100 names each: 600 in all. The
    // write below has to happen inside that window to meet only taken names.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 4; ++t) {
        std::tm parts{};
        gmtime_r(&t, &parts);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
        const std::string base = "test.suite.plist.unreadable-" + std::string(stamp);
        // The first name is the bare time stamp and the others add a number, so i = 0 has no
        // suffix and i = 99 ends in "-99". A directory occupies a name just as a file would.
        for (int i = 0; i < 100; ++i) {
            blockers.push_back(file().parent_path() / (i == 0 ? base : base + "-" + std::to_string(i)));
            stdfs::create_directory(blockers.back());
        }
    }
    LogCapture log;
    UserDefaults d = open();
    // The setter reports failure because nothing reached the disk, yet the value can be read back
    // from this object.
    EXPECT_FALSE(d.setBool(true, "fresh"));
    EXPECT_TRUE(d.boolForKey("fresh"));  // held in memory for this run
    EXPECT_EQ(fs::readFile(file()).value(), "not a property list");
    EXPECT_TRUE(log.contains("settings are not saved"));

    // Once a name is free, the held change reaches the disk and the old file is kept.
    for (const auto& b : blockers) stdfs::remove(b);
    EXPECT_TRUE(d.synchronize());
    const auto kept = keptBeside();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fs::readFile(kept[0]).value(), "not a property list");
    EXPECT_EQ(onDisk(), (Dictionary{{"fresh", true}}));
}

TEST_F(UserDefaultsTest, TheStandardDomainLivesInTheConfigFolderAndFollowsTheEnvironment) {
    const stdfs::path expected = home_.configHome() / "com.nookery.Nookery.plist";
    // Storing false makes the later check of object() one of presence: it must succeed although
    // the value itself is false.
    ASSERT_TRUE(UserDefaults::standard().setBool(false, "automationsEnabled"));
    EXPECT_EQ(UserDefaults::standard().file(), expected);
    auto bytes = fs::readFile(expected);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(plist::read(bytes.value()).value(), Value(Dictionary{{"automationsEnabled", false}}));
    EXPECT_TRUE(UserDefaults::standard().object("automationsEnabled"));
    {
        // A second temporary home takes over the environment while it lives. standard() must
        // therefore work out its path again and not hold on to the first; when the block ends, the
        // first home's file and value are back.
        test::TempHome other;
        EXPECT_FALSE(UserDefaults::standard().object("automationsEnabled"));
        EXPECT_EQ(UserDefaults::standard().file(), other.configHome() / "com.nookery.Nookery.plist");
    }
    EXPECT_TRUE(UserDefaults::standard().isBoolean("automationsEnabled"));
}

TEST_F(UserDefaultsTest, SuitesLiveUnderTheHostRoot) {
    auto dock = UserDefaults::suite("com.apple.dock");
    ASSERT_NE(dock, nullptr);
    const stdfs::path expected = home_.dataHome() / "nookery-host" / "Preferences" / "com.apple.dock.plist";
    EXPECT_EQ(dock->file(), expected);
    EXPECT_EQ(dock->suiteName(), "com.apple.dock");
    EXPECT_FALSE(dock->stringForKey("orientation"));
    ASSERT_TRUE(dock->setString("left", "orientation"));
    EXPECT_TRUE(stdfs::is_regular_file(expected));
    // A new object for the same suite finds the value, so it came from the file.
    EXPECT_EQ(UserDefaults::suite("com.apple.dock")->stringForKey("orientation"), "left");

    // The name becomes a file name, so an empty name, dot names and names with a slash are refused
    // with a null pointer. "../escape" would otherwise lead out of the Preferences folder.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UserDefaults::suite(bad), nullptr);
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With neither variable set there is no folder to build the path from, so even a well-formed
    // name gives a null pointer.
    EXPECT_EQ(UserDefaults::suite("com.apple.dock"), nullptr);
}

}  // namespace
}  // namespace nookery
