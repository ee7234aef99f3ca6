#pragma once

#include "foundation/Result.h"
#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"

#include <memory>

namespace nookery {

class LocationManager;
struct Host;

// Asks for Location access before the engine reads the Wi-Fi network name, which the system reveals only to
// applications with that access. It never reads a location itself. Main thread only.
class LocationPermissionCoordinator {
public:
    explicit LocationPermissionCoordinator(Host& host);
    ~LocationPermissionCoordinator();
    LocationPermissionCoordinator(const LocationPermissionCoordinator&) = delete;
    LocationPermissionCoordinator& operator=(const LocationPermissionCoordinator&) = delete;

    // Asks for when-in-use access while none has been decided; never waits for the answer.
    void requestAuthorizationIfNeeded();

    // The delegate callbacks.
    void locationManagerDidChangeAuthorization(LocationManager& manager);
    void locationManagerDidFail(LocationManager& manager, const Error& error);

    bool didRequest() const { return didRequest_; }

private:
    Logger logger_{"Location"};
    std::unique_ptr<LocationManager> manager_;
    bool didRequest_ = false;
    LifetimeGuard guard_;
};

}  // namespace nookery
