#include "app/SingleInstance.h"

#include "foundation/FileSystem.h"
#include "foundation/Paths.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nookery {

std::optional<QString> sceneForExternalEvent(const QString& name) {
    if (name == QLatin1String("editor")) return QStringLiteral("context_editor");
    if (name == QLatin1String("log")) return QStringLiteral("log_view");
    if (name == QLatin1String("permissions")) return QStringLiteral("permissions");
    return std::nullopt;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& file, Refusal* refusal) {
    const auto refuse = [refusal](bool held, std::string message) -> std::unique_ptr<InstanceLock> {
        if (refusal) *refusal = Refusal{held, std::move(message)};
        return nullptr;
    };
    if (auto made = fs::createDirectories(file.parent_path()); !made)
        return refuse(false, "Couldn't create the folder of the lock file " + file.string() + ": " +
                                 made.error().message);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, fs::kFileMode);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            return refuse(false, "The lock file " + file.string() + " is a symbolic link; it is not followed");
        return refuse(false, "Couldn't open the lock file " + file.string() + ": " + std::strerror(code));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return refuse(true, "held by another instance");
        return refuse(false, "Couldn't lock " + file.string() + ": " + std::strerror(code));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

std::optional<long> InstanceLock::holder(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::ifstream table("/proc/locks");
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiting request reads "1: -> FLOCK ..." and is skipped.
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, device;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> advisory >> access >> pid >> device)) continue;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
        if (devMajor == major(st.st_dev) && devMinor == minor(st.st_dev) && inode == st.st_ino && pid > 0) return pid;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> InstanceLock::defaultFile() {
    auto support = paths::applicationSupport();
    if (!support) return std::nullopt;
    return *support / "Nookery.lock";
}

InstanceLock::~InstanceLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

ApplicationService::ApplicationService(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {
    new ApplicationAdaptor(this);
}

bool ApplicationService::start(QString* error) {
    if (!connection_.isConnected()) {
        if (error) *error = QStringLiteral("no session bus");
        return false;
    }
    if (!connection_.registerObject(QString::fromLatin1(kObjectPath), this)) {
        if (error) *error = connection_.lastError().message();
        return false;
    }
    if (!connection_.registerService(QString::fromLatin1(kBusName))) {
        if (error) *error = connection_.lastError().message();
        connection_.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    return true;
}

void ApplicationService::receiveActivate() { emit activated(); }

bool ApplicationService::receiveSwitch(const QVariantList& parameter) {
    if (!calledFromDBus()) return false;
    setDelayedReply(true);
    const QDBusMessage call = message();
    QDBusConnection connection = connection_;
    // The answer may come from another thread and after this object is gone: it holds only the connection.
    SwitchReply reply = [connection, call](SwitchAnswer answer) mutable {
        switch (answer.outcome) {
        case SwitchAnswer::Outcome::switched: connection.send(call.createReply(QVariantList{answer.text})); break;
        case SwitchAnswer::Outcome::cancelled:
            connection.send(call.createErrorReply(QString::fromLatin1(kCancelledError), answer.text));
            break;
        case SwitchAnswer::Outcome::failed:
            connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), answer.text));
            break;
        }
    };
    QVariant value = parameter.size() == 1 ? parameter.front() : QVariant();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<QString>()) {
        reply({SwitchAnswer::Outcome::failed, QStringLiteral("The switch action takes one context id.")});
        return true;
    }
    if (!switchHandler_) {
        reply({SwitchAnswer::Outcome::failed, QStringLiteral("Nookery isn't ready to switch yet.")});
        return true;
    }
    switchHandler_(value.toString(), std::move(reply));
    return true;
}

void ApplicationService::receiveAction(const QString& name) {
    // Only the three scene names are accepted; anything else a caller sends is ignored.
    if (auto scene = sceneForExternalEvent(name)) emit sceneRequested(*scene);
}

std::optional<long> ApplicationService::nameOwner(QDBusConnection connection) {
    if (!connection.isConnected() || !connection.interface()) return std::nullopt;
    const QDBusReply<uint> pid = connection.interface()->servicePid(QString::fromLatin1(kBusName));
    if (!pid.isValid() || pid.value() == 0) return std::nullopt;
    return long(pid.value());
}

