/*
 * Checks keyed archives in both directions, reading them with KeyedUnarchiver and writing them
 * with archivedData. Input comes from fixture files, from object tables built by hand, and from
 * the archiver's own output, which is then read back. The hand-built tables depend on position: a
 * Uid is an index into "$objects", entry 0 is "$null", and the root is entry 1 unless a test says
 * otherwise. The decode helper keeps failure to open apart from failure to decode, and the later
 * tests rely on that difference.
 */
#include "foundation/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace nookery {

namespace {

using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Uid;
using plist::Value;

// A class passes when a name in its chain is listed here, not only its first name. An
// NSMutableArray whose chain continues with NSArray is therefore accepted, while NSSet followed by
// NSObject is not.
const std::vector<std::string> kAllowed{"NSArray", "NSDictionary", "NSString", "NSNumber",
                                        "NSData",  "NSDate",       "NSURL"};

// Reads a fixture whole, in binary mode so that no byte is translated. A file that does not open
// is recorded as a failure under its name, but the test goes on with whatever was read, so a
// decoding failure may follow it.
Data fixture(const std::string& name) {
    std::ifstream in(std::string(NOOKERY_FIXTURES_DIR) + "/keyed-archive/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Serializes a value as a binary property list and copies the bytes into the Data that the
// unarchiver is opened with.
Data binary(const Value& value) {
    auto bytes = plist::writeBinary(value);
    EXPECT_TRUE(bytes.ok());
    return Data(bytes->begin(), bytes->end());
}

// An archive laid out by hand: the object table and the top-level reference.
Data archive(Array objects, Value root = Value(Uid{1})) {
    // Nothing here checks that the references fit the table, which lets a test build a broken
    // archive as easily as a sound one. The key "root" is the one decodeObject looks up when it is
    // given no key.
    Dictionary top;
    top["$archiver"] = "NSKeyedArchiver";
    top["$version"] = 100000;
    top["$top"] = Dictionary{{"root", std::move(root)}};
    top["$objects"] = std::move(objects);
    return binary(Value(std::move(top)));
}

// The chain runs from the class itself to its ancestors and must not be empty, because its front
// also becomes "$classname". For {"NSArray", "NSObject"} the class name is NSArray and "$classes"
// holds both.
Value classDescription(std::vector<std::string> chain) {
    Array names;
    for (const auto& n : chain) names.emplace_back(n);
    return Dictionary{{"$classname", Value(chain.front())}, {"$classes", std::move(names)}};
}

// Both parameters are positions in the object table, not values. arrayInstance({2, 2, 3, 3}, 4) is
// an array of four elements taken from entries 2 and 3, with its class description at entry 4.
Value arrayInstance(std::vector<uint64_t> refs, uint64_t classRef) {
    Array list;
    for (auto r : refs) list.emplace_back(Uid{r});
    return Dictionary{{"NS.objects", std::move(list)}, {"$class", Value(Uid{classRef})}};
}

// Keeps four outcomes apart: not opened with an error, opened with a value, opened with an error,
// and opened with neither. The last means that the root is null or absent, which is no failure.
struct Decoded {
    bool opened = false;
    std::optional<Value> value;
    std::optional<Error> error;
};

// Opens and decodes in one step, stopping at the first error. A successful decodeObject still
// yields an optional, so a null root passes through the last return as an empty value without an
// error.
Decoded decode(const Data& bytes, const std::vector<std::string>& allowed = kAllowed) {
    auto unarchiver = KeyedUnarchiver::open(bytes);
    if (!unarchiver) return {false, std::nullopt, unarchiver.error()};
    auto decoded = (*unarchiver)->decodeObject(allowed);
    if (!decoded) return {true, std::nullopt, decoded.error()};
    return {true, *decoded, std::nullopt};
}

// Returns a reference into the list, so the list must outlive it. Both getIf results are
// dereferenced unchecked: the value has to be an array and element i a dictionary.
const Dictionary& tileAt(const Value& list, size_t i) { return *list.getIf<Array>()->at(i).getIf<Dictionary>(); }

}  // namespace

// ---- Archives written by a Mac --------------------------------------------------------------------------------

TEST(KeyedArchiveTest, ReadsAMacDockTileListWithMutableClassesSharedTextsAnd64BitGUIDs) {
    auto result = decode(fixture("dock-tiles-mac.bplist"));
    ASSERT_TRUE(result.opened);
    ASSERT_TRUE(result.value) << (result.error ? result.error->fullDescription() : "");
    const auto& list = *result.value->getIf<Array>();
    ASSERT_EQ(list.size(), 5u);

    const auto& safari = tileAt(*result.value, 0);
    // 2839410287 is above 2147483647, the largest signed 32-bit number, and the two GUIDs checked
    // further down do not fit in 32 bits at all. A narrower integer anywhere on the way would
    // change them.
    EXPECT_EQ(safari.at("GUID"), Value(int64_t{2839410287}));
    EXPECT_EQ(safari.at("tile-type"), Value("file-tile"));
    const auto& data = *safari.at("tile-data").getIf<Dictionary>();
    EXPECT_EQ(data.at("bundle-identifier"), Value("com.apple.Safari"));
    EXPECT_EQ(data.at("dock-extra"), Value(false));
    // The zero byte in the middle shows that data is carried by its length and does not end at the
    // first zero as a C string would.
    EXPECT_EQ(data.at("book"), Value(Data{'b', 'o', 'o', 'k', 0, 1, 2, 3, 'm', 'a', 'r', 'k', 'e', 'r'}));
    EXPECT_EQ(*data.at("file-data").find("_CFURLString"), Value("file:///Applications/Safari.app/"));

    // A label kept as an NSMutableString reads as plain text.
    EXPECT_EQ(*tileAt(*result.value, 1).at("tile-data").find("file-label"), Value("Notes"));
    EXPECT_EQ(tileAt(*result.value, 1).at("GUID"), Value(int64_t{9876543210}));
    EXPECT_EQ(tileAt(*result.value, 2).at("GUID"), Value(int64_t{123456789012}));
    // An empty dictionary stays present as an empty dictionary; it is not dropped or read as null.
    EXPECT_EQ(tileAt(*result.value, 2).at("tile-data"), Value(Dictionary{}));
}

// XML property lists have no type for references, so each one is written as a dictionary with a
// CF$UID key. The bytes go through the same decode call with no hint of their format, so telling
// the forms apart is left to the reader.
TEST(KeyedArchiveTest, ReadsTheXMLFormWithItsCFUIDReferences) {
    auto result = decode(fixture("dock-tiles-mac.xml"));
    ASSERT_TRUE(result.value) << (result.error ? result.error->fullDescription() : "");
    ASSERT_EQ(result.value->getIf<Array>()->size(), 2u);
    EXPECT_EQ(*tileAt(*result.value, 0).at("tile-data").find("file-label"), Value("Safari"));
    EXPECT_EQ(tileAt(*result.value, 1).at("GUID"), Value(int64_t{9999999999}));
}

TEST(KeyedArchiveTest, ReadsEveryAllowedClass) {
    auto result = decode(fixture("all-classes.bplist"));
    ASSERT_TRUE(result.value) << (result.error ? result.error->fullDescription() : "");
    const auto& item = tileAt(*result.value, 0);
    // 2024-03-01 12:00 UTC in seconds since 2001-01-01.
    EXPECT_EQ(item.at("date"), Value(Date::fromReferenceDate(730987200.0)));
    EXPECT_EQ(item.at("data"), Value(Data{0x00, 0xff}));
    // A URL reads as its absolute text, resolved against its base.
    EXPECT_EQ(item.at("url"), Value("file:///Applications/Notes.app/"));
    EXPECT_EQ(item.at("integer"), Value(int64_t{-42}));
    EXPECT_EQ(item.at("big"), Value(int64_t{9999999999}));
    EXPECT_EQ(item.at("real"), Value(0.25));
    // A boolean keeps its own kind and does not turn into the integer 1.
    EXPECT_EQ(item.at("flag"), Value(true));
    // A text that reads "$null" is a text, not the null object.
    EXPECT_EQ(item.at("text"), Value("$null"));
}

// Compares decoded values rather than bytes, since the output is binary even when the fixture was
// XML. Writing may change the form of the archive but not what it decodes to.
TEST(KeyedArchiveTest, EveryDecodedFixtureRoundTripsThroughOurArchiver) {
    for (const char* name : {"dock-tiles-mac.bplist", "dock-tiles-mac.xml", "all-classes.bplist"}) {
        SCOPED_TRACE(name);
        auto first = decode(fixture(name));
        ASSERT_TRUE(first.value);
        auto written = archivedData(*first.value);
        ASSERT_TRUE(written) << written.error().fullDescription();
        // The first eight bytes of a binary property list are its magic and format version.
        EXPECT_EQ(std::string(written->begin(), written->begin() + 8), "bplist00");
        auto second = decode(*written);
        ASSERT_TRUE(second.value) << (second.error ? second.error->fullDescription() : "");
        EXPECT_EQ(*second.value, *first.value);
    }
}

TEST(KeyedArchiveTest, WritesTheArchiveLayoutAMacReads) {
    Value root = Array{Value(Dictionary{{"GUID", Value(int64_t{9999999999})}, {"tile-type", Value("file-tile")}}),
                       Value("$null"), Value(Date::fromReferenceDate(12.5))};
    auto bytes = archivedData(root);
    ASSERT_TRUE(bytes);
    // Parses the bytes as a plain property list instead of unarchiving them. A mistake shared by
    // writer and reader would survive a round trip, but it shows up when the layout itself is
    // inspected.
    auto parsed = plist::read(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed->find("$archiver"), Value("NSKeyedArchiver"));
    EXPECT_EQ(*parsed->find("$version"), Value(100000));
    EXPECT_EQ(*parsed->find("$top"), Value(Dictionary{{"root", Value(Uid{1})}}));
    const auto& objects = *parsed->find("$objects")->getIf<Array>();
    EXPECT_EQ(objects.at(0), Value("$null"));
    // The root array names its class through a class description with the whole chain.
    const auto& rootInstance = *objects.at(1).getIf<Dictionary>();
    // The class description is found by following "$class", so the test does not fix its place in
    // the table.
    const auto classRef = rootInstance.at("$class").getIf<Uid>()->value;
    EXPECT_EQ(objects.at(classRef), classDescription({"NSArray", "NSObject"}));
    // The "$null" text has an entry of its own: reference 0 would mean "no object".
    const auto& refs = *rootInstance.at("NS.objects").getIf<Array>();
    // References keep the order of the array, so index 1 belongs to the "$null" text.
    EXPECT_NE(refs.at(1), Value(Uid{0}));

    auto back = decode(*bytes);
    ASSERT_TRUE(back.value);
    EXPECT_EQ(*back.value, root);
}

TEST(KeyedArchiveTest, RefusesToArchiveAValueWithoutArchivedForm) {
    // A Uid is the archive's own way of pointing at an object and has no object form of its own.
    // It is nested in an array here, so the refusal has to reach elements as well as the root.
    auto refused = archivedData(Value(Array{Value(Uid{3})}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kCoderInvalidValueError);
    EXPECT_FALSE(refused.error().message.empty());
}

// What the archiver writes, the unarchiver reads: a value of more objects than the reader decodes is refused when
// written, not found out when read back.
TEST(KeyedArchiveTest, TheArchiverRefusesWhatTheUnarchiverCouldNotReadBack) {
    const size_t limit = KeyedUnarchiver::kMaxDecodedValues;
    // The array itself is an object too, so limit - 1 texts make exactly limit objects and are
    // accepted, while limit texts make one too many. The repeated text counts once for each
    // element, although all of them are equal.
    for (const size_t texts : {limit - 1, limit, limit + 40}) {
        SCOPED_TRACE(texts);
        Array array(texts, Value("org.gnome.Terminal.desktop"));
        const Value root(std::move(array));
        // The largest count here is limit + 41, which stays below the limit + 100 passed in.
        EXPECT_EQ(archivedObjectCount(root, limit + 100), texts + 1);
        auto archived = archivedData(root);
        if (texts + 1 > limit) {
            ASSERT_FALSE(archived);
            EXPECT_NE(archived.error().fullDescription().find(tooManyObjectsText()), std::string::npos);
            continue;
        }
        ASSERT_TRUE(archived);
        auto unarchiver = KeyedUnarchiver::open(*archived);
        ASSERT_TRUE(unarchiver);
        auto back = (*unarchiver)->decodeObject({"NSArray", "NSString"});
        ASSERT_TRUE(back) << back.error().fullDescription();
        // The first dereference opens the result, the second the optional inside it.
        EXPECT_EQ(**back, root);
    }
    // Dictionary keys count as objects too.
    EXPECT_EQ(archivedObjectCount(Value(Dictionary{{"a", Value(1)}, {"b", Value(Array{Value(2)})}})), 6u);
}

TEST(KeyedArchiveTest, TheArchiverRefusesADateThatIsNoFiniteTime) {
    // The reader refuses such a date as well, as the "nan-date" case below shows, so writing one
    // would produce an archive that does not read back.
    for (const double time : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        SCOPED_TRACE(time);
        auto refused = archivedData(Value(Array{Value(Date::fromReferenceDate(time))}));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, kCoderInvalidValueError);
    }
}

// ---- What cannot be opened, and what decodes to nothing -------------------------------------------------------

TEST(KeyedArchiveTest, BytesThatAreNotAKeyedArchiveCannotBeOpened) {
    // Each dictionary starts as a copy of an earlier one, and what was wrong there is repaired
    // before something else is broken. wrongVersion corrects the archiver name first, and
    // noObjects and noNull restore version 100000. Without these repairs a case could be refused
    // for a fault it inherited, not for the one it is named after.
    Dictionary wrongArchiver{{"$archiver", Value("NSArchiver")}, {"$version", Value(100000)},
                             {"$top", Value(Dictionary{})}, {"$objects", Value(Array{Value("$null")})}};
    Dictionary wrongVersion = wrongArchiver;
    wrongVersion["$archiver"] = "NSKeyedArchiver";
    wrongVersion["$version"] = 99999;
    Dictionary noObjects = wrongVersion;
    noObjects["$version"] = 100000;
    noObjects.erase("$objects");
    Dictionary noNull = wrongVersion;
    noNull["$version"] = 100000;
    noNull["$objects"] = Array{Value("first")};

    struct Case {
        const char* name;
        Data bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}},
        {"a property list that is an array", binary(Value(Array{Value(1)}))},
        {"another archiver", binary(Value(wrongArchiver))},
        {"another version", binary(Value(wrongVersion))},
        {"no object table", binary(Value(noObjects))},
        {"a table that does not start with $null", binary(Value(noNull))},
    };
    // These have to fail in open, before any object is decoded, and they share one code and domain
    // whatever the cause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode(c.bytes);
        EXPECT_FALSE(result.opened);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, kCoderReadCorruptError);
        EXPECT_EQ(result.error->domain, "NSCocoaErrorDomain");
    }
}

