#pragma once

// A private session bus for one test: a dbus-daemon started by the test and ended with it.

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include "support/HangLimit.h"

#include <gtest/gtest.h>

namespace nookery::test {

class PrivateBus {
public:
    // A session bus as the machine configures one (its services folders included).
    PrivateBus() { start({QStringLiteral("--session")}); }

    // A session bus that can start only the services of `servicesFolder` (D-Bus ".service" files), so that what the
    // machine has installed plays no part. `rules`: more rules of its policy (such as a <deny .../>), after those that
    // allow everything.
    struct OwnServices {};
    explicit PrivateBus(OwnServices, const QString& rules = {}) {
        if (!config_.isValid()) return;
        QFile file(config_.filePath(QStringLiteral("bus.conf")));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                                  "<servicedir>%2</servicedir><policy context=\"default\">"
                                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/>%3</policy></busconfig>")
                       .arg(config_.path(), servicesFolder(), rules)
                       .toUtf8());
        file.close();
        start({QStringLiteral("--config-file=") + file.fileName()});
    }
    // Where a bus made with OwnServices looks for service files.
    QString servicesFolder() const { return config_.path(); }

    ~PrivateBus() {
        for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished(kHangLimitMs);
    }
    bool ok() const { return !address_.isEmpty(); }
    // Ends the bus under its connections, as a session bus that goes away.
    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        daemon_.waitForFinished(kHangLimitMs);
    }
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS of a program a test starts.
    const QString& address() const { return address_; }
    // A new connection of its own to the bus.
    QDBusConnection connect() {
        const QString name = QUuid::createUuid().toString();
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    void start(QStringList arguments) {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments(arguments << QStringLiteral("--nofork") << QStringLiteral("--nopidfile")
                                       << QStringLiteral("--print-address=1"));
        daemon_.start();
        if (!daemon_.waitForStarted(kHangLimitMs) || !daemon_.waitForReadyRead(kHangLimitMs)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    QTemporaryDir config_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace nookery::test
