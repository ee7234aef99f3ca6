#pragma once

#include "foundation/PropertyList.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The key under which a desktop's own settings, translated to another application's keys, also give every setting
// of their own: a dictionary of the settings' names to their values as the desktop prints them, so that values the
// translation cannot hold are captured and written back exactly.
inline constexpr std::string_view kDesktopSettingsKey = "desktop-settings";

// A preferences domain's values by key, as code that reads and writes another application's settings sees them:
// a user-defaults domain, or a desktop's own settings translated to the keys of that domain.
class PreferencesValues {
public:
    virtual ~PreferencesValues() = default;
    // The stored value; none when the key is absent.
    virtual std::optional<plist::Value> object(std::string_view key) const = 0;
    // Sets a value; returns whether the change was stored.
    virtual bool set(plist::Value value, std::string_view key) = 0;
    // Makes every change so far reach the domain's owner; returns whether it did.
    virtual bool synchronize() = 0;
    // What the last synchronize has to tell the user (a setting kept that the desktop cannot use now); none by default.
    virtual std::vector<std::string> notices() const { return {}; }
    // What the last synchronize could not write: one text per setting the owner refused, naming it and the reason.
    virtual std::vector<std::string> writeFailures() const { return {}; }
    // The desktop's own settings, by name and printed value, as a synchronize of `values` (keys of this domain, the
    // captured settings under kDesktopSettingsKey) would leave them over the live ones; none where there are none.
    virtual std::optional<std::map<std::string, std::string>> settingsAfterWriting(
        const std::map<std::string, plist::Value>& values) const {
        (void)values;
        return std::nullopt;
    }
    // The translated key a desktop setting (a name under kDesktopSettingsKey) stands behind, if any.
    virtual std::optional<std::string> keyOfSetting(std::string_view setting) const {
        (void)setting;
        return std::nullopt;
    }
};

}  // namespace nookery
