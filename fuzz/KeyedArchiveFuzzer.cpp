// A libFuzzer target for the keyed-archive decoder: any bytes must open or be refused, decode or be refused,
// without a crash, a hang or undefined behaviour; and what decodes must archive again and decode to the same
// values.

#include "foundation/KeyedArchive.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

const std::vector<std::string> kAllowed{"NSArray", "NSDictionary", "NSString", "NSNumber",
                                        "NSData",  "NSDate",       "NSURL"};

// NaN never equals itself, so values holding one cannot be compared after a round trip.
bool holdsNaN(const nookery::plist::Value& value) {
    using nookery::plist::Value;
    if (const auto* real = value.getIf<double>()) return std::isnan(*real);
    if (const auto* array = value.getIf<nookery::plist::Array>()) {
        for (const auto& element : *array)
            if (holdsNaN(element)) return true;
    }
    if (const auto* dictionary = value.getIf<nookery::plist::Dictionary>()) {
        for (const auto& [key, element] : *dictionary)
            if (holdsNaN(element)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto unarchiver = nookery::KeyedUnarchiver::open(std::span<const uint8_t>(data, size));
    if (!unarchiver) return 0;
    auto decoded = (*unarchiver)->decodeObject(kAllowed);
    if (!decoded || !*decoded) {
        // Nothing decoded: either no root (no error) or a refusal with its reason.
        return 0;
    }
    const auto& value = **decoded;
    auto archived = nookery::archivedData(value);
    if (!archived) std::abort();  // everything that decodes has an archived form
    auto again = nookery::KeyedUnarchiver::open(*archived);
    if (!again) std::abort();
    auto second = (*again)->decodeObject(kAllowed);
    if (!second || !*second) std::abort();
    if (!holdsNaN(value) && !(**second == value)) std::abort();
    return 0;
}
