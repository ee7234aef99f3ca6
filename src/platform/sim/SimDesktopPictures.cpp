#include "platform/sim/SimDesktopPictures.h"

#include "platform/sim/SimStateFile.h"

#include <cctype>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

// A display identifier becomes one file name: anything but letters, digits, '-', '_' and '.' is escaped, and
// a leading dot too, so no identifier can climb out of the folder.
std::string fileNameFor(const std::string& identifier) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < identifier.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(identifier[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out.empty() ? "%00" : out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Error noSuchFile(const std::string& url, const std::string& name) {
    return Error{4, "The file \u201C" + name + "\u201D couldn\u2019t be opened because there is no such file.",
                 "NSCocoaErrorDomain", "NSURL=" + url};
}

}  // namespace

std::optional<stdfs::path> simLocalPathOfFileURL(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string host = rest.substr(0, slash);
    for (auto& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string encoded = rest.substr(slash);
    if (auto cut = encoded.find_first_of("?#"); cut != std::string::npos) encoded.resize(cut);
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path.push_back(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (path.empty() || path[0] != '/') return std::nullopt;
    return stdfs::path(path);
}

SimDesktopPictures::SimDesktopPictures(stdfs::path hostRoot, std::shared_ptr<const Displays> displays)
    : root_(std::move(hostRoot) / "Displays" / "Pictures"), displays_(std::move(displays)) {}

stdfs::path SimDesktopPictures::pictureFile(const std::string& identifier) const {
    return root_ / fileNameFor(identifier);
}

std::optional<std::string> SimDesktopPictures::desktopImageURL(const Display& display) const {
    std::lock_guard lock(mutex_);
    auto text = readWholeFile(pictureFile(display.identifier));
    if (!text) return std::nullopt;
    auto url = trimmed(*text);
    if (url.empty()) return std::nullopt;
    return url;
}

Result<void> SimDesktopPictures::setDesktopImageURL(const std::string& url, const Display& display) {
    bool connected = false;
    if (displays_)
        for (const auto& d : displays_->screens())
            if (d.identifier == display.identifier) connected = true;
    std::lock_guard lock(mutex_);
    if (!connected)
        return Error{4, "The display is no longer connected.", "NSCocoaErrorDomain",
                     "NSScreenNumber=" + display.identifier};
    std::error_code ec;
    auto refusal = pictureFile(display.identifier);
    refusal += ".refuse";
    if (stdfs::exists(refusal, ec)) {
        auto sentence = trimmed(readWholeFile(refusal).value_or(""));
        if (sentence.empty()) sentence = "The desktop picture couldn\u2019t be changed.";
        return Error{512, sentence, "NSCocoaErrorDomain", "NSURL=" + url};
    }
    auto path = simLocalPathOfFileURL(url);
    if (!path)
        return Error{262, "The file couldn\u2019t be opened because the specified URL type isn\u2019t supported.",
                     "NSCocoaErrorDomain", "NSURL=" + url};
    if (!stdfs::is_regular_file(*path, ec)) return noSuchFile(url, path->filename().string());
    writeWholeFile(pictureFile(display.identifier), url + "\n");
    ++accepted_;
    return Result<void>::success();
}

void SimDesktopPictures::setPictureByHand(const std::string& identifier, const std::optional<std::string>& url) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (url) writeWholeFile(pictureFile(identifier), *url + "\n");
    else stdfs::remove(pictureFile(identifier), ec);
}

void SimDesktopPictures::setRefusesPictures(const std::string& identifier, bool refuses, const std::string& sentence) {
    std::lock_guard lock(mutex_);
    auto refusal = pictureFile(identifier);
    refusal += ".refuse";
    std::error_code ec;
    if (refuses) writeWholeFile(refusal, sentence);
    else stdfs::remove(refusal, ec);
}

int SimDesktopPictures::acceptedPictureCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace nookery
