#include "model/URL.h"

#include "foundation/FileURLText.h"

#include <filesystem>

namespace nookery {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Unreserved characters and the delimiters of RFC 3986, except the square brackets, which only an authority
// (an IPv6 host) may hold.
bool isURLCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Length of the scheme including its colon, or 0 when the text does not start with one.
std::size_t schemeLength(std::string_view text) {
    auto end = text.find_first_of(":/?#");
    if (end == std::string_view::npos || text[end] != ':') return 0;
    return end + 1;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t scheme = schemeLength(text);
    if (scheme > 0) {
        if (scheme == 1 || !isAlpha(text[0])) return std::nullopt;
        for (std::size_t i = 1; i + 1 < scheme; ++i) {
            char c = text[i];
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
    } else if (text.front() == ':') {
        return std::nullopt;
    }
    // The authority, when present, runs from "//" to the next "/", "?" or "#"; square brackets belong there.
    std::size_t authorityEnd = scheme;
    if (text.substr(scheme, 2) == "//") {
        authorityEnd = text.find_first_of("/?#", scheme + 2);
        if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    }
    bool sawFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
        } else if (c == '[' || c == ']') {
            if (i < scheme + 2 || i >= authorityEnd) return std::nullopt;
        } else if (c == '#') {
            if (sawFragment) return std::nullopt;
            sawFragment = true;
        } else if (!isURLCharacter(c)) {
            return std::nullopt;
        }
    }
    return URL(std::string(text));
}

URL URL::fileURL(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') absolute = std::filesystem::absolute(absolute).string();
    std::string text = fileURLText(absolute);
    return URL(std::move(text));
}

std::string URL::scheme() const {
    std::size_t length = schemeLength(text_);
    return length == 0 ? std::string() : text_.substr(0, length - 1);
}

bool URL::isFileURL() const {
    std::string s = scheme();
    if (s.size() != 4) return false;
    for (auto& c : s) c = static_cast<char>(c | 0x20);
    return s == "file";
}

std::string_view URL::rawPath() const {
    std::string_view rest(text_);
    rest.remove_prefix(schemeLength(rest));
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.substr(0, 2) == "//") {
        auto slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest;
}

std::string URL::path() const {
    std::string_view raw = rawPath();
    if (raw.size() > 1 && raw.back() == '/') raw.remove_suffix(1);
    return percentDecode(raw);
}

std::string URL::lastPathComponent() const {
    std::string_view raw = rawPath();
    if (raw.empty()) return std::string();
    while (raw.size() > 1 && raw.back() == '/') raw.remove_suffix(1);
    if (raw == "/") return "/";
    auto slash = raw.rfind('/');
    std::string_view component = slash == std::string_view::npos ? raw : raw.substr(slash + 1);
    std::string decoded = percentDecode(component);
    return isValidUTF8(decoded) ? decoded : std::string(component);
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t value;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            value = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            value = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            value = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace nookery
