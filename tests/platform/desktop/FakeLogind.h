#pragma once

// A stand-in for logind on a private bus: its name, object path and manager interface, with the sleep signal.

#include <QDBusConnection>
#include <QObject>

namespace nookery::test {

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Puts the manager object on `connection`; with `ownName`, also takes logind's name there (an impostor
    // sends the same signal from a connection that does not own it).
    bool publish(QDBusConnection connection, bool ownName = true) {
        if (!connection.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                       QDBusConnection::ExportAllSignals))
            return false;
        return !ownName || connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }

signals:
    // `start` true: the machine is about to sleep; false: it has resumed.
    void PrepareForSleep(bool start);
};

}  // namespace nookery::test
