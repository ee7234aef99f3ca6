#include "design/WallpaperPreview.h"

#include <filesystem>
#include <system_error>

namespace nookery {

namespace {

bool fileExists(const URL& url) {
    if (!url.isFileURL()) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(url.path()), error);
}

std::optional<URL> existingEntry(const ContextProfile& context, const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    auto it = context.wallpaperPaths.find(*key);
    if (it != context.wallpaperPaths.end() && fileExists(it->second)) return it->second;
    return std::nullopt;
}

}  // namespace

bool isBuiltInConnector(std::string_view identifier) {
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (identifier.substr(0, prefix.size()) == prefix) return true;
    return false;
}

std::optional<std::string> builtInScreenKey(const std::vector<Display>& screens) {
    for (const Display& display : screens)
        if (isBuiltInConnector(display.identifier)) return screenID(display);
    return std::nullopt;
}

std::optional<std::string> mainScreenKey(const std::vector<Display>& screens) {
    if (screens.empty()) return std::nullopt;
    return screenID(screens.front());
}

std::optional<URL> previewWallpaperURL(const ContextProfile& context, const std::optional<std::string>& builtInKey,
                                       const std::optional<std::string>& mainKey) {
    if (auto url = existingEntry(context, builtInKey)) return url;
    if (auto url = existingEntry(context, mainKey)) return url;
    for (const auto& [key, url] : context.wallpaperPaths)
        if (fileExists(url)) return url;
    return std::nullopt;
}

std::optional<URL> previewWallpaperURL(const ContextProfile& context, const std::vector<Display>& screens) {
    return previewWallpaperURL(context, builtInScreenKey(screens), mainScreenKey(screens));
}

}  // namespace nookery
