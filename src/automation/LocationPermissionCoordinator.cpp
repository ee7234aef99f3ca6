/*
 * Drives the system's location prompt through one location manager created at construction. A
 * request acts only while access is undecided; the answer comes back later through the
 * authorization handler, which ends the updates the request started. Errors are only logged.
 */
#include "automation/LocationPermissionCoordinator.h"

#include "platform/Host.h"
#include "platform/Location.h"

namespace nookery {

LocationPermissionCoordinator::LocationPermissionCoordinator(Host& host) {
    manager_ = host.locationService->makeManager();
    // Both handlers carry a token, so a callback arriving after this object is destroyed does
    // nothing.
    manager_->setAuthorizationChangeHandler([this, token = guard_.token()](LocationManager& manager) {
        if (LifetimeGuard::alive(token)) locationManagerDidChangeAuthorization(manager);
    });
    manager_->setErrorHandler([this, token = guard_.token()](LocationManager& manager, const Error& error) {
        if (LifetimeGuard::alive(token)) locationManagerDidFail(manager, error);
    });
    manager_->setDesiredAccuracy(kLocationAccuracyKilometer);
}

LocationPermissionCoordinator::~LocationPermissionCoordinator() = default;

void LocationPermissionCoordinator::requestAuthorizationIfNeeded() {
    if (!manager_) return;
    const int status = manager_->authorizationStatus();
    logger_.debug("Location auth status = %d", status);
    // Only the undecided state leads to a request; a refusal is just logged, and the default
    // covers the remaining states, including access already granted.
    switch (status) {
        case location_status::kRestricted:
        case location_status::kDenied:
            logger_.info("Location denied; user must enable in System Settings");
            return;
        case location_status::kNotDetermined:
            // Set before the two calls, so didRequest() is already true if a callback runs inside
            // them. It is not reset here afterwards.
            didRequest_ = true;
            manager_->requestWhenInUseAuthorization();
            manager_->startUpdatingLocation();
            return;
        default:
            return;
    }
}

void LocationPermissionCoordinator::locationManagerDidChangeAuthorization(LocationManager& manager) {
    const int status = manager.authorizationStatus();
    logger_.info("Location auth changed -> %d", status);
    if (status == location_status::kAuthorized) manager.stopUpdatingLocation();
}

void LocationPermissionCoordinator::locationManagerDidFail(LocationManager&, const Error& error) {
    logger_.debug("Location error: %{public}s", error.message);
}

}  // namespace nookery
