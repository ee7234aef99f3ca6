#pragma once

// An X server of one test's own: Xvfb on a display number it finds free itself, ended with the object. Programs
// the test starts on it get an environment that names this display alone.

#include <QByteArray>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/HangLimit.h"

#include <chrono>
#include <initializer_list>
#include <optional>

namespace nookery::test {

class XvfbDisplay {
public:
    // `screen` is the screen's width, height and depth ("1024x768x24").
    explicit XvfbDisplay(const QString& screen = QStringLiteral("1024x768x24")) {
        // With -displayfd the server takes the first free display number and writes it, once it accepts
        // connections, to the descriptor: its standard output here.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), screen,
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(kHangLimitMs)) {
            error_ = server_.errorString();
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(kHangLimitMs)) number += server_.readAllStandardOutput();
        if (!number.contains('\n')) {
            error_ = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(server_.readAllStandardError());
            return;
        }
        name_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~XvfbDisplay() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(3000)) {
            server_.kill();
            server_.waitForFinished(1000);
        }
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The first of the programs that is not installed, if one is not.
    static std::optional<QString> missingProgram(std::initializer_list<const char*> programs) {
        for (const char* program : programs)
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return QString::fromLatin1(program);
        return std::nullopt;
    }

    bool ok() const { return !name_.isEmpty(); }
    // ":N".
    const QString& name() const { return name_; }
    // Why the server is not there.
    const QString& error() const { return error_; }

    // This process's environment with this display as the only one, and Qt on its X11 platform.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    // The environment of a program that runs as on a desktop session (a window manager such as xfwm4 on an Xfce
    // session): this display, the session bus at `busAddress` and the home `home` of its own.
    QProcessEnvironment sessionEnvironment(const QString& busAddress, const QString& home) const {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        // Neither the accessibility bus nor GIO's file services are started for it.
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        return env;
    }
    void start(QProcess& process, const QString& program, const QStringList& arguments) const {
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
    }
    // Runs a command on this display to its end; its standard output, or none when it failed.
    std::optional<QString> run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        start(process, program, arguments);
        if (!process.waitForFinished(kHangLimitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    // A window's own area on the screen (without a window manager's frame), as the server has it; none while the
    // window is not viewable.
    std::optional<QRect> windowArea(const QString& window) const {
        const auto info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        if (!info || !info->contains(QLatin1String("IsViewable"))) return std::nullopt;
        const auto number = [&](const char* label) {
            const QRegularExpression field(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
            return field.match(*info).captured(1).toInt();
        };
        return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    }

    // Starts a window manager on this display (openbox unless told otherwise, with `environment` when one is
    // given) and returns once it manages windows: a window mapped while it still starts up can be left unmapped for
    // good, so a stand-in window (xmessage) is shown, again if need be, until the window manager lists one, and is
    // closed again before returning. False when it or xmessage cannot start, or only after kHangLimit.
    bool startWindowManager(QProcess& windowManager, const QString& program = QStringLiteral("openbox"),
                            const QStringList& arguments = {QStringLiteral("--sm-disable")},
                            const std::optional<QProcessEnvironment>& environment = std::nullopt) const {
        // A window manager writes its log and its session under the home: a home of its own keeps the user's
        // untouched, and goes with this display.
        QProcessEnvironment env = environment.value_or(this->environment());
        if (!environment) {
            const QString home = windowManagerHome_.path();
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        }
        windowManager.setProcessEnvironment(env);
        windowManager.start(program, arguments);
        if (!windowManager.waitForStarted(kHangLimitMs)) return false;
        const auto clientCount = [this] {
            const auto list = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
            const QString ids = list ? list->section(QLatin1Char('#'), 1).trimmed() : QString();
            return ids.isEmpty() ? 0 : int(ids.count(QLatin1Char(',')) + 1);
        };
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        bool managing = false;
        while (!managing && std::chrono::steady_clock::now() < deadline) {
            QProcess marker;
            start(marker, QStringLiteral("xmessage"), {QStringLiteral("window manager check")});
            if (!marker.waitForStarted(kHangLimitMs)) return false;
            // Each try waits a while for the window to be listed; one that never is gives way to a new window.
            for (int i = 0; i < 40 && !managing && marker.state() == QProcess::Running; ++i) {
                managing = clientCount() > 0;
                if (!managing) marker.waitForFinished(50);
            }
            marker.terminate();
            marker.waitForFinished(kHangLimitMs);
        }
        if (!managing) return false;
        return pollUntil([&] { return clientCount() == 0; });
    }

    // Starts openbox as startWindowManager does, told to put every new normal window at `at` whatever room the
    // screen has there, as window managers' own placement policies sometimes do. False as startWindowManager says.
    bool startOpenboxPlacingWindowsAt(QProcess& windowManager, const QPoint& at) const {
        const QString rc = windowManagerHome_.filePath(QStringLiteral("placing-rc.xml"));
        QFile file(rc);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // Ordinary literals: moc, which reads this header with the test files, does not know raw ones.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><applications>"
                                  "<application class=\"*\" type=\"normal\"><position force=\"yes\">"
                                  "<x>%1</x><y>%2</y></position></application>"
                                  "</applications></openbox_config>\n")
                       .arg(at.x())
                       .arg(at.y())
                       .toUtf8());
        file.close();
        return startWindowManager(windowManager, QStringLiteral("openbox"),
                                  {QStringLiteral("--sm-disable"), QStringLiteral("--config-file"), rc});
    }

    // Reads `process`'s standard output onto `output` until it holds a whole line that starts with `start`; false
    // when the process ended first (or only after kHangLimit).
    static bool readLine(QProcess& process, QString& output, const QString& start) {
        const auto holds = [&] {
            for (qsizetype at = output.indexOf(start); at >= 0; at = output.indexOf(start, at + 1))
                if ((at == 0 || output[at - 1] == '\n') && output.indexOf('\n', at) >= 0) return true;
            return false;
        };
        output += QString::fromLocal8Bit(process.readAllStandardOutput());
        while (!holds()) {
            if (!process.waitForReadyRead(kHangLimitMs)) return false;
            output += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        return true;
    }

private:
    QTemporaryDir windowManagerHome_;
    QProcess server_;
    QString name_;
    QString error_;
};

}  // namespace nookery::test
