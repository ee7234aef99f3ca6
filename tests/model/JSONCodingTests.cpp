#include "model/JSONCoding.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace nookery {
namespace {

using test::parse;
using test::sameBits;
using Kind = DecodingError::Kind;

template <class F>
void expectDecodingError(F&& decode, Kind kind, const std::string& what) {
    try {
        decode();
        ADD_FAILURE() << what << ": read without error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), kind) << what << ": " << error.what();
    }
}

// --- Base64 ----------------------------------------------------------------------------------------------------

TEST(Base64, EncodesTheStandardVectorsAndReadsThemBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Encode(bytes), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes) << encoded;
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RefusesMalformedText) {
    for (const char* text : {"Zg=", "Zg", "Zg==Zg==", "Z===", "====", "Zm9v\n", " Zm9v", "Zm9-", "Zm9_", "Zm=v"})
        EXPECT_FALSE(base64Decode(text)) << text;
}

// --- Numbers ---------------------------------------------------------------------------------------------------

TEST(Float32Text, IsTheShortestTextOfTheSingleValue) {
    const std::pair<float, const char*> cases[] = {
        {0.2f, "0.2"}, {0.1f, "0.1"}, {0.5f, "0.5"}, {1.0f, "1"}, {48.0f, "48"}, {0.75f, "0.75"},
        {0.00121749f, "0.00121749"},  // a value whose 64-bit widening is commonly written with 17 digits
        {7.038531e-26f, "7.038531e-26"},  // its text read at double precision then rounded gives a neighbour
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(float32ShortestText(value), text);
        JSON number = encodeFloat32(value);
        EXPECT_EQ(writeJSON(number), text);
        EXPECT_TRUE(sameBits(decodeFloat32(parse(writeJSON(number))), value)) << text;
    }
}

TEST(Float32Text, EveryWrittenValueReadsBackToTheSameBits) {
    // A stride through all bit patterns reaches every exponent and a spread of mantissas.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
        std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) continue;
        std::string written = writeJSON(encodeFloat32(value));
        std::string shortest = float32ShortestText(value);
        if (value == 0 && std::signbit(value)) shortest = "-0.0";
        ASSERT_EQ(written, shortest) << pattern;
        ASSERT_TRUE(sameBits(decodeFloat32(parse(written)), value)) << written;
    }
}

TEST(DateForm, KeepsEveryBitThroughText) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-1e10, 1e10);
    std::vector<double> seconds = {0.0,
                                   -0.0,
                                   712345678.123456789,
                                   0.1 + 0.2,
                                   std::nextafter(800000000.0, 1e300),
                                   -978307200.5,
                                   5e-324,
                                   1e300};
    for (int i = 0; i < 2000; ++i) seconds.push_back(spread(random));
    for (double s : seconds) {
        std::string text = writeJSON(encodeDate(Date::fromReferenceDate(s)));
        Date back = decodeDate(parse(text));
        ASSERT_TRUE(sameBits(back.timeIntervalSinceReferenceDate(), s)) << text;
    }
    EXPECT_EQ(writeJSON(encodeDate(Date::fromReferenceDate(712345678.5))), "712345678.5");
    EXPECT_EQ(decodeDate(parse("700000000")).timeIntervalSinceReferenceDate(), 700000000.0);
}

