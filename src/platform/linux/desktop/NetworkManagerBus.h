#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>

namespace nookery {

// Blocking calls to NetworkManager (service org.freedesktop.NetworkManager) on one bus, safe from any thread.
// Every failure (NetworkManager not running, an object gone, a call refused or timed out) reads as "nothing".
class NetworkManagerBus {
public:
    static const QString kService;
    static const QString kDeviceInterface;
    static const QString kWirelessInterface;
    static const QString kAccessPointInterface;
    // The value of `ActiveAccessPoint` while the device is on no network.
    static const QString kNoObject;

    explicit NetworkManagerBus(QDBusConnection bus);

    const QDBusConnection& connection() const { return bus_; }

    // Whether NetworkManager owns its name on the bus.
    bool isRunning() const;

    // The first wireless device in NetworkManager's device list (device type 2), with its interface name.
    struct WirelessDevice {
        QString path;
        QString interfaceName;
    };
    std::optional<WirelessDevice> firstWirelessDevice() const;

    // One property of an object; an invalid variant when it cannot be read.
    QVariant property(const QString& path, const QString& interface, const QString& name) const;
    // The object path a property holds; empty when it cannot be read.
    QString objectPathProperty(const QString& path, const QString& interface, const QString& name) const;
    // The network name of an access point (its `Ssid` bytes) as valid UTF-8; none when it cannot be read.
    std::optional<std::string> accessPointName(const QString& accessPointPath) const;

    // A method call; the reply, or an error message when it failed.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments = {}) const;
    // A method call that answers a list of object paths (signature "ao"); empty when it failed.
    QList<QString> callForPaths(const QString& path, const QString& interface, const QString& method) const;

private:
    QDBusConnection bus_;
};

// Bytes NetworkManager hands out as a network name ("ay"), as valid UTF-8.
std::string networkNameFromBytes(const QByteArray& bytes);

}  // namespace nookery
