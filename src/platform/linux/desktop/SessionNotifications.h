#pragma once

#include "foundation/Logger.h"
#include "platform/UserNotificationCenter.h"

#include <QDBusConnection>

#include <memory>
#include <optional>

namespace nookery {

class FreedesktopNotifications;
struct Host;

// The user notifications of a session whose notification service may come and go: each request goes to the
// service (org.freedesktop.Notifications, through FreedesktopNotifications) while the bus has it, running or ready
// to be started, and to the stand-in centre otherwise. Whether the bus has it is asked afresh for each request, so
// a service started after the program (or installed later) is used from its first notification on, and one that
// quit is no longer called. The choice at start, and each change of it, is one line in the log. Answers come as the
// chosen centre gives them.
class SessionNotifications final : public UserNotificationCenter {
public:
    SessionNotifications(QDBusConnection bus, std::shared_ptr<UserNotificationCenter> standIn, Logger logger);
    ~SessionNotifications() override;

    void requestAuthorization(NotificationAuthorizationOptions options, AuthorizationCompletion completion) override;
    void add(NotificationRequest request, AddCompletion completion) override;
    Result<void> addBeforeExit(NotificationRequest request, double timeoutSeconds) override;

private:
    // Runs `then` with the centre that takes a request now, on a later turn of the thread that made this centre.
    template <class Then>
    void withCurrentCentre(Then then);
    // The centre for a request when the service is there or not; says so in the log when that changed. Main thread.
    UserNotificationCenter& choose(bool serviceThere);

    QDBusConnection bus_;
    std::shared_ptr<FreedesktopNotifications> service_;
    std::shared_ptr<UserNotificationCenter> standIn_;
    Logger logger_;
    // Whether the service was there at the last look (at start, then for each request). Main thread.
    std::optional<bool> usingService_;
};

// Puts the session's notifications into the host: the service on the session bus whenever it is there, the
// host's own centre otherwise. Without a session bus the host keeps its own centre. The log says which is used.
void useSessionNotifications(Host& host, QDBusConnection sessionBus, const Logger& logger);

}  // namespace nookery
