/*
 * Answers D-Bus calls in handleMessage from an in-memory machine that the test fills and changes
 * from another thread. The devices, access points, saved connections and scan settings are shared
 * by both threads and guarded by one mutex. A new active access point, network name or scan result
 * is stored first and announced after, so a client that reads the property on hearing the signal
 * gets the new value. A scan copies a device's in-range list to its visible one, either right
 * after the RequestScan reply or when the test calls completeScan.
 */
#pragma once

// A stand-in NetworkManager for the Wi-Fi backends' tests: registered on its own connection of a private bus under
// the real service name, with NetworkManager's object paths, interfaces and signatures, answering on a thread of
// its own (the backends make blocking calls from the test's thread). The test builds the machine (devices, access
// points, saved connections), changes it, and the fake announces each change with PropertiesChanged as
// NetworkManager does.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QThread>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace nookery::test {

// The public methods that touch the machine lock for themselves, while the private lookups expect
// the mutex to be held already. It is not recursive, so a method that locks must not be called
// with it held.
class FakeNetworkManager final : public QDBusVirtualObject {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
    static inline const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
    static inline const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
    static inline const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
    static inline const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
    static inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
    static constexpr uint kEthernet = 1;
    static constexpr uint kWiFi = 2;

    // What RequestScan does: the scan ends by itself at once, ends when the test says so, or is refused.
    enum class Scan { completesAtOnce, completesWhenTold, refused };

    // A failed registration does not throw but leaves ok() false. The name is taken only once the
    // object is in place, so a client that sees the name can already call it.
    explicit FakeNetworkManager(QDBusConnection connection) : connection_(std::move(connection)) {
        qDBusRegisterMetaType<Settings>();
        // Registered first: the bus's helper objects are made as its children and move with it.
        ok_ = connection_.registerVirtualObject(kRoot, this, QDBusConnection::SubPath) &&
              connection_.registerService(kService);
        thread_.start();
        moveToThread(&thread_);
    }
    ~FakeNetworkManager() override {
        connection_.unregisterService(kService);
        connection_.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        // The thread must end before the members go: the mutex and the lists that a handler uses
        // are destroyed before thread_, and destroying a running QThread aborts the program.
        thread_.quit();
        thread_.wait();
    }
    bool ok() const { return ok_; }

