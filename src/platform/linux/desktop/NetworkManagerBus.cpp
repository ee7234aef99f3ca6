/*
 * Reads NetworkManager's objects through blocking D-Bus calls. Requests for its objects go through
 * call(); property() unwraps a single value, and the typed readers check its type before use.
 * Failures become empty results instead of errors. Nothing is cached, so each lookup is a new
 * round trip that can hold the calling thread until the timeout.
 */
#include "platform/linux/desktop/NetworkManagerBus.h"

#include "foundation/UTF8.h"
#include "platform/linux/desktop/PropertiesChangedWatch.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <string_view>

namespace nookery {

namespace {

// NetworkManager answers at once; a slow answer must not hold the main thread, which reads the network name.
constexpr int kCallTimeoutMs = 5000;
constexpr uint kWirelessDeviceType = 2;
const QString kRootPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kRootInterface = QStringLiteral("org.freedesktop.NetworkManager");

}  // namespace

const QString NetworkManagerBus::kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString NetworkManagerBus::kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString NetworkManagerBus::kWirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString NetworkManagerBus::kAccessPointInterface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
// NetworkManager writes this path where a property refers to no object, which differs from the
// empty string a failed read gives.
const QString NetworkManagerBus::kNoObject = QStringLiteral("/");

// A network name is raw bytes with no promised encoding and may contain a zero byte, so the length
// is passed along instead of relying on a terminator.
std::string networkNameFromBytes(const QByteArray& bytes) {
    return validUTF8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

NetworkManagerBus::NetworkManagerBus(QDBusConnection bus) : bus_(std::move(bus)) {}

// Asks the bus, not NetworkManager, so the check doesn't start the service.
bool NetworkManagerBus::isRunning() const {
    if (!bus_.isConnected() || !bus_.interface()) return false;
    const QDBusReply<bool> registered = bus_.interface()->isServiceRegistered(kService);
    return registered.isValid() && registered.value();
}

// An error or a timeout also comes back as a message, so callers must check its type before
// reading arguments.
QDBusMessage NetworkManagerBus::call(const QString& path, const QString& interface, const QString& method,
                                     const QList<QVariant>& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return bus_.call(message, QDBus::Block, kCallTimeoutMs);
}

QList<QString> NetworkManagerBus::callForPaths(const QString& path, const QString& interface,
                                               const QString& method) const {
    QList<QString> paths;
    const QDBusMessage reply = call(path, interface, method);
    // The signature "ao" guarantees one argument holding object paths, which the cast and first()
    // below rely on. A failed call and an empty list look the same to the caller.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QStringLiteral("ao")) return paths;
    for (const QDBusObjectPath& object : qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first()))
        paths << object.path();
    return paths;
}

QVariant NetworkManagerBus::property(const QString& path, const QString& interface, const QString& name) const {
    const QDBusMessage reply =
        call(path, PropertiesChangedWatch::kPropertiesInterface, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get wraps its result in a variant, so the value has to be taken out before its real type can
    // be tested.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString NetworkManagerBus::objectPathProperty(const QString& path, const QString& interface,
                                              const QString& name) const {
    const QVariant value = property(path, interface, name);
    // A failed read gives an invalid QVariant, which this test turns into an empty string as well.
    if (value.userType() != qMetaTypeId<QDBusObjectPath>()) return {};
    return value.value<QDBusObjectPath>().path();
}

std::optional<std::string> NetworkManagerBus::accessPointName(const QString& accessPointPath) const {
    const QVariant ssid = property(accessPointPath, kAccessPointInterface, QStringLiteral("Ssid"));
    // Only an unreadable name gives none; a hidden network's empty Ssid passes as a value.
    if (ssid.userType() != QMetaType::QByteArray) return std::nullopt;
    return networkNameFromBytes(ssid.toByteArray());
}

// Devices are tried in NetworkManager's order, with one round trip for each type and another for a
// wireless device's name.
std::optional<NetworkManagerBus::WirelessDevice> NetworkManagerBus::firstWirelessDevice() const {
    for (const QString& device : callForPaths(kRootPath, kRootInterface, QStringLiteral("GetDevices"))) {
        const QVariant type = property(device, kDeviceInterface, QStringLiteral("DeviceType"));
        // A device that vanished since the list was fetched has no readable type and is skipped
        // here.
        if (type.userType() != QMetaType::UInt || type.toUInt() != kWirelessDeviceType) continue;
        const QVariant name = property(device, kDeviceInterface, QStringLiteral("Interface"));
        // A wireless device without a readable interface name doesn't end the search; a later one
        // may still be returned.
        if (name.userType() != QMetaType::QString) continue;
        return WirelessDevice{device, name.toString()};
    }
    return std::nullopt;
}

}  // namespace nookery