TEST(IntegerField, TakesIntegersAndExactlyIntegralNumbersOnly) {
    const std::pair<const char*, std::int64_t> good[] = {
        {"2", 2}, {"-3", -3}, {"0", 0}, {"2.0", 2}, {"1e2", 100}, {"-0.0", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& [text, expected] : good) EXPECT_EQ(decodeInt(parse(text)), expected) << text;

    const std::pair<const char*, Kind> bad[] = {
        {"2.5", Kind::dataCorrupted},  {"1e300", Kind::dataCorrupted},
        {"9223372036854775808", Kind::dataCorrupted},
        {"\"2\"", Kind::typeMismatch}, {"true", Kind::typeMismatch},
        {"[2]", Kind::typeMismatch},   {"null", Kind::valueNotFound},
    };
    for (const auto& [text, kind] : bad) expectDecodingError([&] { decodeInt(parse(text)); }, kind, text);
}

TEST(BooleanAndNumberFields, AreKeptApart) {
    EXPECT_TRUE(decodeBool(parse("true")));
    EXPECT_FALSE(decodeBool(parse("false")));
    for (const char* text : {"1", "0", "\"true\"", "null"})
        expectDecodingError([&] { decodeBool(parse(text)); }, std::string(text) == "null" ? Kind::valueNotFound : Kind::typeMismatch,
                            text);
    for (const char* text : {"true", "\"1.5\""}) {
        expectDecodingError([&] { decodeDouble(parse(text)); }, Kind::typeMismatch, text);
        expectDecodingError([&] { decodeFloat32(parse(text)); }, Kind::typeMismatch, text);
    }
    EXPECT_EQ(decodeDouble(parse("48")), 48.0);
    EXPECT_EQ(decodeDouble(parse("1.5")), 1.5);
    EXPECT_EQ(decodeFloat32(parse("1")), 1.0f);
}

TEST(FloatFields, RefuseNonFiniteAndOutOfRangeValues) {
    for (double number : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        expectDecodingError([&] { decodeDouble(JSON(number)); }, Kind::dataCorrupted, "non-finite double");
        expectDecodingError([&] { decodeFloat32(JSON(number)); }, Kind::dataCorrupted, "non-finite float");
        expectDecodingError([&] { decodeDate(JSON(number)); }, Kind::dataCorrupted, "non-finite date");
    }
    expectDecodingError([&] { decodeFloat32(parse("1e39")); }, Kind::dataCorrupted, "1e39");
    expectDecodingError([&] { decodeFloat32(parse("-1e39")); }, Kind::dataCorrupted, "-1e39");
    EXPECT_EQ(decodeFloat32(parse("3.4028234663852886e38")), std::numeric_limits<float>::max());
    // Half a unit beyond the largest single value rounds to infinity; just below it rounds to the largest.
    const double overflow = 340282356779733661637539395458142568448.0;
    expectDecodingError([&] { decodeFloat32(JSON(overflow)); }, Kind::dataCorrupted, "2^128 - 2^103");
    EXPECT_EQ(decodeFloat32(JSON(std::nextafter(overflow, 0.0))), std::numeric_limits<float>::max());
    EXPECT_EQ(decodeFloat32(JSON(-std::nextafter(overflow, 0.0))), -std::numeric_limits<float>::max());
    EXPECT_EQ(decodeDouble(parse("1e39")), 1e39);
    EXPECT_EQ(decodeFloat32(parse("1e-50")), 0.0f) << "beneath the single range reads as zero";
    EXPECT_EQ(decodeFloat32(parse("0.20000000298023224")), 0.2f);
}

// --- Text forms ------------------------------------------------------------------------------------------------

TEST(UUIDForm, IsWrittenUpperCaseAndReadInAnyCase) {
    auto id = decodeUUID(parse("\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\""));
    EXPECT_EQ(writeJSON(encodeUUID(id)), "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"");
    expectDecodingError([] { decodeUUID(parse("\"E621E1F8C36C495A93FC0C247A3E6E5F\"")); }, Kind::dataCorrupted, "no hyphens");
    expectDecodingError([] { decodeUUID(parse("5")); }, Kind::typeMismatch, "number");
}

TEST(WriteJSON, IsCompactAndRefusesWhatCannotReadBack) {
    JSON value = parse(R"({"b":[1,true,null,"x\"y"],"a":{"n":-4,"f":1.5},"s":"ünïcødé / slash"})");
    std::string text = writeJSON(value);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_EQ(parse(text), value);
    EXPECT_EQ(writeJSON(parse("[2, 2.0, -0.0]")), "[2,2,-0.0]");
    EXPECT_TRUE(parse(writeJSON(JSON(-0.0))).is_number_float());

    EXPECT_THROW(writeJSON(JSON{{"x", std::nan("")}}), EncodingError);
    EXPECT_THROW(writeJSON(JSON::array({std::numeric_limits<double>::infinity()})), EncodingError);
    EXPECT_THROW(writeJSON(JSON(std::string("bad \xFF byte"))), EncodingError);
}

