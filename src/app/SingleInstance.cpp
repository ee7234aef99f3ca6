#include "app/SingleInstance.h"

#include "foundation/Paths.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nookery {

std::optional<QString> sceneForExternalEvent(const QString& name) {
    if (name == QLatin1String("editor")) return QStringLiteral("context_editor");
    if (name == QLatin1String("log")) return QStringLiteral("log_view");
    if (name == QLatin1String("permissions")) return QStringLiteral("permissions");
    return std::nullopt;
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = "Couldn't open the lock file " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (error) *error = code == EWOULDBLOCK ? "held by another instance" : std::strerror(code);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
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
    SwitchReply reply = [connection, call](std::optional<QString> failure) mutable {
        if (failure) connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), *failure));
        else connection.send(call.createReply());
    };
    QVariant value = parameter.size() == 1 ? parameter.front() : QVariant();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<QString>()) {
        reply(QStringLiteral("The switch action takes one context id."));
        return true;
    }
    if (!switchHandler_) {
        reply(QStringLiteral("Nookery isn't ready to switch yet."));
        return true;
    }
    switchHandler_(value.toString(), std::move(reply));
    return true;
}

void ApplicationService::receiveAction(const QString& name) {
    // Only the three scene names are accepted; anything else a caller sends is ignored.
    if (auto scene = sceneForExternalEvent(name)) emit sceneRequested(*scene);
}

bool ApplicationService::handOver(QDBusConnection connection, const std::optional<QString>& action,
                                  int waitMilliseconds) {
    if (!connection.isConnected() || !connection.interface()) return false;
    const QString name = QString::fromLatin1(kBusName);
    QDeadlineTimer deadline(waitMilliseconds);
    while (!connection.interface()->isServiceRegistered(name).value()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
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
    return reply.type() == QDBusMessage::ReplyMessage;
}

ApplicationAdaptor::ApplicationAdaptor(ApplicationService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void ApplicationAdaptor::Activate(const QVariantMap&) { service_->receiveActivate(); }

void ApplicationAdaptor::Open(const QStringList&, const QVariantMap&) { service_->receiveActivate(); }

void ApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap&) {
    if (actionName == QLatin1String(ApplicationService::kSwitchAction) && service_->receiveSwitch(parameter)) return;
    service_->receiveAction(actionName);
}

}  // namespace nookery
