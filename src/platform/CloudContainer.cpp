#include "platform/CloudContainer.h"

#include <cstddef>

namespace nookery {

namespace {

// The length of the UTF-8 character that starts at `i` (continuation bytes of a broken sequence count one by one).
std::size_t characterLength(std::string_view text, std::size_t i) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// '*' matches any run of characters, '?' exactly one; every other character matches itself, byte for byte.
bool likeMatches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Let the last star take one more character and try again from there.
            p = starP + 1;
            starN += characterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool CloudFileNameCondition::matches(std::string_view fileName) const {
    return kind == Kind::equals ? fileName == text : likeMatches(text, fileName);
}

}  // namespace nookery
