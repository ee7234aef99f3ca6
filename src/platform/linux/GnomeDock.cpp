#include "platform/linux/GnomeDock.h"

#include "foundation/FileURLText.h"
#include "foundation/Logger.h"
#include "foundation/UTF8.h"
#include "platform/Host.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioSettings.h"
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
    std::shared_ptr<const GioSettings> gio;
    std::shared_ptr<const DesktopEntries> applications;
    std::set<std::string> dockKeys;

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

// The installed entry of a desktop file id.
std::optional<DesktopEntry> installedEntry(const std::string& desktopID, const DesktopEntries& applications) {
    auto bundleID = DesktopEntries::bundleIDForDesktopFileID(desktopID);
    if (!bundleID) return std::nullopt;
    auto entry = applications.entry(*bundleID);
    if (!entry || entry->desktopFileID != desktopID) return std::nullopt;
    return entry;
}

// The tile of a favourite: an application tile when it is installed; otherwise a tile that keeps only its id, so that
// the context still holds it, and that no list shows as an application.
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

// The settings of the dock extension by their names, as gsettings prints them.
using PrintedSettings = std::map<std::string, std::string>;

// Every key of `schema` with its printed value; the reason (logged) when they cannot be read.
Result<PrintedSettings> listSettings(const GnomeDock::Settings& s, const char* schema) {
    auto settings = s.gio->printedValues(schema);
    if (!settings) s.logger().error("Reading %{public}s failed: %{public}s", schema, settings.error().message);
    return settings;
}

const std::string* printedIn(const PrintedSettings& settings, const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

// The desktop file ids a tile list writes as GNOME's favourites, in tile order: an installed application's id (by the
// tile's id, else by its entry's path), else the tile's own desktop file id, which GNOME keeps and skips while it is
// not installed. A tile with neither (a Mac application) is left out, and its name added to `leftOut`.
std::vector<std::string> favouriteIDs(const plist::Array& tiles, const GnomeDock::Settings& s,
                                      std::vector<std::string>& leftOut) {
    std::vector<std::string> ids;
    for (const auto& tile : tiles) {
        if (auto id = installedIDOfTile(tile, *s.applications)) {
            ids.push_back(*id);
            continue;
        }
        const auto* dictionary = tile.getIf<plist::Dictionary>();
        const auto* tileData = dictionary ? dictionaryIn(*dictionary, "tile-data") : nullptr;
        const auto* id = tileData ? textIn(*tileData, "bundle-identifier") : nullptr;
        // GNOME's favourites are UTF-8 text.
        if (id && DesktopEntries::bundleIDForDesktopFileID(*id) && id->find('\0') == std::string::npos &&
            validUTF8(*id) == *id) {
            ids.push_back(*id);
            continue;
        }
        leftOut.push_back(tileName(tile));
    }
    return ids;
}

// Names in a problem's text: the first three, and how many more.
std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
    return text;
}

std::string writeFailure(const std::string& setting, const std::string& reason) {
    return "Couldn't write the Dock setting " + setting + ": " + reason;
}

// The shortest decimal text that reads back as the same 32-bit float, as a GVariant double: the Dock keeps its
// delays as floats, and 0.3f is written "0.3", not as its widened double.
std::string floatDoubleText(float value) {
    char buffer[64];
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) break;
    }
    std::string printed = buffer;
    if (printed.find_first_of(".en") == std::string::npos) printed += ".0";  // read as a double, not an integer
    return printed;
}

// The Dock's keys as the dock extension's settings give them.
void mapDockSettings(const PrintedSettings& printed, plist::Dictionary& values) {
    if (const auto* text = printedIn(printed, kDockPosition))
        if (auto position = parseGVariantStringText(*text))
            values["orientation"] = plist::Value(*position == "LEFT"    ? "left"
                                                 : *position == "RIGHT" ? "right"
                                                                        : "bottom");
    if (const auto* text = printedIn(printed, kIconSize))
        if (auto size = gvariantNumber(*text)) values["tilesize"] = plist::Value(*size);
    const auto* fixed = printedIn(printed, kDockFixed);
    const auto* autohide = printedIn(printed, kDockAutohide);
    if (fixed && autohide) {
        auto isFixed = gvariantBoolean(*fixed);
        auto hides = gvariantBoolean(*autohide);
        if (isFixed && hides) values["autohide"] = plist::Value(!*isFixed && *hides);
    }
    if (const auto* text = printedIn(printed, kHideDelay))
        if (auto delay = gvariantNumber(*text)) values["autohide-delay"] = plist::Value(*delay);
    if (const auto* text = printedIn(printed, kShowRunning))
        if (auto running = gvariantBoolean(*text)) values["show-process-indicators"] = plist::Value(*running);
}

