#include "model/JSONCoding.h"

#include "model/UnicodeText.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace nookery {

namespace {

using Kind = DecodingError::Kind;

std::string typeDescription(JSONRead value) {
    switch (value.type()) {
    case JSONRead::Type::string: return "a string";
    case JSONRead::Type::boolean: return "bool";
    case JSONRead::Type::null: return "null";
    case JSONRead::Type::object: return "a dictionary";
    case JSONRead::Type::array: return "an array";
    case JSONRead::Type::integer:
    case JSONRead::Type::unsignedInteger:
    case JSONRead::Type::floating: return "number";
    default: return value.typeName();
    }
}

[[noreturn]] void throwTypeMismatch(const char* expected, JSONRead found) {
    if (found.isNull())
        throw DecodingError(Kind::valueNotFound, std::string("Expected ") + expected + " value but found null instead.");
    throw DecodingError(Kind::typeMismatch,
                        std::string("Expected to decode ") + expected + " but found " + typeDescription(found) + " instead.");
}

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

// The bits each Base64 letter adds to its group of 24 at each of the four positions; a byte that is no letter
// adds `kBase64Bad` instead.
constexpr std::uint32_t kBase64Bad = 0x01000000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> kBase64Shifted = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (int position = 0; position < 4; ++position) {
        tables[position].fill(kBase64Bad);
        for (std::uint32_t i = 0; i < 64; ++i)
            tables[position][static_cast<unsigned char>(kBase64Letters[i])] = i << (18 - 6 * position);
    }
    return tables;
}();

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
    if (text.empty()) return std::vector<std::uint8_t>();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    const std::size_t padding = in[text.size() - 1] != '=' ? 0 : in[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out(groups * 3 - padding);
    std::uint8_t* write = out.data();
    // Every group but the last holds four letters: their bits are gathered through one table per position, and
    // any byte that is no letter (a "=" within too) leaves its mark in the bits above the 24 of the group.
    std::uint32_t marks = 0;
    for (std::size_t g = 0; g + 1 < groups; ++g, in += 4) {
        const std::uint32_t group = kBase64Shifted[0][in[0]] | kBase64Shifted[1][in[1]] | kBase64Shifted[2][in[2]] |
                                    kBase64Shifted[3][in[3]];
        marks |= group;
        write[0] = static_cast<std::uint8_t>(group >> 16);
        write[1] = static_cast<std::uint8_t>(group >> 8);
        write[2] = static_cast<std::uint8_t>(group);
        write += 3;
    }
    if (marks & kBase64Bad) return std::nullopt;
    // The last group: one or two final pads stand for zero bits.
    const std::uint32_t group = kBase64Shifted[0][in[0]] | kBase64Shifted[1][in[1]] |
                                (padding == 2 ? 0 : kBase64Shifted[2][in[2]]) | (padding >= 1 ? 0 : kBase64Shifted[3][in[3]]);
    if (group & kBase64Bad) return std::nullopt;
    *write++ = static_cast<std::uint8_t>(group >> 16);
    if (padding < 2) *write++ = static_cast<std::uint8_t>(group >> 8);
    if (padding < 1) *write++ = static_cast<std::uint8_t>(group);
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

// --- The view ---------------------------------------------------------------------------------------------------

static_assert(sizeof(simdjson::dom::element) <= 16 && alignof(simdjson::dom::element) <= 8 &&
                  std::is_trivially_copyable_v<simdjson::dom::element>,
              "the view holds the fast parser's element in its own storage");
static_assert(sizeof(simdjson::dom::array::iterator) <= 16 && alignof(simdjson::dom::array::iterator) <= 8 &&
                  std::is_trivially_copyable_v<simdjson::dom::array::iterator>,
              "the element iterator holds the fast parser's iterator in its own storage");

namespace {

// Thrown by a view of the fast parser's document that meets a floating-point negative zero: some versions of
// that parser read "-0" so too, where the library reads the integer 0, so the document is read again by the
// library. Not a std::exception, so that no reader's handler takes it for a failure of its own.
struct JSONReadNegativeZeroMet {};

}  // namespace

struct JSONRead::Access {
    static simdjson::dom::element element(const JSONRead& view) {
        simdjson::dom::element element;
        std::memcpy(&element, view.element_, sizeof element);
        return element;
    }
    static JSONRead view(simdjson::dom::element element) {
        JSONRead view;
        std::memcpy(view.element_, &element, sizeof element);
        return view;
    }
    static simdjson::dom::array::iterator iterator(const ElementIterator& it) {
        simdjson::dom::array::iterator iterator;
        std::memcpy(&iterator, it.iterator_, sizeof iterator);
        return iterator;
    }
    static ElementIterator elementIterator(simdjson::dom::array::iterator iterator) {
        ElementIterator it;
        std::memcpy(it.iterator_, &iterator, sizeof iterator);
        return it;
    }
    static double doubleOf(simdjson::dom::element element) {
        const double number = element.get_double().value_unsafe();
        if (number == 0 && std::signbit(number)) throw JSONReadNegativeZeroMet{};
        return number;
    }
};

JSONRead::Type JSONRead::type() const {
    if (json_) {
        switch (json_->type()) {
        case JSON::value_t::null: return Type::null;
        case JSON::value_t::boolean: return Type::boolean;
        case JSON::value_t::number_integer: return Type::integer;
        case JSON::value_t::number_unsigned:
            return json_->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? Type::unsignedInteger
                       : Type::integer;
        case JSON::value_t::number_float: return Type::floating;
        case JSON::value_t::string: return Type::string;
        case JSON::value_t::array: return Type::array;
        case JSON::value_t::object: return Type::object;
        default: return Type::other;
        }
    }
    const simdjson::dom::element element = Access::element(*this);
    using ElementType = simdjson::dom::element_type;
    switch (element.type()) {
    case ElementType::NULL_VALUE: return Type::null;
    case ElementType::BOOL: return Type::boolean;
    case ElementType::INT64: return Type::integer;
    case ElementType::UINT64: return Type::unsignedInteger;  // only above the signed range
    case ElementType::DOUBLE: Access::doubleOf(element); return Type::floating;
    case ElementType::STRING: return Type::string;
    case ElementType::ARRAY: return Type::array;
    case ElementType::OBJECT: return Type::object;
    }
    return Type::other;
}

bool JSONRead::isNumber() const {
    const Type t = type();
    return t == Type::integer || t == Type::unsignedInteger || t == Type::floating;
}

const char* JSONRead::typeName() const {
    if (json_) return json_->type_name();
    switch (type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean";
    case Type::integer:
    case Type::unsignedInteger:
    case Type::floating: return "number";
    case Type::string: return "string";
    case Type::array: return "array";
    case Type::object: return "object";
    case Type::other: break;
    }
    return "discarded";
}

bool JSONRead::boolValue() const {
    if (json_) return json_->get<bool>();
    return Access::element(*this).get_bool().value_unsafe();
}

std::string_view JSONRead::stringValue() const {
    if (json_) return json_->get_ref<const std::string&>();
    return Access::element(*this).get_string().value_unsafe();
}

std::int64_t JSONRead::integerValue() const {
    if (json_) return json_->get<std::int64_t>();
    return Access::element(*this).get_int64().value_unsafe();
}

std::uint64_t JSONRead::unsignedValue() const {
    if (json_) return json_->get<std::uint64_t>();
    return Access::element(*this).get_uint64().value_unsafe();
}

double JSONRead::doubleValue() const {
    if (json_) return json_->get<double>();
    return Access::doubleOf(Access::element(*this));
}

std::string JSONRead::numberText() const {
    if (json_) return json_->dump();
    switch (type()) {
    case Type::integer: return JSON(integerValue()).dump();
    case Type::unsignedInteger: return JSON(unsignedValue()).dump();
    default: return JSON(doubleValue()).dump();
    }
}

std::optional<JSONRead> JSONRead::find(std::string_view key) const {
    if (json_) {
        const auto it = json_->find(key);
        if (it == json_->end()) return std::nullopt;
        return JSONRead(*it);
    }
    // Objects are small: every field is looked at, and the last with the key is the one that counts.
    const simdjson::dom::object object = Access::element(*this).get_object().value_unsafe();
    std::optional<JSONRead> found;
    for (auto it = object.begin(), end = object.end(); it != end; ++it)
        if (it.key_equals(key)) found = Access::view(it.value());
    return found;
}

std::vector<std::pair<std::string_view, JSONRead>> JSONRead::fields() const {
    std::vector<std::pair<std::string_view, JSONRead>> fields;
    if (json_) {
        fields.reserve(json_->size());
        for (auto it = json_->begin(); it != json_->end(); ++it) fields.emplace_back(it.key(), JSONRead(it.value()));
        return fields;
    }
    const simdjson::dom::object object = Access::element(*this).get_object().value_unsafe();
    for (auto field : object) fields.emplace_back(field.key, Access::view(field.value));
    // In key order, each key once: of repeated keys (next to each other once sorted, in the document's order)
    // the last stays.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto kept = fields.begin();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (std::next(it) != fields.end() && std::next(it)->first == it->first) continue;
        *kept++ = *it;
    }
    fields.erase(kept, fields.end());
    return fields;
}

