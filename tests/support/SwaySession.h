#pragma once

// A Wayland session of one test's own: headless sway (with Xwayland) on a runtime folder of its own, ended with the
// object. sway refuses to run as root: run as root, the session and every program the test starts in it run as
// the unprivileged user "nobody", and the session's folder (its runtime folder and its home) belongs to that
// user. Programs started in it get an environment that names this session alone.

#include "support/HangLimit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace nookery::test {

class SwaySession {
public:
    SwaySession() {
        if (!folder_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody) {
                error_ = QStringLiteral("running as root and there is no user \"nobody\" to run sway as");
                return;
            }
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
        }
        QDir(folder_.path()).mkpath(QStringLiteral("run"));
        QDir(folder_.path()).mkpath(QStringLiteral("home"));
        QFile config(folder_.filePath(QStringLiteral("home/sway.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            error_ = QStringLiteral("cannot write sway's configuration");
            return;
        }
        config.write("xwayland enable\noutput HEADLESS-1 resolution 1280x800\n");
        config.close();
        ::chmod(QFile::encodeName(runtimeFolder()).constData(), 0700);
        if (uid_) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path().toStdString()))
                if (::chown(entry.path().c_str(), *uid_, *gid_) != 0) error_ = QStringLiteral("cannot hand the folder over");
            if (::chown(QFile::encodeName(folder_.path()).constData(), *uid_, *gid_) != 0)
                error_ = QStringLiteral("cannot hand the folder over");
            if (!error_.isEmpty()) return;
        }
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        sway_.setProcessEnvironment(env);
        startAsUser(sway_, QStringLiteral("sway"), {QStringLiteral("-c"), home() + QStringLiteral("/sway.conf")});
        if (!sway_.waitForStarted(kHangLimitMs)) {
            error_ = QStringLiteral("sway did not start: ") + sway_.errorString();
            return;
        }
        // sway makes its sockets in the runtime folder once it accepts clients.
        const bool listening = pollUntil([&] {
            if (sway_.waitForFinished(5)) return true;
            const QDir run(runtimeFolder());
            const QStringList wayland = run.entryList({QStringLiteral("wayland-*")}, QDir::System);
            const QStringList ipc = run.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            for (const QString& name : wayland)
                if (!name.endsWith(QLatin1String(".lock"))) waylandDisplay_ = name;
            if (!ipc.isEmpty()) swaySocket_ = run.filePath(ipc.first());
            return !waylandDisplay_.isEmpty() && !swaySocket_.isEmpty();
        });
        if (!listening || sway_.state() == QProcess::NotRunning) {
            error_ = QStringLiteral("sway did not start: ") + QString::fromLocal8Bit(sway_.readAllStandardError().right(2000));
            return;
        }
        // The X display of sway's Xwayland, as sway gives it to the programs it starts.
        const QString file = home() + QStringLiteral("/display");
        if (!swaymsg({QStringLiteral("exec"), QStringLiteral("printf %s \"$DISPLAY\" > ") + file}) ||
            !pollUntil([&] { return QFile(file).size() > 0; })) {
            error_ = QStringLiteral("sway named no X display");
            return;
        }
        QFile named(file);
        named.open(QIODevice::ReadOnly);
        xDisplay_ = QString::fromLatin1(named.readAll().trimmed());
    }
    ~SwaySession() {
        if (sway_.state() == QProcess::NotRunning) return;
        // sway ends Xwayland and removes its sockets and lock files on the way out.
        sway_.terminate();
        if (!sway_.waitForFinished(kHangLimitMs)) {
            sway_.kill();
            sway_.waitForFinished(kHangLimitMs);
        }
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    QString home() const { return folder_.filePath(QStringLiteral("home")); }
    const QString& xDisplay() const { return xDisplay_; }

    // The session's own environment: its Wayland display, its Xwayland display, its home and its bus (none).
    QProcessEnvironment environment() const {
        QProcessEnvironment env = baseEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
        env.insert(QStringLiteral("SWAYSOCK"), swaySocket_);
        if (!xDisplay_.isEmpty()) env.insert(QStringLiteral("DISPLAY"), xDisplay_);
        return env;
    }
    // Starts a program in the session as the session's user, with `environment` or the session's.
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const std::optional<QProcessEnvironment>& env = std::nullopt) const {
        process.setProcessEnvironment(env.value_or(environment()));
        startAsUser(process, program, arguments);
    }
    // Runs a program in the session to its end; its standard output, or none when it failed.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const {
        QProcess process;
        start(process, program, arguments);
        if (!process.waitForFinished(kHangLimitMs) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }
    // The path at which the session's user can run `program`: its own, or a copy in the session's folder when that
    // user cannot reach it (a build in a home only root may enter).
    QString runnable(const QString& program) const {
        if (!uid_ || run(QStringLiteral("test"), {QStringLiteral("-x"), program})) return program;
        QDir(folder_.path()).mkpath(QStringLiteral("bin"));
        const QString copy = folder_.filePath(QStringLiteral("bin/") + QFileInfo(program).fileName());
        QFile::remove(copy);
        QFile::copy(program, copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOther | QFile::ReadOther);
        return copy;
    }
    bool swaymsg(const QStringList& arguments) const { return run(QStringLiteral("swaymsg"), arguments).has_value(); }

    // Every window sway holds (its tree's containers), depth first.
    std::vector<QJsonObject> windows() const {
        std::vector<QJsonObject> out;
        const auto tree = run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!tree) return out;
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            const QString type = node.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("con") || type == QLatin1String("floating_con")) out.push_back(node);
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) walk(child.toObject());
        };
        walk(QJsonDocument::fromJson(*tree).object());
        return out;
    }

    // The screen as the compositor shows it (grim).
    QImage screenshot() const {
        const QString file = home() + QStringLiteral("/screen.png");
        QFile::remove(file);
        if (!run(QStringLiteral("grim"), {file})) return {};
        return QImage(file);
    }

private:
    QProcessEnvironment baseEnvironment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        return env;
    }
    QString runtimeFolder() const { return folder_.filePath(QStringLiteral("run")); }
    void startAsUser(QProcess& process, const QString& program, const QStringList& arguments) const {
        if (!uid_) {
            process.start(program, arguments);
            return;
        }
        QStringList asUser{QStringLiteral("--reuid=%1").arg(*uid_), QStringLiteral("--regid=%1").arg(*gid_),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
        process.start(QStringLiteral("setpriv"), asUser + arguments);
    }

    QTemporaryDir folder_;
    std::optional<uid_t> uid_;
    std::optional<gid_t> gid_;
    QProcess sway_;
    QString waylandDisplay_;
    QString swaySocket_;
    QString xDisplay_;
    QString error_;
};

}  // namespace nookery::test
