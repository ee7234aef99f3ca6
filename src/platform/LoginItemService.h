#pragma once

#include <optional>
#include <string>

namespace nookery {

// The system's login-item registration of the program (the main-application service of the original platform).
// Called on the main thread; every call answers at once.
class LoginItemService {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound, unsupported };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Registers the program to start at login; the error's description on failure.
    virtual std::optional<std::string> registerApp() = 0;
    virtual std::optional<std::string> unregisterApp() = 0;
    // Shows the place where the user approves or manages login items.
    virtual void openSettings() = 0;
};

}  // namespace nookery