std::optional<double> amountOf(const plist::Value& value) {
    if (const auto* number = value.getIf<double>()) return *number;
    if (const auto* integer = value.getIf<int64_t>()) return static_cast<double>(*integer);
    return std::nullopt;
}

// Whether a Dock value says the same as what the settings give for its key, as the Dock holds it: a capture applied
// unedited leaves the captured settings exactly as they were.
bool sameDockValue(std::string_view key, const plist::Value& wanted, const plist::Value& given) {
    if (key == "tilesize" || key == "autohide-delay") {
        auto a = amountOf(wanted), b = amountOf(given);
        if (!a || !b) return false;
        return key == "tilesize" ? std::round(*a) == std::round(*b) : static_cast<float>(*a) == static_cast<float>(*b);
    }
    return wanted == given;
}

// The icon sizes the dock is given, in whole pixels.
constexpr double kSmallestIconSize = 1;
constexpr double kLargestIconSize = 1000;

// Why an icon size is not one the dock takes, naming whose it is ("context's", "captured"); none when it is.
std::optional<std::string> iconSizeProblem(double size, const char* whose) {
    const double rounded = std::round(size);
    if (rounded >= kSmallestIconSize && rounded <= kLargestIconSize) return std::nullopt;
    char reason[160];
    std::snprintf(reason, sizeof reason, "the %s icon size %g is outside of the sizes the dock takes (from %g to %g pixels)",
                  whose, size, kSmallestIconSize, kLargestIconSize);
    return std::string(reason);
}

// What a context says of the icon size when it holds none: a capture where the dock extension was missing reads no
// size, which the context keeps as 0.
constexpr const char* kNoIconSizeNotice =
    "The context holds no Dock icon size, so GNOME's dock keeps the size it has";

// `settings` changed so that they give `value` for the Dock's `key`; the reason, naming the value, when the value is
// not one the setting can hold (a size of 0, which stands for none, is the caller's to tell).
std::optional<std::string> putDockValue(std::string_view key, const plist::Value& value, PrintedSettings& settings) {
    const auto amount = amountOf(value);
    const auto* flag = value.getIf<bool>();
    const auto* text = value.getIf<std::string>();
    if (key == "orientation" && text) {
        settings[kDockPosition] = gvariantStringText(*text == "left" ? "LEFT" : *text == "right" ? "RIGHT" : "BOTTOM");
        return std::nullopt;
    }
    if (key == "tilesize" && amount) {
        if (auto problem = iconSizeProblem(*amount, "context's")) return problem;
        settings[kIconSize] = std::to_string(static_cast<int>(std::round(*amount)));
        return std::nullopt;
    }
    if (key == "autohide" && flag) {
        // Turning auto-hide off fixes the dock, as GNOME's own switch does.
        if (!*flag) {
            settings[kDockFixed] = "true";
        } else {
            settings[kDockFixed] = "false";
            settings[kDockAutohide] = "true";
        }
        return std::nullopt;
    }
    if (key == "autohide-delay" && amount) {
        settings[kHideDelay] = floatDoubleText(static_cast<float>(*amount));
        return std::nullopt;
    }
    if (key == "show-process-indicators" && flag) {
        settings[kShowRunning] = *flag ? "true" : "false";
        return std::nullopt;
    }
    return "the context's value is of another type";
}

