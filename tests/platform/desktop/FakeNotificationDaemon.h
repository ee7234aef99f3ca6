#pragma once

// A stand-in for the desktop's notification service (org.freedesktop.Notifications): it answers the calls of the
// protocol on its own connection to a private bus and records every Notify call, or fails them on request.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

namespace nookery::test {

class FakeNotificationDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    QVector<Notification> notifications;
    QStringList capabilities{QStringLiteral("body")};
    // Set: Notify answers with this D-Bus error instead of showing anything.
    QString failureName;
    QString failureMessage;

    // Serves the interface on `connection` under the service's name.
    bool start(QDBusConnection connection) {
        return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
        if (!failureName.isEmpty()) {
            sendErrorReply(failureName, failureMessage);
            return 0;
        }
        notifications.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return static_cast<uint>(notifications.size());
    }
};

}  // namespace nookery::test
