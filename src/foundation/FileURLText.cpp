/*
 * Builds the URL text byte by byte, copying the bytes on a fixed list and writing the others as a
 * percent sign and two hex digits.
 */
#include "foundation/FileURLText.h"

namespace nookery {

namespace {

bool keptInFileURLPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case '-': case '.':
    case '/': case ':': case '=': case '@': case '_': case '~':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string fileURLText(std::string_view absolutePath) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "file://";
    // Reading bytes as unsigned keeps c >> 4 between 0 and 15, so byte 0xC3 becomes %C3.
    for (unsigned char c : absolutePath) {
        if (keptInFileURLPath(c)) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back('%');
            text.push_back(digits[c >> 4]);
            text.push_back(digits[c & 0x0F]);
        }
    }
    return text;
}

}  // namespace nookery
