#include "platform/linux/GnomeDock.h"

#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "foundation/UTF8.h"
#include "platform/ProcessPort.h"
#include "platform/Host.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/SettingsTools.h"
#include "platform/sim/SimDesktopPictures.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <vector>

namespace nookery {

struct GnomeDock::Settings {
    std::shared_ptr<ProcessPort> processes;
    std::string gsettings;
    std::shared_ptr<const DesktopEntries> applications;
    std::set<std::string> dockKeys;

    // The printed value of a key, or none (logged) when the tool fails.
    std::optional<std::string> get(const char* schema, const std::string& key) const {
        const auto output = processes->runCollectingOutput(gsettings, {"get", schema, key});
        if (auto failure = toolFailure(output, "gsettings")) {
            logger().error("Reading %{public}s %{public}s failed: %{public}s", schema, key, *failure);
            return std::nullopt;
        }
        return output.standardOutput;
    }
    bool put(const char* schema, const std::string& key, const std::string& value) const {
        const auto output = processes->runCollectingOutput(gsettings, {"set", schema, key, value});
        if (auto failure = toolFailure(output, "gsettings")) {
            logger().error("Writing %{public}s %{public}s failed: %{public}s", schema, key, *failure);
            return false;
        }
        return true;
    }
    static const Logger& logger() {
        static const Logger instance("GnomeDock");
        return instance;
    }
};

namespace {

constexpr const char* kFavoriteApps = "favorite-apps";
constexpr const char* kDockPosition = "dock-position";
constexpr const char* kIconSize = "dash-max-icon-size";
constexpr const char* kDockFixed = "dock-fixed";
constexpr const char* kDockAutohide = "autohide";
constexpr const char* kHideDelay = "hide-delay";
constexpr const char* kShowRunning = "show-running";

// The Dock's keys this desktop has a setting for, with the dock extension's keys each needs.
struct GnomeDockKey {
    std::string_view dockKey;
    std::vector<const char*> settings;
};
const std::vector<GnomeDockKey>& gnomeDockKeys() {
    static const std::vector<GnomeDockKey> keys{
        {"orientation", {kDockPosition}},     {"tilesize", {kIconSize}},
        {"autohide", {kDockFixed, kDockAutohide}}, {"autohide-delay", {kHideDelay}},
        {"show-process-indicators", {kShowRunning}},
    };
    return keys;
}

std::optional<bool> gvariantBoolean(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<double> gvariantNumber(std::string_view text) {
    std::string digits(text);
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.pop_back();
    for (const char* prefix : {"int32 ", "uint32 ", "double "})
        if (digits.rfind(prefix, 0) == 0) digits.erase(0, std::string_view(prefix).size());
    if (digits.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    if (errno != 0 || end != digits.c_str() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

const plist::Dictionary* dictionaryIn(const plist::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.getIf<plist::Dictionary>();
}
const std::string* textIn(const plist::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.getIf<std::string>();
}

// The tile of a favourite: an application tile when it is installed; otherwise a tile that keeps only its id, so that
// the context still holds it, and that no list shows as an application.
// The installed entry of a desktop file id.
std::optional<DesktopEntry> installedEntry(const std::string& desktopID, const DesktopEntries& applications) {
    auto bundleID = DesktopEntries::bundleIDForDesktopFileID(desktopID);
    if (!bundleID) return std::nullopt;
    auto entry = applications.entry(*bundleID);
    if (!entry || entry->desktopFileID != desktopID) return std::nullopt;
    return entry;
}

plist::Dictionary favouriteTile(const std::string& desktopID, const DesktopEntries& applications) {
    plist::Dictionary tileData{{"bundle-identifier", plist::Value(desktopID)}, {"file-type", plist::Value(1)}};
    if (auto entry = installedEntry(desktopID, applications)) {
        const auto& application = entry->application;
        tileData["file-data"] = plist::Dictionary{{"_CFURLString", plist::Value(fileURLText(application.bundlePath))},
                                                  {"_CFURLStringType", plist::Value(15)}};
        tileData["file-label"] = plist::Value(application.name.empty() ? desktopID : application.name);
    } else {
        tileData["file-label"] = plist::Value(desktopID);
    }
    return plist::Dictionary{{"tile-type", plist::Value("file-tile")}, {"tile-data", plist::Value(std::move(tileData))}};
}

// The desktop file id a tile names, when it names an installed application: by its id, else by its entry's path.
std::optional<std::string> installedIDOfTile(const plist::Value& tile, const DesktopEntries& applications) {
    const auto* dictionary = tile.getIf<plist::Dictionary>();
    const auto* tileData = dictionary ? dictionaryIn(*dictionary, "tile-data") : nullptr;
    if (!tileData) return std::nullopt;
    if (const auto* id = textIn(*tileData, "bundle-identifier"))
        if (auto entry = installedEntry(*id, applications)) return entry->desktopFileID;
    const auto* fileData = dictionaryIn(*tileData, "file-data");
    const auto* url = fileData ? textIn(*fileData, "_CFURLString") : nullptr;
    if (!url) return std::nullopt;
    auto path = simLocalPathOfFileURL(*url);
    if (!path) return std::nullopt;
    // A tile made for an application folder ends its URL in "/"; a desktop entry is a file.
    std::string file = path->string();
    while (file.size() > 1 && file.back() == '/') file.pop_back();
    if (auto entry = applications.entryAt(file)) return entry->desktopFileID;
    return std::nullopt;
}

// How the log names a tile that is left out.
std::string tileName(const plist::Value& tile) {
    const auto* dictionary = tile.getIf<plist::Dictionary>();
    const auto* tileData = dictionary ? dictionaryIn(*dictionary, "tile-data") : nullptr;
    if (tileData) {
        for (const char* key : {"file-label", "bundle-identifier"})
            if (const auto* text = textIn(*tileData, key)) return validUTF8(*text);
        if (const auto* fileData = dictionaryIn(*tileData, "file-data"))
            if (const auto* url = textIn(*fileData, "_CFURLString")) return validUTF8(*url);
    }
    return "a tile with no name";
}

class GnomeDockValues final : public PreferencesValues {
public:
    explicit GnomeDockValues(std::shared_ptr<const GnomeDock::Settings> settings) : settings_(std::move(settings)) {}

    std::optional<plist::Value> object(std::string_view key) const override {
        if (auto it = pending_.find(std::string(key)); it != pending_.end()) return it->second;
        if (!live_) live_ = readLive();
        auto it = live_->find(std::string(key));
        if (it == live_->end()) return std::nullopt;
        return it->second;
    }

    bool set(plist::Value value, std::string_view key) override {
        pending_[std::string(key)] = std::move(value);
        return true;
    }

    bool synchronize() override {
        bool written = true;
        for (const auto& [key, value] : pending_) written = write(key, value) && written;
        pending_.clear();
        live_.reset();
        return written;
    }

private:
    bool holds(const char* setting) const { return settings_->dockKeys.count(setting) > 0; }

    plist::Dictionary readLive() const {
        plist::Dictionary values;
        const auto& s = *settings_;
        if (auto printed = s.get(GnomeDock::kShellSchema, kFavoriteApps)) {
            if (auto ids = parseGVariantStringArray(*printed)) {
                plist::Array tiles;
                for (const auto& id : *ids) tiles.emplace_back(favouriteTile(id, *s.applications));
                values["persistent-apps"] = plist::Value(std::move(tiles));
            } else {
                s.logger().error("Reading the favourites failed: gsettings printed %{public}s", *printed);
            }
        }
        auto read = [&](const char* setting) -> std::optional<std::string> {
            return holds(setting) ? s.get(GnomeDock::kDockSchema, setting) : std::nullopt;
        };
        if (auto printed = read(kDockPosition))
            if (auto position = parseGVariantStringText(*printed))
                values["orientation"] = plist::Value(*position == "LEFT"    ? "left"
                                                     : *position == "RIGHT" ? "right"
                                                                            : "bottom");
        if (auto printed = read(kIconSize))
            if (auto size = gvariantNumber(*printed)) values["tilesize"] = plist::Value(*size);
        if (auto fixed = read(kDockFixed))
            if (auto autohide = read(kDockAutohide)) {
                auto isFixed = gvariantBoolean(*fixed);
                auto hides = gvariantBoolean(*autohide);
                if (isFixed && hides) values["autohide"] = plist::Value(!*isFixed && *hides);
            }
        if (auto printed = read(kHideDelay))
            if (auto delay = gvariantNumber(*printed)) values["autohide-delay"] = plist::Value(*delay);
        if (auto printed = read(kShowRunning))
            if (auto running = gvariantBoolean(*printed)) values["show-process-indicators"] = plist::Value(*running);
        return values;
    }

    bool write(const std::string& key, const plist::Value& value) const {
        const auto& s = *settings_;
        const auto* number = value.getIf<double>();
        const auto* integer = value.getIf<int64_t>();
        std::optional<double> amount;
        if (number) amount = *number;
        else if (integer) amount = static_cast<double>(*integer);
        const auto* flag = value.getIf<bool>();
        const auto* text = value.getIf<std::string>();
        auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };

        if (key == "persistent-apps") {
            const auto* tiles = value.getIf<plist::Array>();
            if (!tiles) return false;
            std::vector<std::string> ids;
            for (const auto& tile : *tiles) {
                auto id = installedIDOfTile(tile, *s.applications);
                if (!id) {
                    s.logger().notice("Left out of GNOME's favourites: %{public}s (no installed application)",
                                      tileName(tile));
                    continue;
                }
                if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
            }
            return s.put(GnomeDock::kShellSchema, kFavoriteApps, gvariantStringArrayText(ids));
        }
        if (key == "orientation" && text && holds(kDockPosition)) {
            const char* position = *text == "left" ? "LEFT" : *text == "right" ? "RIGHT" : "BOTTOM";
            return s.put(GnomeDock::kDockSchema, kDockPosition, gvariantStringText(position));
        }
        if (key == "tilesize" && amount && holds(kIconSize)) {
            const double rounded = std::round(*amount);
            if (rounded < 1 || rounded > 1000) return false;
            return s.put(GnomeDock::kDockSchema, kIconSize, std::to_string(static_cast<int>(rounded)));
        }
        if (key == "autohide" && flag && holds(kDockFixed) && holds(kDockAutohide)) {
            if (!*flag) return s.put(GnomeDock::kDockSchema, kDockFixed, "true");
            return s.put(GnomeDock::kDockSchema, kDockFixed, "false") &&
                   s.put(GnomeDock::kDockSchema, kDockAutohide, "true");
        }
        if (key == "autohide-delay" && amount && holds(kHideDelay)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.17g", *amount);
            std::string printed = buffer;
            if (printed.find_first_of(".e") == std::string::npos) printed += ".0";  // read as a double, not an integer
            return s.put(GnomeDock::kDockSchema, kHideDelay, printed);
        }
        if (key == "show-process-indicators" && flag && holds(kShowRunning))
            return s.put(GnomeDock::kDockSchema, kShowRunning, boolText(*flag));
        return true;  // a setting this desktop does not have: nothing to write
    }

    std::shared_ptr<const GnomeDock::Settings> settings_;
    mutable std::optional<plist::Dictionary> live_;
    std::map<std::string, plist::Value> pending_;
};

}  // namespace

GnomeDock::GnomeDock(std::shared_ptr<ProcessPort> processes, std::string gsettings,
                     std::shared_ptr<const DesktopEntries> applications, std::set<std::string> dockKeys)
    : settings_(std::make_shared<Settings>(
          Settings{std::move(processes), std::move(gsettings), std::move(applications), dockKeys})),
      dockKeys_(std::move(dockKeys)) {}

Result<std::shared_ptr<GnomeDock>> GnomeDock::open(std::shared_ptr<ProcessPort> processes, std::string gsettings,
                                                   std::shared_ptr<const DesktopEntries> applications) {
    const auto shell = processes->runCollectingOutput(gsettings, {"list-keys", kShellSchema});
    if (auto failure = toolFailure(shell, "gsettings")) return Error{0, *failure, {}, {}};
    const auto shellKeys = outputLines(shell.standardOutput);
    if (std::find(shellKeys.begin(), shellKeys.end(), kFavoriteApps) == shellKeys.end())
        return Error{0, std::string("the schema ") + kShellSchema + " has no " + kFavoriteApps + " key", {}, {}};

    std::set<std::string> dockKeys;
    const auto dock = processes->runCollectingOutput(gsettings, {"list-keys", kDockSchema});
    if (!toolFailure(dock, "gsettings"))
        for (const auto& key : outputLines(dock.standardOutput))
            for (const auto& known : gnomeDockKeys())
                for (const char* setting : known.settings)
                    if (key == setting) dockKeys.insert(key);
    return std::shared_ptr<GnomeDock>(new GnomeDock(std::move(processes), std::move(gsettings), std::move(applications),
                                                    std::move(dockKeys)));
}

std::unique_ptr<PreferencesValues> GnomeDock::open() const { return std::make_unique<GnomeDockValues>(settings_); }

bool GnomeDock::holdsKey(std::string_view key) const {
    if (key == "persistent-apps") return true;
    for (const auto& known : gnomeDockKeys()) {
        if (known.dockKey != key) continue;
        for (const char* setting : known.settings)
            if (!dockKeys_.count(setting)) return false;
        return true;
    }
    return false;
}

}  // namespace nookery

namespace nookery {

void useGnomeDockWhenAvailable(Host& host, const Logger& logger) {
    const SessionDesktop desktop = currentSessionDesktop();
    if (desktop != SessionDesktop::gnome) {
        logger.info("Dock: simulated (the desktop is %{public}s, whose dock this program does not know)",
                    sessionDesktopName(desktop));
        return;
    }
    auto gsettings = findToolAlongPath("gsettings");
    if (!gsettings) {
        logger.info("Dock: simulated (no gsettings tool along PATH)");
        return;
    }
    auto dock = GnomeDock::open(host.processPort, *gsettings, std::make_shared<DesktopEntries>());
    if (!dock) {
        logger.info("Dock: simulated (%{public}s)", dock.error().message);
        return;
    }
    host.dockPreferences = *dock;
    logger.info("Dock: GNOME's favourites (gsettings), %{public}s",
                (*dock)->hasDockSettings() ? "with the dock extension's settings" : "without a dock extension's settings");
}

}  // namespace nookery
