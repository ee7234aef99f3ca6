/*
 * Reads and writes GNOME's desktop picture by running the `gsettings` tool and turning its output
 * and exit status into results. Startup goes from the session's environment, through a search for
 * the tool, to one probing run that lists the schema's keys; a failure at any step leaves the
 * host's pictures untouched and becomes the reason in the log. After that, each read or write is a
 * fresh run of the tool, with URLs passing through a GVariant text writer on the way out and its
 * parser on the way in. The object keeps no copy of the picture, only the tool's path and whether
 * the dark key exists.
 */
#include "platform/linux/GnomeDesktopPictures.h"

#include "foundation/Logger.h"
#include "foundation/UTF8.h"
#include "platform/Host.h"
#include "platform/ProcessPort.h"
#include "platform/sim/SimDesktopPictures.h"

#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace nookery {

namespace {

constexpr const char* kPictureKey = "picture-uri";
constexpr const char* kDarkPictureKey = "picture-uri-dark";

// The first line of what a command said on its standard error, which is where gsettings says what went wrong.
std::string firstLine(const std::string& text) {
    // Leading blank lines are skipped too, so "\n\nerror: x\nmore" gives "error: x", and text of
    // only whitespace gives an empty string.
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Why a run of the tool failed, or none when it ran and succeeded.
std::optional<std::string> failureOf(const ProcessOutput& output) {
    // There are two layers of failure: an outcome holding an error means the tool gave no exit
    // status, while a value is that status. The error has to be ruled out before `value()` is
    // read.
    if (!output.outcome.ok()) return "gsettings could not be run: " + output.outcome.error().message;
    if (output.outcome.value() == 0) return std::nullopt;
    auto said = firstLine(output.standardError);
    if (said.empty()) said = "no reason given";
    return "gsettings failed with status " + std::to_string(output.outcome.value()) + " (" + said + ")";
}

// Appends one code point as one to four bytes. Surrogates and values above 0x10FFFF aren't checked
// here; the parser rejects them before calling.
void appendUTF8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For example, U+2019 becomes E2 80 99: the top four bits give 2, the middle six give 0
        // and the low six give 0x19.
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

// Takes nothing but hex digits, so a sign or space fails the whole number. Eight digits fill the
// 32 bits exactly; a longer run would wrap, and the parser passes only four or eight.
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

// The tool along PATH (absolute folders only), as a shell would find it.
std::optional<std::string> findGsettings() {
    const char* path = std::getenv("PATH");
    const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // With `<=`, an empty last part is visited as well; the loop ends because `start` becomes size
    // + 1 after it.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // Moved on before the checks below, since their `continue` would otherwise repeat the same
        // folder forever.
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / "gsettings";
        std::error_code ec;
        // Both tests are needed: a directory can pass the X_OK check too. The `error_code` form
        // makes an unreadable or missing folder count as no match instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

Error pictureNotChanged(int code, const std::string& reason, const std::string& details) {
    return Error{code, "The desktop picture couldn\u2019t be changed: " + reason + ".", "GSettings", details};
}

}  // namespace

std::string gvariantStringText(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "'";
    for (char ch : text) {
        // Bytes of multi-byte UTF-8 characters are negative where `char` is signed and would pass
        // for control characters below; as unsigned they are copied unchanged.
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
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
    const char quote = text[0];
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == quote) {
            if (i + 1 != text.size()) return std::nullopt;  // something after the closing quote
            if (out.find('\0') != std::string::npos || validUTF8(out) != out) return std::nullopt;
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
            // `i` is a valid index here, so the subtraction cannot wrap below zero.
            if (text.size() - (i + 1) < length) return std::nullopt;
            auto code = hexNumber(text.substr(i + 1, length));
            if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
            appendUTF8(out, *code);
            // Leaves `i` on the last hex digit; the loop's own increment steps past it.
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

GnomeDesktopPictures::GnomeDesktopPictures(std::shared_ptr<ProcessPort> processes, std::string gsettings, bool hasDarkKey)
    : processes_(std::move(processes)), gsettings_(std::move(gsettings)), hasDarkKey_(hasDarkKey) {}

Result<std::shared_ptr<GnomeDesktopPictures>> GnomeDesktopPictures::open(std::shared_ptr<ProcessPort> processes,
                                                                         std::string gsettings) {
    // One run answers three questions: whether the tool starts, whether it knows the schema, and
    // which keys the schema has.
    const auto output = processes->runCollectingOutput(gsettings, {"list-keys", kSchema});
    if (auto failure = failureOf(output)) return Error{0, *failure, {}, {}};
    bool hasPicture = false, hasDark = false;
    size_t start = 0;
    const std::string& keys = output.standardOutput;
    while (start < keys.size()) {
        size_t end = keys.find('\n', start);
        if (end == std::string::npos) end = keys.size();
        const std::string key = keys.substr(start, end - start);
        // Whole lines are compared because `picture-uri` is also the beginning of
        // `picture-uri-dark`; a search for the text would confuse the two.
        hasPicture = hasPicture || key == kPictureKey;
        hasDark = hasDark || key == kDarkPictureKey;
        start = end + 1;
    }
    if (!hasPicture) return Error{0, std::string("the schema ") + kSchema + " has no " + kPictureKey + " key", {}, {}};
    // The constructor is private, so `std::make_shared` could not call it.
    return std::shared_ptr<GnomeDesktopPictures>(new GnomeDesktopPictures(std::move(processes), std::move(gsettings), hasDark));
}

std::optional<std::string> GnomeDesktopPictures::desktopImageURL(const Display&) const {
    const auto output = processes_->runCollectingOutput(gsettings_, {"get", kSchema, kPictureKey});
    static const Logger logger("GnomeDesktopPictures");
    if (auto failure = failureOf(output)) {
        logger.error("Reading the desktop picture failed: %{public}s", *failure);
        return std::nullopt;
    }
    auto url = parseGVariantStringText(output.standardOutput);
    if (!url) {
        logger.error("Reading the desktop picture failed: gsettings printed %{public}s", output.standardOutput);
        return std::nullopt;
    }
    // An empty setting is reported as no picture, without an error in the log, unlike the two
    // failures above.
    if (url->empty()) return std::nullopt;
    return url;
}

Result<void> GnomeDesktopPictures::setDesktopImageURL(const std::string& url, const Display&) {
    // Checked first because the URL is about to become a command argument, which cannot carry a
    // NUL. The details hold the `validUTF8` form, since the URL itself may not be text.
    if (url.find('\0') != std::string::npos || validUTF8(url) != url)
        return pictureNotChanged(0, "its URL is not text", "NSURL=" + validUTF8(url));
    if (auto checked = checkDesktopPictureFile(url); !checked) return checked;
    // The main key goes first, and its failure returns before the dark key is tried. A failure of
    // the dark key is returned after `picture-uri` has already been written.
    if (auto set = setKey(kPictureKey, url); !set) return set;
    if (hasDarkKey_) return setKey(kDarkPictureKey, url);
    return Result<void>::success();
}

Result<void> GnomeDesktopPictures::setKey(const std::string& key, const std::string& url) {
    const auto output = processes_->runCollectingOutput(gsettings_, {"set", kSchema, key, gvariantStringText(url)});
    auto failure = failureOf(output);
    if (!failure) return Result<void>::success();
    // The error's code is the tool's exit status when it ran, otherwise the code of the error that
    // kept it from running.
    const int code = output.outcome.ok() ? output.outcome.value() : output.outcome.error().code;
    return pictureNotChanged(code, *failure, "NSURL=" + url + ", key=" + std::string(kSchema) + " " + key);
}

bool namesGnomeDesktop(std::string_view currentDesktop) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        const auto name = currentDesktop.substr(start, end - start);
        // Whole names are compared, ignoring case: in "ubuntu:GNOME" the six-letter part is passed
        // over and the second matches, while "GNOME-Classic" does not.
        if (name.size() == 5) {
            std::string lower;
            // `std::tolower` is undefined for negative values other than EOF, hence the cast to
            // unsigned first.
            for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (lower == "gnome") return true;
        }
        start = end + 1;
    }
    return false;
}

Result<std::shared_ptr<GnomeDesktopPictures>> gnomeDesktopPicturesOfSession(std::shared_ptr<ProcessPort> processes) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // The cheap checks of the environment and PATH come before `open`, so a session of another
    // desktop never starts a process.
    if (!desktop || !*desktop) return Error{0, "XDG_CURRENT_DESKTOP names no desktop", {}, {}};
    if (!namesGnomeDesktop(desktop)) return Error{0, std::string("the desktop is ") + validUTF8(desktop) + ", not GNOME", {}, {}};
    auto gsettings = findGsettings();
    if (!gsettings) return Error{0, "no gsettings tool along PATH", {}, {}};
    return GnomeDesktopPictures::open(std::move(processes), *gsettings);
}

void useGnomeDesktopPicturesWhenAvailable(Host& host, const Logger& logger) {
    // The host's process port must be set before this call, because the probing run and every
    // later read and write go through it.
    auto pictures = gnomeDesktopPicturesOfSession(host.processPort);
    if (pictures) {
        host.desktopPictures = *pictures;
        logger.info("Desktop pictures: GNOME's background settings (gsettings)");
    } else {
        logger.info("Desktop pictures: simulated (%{public}s)", pictures.error().message);
    }
}

}  // namespace nookery
