/*
 * Keeps the published state in step with the login-item service: setEnabled stores the wish, calls
 * the service, then reads the outcome back through refresh.
 */
#include "app/LaunchAtLoginManager.h"

#include "foundation/UserDefaults.h"

namespace nookery {

LaunchAtLoginManager::LaunchAtLoginManager(std::shared_ptr<LoginItemService> service, UserDefaults& defaults)
    : service_(std::move(service)), defaults_(defaults) {}

LaunchAtLoginManager::State LaunchAtLoginManager::stateFor(LoginItemService::Status status) {
    switch (status) {
        case LoginItemService::Status::notRegistered: return State::disabled;
        case LoginItemService::Status::enabled: return State::enabled;
        case LoginItemService::Status::requiresApproval: return State::requiresApproval;
        case LoginItemService::Status::notFound: return State::disabled;
        case LoginItemService::Status::unsupported: return State::unsupported;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return State::unsupported;
}

void LaunchAtLoginManager::refresh() { state = stateFor(service_->status()); }

void LaunchAtLoginManager::setEnabled(bool on) {
    // Stored before the service is asked, so the wish stands even if registering fails.
    defaults_.setBool(on, kPrefKey);
    std::optional<std::string> failure;
    if (on) {
        failure = service_->registerApp();
    } else {
        // Unregisters only when the service reports something to remove.
        const auto status = service_->status();
        if (status != LoginItemService::Status::notRegistered && status != LoginItemService::Status::notFound)
            failure = service_->unregisterApp();
    }
    if (failure) logger_.error("SMAppService failed: %{public}s", *failure);
    // Read back, not set from `on`: switching on may end in requiresApproval.
    refresh();
}

void LaunchAtLoginManager::enableByDefaultOnce() {
    if (defaults_.boolForKey(kDefaultedKey)) return;
    // Marked first, so a failed registration is not tried again by default.
    defaults_.setBool(true, kDefaultedKey);
    setEnabled(true);
}

void LaunchAtLoginManager::openLoginItemsSettings() { service_->openSettings(); }

}  // namespace nookery