bool ApplicationService::handOver(QDBusConnection connection, const std::optional<QString>& action,
                                  int waitMilliseconds, std::optional<long> expectedOwner, QString* error) {
    const auto fail = [error](QString text) {
        if (error) *error = std::move(text);
        return false;
    };
    if (!connection.isConnected() || !connection.interface()) return fail(QStringLiteral("no session bus"));
    const QString name = QString::fromLatin1(kBusName);
    QDeadlineTimer deadline(waitMilliseconds);
    while (!connection.interface()->isServiceRegistered(name).value()) {
        if (deadline.hasExpired()) return fail(QStringLiteral("nobody owns %1 on the session bus").arg(name));
        QThread::msleep(50);
    }
    if (expectedOwner) {
        const auto owner = nameOwner(connection);
        if (owner != expectedOwner)
            return fail(QStringLiteral("%1 on the session bus is owned by %2, not by the running instance "
                                       "(process %3)")
                            .arg(name, owner ? QStringLiteral("process %1").arg(*owner) : QStringLiteral("an unknown process"))
                            .arg(*expectedOwner));
    }
    QDBusMessage call;
    if (action) {
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                              QStringLiteral("ActivateAction"));
        call << *action << QVariantList{} << QVariantMap{};
    } else {
        call = QDBusMessage::createMethodCall(name, QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
                                              QStringLiteral("Activate"));
        call << QVariantMap{};
    }
    const QDBusMessage reply = connection.call(call, QDBus::BlockWithGui, std::max(1000, waitMilliseconds));
    if (reply.type() != QDBusMessage::ReplyMessage) return fail(reply.errorMessage());
    return true;
}

bool ApplicationService::runsThisProgram(long pid) {
    // A program file replaced while it runs reads "<path> (deleted)".
    const auto programFile = [](const std::string& process) -> std::optional<std::filesystem::path> {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink("/proc/" + process + "/exe", ec).string();
        if (ec || target.empty()) return std::nullopt;
        constexpr std::string_view kDeleted = " (deleted)";
        if (target.size() > kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            target.resize(target.size() - kDeleted.size());
        return std::filesystem::path(target);
    };
    const auto self = programFile("self");
    const auto other = programFile(std::to_string(pid));
    return self && other && (*self == *other || self->filename() == other->filename());
}

InstanceClaim claimInstance(const std::filesystem::path& lockFile, QDBusConnection bus,
                            const std::optional<QString>& action, int waitMilliseconds,
                            const std::function<bool(long)>& isThisProgram) {
    InstanceClaim claim;
    InstanceLock::Refusal refusal;
    claim.lock = InstanceLock::tryAcquire(lockFile, &refusal);
    if (!claim.lock) {
        if (!refusal.heldByAnother) {
            claim.message = refusal.message;
            return claim;
        }
        const auto holder = InstanceLock::holder(lockFile);
        if (!holder) {
            claim.message = "another instance holds " + lockFile.string() + ", and which process it is cannot be told";
            return claim;
        }
        QString why;
        if (ApplicationService::handOver(bus, action, waitMilliseconds, holder, &why)) {
            claim.outcome = InstanceClaim::Outcome::handedOver;
            return claim;
        }
        claim.message = "another instance (process " + std::to_string(*holder) + ") holds " + lockFile.string() +
                        ", and the request could not be handed to it: " + why.toStdString();
        return claim;
    }

    claim.service = std::make_unique<ApplicationService>(bus);
    QString busError;
    if (claim.service->start(&busError)) {
        claim.outcome = InstanceClaim::Outcome::run;
        return claim;
    }
    claim.service.reset();
    const auto owner = ApplicationService::nameOwner(bus);
    if (owner && isThisProgram(*owner)) {
        // Another instance runs although the lock was free: its lock file was removed or replaced while it ran.
        claim.lock.reset();
        QString why;
        if (ApplicationService::handOver(bus, action, waitMilliseconds, owner, &why)) {
            claim.outcome = InstanceClaim::Outcome::handedOver;
            return claim;
        }
        claim.message = "another instance (process " + std::to_string(*owner) + ") is running although " +
                        lockFile.string() + " was not locked, and the request could not be handed to it: " +
                        why.toStdString();
        return claim;
    }
    claim.outcome = InstanceClaim::Outcome::run;
    claim.message = owner ? "the session bus name " + std::string(ApplicationService::kBusName) +
                                " is owned by another program (process " + std::to_string(*owner) +
                                "), so later starts cannot reach this instance"
                          : "the session bus is unavailable (" + busError.toStdString() +
                                "), so later starts cannot reach this instance";
    return claim;
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { service_->receiveActivate(); }

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { service_->receiveActivate(); }

void ApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap&) {
    if (actionName == QLatin1String(ApplicationService::kSwitchAction) && service_->receiveSwitch(parameter)) return;
    service_->receiveAction(actionName);
}

}  // namespace nookery