TEST(URLForm, AcceptsURLTextAndRefusesTheRest) {
    for (const char* text : {"file:///Users/me/Pictures/My%20Picture.jpg", "file://localhost/tmp/a.png",
                             "https://example.com/a?b=c#d", "file:///", "relative/path.txt", "mailto:a@b.c",
                             "http://[::1]:8080/x"}) {
        auto url = URL::fromString(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->absoluteString(), text);
        EXPECT_EQ(decodeURL(JSON(text)).absoluteString(), text);
    }
    for (const char* text : {"", "not a url", "file:///a b.png", "file:///a%2", "file:///a%zz", "1ab:/x", ":x",
                             "file:///a#b#c", "file:///tmp/[x]", "file:///\xC3\xA9.png", "file:///a\"b", "a\\b"}) {
        EXPECT_FALSE(URL::fromString(text)) << text;
        expectDecodingError([&] { decodeURL(JSON(text)); }, Kind::dataCorrupted, text);
    }
    expectDecodingError([] { decodeURL(parse("[]")); }, Kind::typeMismatch, "array");
}

TEST(URLForm, FileURLsOfPathsAndTheirComponents) {
    URL url = URL::fileURL("/Users/me/Pictures/My Picture é#1.jpg");
    EXPECT_EQ(url.absoluteString(), "file:///Users/me/Pictures/My%20Picture%20%C3%A9%231.jpg");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/Users/me/Pictures/My Picture é#1.jpg");
    EXPECT_EQ(url.lastPathComponent(), "My Picture é#1.jpg");
    EXPECT_TRUE(URL::fromString(url.absoluteString()));

    const std::pair<const char*, const char*> components[] = {
        {"file:///Users/me/Desktop/Report%20Final.pdf", "Report Final.pdf"},
        {"file:///Users/me/Desktop/Folder/", "Folder"},
        {"file://localhost/Users/me/a.txt", "a.txt"},
        {"file:///Users/me/Desktop/a%2Fb", "a/b"},
        {"file:///Users/me/Desktop/%2E%2E", ".."},
        {"file:///", "/"},
        {"https://example.com", ""},
        {"https://example.com/dir/x.txt?y=1#z", "x.txt"},
        {"file:///a/%FF%FE", "%FF%FE"},  // not UTF-8 once decoded: kept escaped
    };
    for (const auto& [text, component] : components)
        EXPECT_EQ(URL::fromString(text)->lastPathComponent(), component) << text;
    EXPECT_EQ(URL::fromString("FILE:///x")->scheme(), "FILE");
    EXPECT_TRUE(URL::fromString("FILE:///x")->isFileURL());
    EXPECT_FALSE(URL::fromString("https://example.com/x")->isFileURL());
}

TEST(DecodingErrorPath, NamesTheKeysAndIndexesToTheBadValue) {
    JSON value = parse(R"({"outer":[{"n":1},{"n":"x"}]})");
    try {
        decodeKey(value, "outer", [](JSONRead array) {
            return decodeArray(array, [](JSONRead element) { return decodeKey(element, "n", decodeInt); });
        });
        FAIL() << "read without error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"outer", "1", "n"}));
        EXPECT_NE(std::string(error.what()).find("outer.1.n"), std::string::npos);
    }
    expectDecodingError([&] { requiredValue(value, "missing"); }, Kind::keyNotFound, "missing key");
    expectDecodingError([&] { requiredValue(parse(R"({"k":null})"), "k"); }, Kind::valueNotFound, "null");
    EXPECT_FALSE(optionalValue(parse(R"({"k":null})"), "k"));
    EXPECT_FALSE(optionalValue(value, "missing"));
}

// --- Parsing ---------------------------------------------------------------------------------------------------

// The same tree, the kind of each number (integer or not) and its bits included: the library's own equality
// takes 1 and 1.0 as equal, while an integer's signed and unsigned forms are one to the readers.
JSON::value_t numberKindOf(const JSON& value) {
    return value.is_number_unsigned() ? JSON::value_t::number_integer : value.type();
}

bool sameTree(const JSON& a, const JSON& b) {
    if (numberKindOf(a) != numberKindOf(b)) return false;
    switch (a.type()) {
    case JSON::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !sameTree(ia.value(), ib.value())) return false;
        return true;
    }
    case JSON::value_t::array: {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameTree(a[i], b[i])) return false;
        return true;
    }
    case JSON::value_t::number_float: return sameBits(a.get<double>(), b.get<double>());
    default: return a == b;
    }
}

