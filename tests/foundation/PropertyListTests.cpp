/*
 * Checks that property lists survive writing and reading in both the binary and the XML form, and
 * that bad input is refused with an error. Good values go through writeBinary or writeXML and back
 * through read, which has to tell the two forms apart by itself. Files that the writer would not
 * make are put together byte by byte with binaryFile and the small object builders. The same
 * nesting limit, kMaxDepth, is tested for reading and for writing, on each side of the border.
 */
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace nookery::plist {

namespace {

// Builds a binary property list from hand-made objects, for files that our writer would never produce.
// Offsets and references are two bytes wide.
std::string binaryFile(const std::vector<std::string>& objects, uint16_t top = 0) {
    // The order is fixed: eight bytes of magic, the objects, the table of their offsets, then the
    // trailer. The first object therefore starts at offset 8.
    std::string bytes = "bplist00";
    std::vector<size_t> offsets;
    for (const std::string& object : objects) {
        // The offset is taken before the object is appended, so it is the object's first byte. As
        // it is stored in two bytes, the objects must all start below 65536.
        offsets.push_back(bytes.size());
        bytes += object;
    }
    const size_t table = bytes.size();
    for (size_t offset : offsets) {
        // The high byte comes first: offset 300 is stored as 0x01 0x2c.
        bytes.push_back(static_cast<char>(offset >> 8));
        bytes.push_back(static_cast<char>(offset & 0xff));
    }
    // A reader finds everything from these last 32 bytes. Bytes that are not set below stay zero.
    std::string trailer(32, '\0');
    trailer[6] = 2;  // offset size
    trailer[7] = 2;  // reference size
    // Writes three eight-byte numbers, high byte first: the count of objects, the index of the top
    // object and the start of the offset table. The shift goes from 56 bits at i = 0 down to 0 at
    // i = 7.
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>((static_cast<uint64_t>(objects.size()) >> (8 * (7 - i))) & 0xff);
        trailer[16 + i] = static_cast<char>((static_cast<uint64_t>(top) >> (8 * (7 - i))) & 0xff);
        trailer[24 + i] = static_cast<char>((static_cast<uint64_t>(table) >> (8 * (7 - i))) & 0xff);
    }
    return bytes + trailer;
}

// An array object (fewer than 15 members) referring to the given objects.
std::string arrayObject(std::vector<uint16_t> refs) {
    // The low half of the marker holds the count, so two members give 0xA2. With 15 the half would
    // be 0xF, which means that the count follows as an object of its own.
    std::string object(1, static_cast<char>(0xA0 | refs.size()));
    for (uint16_t r : refs) {
        object.push_back(static_cast<char>(r >> 8));
        object.push_back(static_cast<char>(r & 0xff));
    }
    return object;
}

// A dictionary object with one key and one value.
std::string dictionaryObject(uint16_t key, uint16_t value) {
    // 0xD1 marks a dictionary with one pair. The reference to the key stands before the one to the
    // value.
    return {'\xD1', static_cast<char>(key >> 8), static_cast<char>(key & 0xff), static_cast<char>(value >> 8),
            static_cast<char>(value & 0xff)};
}

// A one-byte integer with the value 0. The length is given because the second byte is NUL, where a
// plain C string would end.
const std::string kIntegerZeroObject("\x10\x00", 2);

// Builds from the inside out in a loop, moving each value into the next. The innermost array
// counts as a level, so depth 1 is one empty array and depth 3 wraps it twice.
Value nestedArrays(int depth) {
    Value v = Array{};
    for (int i = 1; i < depth; ++i) {
        Value outer = Array{};
        outer.getIf<Array>()->push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

struct RoundTripCase {
    const char* name;
    Value value;
};

// The values sit at borders where a narrower or differently signed form would lose something. 1 <<
// 63 is one more than the largest int64, 70000 does not fit in two bytes, and 0.1 changes when
// narrowed to a 32-bit float while 0.5 does not. The data holds zero bytes inside, which must not
// end it.
std::vector<RoundTripCase> roundTripCases() {
    return {
        {"true", Value(true)},
        {"false", Value(false)},
        {"zero", Value(0)},
        {"negative", Value(-5)},
        {"int64 min", Value(std::numeric_limits<int64_t>::min())},
        {"int64 max", Value(std::numeric_limits<int64_t>::max())},
        {"uint64 max", Value(std::numeric_limits<uint64_t>::max())},
        {"just above int64", Value(uint64_t{1} << 63)},
        {"real", Value(0.1)},
        {"real exact as float", Value(0.5)},
        {"float", Value(47.6f)},
        {"negative real", Value(-1e300)},
        {"empty text", Value("")},
        {"unicode text", Value("Caf\u00e9 \u2014 \xf0\x9f\x8f\xa0 <&> \"quoted\"")},
        {"empty data", Value(Data{})},
        {"data", Value(Data{0, 1, 0xff, 0, 0x80})},
        {"whole-second date", Value(Date::fromReferenceDate(700000000.0))},
        {"date before 2001", Value(Date::fromReferenceDate(-86400.0 * 365))},
        {"uid", Value(Uid{7})},
        {"large uid", Value(Uid{70000})},
        {"empty array", Value(Array{})},
        {"empty dictionary", Value(Dictionary{})},
        {"nested", Value(Dictionary{
                       {"$objects", Array{Value("$null"), Dictionary{{"NS.objects", Array{Uid{2}, Uid{3}}},
                                                                    {"$class", Uid{4}}}}},
                       {"$top", Dictionary{{"root", Uid{1}}}},
                       {"$version", 100000},
                       {"list", Array{Value(1), Value("two"), Array{Value(3.5), Dictionary{{"deep", true}}}}},
                   })},
        {"nested to the limit", nestedArrays(kMaxDepth)},
    };
}

TEST(PropertyList, BinaryAndXMLRoundTripsKeepEveryValue) {
    for (const auto& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        auto binary = writeBinary(c.value);
        ASSERT_TRUE(binary.ok()) << binary.error().message;
        EXPECT_EQ(binary.value().substr(0, 8), "bplist00");
        auto fromBinary = read(binary.value());
        ASSERT_TRUE(fromBinary.ok()) << fromBinary.error().message;
        EXPECT_EQ(fromBinary.value(), c.value);
        // Only the binary way is also held to the same type; the XML way is asked for an equal
        // value.
        EXPECT_EQ(fromBinary.value().type(), c.value.type());

        auto xml = writeXML(c.value);
        ASSERT_TRUE(xml.ok()) << xml.error().message;
        EXPECT_NE(xml.value().find("<plist"), std::string::npos);
        auto fromXML = read(xml.value());
        ASSERT_TRUE(fromXML.ok()) << fromXML.error().message;
        EXPECT_EQ(fromXML.value(), c.value);
    }
}

TEST(PropertyList, BinaryKeepsDatesToTheBit) {
    // Fractions, dates far from 2001 (the platform's distant future) and dates before 2001 with a fraction.
    for (double seconds : {0.123456789012, -1.5, -0.25, 63113904000.0, -63114076800.0, 1e-9}) {
        SCOPED_TRACE(seconds);
        const Value v(Date::fromReferenceDate(seconds));
        auto back = read(writeBinary(v).value());
        ASSERT_TRUE(back.ok()) << back.error().message;
        ASSERT_TRUE(back.value().is<Date>());
        // The comparison is exact on purpose. Rounding to whole seconds or milliseconds on the way
        // would change 0.123456789012 and turn 1e-9 into zero.
        EXPECT_EQ(back.value().getIf<Date>()->timeIntervalSinceReferenceDate(), seconds);
    }
}

TEST(PropertyList, IntegersAreSignedUnlessAboveInt64Max) {
    // An unsigned number that fits in int64 becomes a signed one, so 5u and 5 are the same value.
    // Only larger numbers keep the unsigned type.
    EXPECT_EQ(Value(5u), Value(5));
    EXPECT_EQ(Value(uint64_t{5}).type(), Value::Type::integer);
    EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).type(), Value::Type::unsignedInteger);

    // In eight bytes, -1 has the same bits as the largest uint64, so the reader must take this
    // form as signed.
    auto negative = read(writeBinary(Value(-1)).value());
    ASSERT_TRUE(negative.ok());
    ASSERT_TRUE(negative.value().is<int64_t>());
    EXPECT_EQ(*negative.value().getIf<int64_t>(), -1);

    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
        "<integer>-7</integer><integer>18446744073709551615</integer></array></plist>";
    auto fromXML = read(xml);
    ASSERT_TRUE(fromXML.ok()) << fromXML.error().message;
    EXPECT_EQ(fromXML.value(), Value(Array{Value(-7), Value(std::numeric_limits<uint64_t>::max())}));
}

TEST(PropertyList, AFloatIsStoredInFourBytes) {
    // The Dock domain keeps its float keys as 32-bit floats.
    auto bytes = writeBinary(Value(47.6f));
    ASSERT_TRUE(bytes.ok());
    // Byte 8 is the first after the magic, and so the marker of the first object. 0x22 means a
    // real of 2^2 = 4 bytes; a double would have 0x23.
    EXPECT_EQ(static_cast<uint8_t>(bytes.value()[8]), 0x22);
    auto back = read(bytes.value());
    ASSERT_TRUE(back.ok());
    // The float comes back widened to a double, 47.599998474121094, which is the nearest 32-bit
    // value to 47.6 and not 47.6 itself.
    EXPECT_EQ(*back.value().getIf<double>(), static_cast<double>(47.6f));
    EXPECT_NE(*back.value().getIf<double>(), 47.6);
}

TEST(PropertyList, ReadsAnXMLFileWrittenByAPerson) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- <array><array> in a comment counts for nothing -->
<dict>
    <key>orientation</key><string>left</string>
    <key>tilesize</key><real>47.599998474121094</real>
    <key>autohide</key><true/>
    <key>persistent-apps</key><array/>
    <key>blob</key><data>AAEC</data>
    <key>when</key><date>2001-01-02T00:00:00Z</date>
</dict>
</plist>)";
    auto v = read(xml);
    ASSERT_TRUE(v.ok()) << v.error().message;
    // AAEC is base64 for the bytes 0, 1 and 2. The date lies one day after the reference date, the
    // start of 2001 in UTC, hence 86400 seconds. The long decimal is exactly 47.6f widened to a
    // double.
    EXPECT_EQ(v.value(), Value(Dictionary{
                             {"orientation", "left"},
                             {"tilesize", static_cast<double>(47.6f)},
                             {"autohide", true},
                             {"persistent-apps", Array{}},
                             {"blob", Data{0, 1, 2}},
                             {"when", Date::fromReferenceDate(86400.0)},
                         }));
    ASSERT_NE(v.value().find("orientation"), nullptr);
    EXPECT_EQ(v.value().find("missing"), nullptr);
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList) {
    // Dropping the last five bytes of this file shifts the trailer, so the last 32 bytes no longer
    // hold its fields where a reader expects them.
    const std::string valid = writeBinary(Value(Dictionary{{"a", Array{Value(1), Value("x")}}})).value();
    // The hand-made files are wrong in one point each. Reference 5 is out of bounds where object 0
    // is the only one, and two arrays that refer to 1 and 0 would unfold without end. In the key
    // cases the marker promises two characters, k and NUL. In the last, 0x5f says that the length
    // follows as an integer object, and k is not the marker of one.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello, world"},
        {"json", "{\"a\": 1}"},
        {"magic only", "bplist00"},
        {"magic and junk", "bplist00" + std::string(40, '\xff')},
        {"cut short", valid.substr(0, valid.size() - 5)},
        {"unclosed xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"xml of another kind", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"reference out of bounds", binaryFile({arrayObject({5})})},
        {"container that holds itself", binaryFile({arrayObject({1}), arrayObject({0})})},
        // A dictionary whose key is a UTF-16 text holding U+0000, then one whose key is an ASCII text with NUL.
        {"utf-16 key with nul", binaryFile({dictionaryObject(1, 2), std::string("\x62\x00k\x00\x00", 5),
                                            kIntegerZeroObject})},
        {"ascii key with nul", binaryFile({dictionaryObject(1, 2), std::string("\x52k\x00", 3), kIntegerZeroObject})},
        {"ascii text cut short", binaryFile({arrayObject({1}), std::string("\x5fk", 2)})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto v = read(bytes);
        EXPECT_FALSE(v.ok());
        if (!v.ok()) {
            EXPECT_FALSE(v.error().message.empty());
        }
    }
}

TEST(PropertyList, RefusesNestingBeyondTheLimit) {
    // Opens all the arrays and then closes them, so the text is well formed at every depth and
    // only the nesting can be the reason for a refusal.
    auto xmlOfDepth = [](int depth) {
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (int i = 0; i < depth; ++i) text += "<array>";
        for (int i = 0; i < depth; ++i) text += "</array>";
        return text + "</plist>";
    };
    EXPECT_TRUE(read(xmlOfDepth(kMaxDepth)).ok());
    EXPECT_FALSE(read(xmlOfDepth(kMaxDepth + 1)).ok());
    EXPECT_FALSE(read(xmlOfDepth(20000)).ok());

    auto binaryOfDepth = [](int depth) {
        std::vector<std::string> objects;
        // Array i refers to object i + 1, and the last one to the integer. For depth 3 that is
        // three arrays and the integer at index 3. The integer adds no level, or the file at the
        // limit would be refused.
        for (int i = 0; i < depth; ++i) objects.push_back(arrayObject({static_cast<uint16_t>(i + 1)}));
        objects.push_back(kIntegerZeroObject);
        return binaryFile(objects);
    };
    EXPECT_TRUE(read(binaryOfDepth(kMaxDepth)).ok());
    EXPECT_FALSE(read(binaryOfDepth(kMaxDepth + 1)).ok());
    // Far beyond the limit the reader has to stop early rather than follow the nesting to its end,
    // which could use up the stack.
    EXPECT_FALSE(read(binaryOfDepth(5000)).ok());

    EXPECT_TRUE(writeBinary(nestedArrays(kMaxDepth)).ok());
    EXPECT_FALSE(writeBinary(nestedArrays(kMaxDepth + 1)).ok());
    EXPECT_FALSE(writeXML(nestedArrays(kMaxDepth + 1)).ok());
}

TEST(PropertyList, RefusesABinaryFileThatExpandsThroughSharedObjects) {
    // Each array refers twice to the next: 40 objects that would expand to 2^40 values.
    auto sharedChain = [](int levels) {
        // Four levels unfold to 1 + 2 + 4 + 8 = 15 arrays and 16 integers from just five objects.
        // At 40 levels the file is still only 324 bytes long, so its size gives no warning of the
        // expansion.
        std::vector<std::string> objects;
        for (int i = 0; i < levels; ++i)
            objects.push_back(arrayObject({static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1)}));
        objects.push_back(kIntegerZeroObject);
        return binaryFile(objects);
    };
    auto small = read(sharedChain(4));
    ASSERT_TRUE(small.ok()) << small.error().message;
    // Sharing as such is allowed: the small chain is read, and its depth is that of one path,
    // however often the objects are used.
    EXPECT_EQ(small.value().depth(kMaxDepth), 4);
    EXPECT_FALSE(read(sharedChain(40)).ok());
}

TEST(PropertyList, WritingRefusesTextsWithNulAndDatesThatAreNotFinite) {
    // The lengths are given so that the NUL becomes part of the text. The cases cover a text, a
    // dictionary key, a date at the top and a date inside an array, so the check has to reach into
    // containers.
    EXPECT_FALSE(writeBinary(Value(std::string("a\0b", 3))).ok());
    EXPECT_FALSE(writeBinary(Value(Dictionary{{std::string("k\0", 2), 1}})).ok());
    EXPECT_FALSE(writeBinary(Value(Date::fromReferenceDate(std::nan("")))).ok());
    EXPECT_FALSE(writeXML(Value(Array{Value(Date::fromReferenceDate(INFINITY))})).ok());
}

}  // namespace
}  // namespace nookery::plist
