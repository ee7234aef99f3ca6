#include "platform/linux/SettingsTools.h"

#include "foundation/UTF8.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace nookery {

namespace {

std::string firstLineOf(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void appendUTF8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<uint32_t> hexNumber(std::string_view digits) {
    uint32_t value = 0;
    for (char d : digits) {
        int v = -1;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (d >= 'A' && d <= 'F') v = d - 'A' + 10;
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(v);
    }
    return value;
}

// One quoted GVariant string starting at text[at] (its opening quote); on success `at` is moved past the closing
// quote. The string must be UTF-8 without NUL characters.
std::optional<std::string> readQuotedGVariantString(std::string_view text, size_t& at) {
    if (at >= text.size() || (text[at] != '\'' && text[at] != '"')) return std::nullopt;
    const char quote = text[at];
    std::string out;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote) {
            if (out.find('\0') != std::string::npos || validUTF8(out) != out) return std::nullopt;
            at = i + 1;
            return out;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        const char e = text[i];
        if (e == 'u' || e == 'U') {
            const size_t length = e == 'u' ? 4 : 8;
            if (text.size() - (i + 1) < length) return std::nullopt;
            auto code = hexNumber(text.substr(i + 1, length));
            if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
            appendUTF8(out, *code);
            i += length;
            continue;
        }
        switch (e) {
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            default: out.push_back(e); break;  // the quotes and the backslash stand for themselves
        }
    }
    return std::nullopt;  // no closing quote
}

std::string_view withoutOneNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> findToolAlongPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> toolFailure(const ProcessOutput& output, std::string_view tool) {
    if (!output.outcome.ok()) return std::string(tool) + " could not be run: " + output.outcome.error().message;
    if (output.outcome.value() == 0) return std::nullopt;
    auto said = firstLineOf(output.standardError);
    if (said.empty()) said = "no reason given";
    return std::string(tool) + " failed with status " + std::to_string(output.outcome.value()) + " (" + said + ")";
}

int toolFailureCode(const ProcessOutput& output) {
    return output.outcome.ok() ? output.outcome.value() : output.outcome.error().code;
}

std::vector<std::string> outputLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

bool desktopListNames(std::string_view currentDesktop, std::string_view name) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        const auto entry = currentDesktop.substr(start, end - start);
        if (entry.size() == name.size()) {
            bool same = true;
            for (size_t i = 0; i < entry.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(entry[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) return true;
        }
        start = end + 1;
    }
    return false;
}

std::string gvariantStringText(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "'";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '\'') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('\'');
    return out;
}

std::optional<std::string> parseGVariantStringText(std::string_view text) {
    text = withoutOneNewline(text);
    size_t at = 0;
    auto value = readQuotedGVariantString(text, at);
    if (!value || at != text.size()) return std::nullopt;  // nothing may follow the closing quote
    return value;
}

std::string gvariantStringArrayText(const std::vector<std::string>& items) {
    if (items.empty()) return "@as []";
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += gvariantStringText(items[i]);
    }
    return out + "]";
}

std::optional<std::vector<std::string>> parseGVariantStringArray(std::string_view text) {
    text = withoutOneNewline(text);
    if (text.substr(0, 4) == "@as ") text.remove_prefix(4);
    std::vector<std::string> items;
    size_t at = 0;
    auto skipSpaces = [&] {
        while (at < text.size() && text[at] == ' ') ++at;
    };
    if (at >= text.size() || text[at] != '[') return std::nullopt;
    ++at;
    skipSpaces();
    if (at < text.size() && text[at] == ']') return at + 1 == text.size() ? std::optional(items) : std::nullopt;
    while (true) {
        auto item = readQuotedGVariantString(text, at);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
        skipSpaces();
        if (at >= text.size()) return std::nullopt;
        if (text[at] == ']') return at + 1 == text.size() ? std::optional(items) : std::nullopt;
        if (text[at] != ',') return std::nullopt;
        ++at;
        skipSpaces();
    }
}

}  // namespace nookery
