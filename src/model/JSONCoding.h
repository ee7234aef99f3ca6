#pragma once

// The JSON value forms shared by every record of the data file, and the helpers the records' readers and
// writers are built from.
//
// Error reporting: reading a record throws `DecodingError` (never anything else for a well-formed JSON value).
// The exception stays inside the model layer: whoever reads a file catches it and turns it into a log line or a
// fallback. Writing never fails for values the records can hold; `writeJSON` throws `EncodingError` for the
// few values JSON cannot represent (see there).
//
// Numbers keep the JSON distinction between integers and floating-point numbers where it matters:
// - an integer field takes an integer, or a floating-point number that is exactly integral (2.0 reads as 2,
//   2.5 and 1e300 fail), as the platform's JSON decoder does; Booleans are never numbers;
// - a floating-point field takes any number, integers included, but never a non-finite value;
// - a Boolean field takes only true and false.

#include "model/URL.h"
#include "foundation/Date.h"
#include "foundation/UUID.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nookery {

using JSON = nlohmann::json;

// Why a JSON value could not be read as a record, with the keys and indexes leading to the offending value.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        typeMismatch,   // the value has another JSON type than the field needs
        valueNotFound,  // the value is null where a value is needed
        keyNotFound,    // a required key is missing
        dataCorrupted,  // the value has the right type but cannot be read (bad UUID, URL, Base64, number range)
    };

    DecodingError(Kind kind, std::string description, std::vector<std::string> codingPath = {});

    Kind kind() const { return kind_; }
    // The bare description, e.g. "Invalid number of keys found, expected one.".
    const std::string& description() const { return description_; }
    // Keys and array indexes from the outermost value inward, e.g. {"dockConfig", "size"}.
    const std::vector<std::string>& codingPath() const { return codingPath_; }

    // The same error one level further out: `component` is put in front of the coding path.
    DecodingError nested(std::string component) const;

private:
    Kind kind_;
    std::string description_;
    std::vector<std::string> codingPath_;
};

// A value that JSON cannot hold (a non-finite number, text that is not UTF-8).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Text helpers ----------------------------------------------------------------------------------------------

// Standard Base64 with "=" padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Strict standard Base64: length a multiple of 4, only the 64 letters, "=" only as one or two final pads.
// The empty text is the empty blob. Anything else gives no value.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// The shortest decimal text that reads back to exactly this 32-bit value (0.2f gives "0.2").
std::string float32ShortestText(float value);

// What the writer does with text that is not valid UTF-8: refuse it (throw `EncodingError`), or write it with
// each ill-formed sequence replaced by U+FFFD.
enum class InvalidText { refuse, replace };

// Compact JSON text (no indentation or line breaks). Floating-point numbers are written as the shortest text
// that reads back to the same 64-bit value, so a value written by `encodeFloat32` comes out as the shortest
// text of its 32-bit value and a date keeps every bit. Throws `EncodingError` for a non-finite number, and for a
// string (or key) that is not UTF-8 unless `invalidText` says to replace, rather than writing text that would
// not read back.
std::string writeJSON(const JSON& value, InvalidText invalidText = InvalidText::refuse);

// --- Reading ---------------------------------------------------------------------------------------------------

// A read-only view of one JSON value: either a value of the library's own form or a value of a document that
// `readJSON` parsed with the fast parser (which the readers never see directly). Both read alike: an integer is
// `integer` when it fits 64 signed bits and `unsignedInteger` above that, a number written with a fraction or an
// exponent is `floating`, an object's key names the last of repeated keys, and an object's fields come each key
// once, in key order. Cheap to copy; valid while the value it views is.
class JSONRead {
public:
    // `other`: a value of the library's form that no JSON text gives (binary, or the mark of a failed parse).
    enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string, array, object, other };

    // Implicit: a reader takes a value of the library's form wherever it takes a view.
    JSONRead(const JSON& value) noexcept : json_(&value) {}

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const;
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }
    // The library's name of the type: "null", "boolean", "number", "string", "array" or "object" (or, for
    // `other`, "binary" or "discarded").
    const char* typeName() const;
    // Whether this views a value of the library's form rather than one of the fast parser's document.
    bool isLibraryValue() const { return json_ != nullptr; }

    // Each of these needs a value of its type.
    bool boolValue() const;
    std::string_view stringValue() const;
    std::int64_t integerValue() const;      // Type::integer
    std::uint64_t unsignedValue() const;    // Type::integer when not negative, Type::unsignedInteger
    double doubleValue() const;             // any number, converted as the library converts it
    // The number's text as the library writes it (for error messages).
    std::string numberText() const;

    // Objects only. The value of a key, the last of repeated keys; none when the key is missing.
    std::optional<JSONRead> find(std::string_view key) const;
    // Objects only. Every key once with its (last) value, in key order.
    std::vector<std::pair<std::string_view, JSONRead>> fields() const;

    // Arrays only: the elements in order, and how many there are.
    class ElementIterator;
    class Elements;
    Elements elements() const;
    std::size_t size() const;