JSONRead::Elements JSONRead::elements() const {
    Elements elements;
    if (json_) {
        elements.begin_.array_ = elements.end_.array_ = json_;
        elements.end_.index_ = json_->size();
        return elements;
    }
    const simdjson::dom::array array = Access::element(*this).get_array().value_unsafe();
    elements.begin_ = Access::elementIterator(array.begin());
    elements.end_ = Access::elementIterator(array.end());
    return elements;
}

std::size_t JSONRead::size() const {
    if (json_) return json_->size();
    return Access::element(*this).get_array().value_unsafe().size();
}

JSONRead JSONRead::ElementIterator::operator*() const {
    if (array_) return JSONRead((*array_)[index_]);
    return Access::view(*Access::iterator(*this));
}

JSONRead::ElementIterator& JSONRead::ElementIterator::operator++() {
    if (array_) {
        ++index_;
    } else {
        auto iterator = Access::iterator(*this);
        ++iterator;
        std::memcpy(iterator_, &iterator, sizeof iterator);
    }
    return *this;
}

bool JSONRead::ElementIterator::operator==(const ElementIterator& other) const {
    if (array_) return array_ == other.array_ && index_ == other.index_;
    return !other.array_ && Access::iterator(*this) == Access::iterator(other);
}

bool readJSON(const std::string& text, const std::function<void(JSONRead)>& read) {
    {
        // The fast parser takes a document only when it is JSON the library would take, with nesting it can
        // follow and numbers it can hold; it refuses the rest, and those few are read by the library itself.
        // Its memory (several times the text) is freed as soon as the value has been read. It reads ahead of
        // the text's end in blocks: a string with room for that past its end is read in place, rather than
        // copied first.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(text).get(root) == simdjson::SUCCESS) {
            try {
                read(JSONRead::Access::view(root));
                return true;
            } catch (const JSONReadNegativeZeroMet&) {
            }
        }
    }
    JSON value = JSON::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return false;
    read(JSONRead(value));
    releaseJSON(std::move(value));
    return true;
}

