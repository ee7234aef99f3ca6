#pragma once

#include "platform/LoginItemService.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <memory>

namespace nookery {

class UserDefaults;

// The launch-at-login setting: mirrors the system's login-item state for the popover and changes it.
class LaunchAtLoginManager {
public:
    enum class State { enabled, disabled, requiresApproval, unsupported };

    static constexpr const char* kPrefKey = "launchAtLogin.enabled";
    static constexpr const char* kDefaultedKey = "launchAtLogin.defaultedOn";

    // `defaults`: the standard domain (tests pass their own). No call to the service yet.
    LaunchAtLoginManager(std::shared_ptr<LoginItemService> service, UserDefaults& defaults);

    // `disabled` until the first refresh.
    Published<State> state{State::disabled};

    static State stateFor(LoginItemService::Status status);
    void refresh();
    void setEnabled(bool on);
    void enableByDefaultOnce();
    void openLoginItemsSettings();

private:
    std::shared_ptr<LoginItemService> service_;
    UserDefaults& defaults_;
    Logger logger_{"LaunchAtLogin"};
};

}  // namespace nookery
