/*
 * Moves Dock settings between a `DockConfig` and a preferences domain in both directions, and
 * compares the two. Reading passes each stored value through one of the take functions, so a value
 * of the wrong kind leaves the field as it was. Writing and drift comparison share
 * `propertyValues`, which keeps the comparison tied to what a write would put there. No state
 * lives here between calls: callers hand in an open domain or null, and get problems back as
 * texts. `DockPhase` runs its calls to these functions on its serial queue.
 */
#include "engine/DockPreferences.h"

#include "engine/DockPersistentApps.h"
#include "platform/ProcessPort.h"
#include "foundation/KeyedArchive.h"
#include "foundation/PreferencesValues.h"
#include "platform/PreferencesDomain.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace nookery::dock {

namespace {

// Signed, unsigned and floating-point numbers all become a double, so an integer beyond 2^53 may
// be rounded. A Boolean is not tried here, which is why `takeBool` asks for one before it comes to
// this.
std::optional<double> numberValue(const plist::Value& value) {
    if (const auto* i = value.getIf<int64_t>()) return static_cast<double>(*i);
    if (const auto* u = value.getIf<uint64_t>()) return static_cast<double>(*u);
    if (const auto* r = value.getIf<double>()) return *r;
    return std::nullopt;
}

std::optional<plist::Value> stored(const PreferencesValues& domain, std::string_view key) { return domain.object(key); }

// The field is assigned after two checks: the key is present, and `take` accepts its value. A tile
// size stored as the text "48", for example, is refused by `takeFloat`, and the size the
// configuration started with stays.
template <class T, class Take>
void readInto(const PreferencesValues& domain, std::string_view key, T& field, Take take) {
    if (auto value = stored(domain, key))
        if (auto taken = take(*value)) field = static_cast<T>(*taken);
}

// Each row gets a random identifier, so two comparisons of the same state give rows with equal
// texts but different identifiers.
DriftChange change(std::string property, std::string before, std::string after) {
    return DriftChange{UUID::random(), std::move(property), std::move(before), std::move(after), DriftKind::modified};
}

// Both limits are inclusive: a set exactly at the count and at the byte total still passes. The
// result is a sentence fragment, which the callers put after their own opening words.
std::optional<std::string> excessOf(std::size_t count, std::size_t bytes) {
    if (count <= kMaxDesktopSettings && bytes <= kMaxDesktopSettingsBytes) return std::nullopt;
    return std::to_string(count) + " settings of " + std::to_string(bytes) + " bytes, more than a dock has (at most " +
           std::to_string(kMaxDesktopSettings) + " settings of " + std::to_string(kMaxDesktopSettingsBytes) +
           " bytes in all)";
}

// Whether the desktop's own settings, as the domain gives them, are more than a capture keeps: each text among them,
// with all of its bytes, since the context would hold them all.
std::optional<std::string> liveSettingsExcess(const plist::Dictionary& settings) {
    std::size_t count = 0, bytes = 0;
    for (const auto& [name, value] : settings)
        if (const auto* text = value.getIf<std::string>()) {
            // Values that aren't texts are passed over here because `readDockConfig` doesn't copy
            // them either; the total is that of what would be kept.
            ++count;
            bytes += name.size() + text->size();
        }
    return excessOf(count, bytes);
}

}  // namespace

std::optional<std::string> desktopSettingsExcess(const std::map<std::string, std::string>& settings) {
    std::size_t bytes = 0;
    // An overlong text is left out of the byte total but still counted through `settings.size()`.
    // With two settings, one of them overlong, the result speaks of 2 settings and the bytes of
    // the short one. `liveSettingsExcess` differs on purpose, as it measures what would be stored.
    for (const auto& [name, text] : settings)
        if (text.size() <= kLongestDesktopSetting) bytes += name.size() + text.size();
    return excessOf(settings.size(), bytes);
}