namespace {

// The text of an on-demand value, which is skipped past.
simdjson::error_code rawText(simdjson::ondemand::value value, std::string_view& text) {
    simdjson::ondemand::json_type type;
    if (auto error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        if (auto error = value.get_object().get(object)) return error;
        return object.raw_json().get(text);
    }
    if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        if (auto error = value.get_array().get(array)) return error;
        return array.raw_json().get(text);
    }
    text = value.raw_json_token();
    return simdjson::SUCCESS;
}

// Parses one value's text on its own and hands it to `take`; false when it is not JSON.
bool readValueText(std::string_view text, const std::function<void(JSONRead)>& take) {
    std::string copy;
    copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    copy.assign(text);
    return readJSON(copy, take);
}

// Walks the elements of an on-demand array; false when the walk cannot follow them.
bool walkElements(simdjson::ondemand::array array, const std::function<void(JSONRead)>& element) {
    for (auto item : array) {
        simdjson::ondemand::value value;
        std::string_view text;
        if (item.get(value) || rawText(value, text) || !readValueText(text, element)) return false;
    }
    return true;
}

}  // namespace

JSONTopLevel walkJSONTopLevel(const std::string& text, const JSONTopLevelVisitor& visitor) {
    namespace od = simdjson::ondemand;
    // The walk reads the text only as far as it needs to find the values it hands over, and each of those is read
    // on its own: between them it passes over what JSON does not allow (a colon where a comma belongs), and a
    // value's text ending in a NUL byte, which the library takes for the end of the text, reads on its own while
    // the whole text does not. So the whole text is checked first, by the library's own grammar, without building
    // its value: what it refuses is left to the whole-text reading, which refuses it too or reads it another way.
    if (!JSON::accept(text)) return JSONTopLevel::notWalked;
    // In place when the text has the parser's padding past its end (as `fs::readFile` leaves), else copied.
    simdjson::padded_string copy;
    simdjson::padded_string_view view(text.data(), text.size(), text.capacity());
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(text);
        view = simdjson::padded_string_view(copy);
    }
    od::parser parser;
    od::document document;
    od::json_type type;
    if (parser.iterate(view).get(document) || document.type().get(type)) return JSONTopLevel::notWalked;
    JSONTopLevel found = JSONTopLevel::other;
    if (type == od::json_type::object) {
        od::object object;
        if (document.get_object().get(object)) return JSONTopLevel::notWalked;
        for (auto field : object) {
            std::string_view unescaped;
            od::value value;
            if (field.unescaped_key().get(unescaped) || field.value().get(value)) return JSONTopLevel::notWalked;
            // The key's text lives in the parser's buffer only until the next key is read.
            const std::string key(unescaped);
            od::json_type valueType;
            if (key == visitor.expandedKey && !value.type().get(valueType) && valueType == od::json_type::array) {
                od::array array;
                if (value.get_array().get(array)) return JSONTopLevel::notWalked;
                visitor.beginExpanded();
                if (!walkElements(array, visitor.element)) return JSONTopLevel::notWalked;
                continue;
            }
            std::string_view valueText;
            if (rawText(value, valueText) ||
                !readValueText(valueText, [&](JSONRead read) { visitor.member(key, read); }))
                return JSONTopLevel::notWalked;
        }
        found = JSONTopLevel::object;
    } else if (type == od::json_type::array) {
        od::array array;
        if (document.get_array().get(array) || !walkElements(array, visitor.element)) return JSONTopLevel::notWalked;
        found = JSONTopLevel::array;
    } else {
        return JSONTopLevel::other;
    }
    // Anything after the root value makes the text no JSON.
    const char* after = nullptr;
    if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS) return JSONTopLevel::notWalked;
    return found;
}

