/*
 * Reads saved and visible Wi-Fi names through blocking NetworkManager calls, with both entry
 * points first checking that a wireless device exists. Saved names come from walking the
 * connection profiles and skipping those that don't yield an SSID. A scan is a fixed sequence:
 * watch the device's properties, note the old scan time, request the scan, wait until the time
 * differs, then list the access points. The watch's handler only raises a flag under a local
 * mutex, while the calling thread does the D-Bus reads.
 */
#include "platform/linux/desktop/NetworkManagerNetworkList.h"

#include "platform/linux/desktop/PropertiesChangedWatch.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QMap>

#include <condition_variable>
#include <mutex>

namespace nookery {

namespace {

const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kWirelessSetting = QStringLiteral("802-11-wireless");
const QString kLastScan = QStringLiteral("LastScan");

// A connection profile's settings: setting name -> (key -> value), signature "a{sa{sv}}".
using ConnectionSettings = QMap<QString, QVariantMap>;

// The exact type check tells an unreadable property (invalid variant) from a real number. A plain
// toLongLong() would turn both into a value, and a failed read could then look like a finished
// scan.
std::optional<qlonglong> lastScan(const NetworkManagerBus& networkManager, const QString& device) {
    const QVariant value = networkManager.property(device, NetworkManagerBus::kWirelessInterface, kLastScan);
    if (value.userType() != QMetaType::LongLong) return std::nullopt;
    return value.toLongLong();
}

}  // namespace

NetworkManagerNetworkList::NetworkManagerNetworkList(QDBusConnection bus, std::chrono::milliseconds scanDeadline)
    : networkManager_(std::move(bus)), scanDeadline_(scanDeadline) {}

// An empty result covers no device, no profiles and failed calls alike. Names are not
// deduplicated, so two profiles for one network give its name twice.
std::vector<std::string> NetworkManagerNetworkList::savedNetworkNames() {
    std::vector<std::string> names;
    if (!networkManager_.firstWirelessDevice()) return names;
    for (const QString& connection :
         networkManager_.callForPaths(kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"))) {
        const QDBusMessage reply = networkManager_.call(connection, kConnectionInterface, QStringLiteral("GetSettings"));
        // A profile can vanish or refuse between the listing and this call, so it is skipped
        // rather than failing the whole list. The signature check also guarantees that first() has
        // an argument to return.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QStringLiteral("a{sa{sv}}")) continue;
        const auto settings = qdbus_cast<ConnectionSettings>(reply.arguments().first());
        const auto wireless = settings.constFind(kWirelessSetting);
        if (wireless == settings.constEnd()) continue;
        // A missing key gives an invalid variant, which the type check below rejects.
        const QVariant ssid = wireless->value(QStringLiteral("ssid"));
        if (ssid.userType() != QMetaType::QByteArray) continue;
        names.push_back(networkNameFromBytes(ssid.toByteArray()));
    }
    return names;
}

std::optional<std::vector<std::string>> NetworkManagerNetworkList::scanNetworkNames() {
    const auto device = networkManager_.firstWirelessDevice();
    if (!device) return std::nullopt;

    // The scan is complete when the device's LastScan moves. Its changes are watched before the scan is asked
    // for, so the one that ends it cannot be missed.
    std::mutex mutex;
    // The mutex, condition and flag are declared before the watch because its handler refers to
    // them: locals are destroyed in reverse order, so the watch ends first.
    std::condition_variable changed;
    bool lastScanChanged = false;
    PropertiesChangedWatch watch(
        networkManager_.connection(), NetworkManagerBus::kService, device->path, NetworkManagerBus::kWirelessInterface,
        [&](const QString&, const QVariantMap& properties, const QStringList& invalidated) {
            // A changed property is announced either with its new value or only by name as
            // invalidated, so both lists count.
            if (!properties.contains(kLastScan) && !invalidated.contains(kLastScan)) return;
            std::lock_guard lock(mutex);
            lastScanChanged = true;
            changed.notify_all();
        });
    if (!watch.isActive()) return std::nullopt;
    // Read before the request, since a value read afterwards might already be the new one and the
    // loop would then wait for a further change.
    const auto before = lastScan(networkManager_, device->path);
    if (!before) return std::nullopt;

    const QDBusMessage request = networkManager_.call(device->path, NetworkManagerBus::kWirelessInterface,
                                                      QStringLiteral("RequestScan"), {QVariantMap()});
    if (request.type() != QDBusMessage::ReplyMessage) return std::nullopt;

    // One deadline for the whole loop, so wake-ups that turn out not to matter don't extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + scanDeadline_;
    for (;;) {
        // The property itself decides, not the signal. With 5000 before, a wake-up that still
        // reads 5000 or fails to read waits again, and 9000 ends the loop. The mutex is not held
        // during this call, so the handler can run meanwhile.
        const auto now = lastScan(networkManager_, device->path);
        if (now && *now != *before) break;
        std::unique_lock lock(mutex);
        // A change announced between the read above and this wait has already set the flag, so the
        // wait returns at once. Running out of time fails the scan.
        if (!changed.wait_until(lock, deadline, [&] { return lastScanChanged; })) return std::nullopt;
        lastScanChanged = false;
    }

    std::vector<std::string> names;
    for (const QString& accessPoint : networkManager_.callForPaths(device->path, NetworkManagerBus::kWirelessInterface,
                                                                   QStringLiteral("GetAllAccessPoints"))) {
        // An access point that went away since the list was made is left out.
        if (auto name = networkManager_.accessPointName(accessPoint)) names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace nookery
