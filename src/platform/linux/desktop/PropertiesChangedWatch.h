#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QThread;

namespace nookery {

class PropertiesChangedRelay;

// Listens to the standard org.freedesktop.DBus.Properties PropertiesChanged signal of one service for one
// interface, from every object of the service or from the one at `path`, on a thread of its own, and hands each
// signal to the handler on that thread (so the handler may make blocking calls). Destroying the watch ends it:
// once the destructor has returned the handler is never called again; a call under way is waited for, so the
// handler must not destroy its own watch.
class PropertiesChangedWatch {
public:
    // The standard properties interface, whose Get the callers use too.
    static const QString kPropertiesInterface;

    using Handler =
        std::function<void(const QString& path, const QVariantMap& changed, const QStringList& invalidated)>;

    // `path` empty: every object of the service.
    PropertiesChangedWatch(QDBusConnection bus, QString service, QString path, QString interface, Handler handler);
    ~PropertiesChangedWatch();
    PropertiesChangedWatch(const PropertiesChangedWatch&) = delete;
    PropertiesChangedWatch& operator=(const PropertiesChangedWatch&) = delete;

    // Whether the bus accepted the subscription; when not, why.
    bool isActive() const { return active_; }
    const QString& errorMessage() const { return errorMessage_; }

private:
    QDBusConnection bus_;
    QString service_;
    QString path_;
    QString interface_;
    QThread* thread_ = nullptr;
    PropertiesChangedRelay* relay_ = nullptr;
    bool active_ = false;
    QString errorMessage_;
};

}  // namespace nookery