std::optional<float> takeFloat(const plist::Value& value) {
    auto number = numberValue(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    float narrowed = static_cast<float>(*number);
    // The second check is needed because a finite double can still be too large: 1e39 passes the
    // first one and becomes infinity when narrowed.
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

std::optional<double> takeDouble(const plist::Value& value) {
    auto number = numberValue(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

std::optional<bool> takeBool(const plist::Value& value) {
    if (const auto* b = value.getIf<bool>()) return *b;
    // Numbers such as 2 or 0.5 match neither comparison and give nothing, rather than counting as
    // true.
    auto number = numberValue(value);
    if (number && *number == 0) return false;
    if (number && *number == 1) return true;
    return std::nullopt;
}

std::optional<std::string> takeText(const plist::Value& value) {
    if (const auto* s = value.getIf<std::string>()) return *s;
    return std::nullopt;
}

DockReading readDockConfig(DockConfig start, const PreferencesValues* domain, const LogFunction& log) {
    // The values are given by position, so this line must follow the field order of `DockReading`:
    // configuration, domain opened, tiles archived, layout found, refusal. `tilesArchived` starts
    // as true and is cleared when archiving fails.
    DockReading reading{std::move(start), domain != nullptr, true, false, std::nullopt};
    if (!domain) return reading;
    DockConfig& config = reading.config;

    if (auto tiles = stored(*domain, kPersistentApps); tiles && tiles->is<plist::Array>()) {
        // Set before archiving is tried, so a Dock whose tiles are refused or fail to archive
        // still counts as having a layout. An empty array is archived below all the same;
        // `captureDock` then drops the reading because this stayed false.
        reading.foundLayout = !tiles->getIf<plist::Array>()->empty();
        // Counted before encoding, against the limit of the reader: a bigger archive might be
        // written without trouble but could not be decoded again when the context is applied.
        if (archivedObjectCount(*tiles) > KeyedUnarchiver::kMaxDecodedValues) {
            reading.refusal = "Dock capture refused: the Dock has " + std::to_string(tiles->getIf<plist::Array>()->size()) +
                              " items, more than a context can hold and apply again \u2014 nothing was changed";
        } else if (auto archive = DockPersistentApps::encodeValue(*tiles)) {
            config.pinnedApps = std::move(*archive);
        } else {
            // `pinnedApps` keeps the tiles it started with. `captureDock` still stores the other
            // fields, but doesn't announce a success.
            reading.tilesArchived = false;
            log("Error archiving persistent-apps: " + archive.error().fullDescription());
        }
    }
    if (auto settings = stored(*domain, kDesktopSettingsKey))
        if (const auto* printed = settings->getIf<plist::Dictionary>()) {
            if (auto excess = liveSettingsExcess(*printed)) {
                // The first reason wins: a refusal for the tile array is not replaced by this one.
                if (!reading.refusal)
                    reading.refusal = "Dock capture refused: the dock's own settings are " + *excess +
                                      " \u2014 nothing was changed";
                // The keys below keep their starting values, which does no harm since
                // `captureDock` stores nothing from a refused reading.
                return reading;
            }
            // Built apart and assigned as a whole, so a setting captured earlier that the desktop
            // no longer gives disappears instead of lingering. An empty dictionary clears them
            // all.
            SharedSettings::Map read;
            for (const auto& [name, value] : *printed)
                if (const auto* text = value.getIf<std::string>()) read.emplace(name, *text);
            config.desktopSettings = std::move(read);
        }
    // A text other than "left" or "right" becomes bottom, "top" included. `shownPosition` can
    // still name such an edge from the captured desktop settings.
    if (auto orientation = stored(*domain, kOrientation))
        if (auto text = takeText(*orientation))
            config.position = *text == "left" ? DockPosition::left : *text == "right" ? DockPosition::right
                                                                                       : DockPosition::bottom;
    readInto(*domain, kTileSize, config.size, takeFloat);
    readInto(*domain, kMagnification, config.magnificationEnabled, takeBool);
    readInto(*domain, kAutohide, config.autohide, takeBool);
    readInto(*domain, kAutohideDelay, config.autohideDelay, takeFloat);
    readInto(*domain, kAutohideTimeModifier, config.autohideTimeModifier, takeFloat);
    readInto(*domain, kLargeSize, config.largeSize, takeFloat);
    readInto(*domain, kPinning, config.pinning, takeText);
    readInto(*domain, kExposeAnimationDuration, config.exposeAnimationDuration, takeFloat);
    readInto(*domain, kLaunchAnim, config.launchAnim, takeBool);
    readInto(*domain, kShowProcessIndicators, config.showProcessIndicators, takeBool);
    readInto(*domain, kSingleAppMode, config.singleAppMode, takeBool);
    readInto(*domain, kScrollToOpen, config.scrollToOpen, takeBool);
    return reading;
}

namespace {

// Why a value is not written as the Dock's 32-bit float; none when a finite float holds it. Narrowing a double beyond
// the float range gives infinity, and the Dock would read that as an icon size.
std::optional<std::string> floatProblem(double value) {
    // Tested first so that infinity and NaN get their own message; what fails the next test is
    // then a finite number that is too large.
    if (!std::isfinite(value)) return "the value is not a finite number";
    if (std::isfinite(static_cast<float>(value))) return std::nullopt;
    char text[200];
    std::snprintf(text, sizeof text, "the value %g is beyond the range of the Dock's 32-bit numbers (at most %g)", value,
                  static_cast<double>(FLT_MAX));
    return std::string(text);
}

// The values rows 1 to 13 write, in table order, with the captured desktop settings last when there are some and
// they are within the budget. A float key is given only with a finite 32-bit value; `skipped` hears of each value
// left out, with the problem's text.
std::vector<std::pair<std::string_view, plist::Value>> propertyValues(
    const DockConfig& config, const std::function<void(std::string)>& skipped) {
    // The keys are views of the constants in the header, so they stay valid after this vector is
    // gone. `skipped` may be empty, as it is when `dockDrift` calls, and each use is guarded for
    // that.
    std::vector<std::pair<std::string_view, plist::Value>> values;
    auto addFloat = [&](double value, std::string_view key) {
        if (auto problem = floatProblem(value)) {
            if (skipped) skipped("Couldn't write the Dock setting " + std::string(key) + ": " + *problem);
            return;
        }
        values.emplace_back(key, plist::Value(static_cast<float>(value)));
    };
    values.emplace_back(kOrientation, plist::Value(std::string(rawValue(config.position))));
    addFloat(config.size, kTileSize);
    values.emplace_back(kMagnification, plist::Value(config.magnificationEnabled));
    values.emplace_back(kAutohide, plist::Value(config.autohide));
    addFloat(config.autohideDelay, kAutohideDelay);
    addFloat(config.autohideTimeModifier, kAutohideTimeModifier);
    addFloat(config.largeSize, kLargeSize);
    values.emplace_back(kPinning, plist::Value(config.pinning));
    addFloat(config.exposeAnimationDuration, kExposeAnimationDuration);
    values.emplace_back(kLaunchAnim, plist::Value(config.launchAnim));
    values.emplace_back(kShowProcessIndicators, plist::Value(config.showProcessIndicators));
    values.emplace_back(kSingleAppMode, plist::Value(config.singleAppMode));
    values.emplace_back(kScrollToOpen, plist::Value(config.scrollToOpen));
    // The captured settings go in whole or not at all. An empty map adds no entry, so the key
    // isn't written as an empty dictionary.
    if (auto excess = desktopSettingsExcess(config.desktopSettings)) {
        if (skipped) skipped("Couldn't write the Dock's captured settings: the context holds " + *excess);
    } else if (!config.desktopSettings.empty()) {
        plist::Dictionary printed;
        for (const auto& [name, text] : config.desktopSettings) printed.emplace(name, plist::Value(text));
        values.emplace_back(kDesktopSettingsKey, plist::Value(std::move(printed)));
    }
    return values;
}

}  // namespace

std::vector<std::string> applyDockConfig(const DockConfig& config, PreferencesValues* domain, const LogFunction& log) {
    std::vector<std::string> issues;

    // The tile list and the property keys are independent: an archive that can't be decoded costs
    // one issue, and the rest is still written.
    auto decoded = DockPersistentApps::decodeArchive(config.pinnedApps);
    if (decoded.tiles) {
        if (domain) domain->set(plist::Value(plist::Array(decoded.tiles->begin(), decoded.tiles->end())), kPersistentApps);
    } else {
        // Relies on `failure` being set whenever `tiles` is not.
        const Error& error = decoded.failure->error;
        issues.push_back("Dock layout couldn't be applied: " + error.message);
        log("Error unarchiving persistent-apps: " + error.fullDescription());
    }

    if (domain) {
        std::vector<std::string> skippedValues;
        // Skipped values are gathered first and reported after the writes, so the issues come in
        // the order tile list, skipped values, refused writes.
        auto skipped = [&](std::string problem) { skippedValues.push_back(std::move(problem)); };
        for (auto& [key, value] : propertyValues(config, skipped)) domain->set(std::move(value), key);
        for (auto& problem : skippedValues) {
            if (log) log(problem);
            issues.push_back(std::move(problem));
        }
        // Must come after the last `set` and before the notices and write failures are asked for,
        // so that those can include what synchronizing brought up.
        const bool synchronized = domain->synchronize();
        if (log)
            for (const auto& notice : domain->notices()) log(notice);
        // Each write the Dock's owner refused is a problem of its own, logged with the setting and the reason.
        auto failures = domain->writeFailures();
        // The general text stands in when no refused write is named, so a failure already listed
        // isn't counted twice. The count matters: `applyDockSettings` puts it in its log line. One
        // undecodable archive, one skipped float and one unnamed synchronize failure make 3
        // problems.
        if (!synchronized && failures.empty()) failures.push_back("Couldn't write the Dock's preferences");
        for (auto& failure : failures) {
            if (log) log(failure);
            issues.push_back(std::move(failure));
        }
    }
    return issues;
}

// One key can have several settings behind it, and each is removed. Only the given configuration
// changes; storing it is up to the caller.
void releaseCapturedSettings(DockConfig& config, std::string_view key, const PreferencesDomain& domain) {
    for (const auto& name : domain.settingsOfKey(key)) config.desktopSettings.erase(name);
}

// The captured settings are asked first, because the position field would answer "bottom" for a
// dock at the top.
std::string shownPosition(const DockConfig& config, const PreferencesDomain& domain) {
    if (auto edge = domain.edgeBeyondPositions(config.desktopSettings)) return *edge;
    return std::string(rawValue(config.position));
}

std::optional<std::string> restartDock(ProcessPort& processes, const LogFunction& log) {
    auto outcome = processes.run("/usr/bin/killall", {"Dock"}, kRestartTimeoutSeconds);
    // Success means the command ran. `killall` finding no Dock process to end therefore isn't
    // reported as a problem.
    if (outcome.ok()) return std::nullopt;
    std::string text = "Couldn't restart the Dock: " + outcome.error().message;
    log(text);
    return text;
}

std::string capitalizedText(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same for every user language; under Turkish rules, for
    // instance, "i" would get a dotted capital. With no break iterator given, ICU uses its own to
    // find the words.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string pixelText(double value) {
    // Cuts toward zero, so 47.9 shows as "47 px" and -0.4 becomes negative zero, which the next
    // line catches.
    double whole = std::trunc(value);
    if (whole == 0) return "0 px";  // no "-0"
    // Within the range of a 64-bit integer the value is converted; beyond it the whole number is printed
    // from the double itself, so no conversion overflows.
    if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(whole)) + " px";
    // Room for the largest double, which has 309 digits before the point, plus sign and unit.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f px", whole);
    return buffer;
}

std::string secondsText(double value) {
    char buffer[400];
    // Durations are reported when more than 0.05 apart, so rounding to hundredths can't make both
    // sides of a drift row read the same.
    std::snprintf(buffer, sizeof buffer, "%.2fs", value);
    return buffer;
}

std::string onOffText(bool value) { return value ? "On" : "Off"; }

std::vector<DriftChange> dockDrift(const DockConfig& saved, const PreferencesValues* domain) {
    std::vector<DriftChange> changes;
    if (saved.pinnedApps.empty() || !domain) return changes;
    std::vector<std::string_view> rows;  // the keys of the rows above that show a change
    // The key is noted along with the row, so that the desktop's own settings at the end can leave
    // out a change already shown.
    auto add = [&](std::string_view key, DriftChange row) {
        rows.push_back(key);
        changes.push_back(std::move(row));
    };

    auto textRow = [&](const char* label, std::string_view key, const std::string& savedText) {
        auto value = stored(*domain, key);
        auto live = value ? takeText(*value) : std::nullopt;
        // The raw texts are compared; capitalizing is for display.
        if (live && *live != savedText) add(key, change(label, capitalizedText(savedText), capitalizedText(*live)));
    };
    auto boolRow = [&](const char* label, std::string_view key, bool savedValue) {
        auto value = stored(*domain, key);
        auto live = value ? takeBool(*value) : std::nullopt;
        if (live && *live != savedValue) add(key, change(label, onOffText(savedValue), onOffText(*live)));
    };
    // Sizes: the live value taken as a 32-bit float and widened; drift beyond one point.
    // A saved value a switch does not write says nothing of the live one: none reaches the Dock.
    auto sizeRow = [&](const char* label, std::string_view key, double savedValue) {
        // The order matters: the narrowing in the second test happens once `floatProblem` has
        // found that a float can hold the value. The domain is asked about the same 32-bit value a
        // switch would write.
        if (floatProblem(savedValue) ||
            domain->leavesLiveSetting(key, plist::Value(static_cast<float>(savedValue))))
            return;
        auto value = stored(*domain, key);
        auto live = value ? takeFloat(*value) : std::nullopt;
        if (!live) return;
        double widened = static_cast<double>(*live);
        // A difference of exactly one point is no drift: saved 48 against live 49 gives no row,
        // while live 50 gives "48 px" and "50 px".
        if (std::fabs(widened - savedValue) > 1) add(key, change(label, pixelText(savedValue), pixelText(widened)));
    };
    // Durations: the live value as a 64-bit number against the saved 32-bit value widened; drift beyond 0.05.
    auto secondsRow = [&](const char* label, std::string_view key, float savedValue) {
        auto value = stored(*domain, key);
        auto live = value ? takeDouble(*value) : std::nullopt;
        double widened = static_cast<double>(savedValue);
        if (!live || !std::isfinite(widened)) return;
        // The tolerance also absorbs the rounding of the saved float: 0.2 widens to about
        // 0.200000003. Against that, a live 0.24 gives no row and a live 0.5 gives "0.20s" and
        // "0.50s".
        if (std::fabs(*live - widened) > 0.05) add(key, change(label, secondsText(widened), secondsText(*live)));
    };

    textRow("Position", kOrientation, std::string(rawValue(saved.position)));
    sizeRow("Icon size", kTileSize, saved.size);
    boolRow("Auto-hide", kAutohide, saved.autohide);
    boolRow("Magnification", kMagnification, saved.magnificationEnabled);
    sizeRow("Magnification size", kLargeSize, saved.largeSize);
    textRow("Pinning", kPinning, saved.pinning);
    secondsRow("Auto-hide delay", kAutohideDelay, saved.autohideDelay);
    secondsRow("Auto-hide animation", kAutohideTimeModifier, saved.autohideTimeModifier);
    secondsRow("Mission Control animation", kExposeAnimationDuration, saved.exposeAnimationDuration);
    boolRow("Launch animation", kLaunchAnim, saved.launchAnim);
    boolRow("Open-app indicators", kShowProcessIndicators, saved.showProcessIndicators);
    boolRow("Single-app mode", kSingleAppMode, saved.singleAppMode);
    boolRow("Scroll to open", kScrollToOpen, saved.scrollToOpen);

    // The desktop's own settings, each by its name, where no row above shows the change already. Each is compared
    // with what a switch writes for it: the captured value, or the field the user chose over it.
    if (!saved.desktopSettings.empty() && !desktopSettingsExcess(saved.desktopSettings)) {
        auto value = stored(*domain, kDesktopSettingsKey);
        const auto* live = value ? value->getIf<plist::Dictionary>() : nullptr;
        // The rows gathered so far are still returned; without a live dictionary there is nothing
        // to compare the captured settings with.
        if (!live) return changes;
        std::map<std::string, plist::Value> written;
        // Collects the property values a switch would write, without reporting the skipped ones,
        // so the domain can work out the settings that would result.
        for (auto& [key, field] : propertyValues(saved, {})) written.emplace(std::string(key), std::move(field));
        const auto target = domain->settingsAfterWriting(written);
        for (const auto& [name, savedText] : saved.desktopSettings) {
            auto it = live->find(name);
            const auto* liveText = it == live->end() ? nullptr : it->second.getIf<std::string>();
            // Starts as the captured text and gives way to the text the domain works out, where it
            // has one for this name. The pointer stays valid because `target` outlives the loop.
            const std::string* wanted = &savedText;
            if (target)
                if (auto w = target->find(name); w != target->end()) wanted = &w->second;
            // A setting that is missing from the live dictionary, or isn't a text there, is no
            // drift. The loop walks the captured names, so a live setting that was never captured
            // gives no row either.
            if (!liveText || *liveText == *wanted) continue;
            auto key = domain->keyOfSetting(name);
            // If the icon size row is there, a setting behind the tile size key is left out. If
            // the size moved by less than the tolerance and gave no row, the setting is listed
            // under its own name.
            if (key && std::find(rows.begin(), rows.end(), *key) != rows.end()) continue;
            changes.push_back(change(name, *wanted, *liveText));
        }
    }
    return changes;
}

}  // namespace nookery::dock
