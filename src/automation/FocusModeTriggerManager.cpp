/*
 * Subscribes to the focus notification and hands the context id found in it to the stored action.
 * The subscription is made in a task posted to the main queue, while the action is stored at once,
 * so isSubscribed() can still be false just after start(). A notification without a readable id
 * ends in an error line and never reaches the action.
 */
#include "automation/FocusModeTriggerManager.h"

#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/NotificationCenter.h"

namespace nookery {

FocusModeTriggerManager::FocusModeTriggerManager(Host& host) : host_(host) {}

void FocusModeTriggerManager::start(OnSwitch onSwitch) {
    onSwitch_ = std::move(onSwitch);
    // The token lets the posted task, and later the observer, detect that the manager is gone
    // before they touch its members.
    host_.executor->main().post([this, token = guard_.token()] {
        if (!LifetimeGuard::alive(token)) return;
        cancellables_.clear();
        cancellables_.push_back(host_.notificationCenter->observe(
            focus_notification::kName, [this, token](const Notification& notification) {
                if (LifetimeGuard::alive(token)) handleNotification(notification);
            }));
        logger_.info("Focus filter monitoring started");
    });
}

void FocusModeTriggerManager::stop() {
    for (auto& subscription : cancellables_) subscription.cancel();
    cancellables_.clear();
    onSwitch_ = nullptr;
    logger_.info("Focus filter monitoring stopped");
}

void FocusModeTriggerManager::handleNotification(const Notification& notification) {
    // Stays null when there is no user info, no such key, or a value that isn't a string; each
    // case then takes the error path below.
    const std::string* text = nullptr;
    if (notification.userInfo) {
        auto found = notification.userInfo->find(focus_notification::kContextIDKey);
        if (found != notification.userInfo->end()) text = std::get_if<std::string>(&found->second);
    }
    // The id comes from outside the engine: only the 36-character hyphenated form is taken.
    std::optional<UUID> id = text ? UUID::fromString(*text) : std::nullopt;
    if (!id) {
        logger_.error("Focus notification missing contextID userInfo");
        return;
    }
    logger_.info("Focus filter fired for context %{public}s", *text);
    if (onSwitch_) onSwitch_(*id);
}

}  // namespace nookery