// The library's value of what a view shows, built through the view's accessors only.
JSON libraryCopyOfView(JSONRead value) {
    switch (value.type()) {
    case JSONRead::Type::null: return nullptr;
    case JSONRead::Type::boolean: return value.boolValue();
    case JSONRead::Type::integer: return value.integerValue();
    case JSONRead::Type::unsignedInteger: return value.unsignedValue();
    case JSONRead::Type::floating: return value.doubleValue();
    case JSONRead::Type::string: return std::string(value.stringValue());
    case JSONRead::Type::array: {
        JSON array = JSON::array();
        for (const JSONRead element : value.elements()) array.push_back(libraryCopyOfView(element));
        EXPECT_EQ(array.size(), value.size());
        return array;
    }
    case JSONRead::Type::object: {
        JSON object = JSON::object();
        for (const auto& [key, field] : value.fields()) {
            EXPECT_FALSE(object.contains(key)) << "each key once: " << key;
            object[std::string(key)] = libraryCopyOfView(field);
            EXPECT_TRUE(sameTree(libraryCopyOfView(*value.find(key)), object[std::string(key)])) << "find agrees: " << key;
        }
        return object;
    }
    case JSONRead::Type::other: break;
    }
    ADD_FAILURE() << "a parsed document holds no other values";
    return JSON();
}

// What `readJSON` gives: the value the last call saw, and which side each call viewed ("fast" or "library").
struct ViewReadOutcome {
    bool accepted = false;
    JSON value;
    std::vector<std::string> sides;
};

ViewReadOutcome readThroughView(const std::string& text) {
    ViewReadOutcome outcome;
    outcome.accepted = readJSON(text, [&](JSONRead root) {
        outcome.sides.push_back(root.isLibraryValue() ? "library" : "fast");
        outcome.value = libraryCopyOfView(root);
    });
    return outcome;
}

// Documents that tell JSON readers apart.
std::vector<std::string> telltaleDocuments() {
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    return {
        // numbers: kinds, signs, the edges of the integer ranges, beyond them, and text the library refuses
        R"([0, -0, 1, -1, 0.0, -0.0, 2.0, 1e2, 1E-2, 2.5e+3, 9223372036854775807, -9223372036854775808])",
        R"([9223372036854775808, 18446744073709551615, 18446744073709551616, -9223372036854775809])",
        R"([1e308, 1e-400, 4.9e-324, 0.1, 3.4028235e38, 123456789012345678901234567890])",
        "[1e400]", "[-1e400]", "[01]", "[1.]", "[.5]", "[+1]", "[-]", "[NaN]", "[Infinity]", "[0x10]",
        // strings: escapes, surrogate pairs and lone halves, control characters, bytes that are not UTF-8
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "\u0000", "é中😀"])",
        R"(["\ud800"])", R"(["\udc00"])", R"(["\ud800\u0041"])", "[\"\x01\"]", "[\"\xff\"]", "[\"\xc3\"]",
        R"(["\x"])", R"(["\u12"])",
        // objects: repeated keys (the last wins), key order, escaped keys, empty containers
        R"({"b": 1, "a": 2, "b": [3], "a\u0062": 4, "": {}, "e": []})",
        R"({"k": {"x": 1}, "k": {"y": 2}})", R"({"k": 1, "j": 0, "k": 2, "k": 3, "i": -1})",
        // the document as a whole: white space, a byte order mark, trailing text, nothing at all
        " \t\r\n{\"a\" : [ true , false , null ] }\n ", "\xEF\xBB\xBF{}", "{} x", "{}{}", "", "   ", "nul", "[1,]",
        R"({"a":1,})", "{'a':1}", "[1 2]", "\"text\"", "42", "null", "-0", "-0.0", "0",
        deep,
    };
}

TEST(ReadJSON, ReadsEveryDocumentAsTheLibraryDoes) {
    for (const auto& text : telltaleDocuments()) {
        const JSON expected = JSON::parse(text.begin(), text.end(), nullptr, false);
        const ViewReadOutcome read = readThroughView(text);
        EXPECT_EQ(read.accepted, !expected.is_discarded()) << text.substr(0, 80);
        if (!expected.is_discarded()) {
            EXPECT_TRUE(sameTree(read.value, expected)) << text.substr(0, 80) << " read as " << read.value.dump().substr(0, 80);
            EXPECT_TRUE(sameTree(libraryCopyOfView(expected), expected)) << "the library's own view: " << text.substr(0, 80);
        }
    }
}

