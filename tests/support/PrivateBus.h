#pragma once

// A private session bus for one test: a dbus-daemon started by the test and ended with it.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

namespace nookery::test {

class PrivateBus {
public:
    PrivateBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(3000);
    }
    bool ok() const { return !address_.isEmpty(); }
    // A new connection of its own to the bus.
    QDBusConnection connect() {
        const QString name = QUuid::createUuid().toString();
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace nookery::test
