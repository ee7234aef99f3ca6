#pragma once

#include "foundation/PropertyList.h"

#include <optional>
#include <string_view>

namespace nookery {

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
};

}  // namespace nookery
