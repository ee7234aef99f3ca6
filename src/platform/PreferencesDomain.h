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
    // Why this session has no such domain (the desktop it found and what is missing), as a clause that names the
    // desktop; none where it has one.
    virtual std::optional<std::string> unavailability() const { return std::nullopt; }
};

// The domain of a session that has none this program can reach (a desktop whose dock it does not know): it never
// opens, so nothing is read or written, and its owner is never restarted.
class UnavailablePreferencesDomain final : public PreferencesDomain {
public:
    explicit UnavailablePreferencesDomain(std::string reason) : reason_(std::move(reason)) {}
    std::unique_ptr<PreferencesValues> open() const override { return nullptr; }
    std::optional<std::string> unavailability() const override { return reason_; }

private:
    std::string reason_;
};

}  // namespace nookery
