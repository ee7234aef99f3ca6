#include "platform/linux/desktop/PropertiesChangedWatch.h"

#include <QDBusMessage>
#include <QObject>
#include <QThread>

#include <mutex>

namespace nookery {

namespace {

const QString kPropertiesChanged = QStringLiteral("PropertiesChanged");
const char* const kSlot = SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage));

}  // namespace

// The receiver of the signal, living on the watch's thread. The handler is called under the mutex, so clearing it
// under the same mutex waits for a call under way.
class PropertiesChangedRelay : public QObject {
    Q_OBJECT
public:
    PropertiesChangedRelay(QString interface, PropertiesChangedWatch::Handler handler)
        : interface_(std::move(interface)), handler_(std::move(handler)) {}

    void clearHandler() {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated,
                           const QDBusMessage& message) {
        if (interface != interface_) return;
        std::lock_guard lock(mutex_);
        if (handler_) handler_(message.path(), changed, invalidated);
    }

private:
    const QString interface_;
    std::mutex mutex_;
    PropertiesChangedWatch::Handler handler_;
};

const QString PropertiesChangedWatch::kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

PropertiesChangedWatch::PropertiesChangedWatch(QDBusConnection bus, QString service, QString path, QString interface,
                                               Handler handler)
    : bus_(std::move(bus)), service_(std::move(service)), path_(std::move(path)), interface_(std::move(interface)) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("PropertiesChanged ") + interface_);
    relay_ = new PropertiesChangedRelay(interface_, std::move(handler));
    relay_->moveToThread(thread_);
    thread_->start();
    // The interface is matched by the bus too, so the signals of other interfaces never reach this process.
    active_ = bus_.connect(service_, path_, kPropertiesInterface, kPropertiesChanged, QStringList{interface_},
                           QString(), relay_, kSlot);
    if (!active_) {
        const QDBusError error = bus_.lastError();
        errorMessage_ = error.isValid() ? error.message() : QStringLiteral("the bus refused the subscription");
    }
}

PropertiesChangedWatch::~PropertiesChangedWatch() {
    if (active_)
        bus_.disconnect(service_, path_, kPropertiesInterface, kPropertiesChanged, QStringList{interface_}, QString(),
                        relay_, kSlot);
    relay_->clearHandler();
    thread_->quit();
    thread_->wait();
    delete relay_;
    delete thread_;
}

}  // namespace nookery

#include "PropertiesChangedWatch.moc"
