#include "platform/linux/desktop/SessionNotifications.h"

#include "platform/Host.h"
#include "platform/linux/desktop/FreedesktopNotifications.h"

namespace nookery {

SessionNotifications::SessionNotifications(QDBusConnection bus, std::shared_ptr<UserNotificationCenter> standIn,
                                           Logger logger)
    : bus_(bus), service_(std::make_shared<FreedesktopNotifications>(std::move(bus))), standIn_(std::move(standIn)),
      logger_(std::move(logger)) {
    // The start's choice is in the log at once, not only with the first notification.
    choose(FreedesktopNotifications::isAvailable(bus_));
}

SessionNotifications::~SessionNotifications() = default;

template <class Then>
void SessionNotifications::withCurrentCentre(Then then) {
    // The service's own answer to whether posting is allowed is whether the bus has it now. The answer comes
    // from an object the service owns: once this centre and its service are gone, `then` never runs.
    service_->requestAuthorization({}, [this, then = std::move(then)](Result<bool> there) mutable {
        then(choose(there.ok() && *there));
    });
}

UserNotificationCenter& SessionNotifications::choose(bool serviceThere) {
    if (usingService_ != serviceThere) {
        usingService_ = serviceThere;
        if (serviceThere) logger_.info("Notifications: org.freedesktop.Notifications on the session bus");
        else logger_.info("Notifications: simulated (no org.freedesktop.Notifications on the session bus)");
    }
    return serviceThere ? static_cast<UserNotificationCenter&>(*service_) : *standIn_;
}

void SessionNotifications::requestAuthorization(NotificationAuthorizationOptions options,
                                                AuthorizationCompletion completion) {
    withCurrentCentre([options, completion = std::move(completion)](UserNotificationCenter& centre) mutable {
        centre.requestAuthorization(options, std::move(completion));
    });
}

void SessionNotifications::add(NotificationRequest request, AddCompletion completion) {
    withCurrentCentre(
        [request = std::move(request), completion = std::move(completion)](UserNotificationCenter& centre) mutable {
            centre.add(std::move(request), std::move(completion));
        });
}

Result<void> SessionNotifications::addBeforeExit(NotificationRequest request, double timeoutSeconds) {
    return choose(FreedesktopNotifications::isAvailable(bus_))
        .addBeforeExit(std::move(request), timeoutSeconds);
}

void useSessionNotifications(Host& host, QDBusConnection sessionBus, const Logger& logger) {
    if (!sessionBus.isConnected()) {
        logger.info("Notifications: simulated (no session bus)");
        return;
    }
    host.userNotificationCenter =
        std::make_shared<SessionNotifications>(sessionBus, host.userNotificationCenter, logger);
}

}  // namespace nookery