// Why a captured setting's value is not given to GNOME, before GNOME is asked; none when it may be. The icon size is
// held to the sizes the dock takes, as the context's own is: GNOME's schema gives it no range.
std::optional<std::string> capturedValueProblem(const std::string& name, const plist::Value& value) {
    const auto* text = value.getIf<std::string>();
    if (!text) return "the captured value is no text";
    if (text->size() > kLongestDesktopSetting)
        return "the captured value is " + std::to_string(text->size()) +
               " bytes long, too long for a dock setting (at most " + std::to_string(kLongestDesktopSetting) + " bytes)";
    if (name == kIconSize)
        if (auto size = gvariantNumber(*text)) return iconSizeProblem(*size, "captured");
    return std::nullopt;
}

// The values a write is given, by the Dock's keys (the captured settings under kDesktopSettingsKey).
using DockValues = std::map<std::string, plist::Value>;

// The settings a write of `values` leaves, over the `live` ones, and what it cannot write.
struct WritePlan {
    PrintedSettings target;
    // Each captured setting GNOME has no key for, would refuse or is not given, and each value of the Dock that no
    // setting can hold, with the reason.
    std::vector<std::string> refusals;
    std::vector<std::string> notices;  // what the write has to tell besides
};

// Whether the context holds no icon size: a capture where the dock extension was missing reads none, which the
// context keeps as 0.
bool holdsNoIconSize(const plist::Value& value) {
    auto size = amountOf(value);
    return size && std::round(*size) == 0;
}

