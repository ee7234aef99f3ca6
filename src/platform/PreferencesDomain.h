#pragma once

#include "foundation/PreferencesValues.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// Another application's preferences domain (the Dock's), opened afresh for each operation so that nothing
// read earlier is cached: the domain may be changed by its owner at any time.
class PreferencesDomain {
public:
    virtual ~PreferencesDomain() = default;
    // The domain, which reads nothing until asked; none when it cannot be located.
    virtual std::unique_ptr<PreferencesValues> open() const = 0;
    // Whether the domain's owner takes changes as they are written, so that it needs no restart to show them.
    virtual bool appliesChangesLive() const { return false; }
    // Whether the domain has a setting for `key`: a desktop's own dock lacks some of the Dock's settings, which are
    // then neither read nor written.
    virtual bool holdsKey(std::string_view key) const {
        (void)key;
        return true;
    }
    // The desktop's own settings (names under kDesktopSettingsKey) that stand behind `key`; none by default.
    virtual std::vector<std::string> settingsOfKey(std::string_view key) const {
        (void)key;
        return {};
    }
    // The edge, in lower case ("top"), at which captured desktop settings put the dock where the domain's positions
    // cannot name it; none when they name no edge, or one the domain has.
    virtual std::optional<std::string> edgeBeyondPositions(const std::map<std::string, std::string>& settings) const {
        (void)settings;
        return std::nullopt;
    }
};

}  // namespace nookery
