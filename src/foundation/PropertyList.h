#pragma once

#include "foundation/Date.h"
#include "foundation/Result.h"

#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nookery::plist {

// The object reference of a keyed archive: the UID type of binary property lists.
struct Uid {
    uint64_t value = 0;
    friend constexpr auto operator<=>(const Uid&, const Uid&) = default;
};

class Value;
using Data = std::vector<uint8_t>;
using Array = std::vector<Value>;
// Keys in ascending byte order: files are written with their keys sorted.
using Dictionary = std::map<std::string, Value>;

// One property-list value. Integers are kept the way binary property lists keep them: every value that fits
// a signed 64-bit integer is a signed integer (whichever C++ type it was made from), and only the values
// above INT64_MAX are unsigned. So a value read back from a file equals the value written.
class Value {
public:
    enum class Type { boolean, integer, unsignedInteger, real, string, data, date, array, dictionary, uid };

    // An empty dictionary, the usual top level of a property list.
    Value() : storage_(Dictionary{}) {}
    Value(bool v) : storage_(v) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I v) {
        if constexpr (std::is_signed_v<I>) storage_ = static_cast<int64_t>(v);
        else if (static_cast<uint64_t>(v) <= static_cast<uint64_t>(INT64_MAX)) storage_ = static_cast<int64_t>(v);
        else storage_ = static_cast<uint64_t>(v);
    }
    Value(double v) : storage_(v) {}
    Value(float v) : storage_(static_cast<double>(v)) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(std::string_view v) : storage_(std::string(v)) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(Data v) : storage_(std::move(v)) {}
    Value(Date v) : storage_(v) {}
    Value(Array v) : storage_(std::move(v)) {}
    Value(Dictionary v) : storage_(std::move(v)) {}
    Value(Uid v) : storage_(v) {}

    Type type() const { return static_cast<Type>(storage_.index()); }

    template <class T> bool is() const { return std::holds_alternative<T>(storage_); }
    // The value as T when it holds a T, else null. T is one of bool, int64_t, uint64_t, double, std::string,
    // Data, Date, Array, Dictionary, Uid.
    template <class T> const T* getIf() const { return std::get_if<T>(&storage_); }
    template <class T> T* getIf() { return std::get_if<T>(&storage_); }

    // Dictionary member, or null when this is not a dictionary or has no such key.
    const Value* find(std::string_view key) const;

    // Nesting of containers: 0 for a scalar, 1 for a container of scalars, and so on. Counting stops at
    // `limit` + 1 so that an absurd value costs no more than that.
    int depth(int limit) const;

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<bool, int64_t, uint64_t, double, std::string, Data, Date, Array, Dictionary, Uid> storage_;
};

// Deeper containers than this are refused on reading and on writing: the parser and the writer recurse.
inline constexpr int kMaxDepth = 512;
// A binary file may refer to one object from many places; a file that would expand to more values than
// this is refused.
inline constexpr uint64_t kMaxValues = uint64_t{1} << 20;

// Reads a binary ("bplist00") or XML property list, told apart by the first bytes. Refuses what is not a
// property list, containers nested deeper than kMaxDepth and binary files that expand beyond kMaxValues.
Result<Value> read(std::string_view bytes);

// Writes a binary property list (the form used on disk) or an XML one (for people and for debugging).
// Fails for containers nested deeper than kMaxDepth, a text or key holding a NUL character, and a date that
// is not finite. The XML form keeps dates to the whole second only.
Result<std::string> writeBinary(const Value& value);
Result<std::string> writeXML(const Value& value);

// The XML form, for logs and test failures.
std::ostream& operator<<(std::ostream& os, const Value& value);

}  // namespace nookery::plist
