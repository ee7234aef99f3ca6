#pragma once

#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"
#include "foundation/UUID.h"

#include <functional>
#include <vector>

namespace nookery {

struct Host;
struct Notification;

// The focus notification: how a Focus filter or a Shortcuts action asks for a switch, in process.
namespace focus_notification {
constexpr const char* kName = "com.denhopper.focusModeDidChange";
// The user-info key of the context id, given as its 36-character text.
constexpr const char* kContextIDKey = "contextID";
}  // namespace focus_notification

// Listens for the focus notification while automations run and turns each into a switch request. Main
// thread only.
class FocusModeTriggerManager {
public:
    using OnSwitch = std::function<void(const UUID& contextID)>;

    explicit FocusModeTriggerManager(Host& host);

    // Keeps the action at once; subscribes on a later turn (replacing any earlier subscription).
    void start(OnSwitch onSwitch);
    // Ends the subscription and drops the action.
    void stop();
    // Reads the context id of a focus notification and asks for the switch.
    void handleNotification(const Notification& notification);

    bool isSubscribed() const { return !cancellables_.empty(); }

private:
    Host& host_;
    Logger logger_{"FocusModeTriggerManager"};
    OnSwitch onSwitch_;
    std::vector<Subscription> cancellables_;
    LifetimeGuard guard_;
};

}  // namespace nookery
