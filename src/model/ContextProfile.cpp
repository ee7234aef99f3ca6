#include "model/ContextProfile.h"

#include <cmath>
#include <span>

namespace nookery {

namespace {

using Kind = DecodingError::Kind;

// Reads a field that falls back to its default as a whole on any error (missing, null, wrong type, or an
// error anywhere inside the value).
template <class T, class F>
T decodeOrDefault(JSONRead object, std::string_view key, F&& decode, T fallback = T{}) {
    try {
        return decodeKey(object, key, decode);
    } catch (const DecodingError&) {
        return fallback;
    }
}

std::vector<std::string> keepSinglePathComponents(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !isSinglePathComponent(name); });
    return names;
}

template <class T>
T finiteOr(T value, T fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

std::string_view rawValue(DockPosition position) {
    switch (position) {
    case DockPosition::bottom: return "bottom";
    case DockPosition::left: return "left";
    case DockPosition::right: return "right";
    }
    return "bottom";
}

std::optional<DockPosition> dockPositionFromRawValue(std::string_view text) {
    if (text == "bottom") return DockPosition::bottom;
    if (text == "left") return DockPosition::left;
    if (text == "right") return DockPosition::right;
    return std::nullopt;
}

ContextProfile ContextProfile::make(std::string name, std::string icon) {
    ContextProfile context;
    context.id = UUID::random();
    context.name = std::move(name);
    context.icon = std::move(icon);
    return context;
}

bool isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// --- DesktopRuleConfig -----------------------------------------------------------------------------------------

// File names are bytes, but "fileNames" is a list of JSON strings, which must be UTF-8, and a reader of the format
// that meets anything else in it drops the whole list. So "fileNames" holds the names that are UTF-8, and when
// some name is not, "fileNameBytes" beside it holds the whole list in order, each name as Base64 of its bytes:
// this program reads every name back exactly, another reader ignores the key and keeps the names it can show.
JSON toJSON(const DesktopRuleConfig& rules) {
    JSON names = JSON::array();
    JSON bytes = JSON::array();
    bool allText = true;
    for (const auto& name : rules.fileNames) {
        if (isValidUTF8(name)) names.push_back(name);
        else allText = false;
        bytes.push_back(base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
    }
    JSON object{{"fileNames", std::move(names)}};
    if (!allText) object["fileNameBytes"] = std::move(bytes);
    return object;
}

namespace {

// The byte-exact keep list, when "fileNameBytes" is readable and agrees with "fileNames" (its UTF-8 names are
// those strings, in order). When another program has rewritten "fileNames" since, its list is the one that holds.
std::optional<std::vector<std::string>> exactFileNames(JSONRead value, const std::vector<std::string>& texts) {
    const std::optional<JSONRead> found = value.find("fileNameBytes");
    if (!found || !found->isArray()) return std::nullopt;
    std::vector<std::string> names;
    std::vector<std::string> textNames;
    for (const JSONRead item : found->elements()) {
        if (!item.isString()) return std::nullopt;
        auto bytes = base64Decode(item.stringValue());
        if (!bytes) return std::nullopt;
        std::string name(bytes->begin(), bytes->end());
        if (isValidUTF8(name)) textNames.push_back(name);
        names.push_back(std::move(name));
    }
    if (textNames != texts) return std::nullopt;
    return names;
}

}  // namespace

template <>
DesktopRuleConfig fromJSON<DesktopRuleConfig>(JSONRead value) {
    expectObject(value);
    DesktopRuleConfig rules;
    try {
        rules.fileNames = decodeKey(value, "fileNames", [](JSONRead v) { return decodeArray(v, decodeString); });
        if (auto exact = exactFileNames(value, rules.fileNames)) rules.fileNames = std::move(*exact);
    } catch (const DecodingError&) {
        // Older files list the items as file URLs.
        try {
            auto urls = decodeKey(value, "files", [](JSONRead v) { return decodeArray(v, decodeURL); });
            for (const auto& url : urls) rules.fileNames.push_back(url.lastPathComponent());
        } catch (const DecodingError&) {
            rules.fileNames.clear();
        }
    }
    // The names come from outside: one that could reach outside the Desktop folder is not kept.
    rules.fileNames = keepSinglePathComponents(std::move(rules.fileNames));
    return rules;
}

// --- DockConfig ------------------------------------------------------------------------------------------------

JSON toJSON(const DockConfig& dock) {
    const DockConfig defaults;
    JSON object{
        {"pinnedApps", encodeData(dock.pinnedApps.get())},
        {"position", std::string(rawValue(dock.position))},
        {"size", finiteOr(dock.size, defaults.size)},
        {"magnificationEnabled", dock.magnificationEnabled},
        {"autohide", dock.autohide},
        {"autohideDelay", encodeFloat32(finiteOr(dock.autohideDelay, defaults.autohideDelay))},
        {"autohideTimeModifier", encodeFloat32(finiteOr(dock.autohideTimeModifier, defaults.autohideTimeModifier))},
        {"largeSize", finiteOr(dock.largeSize, defaults.largeSize)},
        {"pinning", dock.pinning},
        {"exposeAnimationDuration",
         encodeFloat32(finiteOr(dock.exposeAnimationDuration, defaults.exposeAnimationDuration))},
        {"launchAnim", dock.launchAnim},
        {"showProcessIndicators", dock.showProcessIndicators},
        {"singleAppMode", dock.singleAppMode},
        {"scrollToOpen", dock.scrollToOpen},
    };
    if (!dock.desktopSettings.empty()) {
        JSON settings = JSON::object();
        for (const auto& [name, text] : dock.desktopSettings) settings[name] = text;
        object["desktopSettings"] = std::move(settings);
    }
    return object;
}

template <>
DockConfig fromJSON<DockConfig>(JSONRead value) {
    expectObject(value);
    DockConfig dock;
    dock.pinnedApps = decodeKey(value, "pinnedApps", decodeData);
    dock.position = decodeKey(value, "position", [](JSONRead v) {
        auto position = dockPositionFromRawValue(decodeString(v));
        if (!position)
            throw DecodingError(Kind::dataCorrupted,
                                "Cannot initialize DockPosition from invalid String value " + std::string(v.stringValue()));
        return *position;
    });
    dock.size = decodeKey(value, "size", decodeDouble);
    dock.magnificationEnabled = decodeKey(value, "magnificationEnabled", decodeBool);
    dock.autohide = decodeKey(value, "autohide", decodeBool);
    dock.autohideDelay = decodeKey(value, "autohideDelay", decodeFloat32);
    dock.autohideTimeModifier = decodeKey(value, "autohideTimeModifier", decodeFloat32);
    dock.largeSize = decodeKey(value, "largeSize", decodeDouble);
    dock.pinning = decodeKey(value, "pinning", decodeString);
    dock.exposeAnimationDuration = decodeKey(value, "exposeAnimationDuration", decodeFloat32);
    dock.launchAnim = decodeKey(value, "launchAnim", decodeBool);
    dock.showProcessIndicators = decodeKey(value, "showProcessIndicators", decodeBool);
    dock.singleAppMode = decodeKey(value, "singleAppMode", decodeBool);
    dock.scrollToOpen = decodeKey(value, "scrollToOpen", decodeBool);
    // Optional: a value that is not an object of texts is dropped whole, and the rest of the Dock stays.
    if (auto settings = optionalValue(value, "desktopSettings"); settings && settings->isObject()) {
        SharedSettings::Map read;
        for (const auto& [name, text] : settings->fields()) {
            if (!text.isString()) {
                read.clear();
                break;
            }
            read.emplace(std::string(name), std::string(text.stringValue()));
        }
        dock.desktopSettings = std::move(read);
    }
    return dock;
}

// --- DisabledApp, LaunchApp ------------------------------------------------------------------------------------

namespace {

// The three fields an app to quit and an app to open share.
template <typename App>
JSON appIdentityJSON(const App& app) {
    return JSON{{"bundleID", app.bundleID}, {"bundlePath", app.bundlePath}, {"name", app.name}};
}

template <typename App>
App decodeAppIdentity(JSONRead value) {
    expectObject(value);
    App app;
    app.bundleID = decodeKey(value, "bundleID", decodeString);
    app.bundlePath = decodeKey(value, "bundlePath", decodeString);
    app.name = decodeKey(value, "name", decodeString);
    return app;
}

}  // namespace

JSON toJSON(const DisabledApp& app) {
    JSON object = appIdentityJSON(app);
    object["askBeforeQuit"] = app.askBeforeQuit;
    return object;
}

template <>
DisabledApp fromJSON<DisabledApp>(JSONRead value) {
    auto app = decodeAppIdentity<DisabledApp>(value);
    try {
        app.askBeforeQuit = decodeKey(value, "askBeforeQuit", decodeBool);
    } catch (const DecodingError&) {
        try {
            app.askBeforeQuit = !decodeKey(value, "alwaysQuit", decodeBool);  // the older key
        } catch (const DecodingError&) {
            app.askBeforeQuit = true;
        }
    }
    return app;
}

JSON toJSON(const LaunchApp& app) { return appIdentityJSON(app); }

template <>
LaunchApp fromJSON<LaunchApp>(JSONRead value) {
    return decodeAppIdentity<LaunchApp>(value);
}

// --- ContextProfile --------------------------------------------------------------------------------------------

JSON toJSON(const ContextProfile& context) {
    JSON wallpapers = JSON::object();
    for (const auto& [screen, url] : context.wallpaperPaths) wallpapers[screen] = encodeURL(url);

    JSON object{
        {"id", encodeUUID(context.id)},
        {"name", context.name},
        {"icon", context.icon},
        {"wallpaperPaths", std::move(wallpapers)},
        {"desktopFileRules", toJSON(context.desktopFileRules)},
        {"dockConfig", toJSON(context.dockConfig)},
        {"automationRules", encodeArray(context.automationRules)},
        {"startAtLogin", context.startAtLogin},
        {"disabledApps", encodeArray(context.disabledApps)},
        {"launchApps", encodeArray(context.launchApps)},
    };
    if (context.hotkeySlot) object["hotkeySlot"] = *context.hotkeySlot;
    encodeDateIfPresent(object, "lastActivatedAt", context.lastActivatedAt);
    return object;
}

template <>
ContextProfile fromJSON<ContextProfile>(JSONRead value) {
    expectObject(value);
    ContextProfile context;
    context.id = decodeKey(value, "id", decodeUUID);
    context.name = decodeKey(value, "name", decodeString);
    context.icon = decodeKey(value, "icon", decodeString);

    context.wallpaperPaths = decodeOrDefault<std::map<std::string, URL>>(value, "wallpaperPaths", [](JSONRead v) {
        expectObject(v);
        std::map<std::string, URL> paths;
        for (const auto& [key, field] : v.fields()) {
            try {
                paths.emplace_hint(paths.end(), std::string(key), decodeURL(field));
            } catch (const DecodingError& error) {
                throw error.nested(std::string(key));
            }
        }
        return paths;
    });
    context.desktopFileRules =
        decodeOrDefault<DesktopRuleConfig>(value, "desktopFileRules", fromJSON<DesktopRuleConfig>);
    context.dockConfig = decodeOrDefault<DockConfig>(value, "dockConfig", fromJSON<DockConfig>);
    context.automationRules = decodeOrDefault<std::vector<AutomationRule>>(
        value, "automationRules", [](JSONRead v) { return decodeArray<AutomationRule>(v); });

    context.hotkeySlot = decodeKeyIfPresent(value, "hotkeySlot", decodeInt);
    context.lastActivatedAt = decodeKeyIfPresent(value, "lastActivatedAt", decodeDate);

    context.startAtLogin = decodeOrDefault<bool>(value, "startAtLogin", decodeBool, false);
    context.disabledApps = decodeOrDefault<std::vector<DisabledApp>>(
        value, "disabledApps", [](JSONRead v) { return decodeArray<DisabledApp>(v); });
    context.launchApps = decodeOrDefault<std::vector<LaunchApp>>(
        value, "launchApps", [](JSONRead v) { return decodeArray<LaunchApp>(v); });
    return context;
}

}  // namespace nookery