// The plan for a write of `values` over the `live` settings: the captured settings (under kDesktopSettingsKey) put
// back as they were captured, then each Dock value written over them where the user chose it since the capture. A key
// whose settings were all captured is chosen where its value says something else than they give, as the Dock holds
// it (so an unedited capture comes back exactly, a dock at the top included); a key with a setting that was not
// captured (a choice lets go of the captured ones) is written as it is. A captured setting the schema has no key for,
// or whose value GNOME would refuse, is a refusal, a live setting of that name stays as it is, and so does the key
// it stands behind. A key with a setting the installed schema lacks (an older or forked dock extension) is a refusal
// too, and none of its settings is written.
WritePlan settingsToWrite(const PrintedSettings& live, const DockValues& values, const GioSettings& gio) {
    WritePlan plan{live, {}, {}};
    PrintedSettings& target = plan.target;
    std::set<std::string> captured, refused;
    if (auto it = values.find(std::string(kDesktopSettingsKey)); it != values.end())
        if (const auto* settings = it->second.getIf<plist::Dictionary>())
            for (const auto& [name, value] : *settings) {
                auto reason = capturedValueProblem(name, value);
                if (!reason) reason = gio.refusal(GnomeDock::kDockSchema, name, *value.getIf<std::string>());
                if (reason) {
                    plan.refusals.push_back(writeFailure(validUTF8(name), *reason));
                    refused.insert(name);
                    continue;
                }
                target[name] = *value.getIf<std::string>();
                captured.insert(name);
            }
    plist::Dictionary given;
    mapDockSettings(target, given);
    for (const auto& known : gnomeDockKeys()) {
        auto wanted = values.find(std::string(known.dockKey));
        if (wanted == values.end()) continue;
        // Its problem is named already, and the live setting stays.
        if (std::any_of(known.settings.begin(), known.settings.end(),
                        [&](const char* setting) { return refused.count(setting) > 0; }))
            continue;
        const bool allCaptured = std::all_of(known.settings.begin(), known.settings.end(),
                                             [&](const char* setting) { return captured.count(setting) > 0; });
        auto current = given.find(std::string(known.dockKey));
        if (allCaptured && current != given.end() && sameDockValue(known.dockKey, wanted->second, current->second))
            continue;
        if (known.dockKey == "tilesize" && holdsNoIconSize(wanted->second)) {
            plan.notices.push_back(kNoIconSizeNotice);
            continue;
        }
        const auto missing = std::find_if(known.settings.begin(), known.settings.end(),
                                          [&](const char* setting) { return live.count(setting) == 0; });
        if (missing != known.settings.end()) {
            plan.refusals.push_back(writeFailure(
                *missing, std::string("the schema ") + GnomeDock::kDockSchema + " has no such key"));
            continue;
        }
        if (auto reason = putDockValue(known.dockKey, wanted->second, target))
            plan.refusals.push_back(writeFailure(known.settings.front(), *reason));
    }
    for (const auto& name : refused)
        if (auto it = live.find(name); it != live.end()) target[name] = it->second;
    return plan;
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

    // Only settings that differ from the live ones are written; each one the desktop refuses is a write failure.
    bool synchronize() override {
        notices_.clear();
        failures_.clear();
        const auto& s = *settings_;
        if (auto it = pending_.find("persistent-apps"); it != pending_.end()) writeFavourites(it->second);

        if (!s.dockKeys.empty() && hasPendingDockSetting()) {
            const auto live = listSettings(s, GnomeDock::kDockSchema);
            if (!live) {
                failures_.push_back("Couldn't read the Dock's settings to write them: " + live.error().message);
            } else {
                auto plan = settingsToWrite(*live, pending_, *s.gio);
                for (auto& refusal : plan.refusals) failures_.push_back(std::move(refusal));
                for (auto& notice : plan.notices) notices_.push_back(std::move(notice));
                PrintedSettings changed;
                for (const auto& [name, text] : plan.target)
                    if (auto was = live->find(name); was == live->end() || was->second != text) changed[name] = text;
                write(GnomeDock::kDockSchema, changed);
            }
        }
        pending_.clear();
        live_.reset();
        return failures_.empty();
    }

    std::vector<std::string> writeFailures() const override { return failures_; }

    std::optional<std::map<std::string, std::string>> settingsAfterWriting(const DockValues& values) const override {
        auto live = object(kDesktopSettingsKey);
        const auto* printed = live ? live->getIf<plist::Dictionary>() : nullptr;
        if (!printed) return std::nullopt;
        PrintedSettings current;
        for (const auto& [name, value] : *printed)
            if (const auto* text = value.getIf<std::string>()) current[name] = *text;
        return settingsToWrite(current, values, *settings_->gio).target;
    }

    std::vector<std::string> notices() const override { return notices_; }

    // An icon size the context holds none of, or one the dock does not take.
    bool leavesLiveSetting(std::string_view key, const plist::Value& value) const override {
        if (key != "tilesize") return false;
        const auto size = amountOf(value);
        return size && (holdsNoIconSize(value) || iconSizeProblem(*size, "context's"));
    }

    std::optional<std::string> keyOfSetting(std::string_view setting) const override {
        for (const auto& known : gnomeDockKeys())
            for (const char* name : known.settings)
                if (setting == name) return std::string(known.dockKey);
        return std::nullopt;
    }

private:
    bool hasPendingDockSetting() const {
        if (pending_.count(std::string(kDesktopSettingsKey))) return true;
        for (const auto& known : gnomeDockKeys())
            if (pending_.count(std::string(known.dockKey))) return true;
        return false;
    }

    plist::Dictionary readLive() const {
        plist::Dictionary values;
        const auto& s = *settings_;
        if (auto shell = listSettings(s, GnomeDock::kShellSchema); shell && shell->count(kFavoriteApps)) {
            const std::string& printed = shell->at(kFavoriteApps);
            if (auto ids = GioSettings::stringsOfPrinted(printed)) {
                plist::Array tiles;
                for (const auto& id : *ids) tiles.emplace_back(favouriteTile(id, *s.applications));
                values["persistent-apps"] = plist::Value(std::move(tiles));
            } else {
                s.logger().error("Reading the favourites failed: they read %{public}s", printed);
            }
        }
        if (s.dockKeys.empty()) return values;
        if (auto printed = listSettings(s, GnomeDock::kDockSchema)) {
            mapDockSettings(*printed, values);
            plist::Dictionary all;
            for (const auto& [name, text] : *printed) all[name] = plist::Value(text);
            values[std::string(kDesktopSettingsKey)] = plist::Value(std::move(all));
        }
        return values;
    }

    // Writes the printed settings of `schema`; each one GNOME refuses is a write failure, named with the reason.
    void write(const char* schema, const PrintedSettings& settings) {
        if (settings.empty()) return;
        for (const auto& [name, reason] : settings_->gio->write(schema, settings)) {
            settings_->logger().error("Writing %{public}s %{public}s failed: %{public}s", schema, name, reason);
            failures_.push_back(writeFailure(name, reason));
        }
    }

    void writeFavourites(const plist::Value& value) {
        const auto& s = *settings_;
        const auto* tiles = value.getIf<plist::Array>();
        if (!tiles) {
            failures_.push_back(writeFailure(kFavoriteApps, "the tiles are no list"));
            return;
        }
        std::vector<std::string> leftOut;
        const auto ids = favouriteIDs(*tiles, s, leftOut);
        // A layout of which no tile can be a favourite would empty GNOME's favourites: they are left as they are.
        if (ids.empty() && !leftOut.empty()) {
            failures_.push_back(writeFailure(
                kFavoriteApps, "no tile has a desktop file id (" + namesText(leftOut) +
                                   "), so GNOME's favourites were left as they were"));
            return;
        }
        for (const auto& name : leftOut)
            failures_.push_back(writeFailure(kFavoriteApps, name + " has no desktop file id and was left out"));
        for (const auto& id : ids)
            if (!installedEntry(id, *s.applications))
                notices_.push_back("Dock favourite not installed, kept in GNOME's favourites: " + validUTF8(id));
        write(GnomeDock::kShellSchema, {{kFavoriteApps, GioSettings::printedStrings(ids)}});
    }

    std::shared_ptr<const GnomeDock::Settings> settings_;
    mutable std::optional<plist::Dictionary> live_;
    std::map<std::string, plist::Value> pending_;
    std::vector<std::string> notices_;
    std::vector<std::string> failures_;
};

}  // namespace

