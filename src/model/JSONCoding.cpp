#include "model/JSONCoding.h"

#include "model/UnicodeText.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace nookery {

namespace {

using Kind = DecodingError::Kind;

std::string typeDescription(const JSON& value) {
    switch (value.type()) {
    case JSON::value_t::string: return "a string";
    case JSON::value_t::boolean: return "bool";
    case JSON::value_t::null: return "null";
    case JSON::value_t::object: return "a dictionary";
    case JSON::value_t::array: return "an array";
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float: return "number";
    default: return value.type_name();
    }
}

[[noreturn]] void throwTypeMismatch(const char* expected, const JSON& found) {
    if (found.is_null())
        throw DecodingError(Kind::valueNotFound, std::string("Expected ") + expected + " value but found null instead.");
    throw DecodingError(Kind::typeMismatch,
                        std::string("Expected to decode ") + expected + " but found " + typeDescription(found) + " instead.");
}

std::string numberText(const JSON& value) { return value.dump(); }

std::string pathText(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& component : path) {
        if (!text.empty()) text += '.';
        text += component;
    }
    return text;
}

std::string whatText(const std::string& description, const std::vector<std::string>& path) {
    if (path.empty()) return description;
    return description + " (at " + pathText(path) + ")";
}

constexpr char kBase64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each Base64 letter; 0xff for every other byte.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xff);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Letters[i])] = i;
    return values;
}();

// Copies a value of the fast parser's document into the library's value. Keys go in with assignment, so the
// last of repeated keys wins as in `JSON::parse`; a non-negative integer is unsigned there too. False when the
// document holds a negative zero: the fast parser reads "-0" and "-0.0" alike, the library reads "-0" as the
// integer 0, so such a (rare) document is left to the library. The document's nesting is bounded by the
// parser's depth limit, so the recursion is too.
bool copyParsed(simdjson::dom::element element, JSON& out) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        out = JSON::object();
        auto& object = out.get_ref<JSON::object_t&>();
        for (auto field : simdjson::dom::object(element))
            if (!copyParsed(field.value, object[std::string(field.key)])) return false;
        return true;
    }
    case Type::ARRAY: {
        out = JSON::array();
        auto& array = out.get_ref<JSON::array_t&>();
        const simdjson::dom::array elements(element);
        array.reserve(elements.size());
        for (auto child : elements)
            if (!copyParsed(child, array.emplace_back())) return false;
        return true;
    }
    case Type::STRING:
        out = std::string(std::string_view(element));
        return true;
    case Type::INT64: {
        const std::int64_t number = std::int64_t(element);
        if (number >= 0) out = static_cast<std::uint64_t>(number);
        else out = number;
        return true;
    }
    case Type::UINT64:
        out = std::uint64_t(element);
        return true;
    case Type::DOUBLE: {
        const double number = double(element);
        if (number == 0 && std::signbit(number)) return false;
        out = number;
        return true;
    }
    case Type::BOOL:
        out = bool(element);
        return true;
    case Type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
}

// Empties the containers beneath `value`, deepest first, down to `depthLeft` levels; what lies deeper is left to
// the library's own teardown, which needs no stack.
void releaseChildren(JSON& value, int depthLeft) {
    if (depthLeft == 0) return;
    if (value.is_array()) {
        auto& array = value.get_ref<JSON::array_t&>();
        for (auto& child : array)
            if (child.is_structured()) releaseChildren(child, depthLeft - 1);
        array.clear();
    } else if (value.is_object()) {
        auto& object = value.get_ref<JSON::object_t&>();
        for (auto& [key, child] : object)
            if (child.is_structured()) releaseChildren(child, depthLeft - 1);
        object.clear();
    }
}

std::string jsonStringText(const std::string& string, InvalidText invalidText) {
    try {
        return JSON(string).dump(-1, ' ', false, JSON::error_handler_t::strict);
    } catch (const JSON::type_error& error) {
        if (invalidText == InvalidText::replace) return JSON(validUTF8(string)).dump();
        throw EncodingError(std::string("Text is not valid UTF-8: ") + error.what());
    }
}