private:
    struct Access;  // the fast parser's side, in the source file
    friend bool readJSON(const std::string& text, const std::function<void(JSONRead)>& read);
    JSONRead() = default;

    const JSON* json_ = nullptr;                  // the library's value, or null for the fast parser's element
    alignas(8) unsigned char element_[16] = {};   // the fast parser's element (its document and tape position)
};

class JSONRead::ElementIterator {
public:
    JSONRead operator*() const;
    ElementIterator& operator++();
    bool operator==(const ElementIterator& other) const;

private:
    friend class JSONRead;
    friend struct JSONRead::Access;
    const JSON* array_ = nullptr;                 // the library's array, or null for the fast parser's
    std::size_t index_ = 0;                       // the position in the library's array
    alignas(8) unsigned char iterator_[16] = {};  // the fast parser's iterator
};

class JSONRead::Elements {
public:
    ElementIterator begin() const { return begin_; }
    ElementIterator end() const { return end_; }

private:
    friend class JSONRead;
    ElementIterator begin_, end_;
};

// Parses JSON text and calls `read` with its root value; false, without calling it, when the text is not JSON.
// The documents taken and the values read are those of `JSON::parse`. The text is read with the fast parser
// when it can follow it (the few it refuses, such as integers beyond 64 bits or very deep nesting, are read by
// the library), and the parsed document is freed on return. `read` may be called twice: when it meets a
// floating-point negative zero, which some versions of the fast parser also give for "-0" (the library's
// integer 0), the call is abandoned and `read` begins again on the library's value, so it must not keep
// anything from a first call. A text with at least 64 bytes of spare capacity past its end (as `fs::readFile`
// leaves) is read in place; any other is copied first.
bool readJSON(const std::string& text, const std::function<void(JSONRead)>& read);

// Walks a JSON text's root value one level down without parsing all of it at once, for texts too large to hold
// parsed whole: each member of a root object (in order, a repeated key each time it comes) or each element of a
// root array is parsed on its own, as `readJSON` parses, and handed over for the length of the call. The member
// named `expandedKey`, when its value is an array, goes one level further: `beginExpanded`, then its elements one
// by one through `element`.
struct JSONTopLevelVisitor {
    std::function<void(std::string_view key, JSONRead value)> member;
    std::string_view expandedKey;
    std::function<void()> beginExpanded;
    std::function<void(JSONRead element)> element;  // of the root array, or of the expanded member's array
};

// What the walk found at the root: an object, an array, something else (then nothing is handed over), or `notWalked`
// when the text is not JSON as a whole (checked before anything is handed over) or is JSON the walk cannot follow (what
// it handed over before is then to be dropped, and the text read whole with `readJSON`). A visitor's exception ends the
// walk and comes out of it.
enum class JSONTopLevel { object, array, other, notWalked };
JSONTopLevel walkJSONTopLevel(const std::string& text, const JSONTopLevelVisitor& visitor);

// Frees a parsed value. Dropping a large value directly goes through the library's general teardown, which
// costs more than reading the value did; this frees it from the leaves up.
void releaseJSON(JSON&& value);

// The value must be an object (typeMismatch otherwise).
void expectObject(JSONRead value);

