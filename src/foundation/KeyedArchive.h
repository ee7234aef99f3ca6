#pragma once

#include "foundation/Result.h"
#include "foundation/PropertyList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The keyed-archive format of the Mac's NSKeyedArchiver, read and written over our own property-list values.
//
// An archive is a property list (a dictionary) with:
//   "$archiver" "NSKeyedArchiver", "$version" 100000,
//   "$top"      a dictionary from key ("root") to an object reference,
//   "$objects"  the object table; entry 0 is the text "$null" and reference 0 means "no object".
// Object references are UIDs (indices into the table). Texts, numbers and data sit in the table as plain
// property-list values; every other object is a dictionary whose "$class" refers to a class description
// {"$classname": name, "$classes": [name, superclass, ..., "NSObject"]} and whose other keys hold its contents:
//   NSArray       "NS.objects": [refs]
//   NSDictionary  "NS.keys": [refs], "NS.objects": [refs]
//   NSString      "NS.string": text          (mutable texts; immutable ones are plain values)
//   NSData        "NS.data": data            (mutable data; immutable data is a plain value)
//   NSDate        "NS.time": seconds since 2001-01-01
//   NSURL         "NS.base": ref (0 for none), "NS.relative": ref to a text
//
// Decoded objects become property-list values: arrays, dictionaries with text keys, texts, numbers, data and
// dates; a URL becomes its absolute URL text.

// The class names an archive may hold that this decoder knows how to read.
namespace archived_class {
inline constexpr std::string_view array = "NSArray";
inline constexpr std::string_view dictionary = "NSDictionary";
inline constexpr std::string_view string = "NSString";
inline constexpr std::string_view number = "NSNumber";
inline constexpr std::string_view data = "NSData";
inline constexpr std::string_view date = "NSDate";
inline constexpr std::string_view url = "NSURL";
}  // namespace archived_class

// The error domain and codes of archive failures, as the platform reports them.
inline constexpr int kCoderReadCorruptError = 4864;
inline constexpr int kCoderInvalidValueError = 4866;

// Reads one archive. Made by `open`, which fails when the bytes are not a keyed archive at all; decoding an
// object can still fail later (a broken reference, a cycle, a class that is not allowed), and that failure is
// a separate outcome of `decodeObject`.
//
// Every reference is bounds-checked, a reference back into an object that is still being decoded (a cycle) is
// refused, and the nesting depth and the number of decoded values are bounded, so hostile input ends in an
// error rather than a crash or an endless expansion of shared references.
class KeyedUnarchiver {
public:
    // Fails when the bytes are not a property list, or the property list is not a keyed archive of the
    // version this reader knows.
    static Result<std::unique_ptr<KeyedUnarchiver>> open(std::span<const uint8_t> bytes);

    // The object stored under `key` in the archive's top level ("root" for an archive of one root object),
    // restricted to `allowedClasses`: an object is accepted when any class of its archived class chain is
    // allowed (an NSMutableArray is an NSArray), and is decoded as the first allowed class of its chain.
    // Nothing (and no error) when the key is absent or refers to no object; an error when decoding fails.
    Result<std::optional<plist::Value>> decodeObject(const std::vector<std::string>& allowedClasses,
                                                     std::string_view key = "root") const;

    // Limits that keep hostile archives cheap: containers nested deeper than this, or more decoded values
    // than that, fail the decode.
    static constexpr int kMaxNesting = 256;
    static constexpr size_t kMaxDecodedValues = 1u << 16;

private:
    KeyedUnarchiver(plist::Array objects, plist::Dictionary top)
        : objects_(std::move(objects)), top_(std::move(top)) {}

    plist::Array objects_;
    plist::Dictionary top_;
};

// Archives `root` in binary form with the root object under "root". Arrays become NSArray, dictionaries
// NSDictionary (their keys are texts), dates NSDate; texts, numbers and data stay plain values. Equal texts
// are stored once. Fails for a value with no archived form (a UID), and for a value the unarchiver would
// refuse: nested deeper than kMaxNesting, or with more than kMaxDecodedValues objects (archivedObjectCount).
Result<plist::Data> archivedData(const plist::Value& root);

// How many objects decoding an archive of `root` goes through, the count kMaxDecodedValues bounds: the root,
// and each element, dictionary key and value below it. Counting stops once it passes `limit`.
size_t archivedObjectCount(const plist::Value& root, size_t limit = KeyedUnarchiver::kMaxDecodedValues);

// Why archivedData refuses a value of more than kMaxDecodedValues objects.
std::string tooManyObjectsText();

// The archive error for bytes that are not a keyed archive, or for an archive that cannot be decoded.
Error keyedArchiveReadError(std::string debugDescription);

}  // namespace nookery