TEST(KeyedArchiveTest, AnAbsentOrNullRootIsNothingWithoutAnError) {
    // Reference 0 is the null object, so the archive opens and decodes to nothing.
    auto nullRoot = decode(archive({Value("$null")}, Value(Uid{0})));
    EXPECT_TRUE(nullRoot.opened);
    EXPECT_FALSE(nullRoot.value);
    EXPECT_FALSE(nullRoot.error);

    auto unarchiver = KeyedUnarchiver::open(archive({Value("$null"), Value("x")}));
    ASSERT_TRUE(unarchiver);
    // The root is sound here, but "$top" has no entry called "other". A missing key gives a
    // successful result holding an empty optional, so callers must check both layers.
    auto other = (*unarchiver)->decodeObject(kAllowed, "other");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(*other);
}

TEST(KeyedArchiveTest, HostileArchivesDecodeToNothingWithAReason) {
    const Value arrayClass = classDescription({"NSArray", "NSObject"});
    const Value dictionaryClass = classDescription({"NSDictionary", "NSObject"});

    // Nested arrays deeper than the limit, each referring to the next.
    Array deep{Value("$null")};
    // Arrays fill entries 1 to levels, which puts the class description, pushed last, at levels +
    // 1. The last array is empty and ends the chain, so depth is the only thing wrong with it.
    const uint64_t levels = KeyedUnarchiver::kMaxNesting + 5;
    for (uint64_t i = 1; i <= levels; ++i)
        deep.push_back(i < levels ? arrayInstance({i + 1}, levels + 1) : arrayInstance({}, levels + 1));
    deep.push_back(arrayClass);

    // Every level refers twice to the next: 2^60 leaves if shared references were expanded without limit.
    Array expanding{Value("$null")};
    // Arrays take entries 1 to 60, the leaf 61 and the class 62. The references are fixed inside
    // the loop, so the two pushes after it must keep this order. The table itself has only 63
    // entries; its size comes from expansion.
    const uint64_t depth = 60;
    for (uint64_t i = 1; i <= depth; ++i)
        expanding.push_back(i < depth ? arrayInstance({i + 1, i + 1}, depth + 2) : Value(arrayInstance({depth + 1}, depth + 2)));
    expanding.push_back(Value("leaf"));
    expanding.push_back(arrayClass);

    // Each table breaks one rule, and the indexes show which. arrayInstance({40}, 2) points far
    // past a table of three entries, and arrayInstance({1}, 2) at entry 1 lists itself. A null
    // element is refused although a null root is not. NSDecimalNumber passes the class check
    // through NSNumber in its chain and fails only on its missing contents.
    struct Case {
        const char* name;
        Data bytes;
    } cases[] = {
        {"root reference out of range", archive({Value("$null")}, Value(Uid{7}))},
        {"element reference out of range", archive({Value("$null"), arrayInstance({40}, 2), arrayClass})},
        {"class reference out of range", archive({Value("$null"), arrayInstance({}, 9)})},
        {"class reference to the null object", archive({Value("$null"), arrayInstance({}, 0)})},
        {"an array that holds itself", archive({Value("$null"), arrayInstance({1}, 2), arrayClass})},
        {"a two-step cycle",
         archive({Value("$null"), arrayInstance({2}, 3), arrayInstance({1}, 3), arrayClass})},
        {"a class that is not allowed",
         archive({Value("$null"), arrayInstance({}, 2), classDescription({"NSSet", "NSObject"})})},
        {"a subclass of nothing allowed",
         archive({Value("$null"), arrayInstance({}, 2), classDescription({"MyTile", "NSObject"})})},
        {"an allowed class with unreadable contents",
         archive({Value("$null"), Value(Dictionary{{"$class", Value(Uid{2})}}),
                  classDescription({"NSDecimalNumber", "NSNumber", "NSValue", "NSObject"})})},
        {"a null element", archive({Value("$null"), arrayInstance({0}, 2), arrayClass})},
        {"an instance without a class", archive({Value("$null"), Value(Dictionary{{"NS.objects", Value(Array{})}})})},
        {"a class chain of numbers",
         archive({Value("$null"), arrayInstance({}, 2),
                  Value(Dictionary{{"$classname", Value("NSArray")}, {"$classes", Value(Array{Value(1)})}})})},
        {"elements that are not references",
         archive({Value("$null"),
                  Value(Dictionary{{"NS.objects", Value(Array{Value(1)})}, {"$class", Value(Uid{2})}}), arrayClass})},
        {"a dictionary with fewer values than keys",
         archive({Value("$null"),
                  Value(Dictionary{{"NS.keys", Value(Array{Value(Uid{3})})}, {"NS.objects", Value(Array{})},
                                   {"$class", Value(Uid{2})}}),
                  dictionaryClass, Value("key")})},
        {"a dictionary with a number for a key",
         archive({Value("$null"),
                  Value(Dictionary{{"NS.keys", Value(Array{Value(Uid{3})})},
                                   {"NS.objects", Value(Array{Value(Uid{3})})}, {"$class", Value(Uid{2})}}),
                  dictionaryClass, Value(5)})},
        {"a raw array in the object table", archive({Value("$null"), Value(Array{})})},
        {"a root that is not a reference", archive({Value("$null"), Value("x")}, Value(1))},
        {"nesting beyond the limit", archive(deep)},
        {"shared references that expand without end", archive(expanding)},
        // A plain date whose time is NaN: read, it could not be archived into bytes that read again.
        {"a date that is no finite time", fixture("seeds/nan-date")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode(c.bytes);
        // Unlike the cases above that cannot be opened, these have a valid outer layout, so open
        // must succeed and the error must come from decodeObject.
        EXPECT_TRUE(result.opened);
        EXPECT_FALSE(result.value);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, kCoderReadCorruptError);
        EXPECT_NE(result.error->fullDescription().find("NSDebugDescription="), std::string::npos);
    }
}