// The value of a required key: keyNotFound when missing, valueNotFound when null.
JSONRead requiredValue(JSONRead object, std::string_view key);
// The value of an optional key, or none when it is missing or null.
std::optional<JSONRead> optionalValue(JSONRead object, std::string_view key);

bool decodeBool(JSONRead value);
std::string decodeString(JSONRead value);
std::int64_t decodeInt(JSONRead value);
double decodeDouble(JSONRead value);
// A number held at single precision; one beyond the 32-bit range fails.
float decodeFloat32(JSONRead value);
UUID decodeUUID(JSONRead value);
// Seconds since 2001-01-01 00:00:00 UTC.
Date decodeDate(JSONRead value);
// Text accepted by `URL::fromString`.
URL decodeURL(JSONRead value);
// Base64 text.
std::vector<std::uint8_t> decodeData(JSONRead value);

// Reads a record of type T; each record header declares its specialization with NOOKERY_JSON_FORM.
template <class T>
T fromJSON(JSONRead value);

// Declares the JSON form of a record type: its writer `toJSON`, its reader (the `fromJSON` specialization),
// and the `to_json` hook through which nlohmann writes the record as part of a larger value.
#define NOOKERY_JSON_FORM(Type)         \
    JSON toJSON(const Type& value);     \
    template <>                         \
    Type fromJSON<Type>(JSONRead value); \
    inline void to_json(JSON& json, const Type& value) { json = toJSON(value); }

// Reads the value of a required key with `decode`, putting the key in front of the error's coding path.
template <class F>
auto decodeKey(JSONRead object, std::string_view key, F&& decode) -> decltype(decode(object)) {
    const JSONRead value = requiredValue(object, key);
    try {
        return decode(value);
    } catch (const DecodingError& error) {
        throw error.nested(std::string(key));
    }
}

// Reads the value of an optional key: missing or null gives no value; any other failure is thrown.
template <class F>
auto decodeKeyIfPresent(JSONRead object, std::string_view key, F&& decode)
    -> std::optional<decltype(decode(object))> {
    const std::optional<JSONRead> value = optionalValue(object, key);
    if (!value) return std::nullopt;
    try {
        return decode(*value);
    } catch (const DecodingError& error) {
        throw error.nested(std::string(key));
    }
}

// Throws the typeMismatch of a value that is not an array.
[[noreturn]] void throwNotAnArray(JSONRead value);

// Reads an array whose elements are all read with `decode`; one failing element fails the whole array.
template <class F>
auto decodeArray(JSONRead value, F&& decode) -> std::vector<decltype(decode(value))> {
    if (!value.isArray()) throwNotAnArray(value);
    std::vector<decltype(decode(value))> out;
    out.reserve(value.size());
    for (const JSONRead element : value.elements()) {
        try {
            out.push_back(decode(element));
        } catch (const DecodingError& error) {
            throw error.nested(std::to_string(out.size()));
        }
    }
    return out;
}

template <class T>
std::vector<T> decodeArray(JSONRead value) {
    return decodeArray(value, [](JSONRead element) { return fromJSON<T>(element); });
}

// --- Writing ---------------------------------------------------------------------------------------------------

inline JSON encodeUUID(const UUID& id) { return id.uuidString(); }
inline JSON encodeDate(Date date) { return date.timeIntervalSinceReferenceDate(); }
inline JSON encodeURL(const URL& url) { return url.absoluteString(); }
inline JSON encodeData(std::span<const std::uint8_t> bytes) { return base64Encode(bytes); }

// The array of the records' JSON forms, in order.
template <class Records>
JSON encodeArray(const Records& records) {
    JSON array = JSON::array();
    for (const auto& record : records) array.push_back(toJSON(record));
    return array;
}

// Sets an optional date key. A date JSON cannot hold is left out (the key is optional) rather than refusing
// the whole record.
inline void encodeDateIfPresent(JSON& object, const char* key, const std::optional<Date>& date) {
    if (date && std::isfinite(date->timeIntervalSinceReferenceDate())) object[key] = encodeDate(*date);
}
// Holds the value as the 64-bit number of its shortest text, which `writeJSON` writes as that text and which
// reads back to the same 32-bit value.
JSON encodeFloat32(float value);

}  // namespace nookery
