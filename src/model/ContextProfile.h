#pragma once

#include "model/JSONCoding.h"
#include "model/RuleRecords.h"
#include "model/SharedBytes.h"
#include "model/SharedSettings.h"
#include "model/URL.h"
#include "foundation/Date.h"
#include "foundation/UUID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The Desktop items that stay visible in a context, by name (not path).
struct DesktopRuleConfig {
    std::vector<std::string> fileNames;
};

enum class DockPosition { bottom, left, right };

// "bottom", "left", "right".
std::string_view rawValue(DockPosition position);
std::optional<DockPosition> dockPositionFromRawValue(std::string_view text);

// The Dock layout and properties of a context. A default-made value holds the defaults. An empty `pinnedApps`
// means that no Dock has been captured: a switch leaves the Dock alone and the drift check leaves it out.
struct DockConfig {
    SharedBytes pinnedApps;                    // "persistent-apps": the archived tile list
    DockPosition position = DockPosition::bottom;  // "orientation"
    double size = 48;                          // "tilesize"
    bool magnificationEnabled = false;         // "magnification"
    bool autohide = false;                     // "autohide"
    float autohideDelay = 0;                   // "autohide-delay", seconds
    float autohideTimeModifier = 0;            // "autohide-time-modifier"
    double largeSize = 64;                     // "largesize"
    std::string pinning = "end";               // "pinning"
    float exposeAnimationDuration = 0.2f;      // "expose-animation-duration", seconds
    bool launchAnim = true;                    // "launchanim"
    bool showProcessIndicators = true;         // "show-process-indicators"
    bool singleAppMode = false;                // "single-app-mode"
    bool scrollToOpen = false;                 // "scroll-to-open"
    // The desktop's own dock settings as captured, by name, as the desktop prints them (kDesktopSettingsKey):
    // written back beside the fields above so that what the fields cannot hold comes back too. Empty on a Mac.
    SharedSettings desktopSettings;
};

// An app to quit on entering a context. Identity: `bundleID`.
struct DisabledApp {
    std::string bundleID;
    std::string bundlePath;
    std::string name;
    // True: the switch offers to quit the app in a prompt; false: it quits the app without asking.
    bool askBeforeQuit = true;

    friend bool operator==(const DisabledApp&, const DisabledApp&) = default;
};

// An app to open on entering a context. Identity: `bundleID`.
struct LaunchApp {
    std::string bundleID;
    std::string bundlePath;
    std::string name;

    friend bool operator==(const LaunchApp&, const LaunchApp&) = default;
};

// One named set-up of the Mac. Identity: `id`; no equality of its own.
struct ContextProfile {
    UUID id;
    std::string name;
    std::string icon;  // a symbol name or a short alias that the icon component resolves
    std::map<std::string, URL> wallpaperPaths;  // screen key -> wallpaper image file
    DesktopRuleConfig desktopFileRules;
    DockConfig dockConfig;
    std::vector<AutomationRule> automationRules;
    std::optional<std::int64_t> hotkeySlot;  // 0 to 9 give a hot key
    std::optional<Date> lastActivatedAt;
    bool startAtLogin = false;  // carried and written back as read
    std::vector<DisabledApp> disabledApps;
    std::vector<LaunchApp> launchApps;

    // A new context: a fresh random id, the given name and icon, every other field at its default.
    static ContextProfile make(std::string name, std::string icon);
};

// True when `name` can stand for an item directly inside a folder: not empty, not "." or "..", and without
// "/" or NUL. Names read from a file that fail this are dropped.
bool isSinglePathComponent(std::string_view name);

// JSON forms. Writing puts every current key and leaves "hotkeySlot" and "lastActivatedAt" out when absent;
// the older keys "files" and "alwaysQuit" are read but never written.
//
// Reading is tolerant:
// - a context needs "id", "name" and "icon"; "hotkeySlot" and "lastActivatedAt" may be missing or null, but a
//   value of the wrong type fails the context; every other field takes its default as a whole on any error;
// - a DesktopRuleConfig reads "fileNames", else the last path components of the URLs under "files", else
//   nothing; a name that is not a single path component is dropped, the others stay; it fails only when the
//   value is not an object;
// - a DockConfig needs all fourteen keys ("desktopSettings", an object of texts, is optional and written only when
//   there are some); a non-finite number, a number beyond the 32-bit range for a 32-bit
//   field or an unknown position fails it. Writing puts a field's default in place of a non-finite value so
//   that such a value never reaches the file;
// - a DisabledApp's askBeforeQuit is "askBeforeQuit", else the negation of "alwaysQuit", else true.
NOOKERY_JSON_FORM(DesktopRuleConfig)
NOOKERY_JSON_FORM(DockConfig)
NOOKERY_JSON_FORM(DisabledApp)
NOOKERY_JSON_FORM(LaunchApp)
NOOKERY_JSON_FORM(ContextProfile)

}  // namespace nookery

template <>
struct std::hash<nookery::DockPosition> {
    std::size_t operator()(nookery::DockPosition position) const noexcept {
        return std::hash<std::string_view>{}(nookery::rawValue(position));
    }
};
