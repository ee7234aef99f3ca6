#pragma once

#include "foundation/Result.h"

#include <functional>
#include <memory>

namespace nookery {

// The Location authorization states, numbered as the platform numbers them.
namespace location_status {
constexpr int kNotDetermined = 0;
constexpr int kRestricted = 1;
constexpr int kDenied = 2;
constexpr int kAuthorized = 3;
constexpr int kAuthorizedWhenInUse = 4;
}  // namespace location_status

// The accuracy the application asks for when it only needs Location access, not a precise position.
constexpr double kLocationAccuracyKilometer = 1000.0;

// One location manager. Each component that cares about Location access keeps its own; they all see the one
// authorization state of the application.
class LocationManager {
public:
    virtual ~LocationManager() = default;

    // 0 not determined, 1 restricted, 2 denied, 3 authorized, 4 authorized when in use.
    virtual int authorizationStatus() const = 0;
    // Asks the user for when-in-use access; returns at once. The answer comes later as a change of the status.
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
    virtual void setDesiredAccuracy(double meters) = 0;

    // The delegate's callbacks, replacing earlier ones; both are called on the main thread, on a later turn.
    // The status changed (every manager of the application hears each change).
    virtual void setAuthorizationChangeHandler(std::function<void(LocationManager&)> handler) = 0;
    // The manager failed to deliver a location.
    virtual void setErrorHandler(std::function<void(LocationManager&, const Error&)> handler) = 0;
};

// Location services of the machine.
class LocationService {
public:
    virtual ~LocationService() = default;
    // A new manager, idle until used. Call on the main thread.
    virtual std::unique_ptr<LocationManager> makeManager() = 0;
    // The application's authorization status (the same value every manager reports).
    virtual int authorizationStatus() const = 0;
};

}  // namespace nookery
