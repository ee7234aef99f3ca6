#pragma once

#include "foundation/PropertyList.h"

#include <cstddef>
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

// How much of those settings a context keeps and gives back to the desktop. A dock's settings are flags, numbers,
// names and short lists of key bindings: GNOME's dock extension has about a hundred of them, some 7 KB as printed,
// none longer than a few hundred bytes. GLib's parser takes some hundred bytes for each element of a list, which its
// allocator keeps afterwards, so a value of a million elements (which a data file may hold) would cost hundreds of
// megabytes for as long as the program runs; and each setting is parsed, written and, where refused, named.
// The longest printed value given to the desktop: a longer one is a problem of its own.
inline constexpr std::size_t kLongestDesktopSetting = 16 * 1024;
// The most settings, and the most bytes of names and values together, a capture keeps and a write gives: more is a
// problem of the capture as a whole.
inline constexpr std::size_t kMaxDesktopSettings = 1000;
inline constexpr std::size_t kMaxDesktopSettingsBytes = 256 * 1024;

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
    // Whether a synchronize with `value` set for `key` leaves the live setting as it is, so that the two say nothing of
    // each other: the value stands for none there, or the owner cannot hold it (which the synchronize names).
    virtual bool leavesLiveSetting(std::string_view key, const plist::Value& value) const {
        (void)key;
        (void)value;
        return false;
    }
    // The translated key a desktop setting (a name under kDesktopSettingsKey) stands behind, if any.
    virtual std::optional<std::string> keyOfSetting(std::string_view setting) const {
        (void)setting;
        return std::nullopt;
    }
};

}  // namespace nookery
