#include "platform/sim/SimDisplays.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeWhole(const stdfs::path& path, const std::string& bytes) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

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

std::string lastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HostError noSuchFile(const std::string& url, const std::string& name) {
    return HostError{"NSCocoaErrorDomain", 4,
                     "The file \u201C" + name + "\u201D couldn\u2019t be opened because there is no such file.",
                     "NSURL=" + url};
}

}  // namespace

std::optional<stdfs::path> simLocalPathOfFileURL(const std::string& url) {
    static const std::string scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string encoded = rest.substr(slash);
    if (auto cut = encoded.find_first_of("?#"); cut != std::string::npos) encoded.resize(cut);
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            char c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return std::nullopt;
            path.push_back(c);
            i += 2;
        } else if (encoded[i] == '%') {
            return std::nullopt;
        } else {
            path.push_back(encoded[i]);
        }
    }
    if (path.empty() || path[0] != '/') return std::nullopt;
    return stdfs::path(path);
}

SimDisplays::SimDisplays(stdfs::path hostRoot) : root_(std::move(hostRoot) / "Displays") {}

stdfs::path SimDisplays::pictureFile(const std::string& identifier) const {
    return root_ / "Pictures" / fileNameFor(identifier);
}

std::vector<Display> SimDisplays::screens() const {
    std::lock_guard lock(mutex_);
    auto text = readWhole(root_ / "displays.json");
    if (!text) return {Display{"built-in", "Built-in Retina Display", {0, 0, 1512, 982}}};
    std::vector<Display> displays;
    try {
        auto json = nlohmann::json::parse(*text);
        for (const auto& item : json) {
            Display d;
            d.identifier = item.at("identifier").get<std::string>();
            d.localizedName = item.at("name").get<std::string>();
            const auto& f = item.at("frame");
            d.frame = {f.at(0).get<double>(), f.at(1).get<double>(), f.at(2).get<double>(), f.at(3).get<double>()};
            displays.push_back(std::move(d));
        }
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    return displays;
}

void SimDisplays::setScreens(const std::vector<Display>& displays) {
    {
        std::lock_guard lock(mutex_);
        auto json = nlohmann::json::array();
        for (const auto& d : displays)
            json.push_back({{"identifier", d.identifier},
                            {"name", d.localizedName},
                            {"frame", {d.frame.x, d.frame.y, d.frame.width, d.frame.height}}});
        writeWhole(root_ / "displays.json", json.dump(2) + "\n");
    }
    changed_.send();
}

std::optional<std::string> SimDisplays::desktopImageURL(const Display& display) const {
    std::lock_guard lock(mutex_);
    auto text = readWhole(pictureFile(display.identifier));
    if (!text) return std::nullopt;
    auto url = trimmed(*text);
    if (url.empty()) return std::nullopt;
    return url;
}

std::optional<HostError> SimDisplays::setDesktopImageURL(const std::string& url, const Display& display) {
    bool connected = false;
    for (const auto& d : screens())
        if (d.identifier == display.identifier) connected = true;
    std::lock_guard lock(mutex_);
    if (!connected)
        return HostError{"NSCocoaErrorDomain", 4, "The display is no longer connected.",
                         "NSScreenNumber=" + display.identifier};
    std::error_code ec;
    auto refusal = pictureFile(display.identifier);
    refusal += ".refuse";
    if (stdfs::exists(refusal, ec)) {
        auto sentence = trimmed(readWhole(refusal).value_or(""));
        if (sentence.empty()) sentence = "The desktop picture couldn\u2019t be changed.";
        return HostError{"NSCocoaErrorDomain", 512, sentence, "NSURL=" + url};
    }
    auto path = simLocalPathOfFileURL(url);
    if (!path)
        return HostError{"NSCocoaErrorDomain", 262,
                         "The file couldn\u2019t be opened because the specified URL type isn\u2019t supported.",
                         "NSURL=" + url};
    if (!stdfs::is_regular_file(*path, ec)) return noSuchFile(url, lastPathComponent(path->string()));
    writeWhole(pictureFile(display.identifier), url + "\n");
    ++accepted_;
    return std::nullopt;
}

void SimDisplays::setPictureByHand(const std::string& identifier, const std::optional<std::string>& url) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (url) writeWhole(pictureFile(identifier), *url + "\n");
    else stdfs::remove(pictureFile(identifier), ec);
}

void SimDisplays::setRefusesPictures(const std::string& identifier, bool refuses, const std::string& sentence) {
    std::lock_guard lock(mutex_);
    auto refusal = pictureFile(identifier);
    refusal += ".refuse";
    std::error_code ec;
    if (refuses) writeWhole(refusal, sentence);
    else stdfs::remove(refusal, ec);
}

int SimDisplays::acceptedPictureCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace nookery