void releaseJSON(JSON&& value) {
    JSON owned = std::move(value);
    releaseChildren(owned, 256);
}

// --- Reading ---------------------------------------------------------------------------------------------------

void expectObject(JSONRead value) {
    if (!value.isObject()) throwTypeMismatch("a dictionary", value);
}

JSONRead requiredValue(JSONRead object, std::string_view key) {
    expectObject(object);
    const std::optional<JSONRead> value = object.find(key);
    if (!value) throw DecodingError(Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    if (value->isNull())
        throw DecodingError(Kind::valueNotFound, "Expected a value for key \"" + std::string(key) + "\" but found null instead.",
                            {std::string(key)});
    return *value;
}

std::optional<JSONRead> optionalValue(JSONRead object, std::string_view key) {
    expectObject(object);
    std::optional<JSONRead> value = object.find(key);
    if (value && value->isNull()) return std::nullopt;
    return value;
}

void throwNotAnArray(JSONRead value) {
    throw DecodingError(Kind::typeMismatch,
                        std::string("Expected to decode an array but found ") + value.typeName() + " instead.");
}

bool decodeBool(JSONRead value) {
    if (!value.isBool()) throwTypeMismatch("Bool", value);
    return value.boolValue();
}

std::string decodeString(JSONRead value) {
    if (!value.isString()) throwTypeMismatch("String", value);
    return std::string(value.stringValue());
}

std::int64_t decodeInt(JSONRead value) {
    switch (value.type()) {
    case JSONRead::Type::integer:
        return value.integerValue();
    case JSONRead::Type::unsignedInteger: {
        const std::uint64_t number = value.unsignedValue();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError(Kind::dataCorrupted, "Number " + value.numberText() + " does not fit in Int.");
        return static_cast<std::int64_t>(number);
    }
    case JSONRead::Type::floating: {
        // A number written with a fraction or an exponent is taken when it is exactly an integer.
        const double number = value.doubleValue();
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            throw DecodingError(Kind::dataCorrupted, "Number " + value.numberText() + " is not representable as Int.");
        return static_cast<std::int64_t>(number);
    }
    default:
        throwTypeMismatch("Int", value);
    }
}

double decodeDouble(JSONRead value) {
    if (!value.isNumber()) throwTypeMismatch("Double", value);
    const double number = value.doubleValue();
    if (!std::isfinite(number))
        throw DecodingError(Kind::dataCorrupted, "Number " + value.numberText() + " is not representable.");
    return number;
}

float decodeFloat32(JSONRead value) {
    if (!value.isNumber()) throwTypeMismatch("Float", value);
    const double number = value.doubleValue();
    if (!std::isfinite(number))
        throw DecodingError(Kind::dataCorrupted, "Number " + value.numberText() + " is not representable.");
    // Values up to half a unit beyond the largest single value still round to it ("3.4028235e+38" is the
    // shortest text of that value); from there on they would round to infinity.
    constexpr double kSingleOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    if (std::fabs(number) >= kSingleOverflow)
        throw DecodingError(Kind::dataCorrupted, "Number " + value.numberText() + " does not fit in Float.");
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

UUID decodeUUID(JSONRead value) {
    if (!value.isString()) throwTypeMismatch("UUID", value);
    auto id = UUID::fromString(value.stringValue());
    if (!id) throw DecodingError(Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
    return *id;
}

Date decodeDate(JSONRead value) {
    if (!value.isNumber()) throwTypeMismatch("Date", value);
    return Date::fromReferenceDate(decodeDouble(value));
}

URL decodeURL(JSONRead value) {
    if (!value.isString()) throwTypeMismatch("URL", value);
    auto url = URL::fromString(value.stringValue());
    if (!url) throw DecodingError(Kind::dataCorrupted, "Invalid URL string.");
    return *url;
}

std::vector<std::uint8_t> decodeData(JSONRead value) {
    if (!value.isString()) throwTypeMismatch("Data", value);
    auto bytes = base64Decode(value.stringValue());
    if (!bytes) throw DecodingError(Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    return std::move(*bytes);
}

}  // namespace nookery