TEST(KeyedArchiveTest, SharedReferencesThatAreNotCyclesDecodeEachTime) {
    // Two elements refer to one text, and two arrays to one inner array: a shared object, not a cycle.
    const Value arrayClass = classDescription({"NSMutableArray", "NSArray", "NSObject"});
    // Entry 1 is the outer array, 2 the inner array, 3 the text "x", 4 the class and 5 "shared".
    // Entry 2 is met again after it was fully decoded, so a cycle check may reject only objects
    // still being decoded, not ones merely seen before.
    auto result = decode(archive({Value("$null"), arrayInstance({2, 2, 3, 3}, 4), arrayInstance({5}, 4),
                                  Value("x"), arrayClass, Value("shared")}));
    ASSERT_TRUE(result.value) << (result.error ? result.error->fullDescription() : "");
    Value inner = Array{Value("shared")};
    EXPECT_EQ(*result.value, Value(Array{inner, inner, Value("x"), Value("x")}));
}

TEST(KeyedArchiveTest, InlineValuesAreCheckedAgainstTheAllowedClassesToo) {
    auto bytes = archivedData(Value(Array{Value("text")}));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(decode(*bytes, {"NSArray", "NSString"}).value);
    // A text stands in the table without a class description, so there is no chain to check; it
    // counts as an NSString. Allowing only NSArray therefore refuses the element, and the details
    // name the class that was missing.
    auto refused = decode(*bytes, {"NSArray"});
    EXPECT_FALSE(refused.value);
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->details.find("NSString"), std::string::npos);
}

}  // namespace nookery