GnomeDock::GnomeDock(std::shared_ptr<const GioSettings> gio, std::shared_ptr<const DesktopEntries> applications,
                     std::set<std::string> dockKeys)
    : settings_(std::make_shared<Settings>(Settings{std::move(gio), std::move(applications), dockKeys})),
      dockKeys_(std::move(dockKeys)) {}

Result<std::shared_ptr<GnomeDock>> GnomeDock::open(std::shared_ptr<const GioSettings> gio,
                                                   std::shared_ptr<const DesktopEntries> applications) {
    const auto shellKeys = gio->keys(kShellSchema);
    if (!shellKeys) return Error{0, std::string("no schema ") + kShellSchema + " is installed", {}, {}};
    if (!shellKeys->count(kFavoriteApps))
        return Error{0, std::string("the schema ") + kShellSchema + " has no " + kFavoriteApps + " key", {}, {}};

    std::set<std::string> dockKeys;
    if (const auto keys = gio->keys(kDockSchema))
        for (const auto& known : gnomeDockKeys())
            for (const char* setting : known.settings)
                if (keys->count(setting)) dockKeys.insert(setting);
    return std::shared_ptr<GnomeDock>(new GnomeDock(std::move(gio), std::move(applications), std::move(dockKeys)));
}

std::unique_ptr<PreferencesValues> GnomeDock::open() const { return std::make_unique<GnomeDockValues>(settings_); }

std::vector<std::string> GnomeDock::settingsOfKey(std::string_view key) const {
    for (const auto& known : gnomeDockKeys())
        if (known.dockKey == key) return {known.settings.begin(), known.settings.end()};
    return {};
}

std::optional<std::string> GnomeDock::edgeBeyondPositions(const std::map<std::string, std::string>& settings) const {
    auto it = settings.find(kDockPosition);
    auto position = it == settings.end() ? std::nullopt : parseGVariantStringText(it->second);
    if (position != "TOP") return std::nullopt;
    return "top";
}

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

void useGnomeDockWhenAvailable(Host& host, const Logger& logger, std::shared_ptr<const GioSettings> settings) {
    const SessionDesktop desktop = currentSessionDesktop();
    if (desktop != SessionDesktop::gnome) {
        logger.info("Dock: simulated (the desktop is %{public}s, whose dock this program does not know)",
                    sessionDesktopName(desktop));
        return;
    }
    if (!settings) settings = GioSettings::session();
    auto dock = GnomeDock::open(std::move(settings), std::make_shared<DesktopEntries>());
    if (!dock) {
        logger.info("Dock: simulated (%{public}s)", dock.error().message);
        return;
    }
    host.dockPreferences = *dock;
    logger.info("Dock: GNOME's favourites (GSettings), %{public}s",
                (*dock)->hasDockSettings() ? "with the dock extension's settings" : "without a dock extension's settings");
}

}  // namespace nookery
