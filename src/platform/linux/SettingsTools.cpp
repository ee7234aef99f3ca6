#include "platform/linux/SettingsTools.h"

#include "foundation/UTF8.h"

#include <glib.h>

#include "platform/linux/GLibHeld.h"

#include <algorithm>
#include <memory>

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

// The value of a hexadecimal digit; -1 for any other character.
int hexDigit(char d) {
    if (d >= '0' && d <= '9') return d - '0';
    if (d >= 'a' && d <= 'f') return d - 'a' + 10;
    if (d >= 'A' && d <= 'F') return d - 'A' + 10;
    return -1;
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

std::optional<std::string> gvariantTextProblem(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return "the text holds a NUL character";
    if (validUTF8(text) != text) return "the text is not UTF-8";
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        const char e = text[++i];  // the escaped character starts no escape of its own
        if (e != 'u' && e != 'U') continue;
        const size_t length = e == 'u' ? 4 : 8;
        const auto digits = text.substr(i + 1, length);
        uint64_t code = 0;
        bool whole = digits.size() == length;
        for (char d : digits) {
            const int value = hexDigit(d);
            if (value < 0) whole = false;
            code = code * 16 + static_cast<uint64_t>(value < 0 ? 0 : value);
        }
        if (whole && (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            return "invalid unicode escape: \\" + std::string(1, e) + std::string(digits) + " names no character";
    }
    return std::nullopt;
}

std::string gvariantStringText(std::string_view text) {
    std::string valid = validUTF8(text);
    valid.erase(std::remove(valid.begin(), valid.end(), '\0'), valid.end());
    HeldVariant value(g_variant_ref_sink(g_variant_new_string(valid.c_str())));
    HeldText printed(g_variant_print(value.get(), FALSE));
    return printed.get();
}

std::optional<std::string> parseGVariantStringText(std::string_view text) {
    text = withoutOneNewline(text);
    // A string's text opens with its quote, and nothing may follow its closing one.
    if (text.empty() || (text[0] != '\'' && text[0] != '"') || gvariantTextProblem(text)) return std::nullopt;
    const std::string owned(text);
    const gchar* end = nullptr;
    const gchar* limit = owned.c_str() + owned.size();
    HeldVariant value(g_variant_parse(G_VARIANT_TYPE_STRING, owned.c_str(), limit, &end, nullptr));
    if (!value || end != limit) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

}  // namespace nookery
