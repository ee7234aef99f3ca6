#pragma once

#include "model/ContextProfile.h"
#include "model/URL.h"
#include "platform/Displays.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// True for the connectors of a machine's own panel ("eDP-1", "LVDS1", "DSI-1").
bool isBuiltInConnector(std::string_view identifier);

// The screen key of the built-in display: the first display, in the system's order, on a built-in connector;
// none on a machine without one or with its panel off.
std::optional<std::string> builtInScreenKey(const std::vector<Display>& screens);

// The screen key of the main display: the first one the system lists.
std::optional<std::string> mainScreenKey(const std::vector<Display>& screens);

// Which of a context's wallpapers to preview: the built-in display's, else the main display's, else the first
// entry in key order; each only when its file exists now. None when no entry's file exists.
std::optional<URL> previewWallpaperURL(const ContextProfile& context, const std::optional<std::string>& builtInKey,
                                       const std::optional<std::string>& mainKey);
std::optional<URL> previewWallpaperURL(const ContextProfile& context, const std::vector<Display>& screens);

}  // namespace nookery