TEST(ReadJSON, ReadsWithTheFastParserUnlessItMeetsWhatOnlyTheLibraryTells) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"({"a": [1, 2.5, "x", null, true]})", {"fast"}},
        {"[0.0, 1]", {"fast"}},
        // A negative zero: the library reads "-0" as the integer 0 and "-0.0" as a floating-point number. Some
        // versions of the fast parser read both alike, so when it meets one the library reads the document.
        {"[1, -0.0]", {"fast", "library"}},
        {R"({"a": [{"b": 1e-400}, {"c": -1e-400}]})", {"fast", "library"}},
        {"[18446744073709551616]", {"library"}},  // beyond 64 bits
        {std::string(2000, '[') + std::string(2000, ']'), {"library"}},
        {"[1,", {}},
    };
    for (const auto& [text, sides] : cases) EXPECT_EQ(readThroughView(text).sides, sides) << text.substr(0, 40);
}

// What a walk of the top level gives, put together again as the library's value: the members in order, so that
// a repeated key's last value stays, with the array of key "b" built from the elements handed over one by one.
struct TopLevelWalkOutcome {
    JSONTopLevel found;
    JSON value;
};

TopLevelWalkOutcome walkTopLevel(const std::string& text) {
    JSON object = JSON::object();
    JSON array = JSON::array();
    bool expanding = false;
    JSONTopLevelVisitor visitor;
    visitor.expandedKey = "b";
    visitor.member = [&](std::string_view key, JSONRead value) {
        expanding = false;
        object[std::string(key)] = libraryCopyOfView(value);
    };
    visitor.beginExpanded = [&] {
        expanding = true;
        object["b"] = JSON::array();
    };
    visitor.element = [&](JSONRead element) { (expanding ? object["b"] : array).push_back(libraryCopyOfView(element)); };
    const JSONTopLevel found = walkJSONTopLevel(text, visitor);
    return {found, found == JSONTopLevel::array ? array : object};
}

// A walk that goes through gives what the library reads; one that cannot follow a text says so.
TEST(WalkJSONTopLevel, GivesWhatTheLibraryReadsOrSaysItCannotFollow) {
    for (const auto& text : telltaleDocuments()) {
        const JSON expected = JSON::parse(text.begin(), text.end(), nullptr, false);
        const TopLevelWalkOutcome walk = walkTopLevel(text);
        if (walk.found == JSONTopLevel::notWalked) continue;
        if (walk.found == JSONTopLevel::other) {
            EXPECT_TRUE(expected.is_discarded() || !expected.is_structured()) << text.substr(0, 80);
            continue;
        }
        ASSERT_FALSE(expected.is_discarded()) << text.substr(0, 80);
        EXPECT_TRUE(sameTree(walk.value, expected)) << text.substr(0, 80) << " walked as " << walk.value.dump().substr(0, 80);
    }
    const std::pair<std::string, JSONTopLevel> cases[] = {
        {R"({"b": 1, "a": 2, "b": [3], "a\u0062": 4, "": {}, "e": []})", JSONTopLevel::object},
        {R"({"\u0062": [{"x": [1]}, -0.0, 18446744073709551616], "b": [], "c": "d"})", JSONTopLevel::object},
        {R"([0, -0, 1, -0.0, {"b": [1]}, 1e-400])", JSONTopLevel::array},
        {" \t\r\n{\"a\" : [ true , false , null ] }\n ", JSONTopLevel::object},
        {"\"text\"", JSONTopLevel::other},
        {"{} x", JSONTopLevel::notWalked}, {"{}{}", JSONTopLevel::notWalked}, {"[1,]", JSONTopLevel::notWalked},
        {R"({"b": [1, 2}, "c": 3})", JSONTopLevel::notWalked}, {"[\"\xff\"]", JSONTopLevel::notWalked},
        {"{\"a\": 1" + std::string(1, '\0') + "}", JSONTopLevel::notWalked},
        {"[1" + std::string(1, '\0') + "]", JSONTopLevel::notWalked},
        {R"(["x": 1}])", JSONTopLevel::notWalked}, {R"({"b": [1, "": }]})", JSONTopLevel::notWalked},
    };
    for (const auto& [text, found] : cases) {
        const TopLevelWalkOutcome walk = walkTopLevel(text);
        EXPECT_EQ(walk.found, found) << text;
        if (found == JSONTopLevel::object || found == JSONTopLevel::array) {
            EXPECT_TRUE(sameTree(walk.value, JSON::parse(text))) << text << " walked as " << walk.value.dump();
        }
    }
}