    // Building the machine.
    QString addDevice(const QString& interfaceName, uint type) {
        std::lock_guard lock(mutex_);
        Device device;
        // Numbers come from the list's length, so the first device is .../Devices/1 and the second
        // .../Devices/2. They stay unique because devices are never removed.
        device.path = kRoot + QStringLiteral("/Devices/%1").arg(devices_.size() + 1);
        device.interfaceName = interfaceName;
        device.type = type;
        devices_.push_back(device);
        return device.path;
    }
    QString addAccessPoint(const QByteArray& ssid) {
        std::lock_guard lock(mutex_);
        const QString path = kRoot + QStringLiteral("/AccessPoint/%1").arg(accessPoints_.size() + 1);
        accessPoints_.insert(path, ssid);
        return path;
    }
    // A saved connection profile; with an ssid a Wi-Fi profile, without one a wired one.
    void addConnection(const QString& id, const std::optional<QByteArray>& ssid) {
        std::lock_guard lock(mutex_);
        Settings settings;
        settings[QStringLiteral("connection")] = QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("type"), ssid ? QStringLiteral("802-11-wireless") : QStringLiteral("802-3-ethernet")}};
        if (ssid)
            settings[QStringLiteral("802-11-wireless")] =
                QVariantMap{{QStringLiteral("ssid"), *ssid}, {QStringLiteral("mode"), QStringLiteral("infrastructure")}};
        else
            settings[QStringLiteral("802-3-ethernet")] = QVariantMap{{QStringLiteral("mtu"), 0u}};
        connections_.push_back(settings);
    }
    // The access points a wireless device sees from its next scan on.
    void setInRange(const QString& device, const QStringList& accessPoints) {
        std::lock_guard lock(mutex_);
        // Kept apart from the visible list, so GetAllAccessPoints goes on returning the old one
        // until completeScan copies this over. An unknown device path throws
        // std::invalid_argument.
        deviceAt(device).inRangeAfterScan = accessPoints;
    }
    void setScan(Scan scan) {
        std::lock_guard lock(mutex_);
        scan_ = scan;
    }

    // Changes, announced as NetworkManager announces them.
    void setActiveAccessPoint(const QString& device, const QString& accessPoint) {
        {
            std::lock_guard lock(mutex_);
            deviceAt(device).activeAccessPoint = accessPoint;
        }
        announce(device, kWireless, {{QStringLiteral("ActiveAccessPoint"), QVariant::fromValue(QDBusObjectPath(accessPoint))}});
    }
    void setSsid(const QString& accessPoint, const QByteArray& ssid) {
        {
            std::lock_guard lock(mutex_);
            // The path must come from addAccessPoint: operator[] would insert an unknown one, and
            // new paths are numbered from the map's size.
            accessPoints_[accessPoint] = ssid;
        }
        announce(accessPoint, kAccessPoint, {{QStringLiteral("Ssid"), ssid}});
    }
    // A change that leaves the network name alone.
    void setStrength(const QString& accessPoint, uchar strength) {
        // The strength is announced but not stored, so reading Strength back with Get is refused
        // with InvalidArgs.
        announce(accessPoint, kAccessPoint, {{QStringLiteral("Strength"), QVariant::fromValue(strength)}});
    }
    // Ends a scan left running (Scan::completesWhenTold).
    void completeScan(const QString& device) {
        qlonglong lastScan = 0;
        QList<QDBusObjectPath> accessPoints;
        {
            std::lock_guard lock(mutex_);
            Device& d = deviceAt(device);
            // The list and the time change under one lock and travel in one signal. LastScan goes
            // from 100000 to 105000 on the first scan and rises even when the list stays the same,
            // so a client can still tell that a scan ended.
            d.accessPoints = d.inRangeAfterScan;
            d.lastScan += 5000;
            lastScan = d.lastScan;
            accessPoints = paths(d.accessPoints);
        }
        announce(device, kWireless,
                 {{QStringLiteral("LastScan"), lastScan}, {QStringLiteral("AccessPoints"), QVariant::fromValue(accessPoints)}});
    }
    // Refused requests count too, because the counter rises before the refusal is decided.
    int scanRequests() const {
        std::lock_guard lock(mutex_);
        return scanRequests_;
    }

    QString introspect(const QString&) const override { return {}; }

    // Calls are matched on interface and method name joined by a dot. A branch that does not leave
    // through refuse falls through to the single reply at the end, which stays empty for
    // RequestScan. Returning true tells QtDBus that the message was handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString path = message.path();
        const QString member = message.interface() + QLatin1Char('.') + message.member();
        const QList<QVariant> args = message.arguments();
        QList<QVariant> reply;
        bool scanAtOnce = false;
        {
            std::lock_guard lock(mutex_);
            if (member == kService + QStringLiteral(".GetDevices") && path == kRoot) {
                QStringList all;
                for (const auto& d : devices_) all << d.path;
                reply << QVariant::fromValue(paths(all));
            } else if (member == kProperties + QStringLiteral(".Get") && args.size() == 2) {
                // An invalid QVariant means that the object or property does not exist. A valid
                // one is wrapped in QDBusVariant because Get returns a variant.
                const QVariant value = property(path, args[0].toString(), args[1].toString());
                if (!value.isValid()) return refuse(message, connection, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
                reply << QVariant::fromValue(QDBusVariant(value));
            } else if (member == kWireless + QStringLiteral(".GetAllAccessPoints") && isWireless(path)) {
                // isWireless has already found the path, so deviceAt cannot throw out of the
                // handler here.
                reply << QVariant::fromValue(paths(deviceAt(path).accessPoints));
            } else if (member == kWireless + QStringLiteral(".RequestScan") && isWireless(path)) {
                ++scanRequests_;
                if (scan_ == Scan::refused)
                    return refuse(message, connection, QStringLiteral("org.freedesktop.NetworkManager.Device.NotAllowed"));
                // Only noted here: completeScan takes the same lock, so it has to wait until this
                // block has ended.
                scanAtOnce = scan_ == Scan::completesAtOnce;
            } else if (member == kService + QStringLiteral(".Settings.ListConnections") &&
                       path == kRoot + QStringLiteral("/Settings")) {
                QStringList all;
                for (int i = 0; i < connections_.size(); ++i) all << kRoot + QStringLiteral("/Settings/%1").arg(i + 1);
                reply << QVariant::fromValue(paths(all));
            } else if (member == kService + QStringLiteral(".Settings.Connection.GetSettings") &&
                       path.startsWith(kRoot + QStringLiteral("/Settings/"))) {
                // .../Settings/3 gives index 2. A last part that is not a number converts to 0 and
                // so to -1, which the range check refuses just like a number past the end.
                const int index = path.section(QLatin1Char('/'), -1).toInt() - 1;
                if (index < 0 || index >= connections_.size())
                    return refuse(message, connection, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
                reply << QVariant::fromValue(connections_[index]);
            } else {
                return refuse(message, connection, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
            }
        }
        // Sent before the scan completes, so the caller's request is answered before the signal
        // with its result goes out.
        connection.send(message.createReply(reply));
        if (scanAtOnce) completeScan(path);
        return true;
    }

private:
    using Settings = QMap<QString, QVariantMap>;
    struct Device {
        QString path;
        QString interfaceName;
        uint type = 0;
        QString activeAccessPoint = QStringLiteral("/");
        QStringList accessPoints;
        QStringList inRangeAfterScan;
        qlonglong lastScan = 100000;
    };

    static QList<QDBusObjectPath> paths(const QStringList& all) {
        QList<QDBusObjectPath> out;
        for (const auto& p : all) out << QDBusObjectPath(p);
        return out;
    }
    // The mutex must stay held for as long as the reference is used, since addDevice can move the
    // list's elements.
    Device& deviceAt(const QString& path) {
        for (auto& d : devices_)
            if (d.path == path) return d;
        throw std::invalid_argument("no such device");
    }
    bool isWireless(const QString& path) const {
        for (const auto& d : devices_)
            if (d.path == path) return d.type == kWiFi;
        return false;
    }
    // A device path is settled inside the loop and does not fall through to the access points.
    // Wireless properties exist only on Wi-Fi devices, so LastScan of a wired one gives an invalid
    // QVariant. The C++ types matter because they decide the D-Bus types: DeviceType is a uint,
    // LastScan a 64-bit integer.
    QVariant property(const QString& path, const QString& interface, const QString& name) {
        for (const auto& d : devices_) {
            if (d.path != path) continue;
            if (interface == kDevice && name == QStringLiteral("DeviceType")) return d.type;
            if (interface == kDevice && name == QStringLiteral("Interface")) return d.interfaceName;
            if (interface != kWireless || d.type != kWiFi) return {};
            if (name == QStringLiteral("ActiveAccessPoint")) return QVariant::fromValue(QDBusObjectPath(d.activeAccessPoint));
            if (name == QStringLiteral("LastScan")) return d.lastScan;
            if (name == QStringLiteral("AccessPoints")) return QVariant::fromValue(paths(d.accessPoints));
            return {};
        }
        if (interface == kAccessPoint && name == QStringLiteral("Ssid") && accessPoints_.contains(path))
            return accessPoints_.value(path);
        return {};
    }
    // Returns true because an error reply also counts as handling the message.
    bool refuse(const QDBusMessage& message, const QDBusConnection& connection, const QString& error) {
        connection.send(message.createErrorReply(error, QStringLiteral("refused by the stand-in")));
        return true;
    }
    // Needs no lock, as it reads only its arguments and the connection. The empty list is the
    // signal's third argument, the names of properties that changed without their values being
    // sent.
    void announce(const QString& path, const QString& interface, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(path, kProperties, QStringLiteral("PropertiesChanged"));
        signal << interface << changed << QStringList();
        connection_.send(signal);
    }

    QDBusConnection connection_;
    QThread thread_;
    bool ok_ = false;
    mutable std::mutex mutex_;
    QList<Device> devices_;
    QMap<QString, QByteArray> accessPoints_;
    QList<Settings> connections_;
    Scan scan_ = Scan::completesAtOnce;
    int scanRequests_ = 0;
};

}  // namespace nookery::test