void writeValue(const JSON& value, std::string& out, InvalidText invalidText) {
    switch (value.type()) {
    case JSON::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            out += jsonStringText(it.key(), invalidText);
            out += ':';
            writeValue(it.value(), out, invalidText);
        }
        out += '}';
        break;
    }
    case JSON::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            writeValue(element, out, invalidText);
        }
        out += ']';
        break;
    }
    case JSON::value_t::string:
        out += jsonStringText(value.get_ref<const std::string&>(), invalidText);
        break;
    case JSON::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number)) throw EncodingError("Unable to encode " + std::to_string(number) + " directly in JSON.");
        if (number == 0 && std::signbit(number)) {
            out += "-0.0";  // "-0" would read back as the integer 0
            break;
        }
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out.append(buffer, result.ptr);
        break;
    }
    case JSON::value_t::binary:
        throw EncodingError("Binary values have no JSON form; encode them as Base64 text.");
    default:
        out += value.dump();  // null, Booleans, integers
        break;
    }
}

}  // namespace

DecodingError::DecodingError(Kind kind, std::string description, std::vector<std::string> codingPath)
    : std::runtime_error(whatText(description, codingPath)),
      kind_(kind),
      description_(std::move(description)),
      codingPath_(std::move(codingPath)) {}

DecodingError DecodingError::nested(std::string component) const {
    std::vector<std::string> path;
    path.reserve(codingPath_.size() + 1);
    path.push_back(std::move(component));
    path.insert(path.end(), codingPath_.begin(), codingPath_.end());
    return DecodingError(kind_, description_, std::move(path));
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64Letters[(group >> 18) & 63];
        out += kBase64Letters[(group >> 12) & 63];
        out += kBase64Letters[(group >> 6) & 63];
        out += kBase64Letters[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = bytes[i] << 16;
        out += kBase64Letters[(group >> 18) & 63];
        out += kBase64Letters[(group >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64Letters[(group >> 18) & 63];
        out += kBase64Letters[(group >> 12) & 63];
        out += kBase64Letters[(group >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* write = out.data();
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        const bool last = g + 1 == groups;
        std::uint32_t a = kBase64Values[in[0]], b = kBase64Values[in[1]];
        std::uint32_t c = last && padding == 2 ? 0 : kBase64Values[in[2]];
        std::uint32_t d = last && padding >= 1 ? 0 : kBase64Values[in[3]];
        if ((a | b | c | d) & 0x80) return std::nullopt;  // a byte that is no letter (a "=" within, too)
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        *write++ = static_cast<std::uint8_t>(group >> 16);
        if (!(last && padding == 2)) *write++ = static_cast<std::uint8_t>(group >> 8);
        if (!(last && padding >= 1)) *write++ = static_cast<std::uint8_t>(group);
    }
    return out;
}

std::string float32ShortestText(float value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

JSON encodeFloat32(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);  // refused by writeJSON
    std::string text = float32ShortestText(value);
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

std::string writeJSON(const JSON& value, InvalidText invalidText) {
    std::string out;
    writeValue(value, out, invalidText);
    return out;
}

JSON parseJSON(std::string_view text) {
    // The fast parser takes a document only when it is JSON the library would take, with nesting it can follow
    // and numbers it can hold; it refuses the rest (an integer beyond 64 bits, deeper nesting), and those few
    // are read by the library itself, so that every document reads as it always has.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS) {
        JSON value;
        if (copyParsed(root, value)) return value;
        releaseJSON(std::move(value));
    }
    return JSON::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

void releaseJSON(JSON&& value) {
    JSON owned = std::move(value);
    releaseChildren(owned, 256);
}

void expectObject(const JSON& value) {
    if (!value.is_object()) throwTypeMismatch("a dictionary", value);
}

const JSON& requiredValue(const JSON& object, std::string_view key) {
    expectObject(object);
    auto it = object.find(key);
    if (it == object.end())
        throw DecodingError(Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    if (it->is_null())
        throw DecodingError(Kind::valueNotFound, "Expected a value for key \"" + std::string(key) + "\" but found null instead.",
                            {std::string(key)});
    return *it;
}

const JSON* optionalValue(const JSON& object, std::string_view key) {
    expectObject(object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

bool decodeBool(const JSON& value) {
    if (!value.is_boolean()) throwTypeMismatch("Bool", value);
    return value.get<bool>();
}

std::string decodeString(const JSON& value) {
    if (!value.is_string()) throwTypeMismatch("String", value);
    return value.get<std::string>();
}

std::int64_t decodeInt(const JSON& value) {
    switch (value.type()) {
    case JSON::value_t::number_integer:
        return value.get<std::int64_t>();
    case JSON::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError(Kind::dataCorrupted, "Number " + numberText(value) + " does not fit in Int.");
        return static_cast<std::int64_t>(number);
    }
    case JSON::value_t::number_float: {
        // A number written with a fraction or an exponent is taken when it is exactly an integer.
        double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            throw DecodingError(Kind::dataCorrupted, "Number " + numberText(value) + " is not representable as Int.");
        return static_cast<std::int64_t>(number);
    }
    default:
        throwTypeMismatch("Int", value);
    }
}

double decodeDouble(const JSON& value) {
    if (!value.is_number()) throwTypeMismatch("Double", value);
    double number = value.get<double>();
    if (!std::isfinite(number))
        throw DecodingError(Kind::dataCorrupted, "Number " + numberText(value) + " is not representable.");
    return number;
}

float decodeFloat32(const JSON& value) {
    if (!value.is_number()) throwTypeMismatch("Float", value);
    double number = value.get<double>();
    if (!std::isfinite(number))
        throw DecodingError(Kind::dataCorrupted, "Number " + numberText(value) + " is not representable.");
    // Values up to half a unit beyond the largest single value still round to it ("3.4028235e+38" is the
    // shortest text of that value); from there on they would round to infinity.
    constexpr double kSingleOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::fabs(number) >= kSingleOverflow)
        throw DecodingError(Kind::dataCorrupted, "Number " + numberText(value) + " does not fit in Float.");
    // Rounding the 64-bit value again to 32 bits can miss the single value nearest to the written text
    // ("7.038531e-26" is the shortest text of a single value, yet its nearest double rounds to the single
    // value next to it). The double's shortest text is the text that was written, so reading that text
    // directly at single precision gives the value that was written.
    char buffer[64];
    auto text = std::to_chars(buffer, buffer + sizeof buffer, number);
    float single = 0;
    auto read = std::from_chars(buffer, text.ptr, single);
    if (read.ec == std::errc() && read.ptr == text.ptr) return single;
    return static_cast<float>(number);  // beneath the single range: zero or a subnormal
}

UUID decodeUUID(const JSON& value) {
    if (!value.is_string()) throwTypeMismatch("UUID", value);
    auto id = UUID::fromString(value.get_ref<const std::string&>());
    if (!id) throw DecodingError(Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
    return *id;
}

Date decodeDate(const JSON& value) {
    if (!value.is_number()) throwTypeMismatch("Date", value);
    return Date::fromReferenceDate(decodeDouble(value));
}

URL decodeURL(const JSON& value) {
    if (!value.is_string()) throwTypeMismatch("URL", value);
    auto url = URL::fromString(value.get_ref<const std::string&>());
    if (!url) throw DecodingError(Kind::dataCorrupted, "Invalid URL string.");
    return *url;
}

std::vector<std::uint8_t> decodeData(const JSON& value) {
    if (!value.is_string()) throwTypeMismatch("Data", value);
    auto bytes = base64Decode(value.get_ref<const std::string&>());
    if (!bytes) throw DecodingError(Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    return std::move(*bytes);
}

}  // namespace nookery
