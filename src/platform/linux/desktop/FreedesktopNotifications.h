#pragma once

#include "platform/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

class QObject;

namespace nookery {

// The user notifications of a freedesktop session: the notification service (org.freedesktop.Notifications) on
// the bus given. Posting is allowed while the bus has the service, running or ready to be started. A notification
// is a Notify call from "Nookery": the title as summary, the body as plain text (escaped where the service reads
// the body as markup), the default sound as the "message-new-instant" sound hint ("suppress-sound" without it),
// no actions, the service's own expiry. Calls are made and answered on the thread that made the object (the main
// thread), on a later turn of its event loop, whichever thread asks; an answer still due when the object goes is
// dropped.
class FreedesktopNotifications final : public UserNotificationCenter {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kApplicationName = "Nookery";
    static constexpr const char* kSoundName = "message-new-instant";

    explicit FreedesktopNotifications(QDBusConnection bus);
    ~FreedesktopNotifications() override;

    void requestAuthorization(NotificationAuthorizationOptions options, AuthorizationCompletion completion) override;
    void add(NotificationRequest request, AddCompletion completion) override;
    // The same calls, made while the caller waits.
    Result<void> addBeforeExit(NotificationRequest request, double timeoutSeconds) override;

    // Whether the bus has the service now: the name has an owner, or the bus can start it. Waits for the bus.
    static bool isAvailable(QDBusConnection bus);

private:
    void notify(NotificationRequest request, bool bodyIsMarkup, AddCompletion completion);
    QDBusMessage notifyCall(const NotificationRequest& request, bool bodyIsMarkup) const;

    QDBusConnection bus_;
    // Owns the calls in flight; its thread is the one that answers.
    std::unique_ptr<QObject> calls_;
};

// The body as the markup of the notification protocol reads it: '&', '<' and '>' written as entities.
QString notificationBodyMarkup(const QString& text);

}  // namespace nookery
