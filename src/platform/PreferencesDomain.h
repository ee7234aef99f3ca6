#pragma once

#include <memory>

namespace nookery {

class UserDefaults;

// Another application's preferences domain (the Dock's), opened afresh for each operation so that nothing
// read earlier is cached: the domain may be changed by its owner at any time.
class PreferencesDomain {
public:
    virtual ~PreferencesDomain() = default;
    // The domain, which reads nothing until asked; none when it cannot be located.
    virtual std::unique_ptr<UserDefaults> open() const = 0;
};

}  // namespace nookery
