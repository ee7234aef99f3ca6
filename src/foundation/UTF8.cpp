/*
 * Passes the bytes through ICU's UTF-16 string and back; decoding replaces malformed sequences, so
 * the output is valid.
 */
#include "foundation/UTF8.h"

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace nookery {

std::string validUTF8(std::string_view bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

}  // namespace nookery