// The outcome of one reader on one value: its result as text, or its error's kind, text and coding path.
template <class F>
std::string readerOutcome(F&& decode) {
    try {
        return "value " + decode();
    } catch (const DecodingError& error) {
        std::string path;
        for (const auto& component : error.codingPath()) path += "/" + component;
        return "error " + std::to_string(static_cast<int>(error.kind())) + " " + error.what() + " at " + path;
    }
}

std::string doubleBitsText(double number) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return std::to_string(bits);
}

TEST(ReadJSON, EveryReaderGivesTheSameValueOrErrorOnBothSides) {
    using Reader = std::function<std::string(JSONRead)>;
    const std::pair<const char*, Reader> readers[] = {
        {"Bool", [](JSONRead v) { return std::string(decodeBool(v) ? "true" : "false"); }},
        {"String", [](JSONRead v) { return decodeString(v); }},
        {"Int", [](JSONRead v) { return std::to_string(decodeInt(v)); }},
        {"Double", [](JSONRead v) { return doubleBitsText(decodeDouble(v)); }},
        {"Float32", [](JSONRead v) { return doubleBitsText(decodeFloat32(v)); }},
        {"UUID", [](JSONRead v) { return decodeUUID(v).uuidString(); }},
        {"Date", [](JSONRead v) { return doubleBitsText(decodeDate(v).timeIntervalSinceReferenceDate()); }},
        {"URL", [](JSONRead v) { return decodeURL(v).absoluteString(); }},
        {"Data", [](JSONRead v) {
             auto bytes = decodeData(v);
             return std::string(bytes.begin(), bytes.end());
         }},
        {"[Int]", [](JSONRead v) {
             std::string text;
             for (auto n : decodeArray(v, decodeInt)) text += std::to_string(n) + ",";
             return text;
         }},
        {"{n: Int}", [](JSONRead v) { return std::to_string(decodeKey(v, "n", decodeInt)); }},
        {"{n: Int?}", [](JSONRead v) { return std::to_string(decodeKeyIfPresent(v, "n", decodeInt).value_or(-1)); }},
    };
    const char* documents[] = {
        "true", "null", "\"x\"", "2", "-3", "2.0", "2.5", "1e300", "-1e300", "1e39", "1e-50", "0.20000000298023224",
        "9223372036854775807", "9223372036854775808", "18446744073709551615", "-9223372036854775808",
        "18446744073709551616", "-0", "-0.0", "[-0, -0.0]", "[1, 2]", "[1, \"x\"]", "[1, null]", "[]", "{}",
        "\"Zm9v\"", "\"Zm9vYg==\"", "\"Zm9\"", "\"Zm=v\"", "\"Zm9v\\n\"", "\"\"",
        "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"", "\"e621e1f8-c36c-495a-93fc-0c247a3e6e5\"",
        "\"file:///a%20b\"", "\"not a url\"",
        R"({"n": 1, "n": 2})", R"({"n": "x", "n": 3})", R"({"n": 3, "n": "x"})", R"({"n": null})", R"({"m": 1})",
        R"({"n": 2.5})", R"({"n": -0})", R"({"n": 1e300})", R"({"n": 9223372036854775808})",
    };
    for (const char* text : documents) {
        const JSON library = JSON::parse(text);
        for (const auto& [name, reader] : readers) {
            const std::string expected = readerOutcome([&] { return reader(library); });
            std::string viewed;
            std::string firstSide;
            ASSERT_TRUE(readJSON(text, [&](JSONRead root) {
                if (firstSide.empty()) firstSide = root.isLibraryValue() ? "library" : "fast";
                viewed = readerOutcome([&] { return reader(root); });
            }));
            EXPECT_EQ(viewed, expected) << name << " of " << text;
            if (std::string_view(text) != "18446744073709551616") {
                EXPECT_EQ(firstSide, "fast") << text;
            }
        }
    }
}

TEST(ReleaseJSON, FreesDeepAndWideTrees) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    JSON value = JSON::parse(deep);
    ASSERT_TRUE(value.is_array());
    releaseJSON(std::move(value));
    JSON wide = parse(R"({"a": [{"b": [1, 2, {"c": "d"}]}], "e": {"f": {"g": []}}})");
    releaseJSON(std::move(wide));
}

}  // namespace
}  // namespace nookery
