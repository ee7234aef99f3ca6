/*
 * Makes text printable by walking it one UTF-8 code point at a time and escaping what would act or
 * is malformed; the multi-line form cuts at line feeds first, so those never reach the walk.
 */
#include "foundation/VisibleText.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace nookery {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Pads with zeros to exactly `digits` digits, highest first: 0x7 with 2 digits gives "07".
void appendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// The characters that reorder the text around them: LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
bool reordersText(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::string visibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved i past the malformed bytes, so each one from start gets its
        // own escape.
        if (c < 0) {
            for (std::int32_t b = start; b < i; ++b) {
                out += "\\x";
                appendHex(out, bytes[b], 2);
            }
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            appendHex(out, static_cast<std::uint32_t>(c), 2);
        } else if ((c >= 0x80 && c <= 0x9F) || reordersText(c)) {
            // Four digits are enough, as the largest value here is 0x2069.
            out += "\\u";
            appendHex(out, static_cast<std::uint32_t>(c), 4);
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::string visibleLines(std::string_view text) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        out += visibleText(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        // The piece after the last line feed is added even when empty, so "a\n" keeps its final
        // break.
        if (end == std::string_view::npos) return out;
        out += '\n';
        from = end + 1;
    }
}

}  // namespace nookery
