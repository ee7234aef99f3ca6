/*
 * Reports the current network name and forwards network changes from NetworkManager. The client
 * and the interface objects it hands out share one State, which holds the bus access, the event
 * handler and two property watches. A watch event is filtered down to the reported device or its
 * active access point, then delivered with the interface name to a copy of the handler. Two
 * mutexes keep delivering events apart from starting and stopping them. The install function
 * chooses this client for a host only if NetworkManager is running.
 */
#include "platform/linux/desktop/NetworkManagerWiFi.h"

#include "foundation/Logger.h"
#include "platform/Host.h"
#include "platform/linux/desktop/NetworkManagerBus.h"
#include "platform/linux/desktop/NetworkManagerNetworkList.h"
#include "platform/linux/desktop/PropertiesChangedWatch.h"

#include <mutex>

namespace nookery {

namespace {

const QString kActiveAccessPoint = QStringLiteral("ActiveAccessPoint");
const QString kSsid = QStringLiteral("Ssid");

// An invalidated property counts as changed even though its new value isn't in the signal. The
// callers don't need the value, as they only report that something changed.
bool mentions(const QVariantMap& changed, const QStringList& invalidated, const QString& property) {
    return changed.contains(property) || invalidated.contains(property);
}

}  // namespace

// Held by shared pointer, so an interface object can go on reading the network name after the
// client that made it is gone.
struct NetworkManagerWiFi::State {
    explicit State(QDBusConnection bus) : networkManager(std::move(bus)) {}

    NetworkManagerBus networkManager;
    // Guards the handler; a watch's handler takes it to deliver an event.
    std::mutex mutex;
    // Empty until one is set; events arriving before that are dropped.
    EventHandler handler;
    // Guards the watches, present while the events are started. Never taken by a watch's handler, so a watch may
    // be ended (which waits for its handler under way) while holding it.
    std::mutex watchMutex;
    // Both watches are set together and reset together, so testing this one tells whether events
    // are started.
    std::unique_ptr<PropertiesChangedWatch> deviceWatch;
    std::unique_ptr<PropertiesChangedWatch> accessPointWatch;

    // On a watch's thread. The device the client reports switched to another access point (or to none).
    void deviceChanged(const QString& path, const QVariantMap& changed, const QStringList& invalidated) {
        if (!mentions(changed, invalidated, kActiveAccessPoint)) return;
        const auto device = networkManager.firstWirelessDevice();
        // The watch is made without an object path, so changes of other wireless devices must be
        // filtered out here.
        if (!device || device->path != path) return;
        deliver(device->interfaceName);
    }
    // On a watch's thread. An access point's name changed (a hidden network's name becomes known when joined);
    // only the active access point of the reported device matters.
    void accessPointChanged(const QString& path, const QVariantMap& changed, const QStringList& invalidated) {
        if (!mentions(changed, invalidated, kSsid)) return;
        const auto device = networkManager.firstWirelessDevice();
        if (!device) return;
        // Compares the active access point with the one that changed, so a renamed neighbour
        // raises no event.
        if (networkManager.objectPathProperty(device->path, NetworkManagerBus::kWirelessInterface,
                                              kActiveAccessPoint) != path)
            return;
        deliver(device->interfaceName);
    }
    void deliver(const QString& interfaceName) {
        // The handler is copied under the lock and called outside it, so it may itself call
        // setEventHandler without deadlocking. In return, a handler that has just been replaced
        // can still receive an event already under way.
        EventHandler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h) h(interfaceName.toStdString());
    }
};

namespace {

// Path and name are fixed at creation, while the network name is read anew on each call. If
// another device becomes the first one, a new object from interface() is needed to follow it.
class NetworkManagerWiFiInterface final : public WiFiInterface {
public:
    NetworkManagerWiFiInterface(std::shared_ptr<NetworkManagerWiFi::State> state, QString devicePath,
                                QString interfaceName)
        : state_(std::move(state)), devicePath_(std::move(devicePath)), interfaceName_(std::move(interfaceName)) {}

    std::string interfaceName() const override { return interfaceName_.toStdString(); }

    std::optional<std::string> ssid() const override {
        const auto& networkManager = state_->networkManager;
        const QString accessPoint = networkManager.objectPathProperty(
            devicePath_, NetworkManagerBus::kWirelessInterface, kActiveAccessPoint);
        // Empty means the property couldn't be read and kNoObject means no network; callers see
        // both as no name.
        if (accessPoint.isEmpty() || accessPoint == NetworkManagerBus::kNoObject) return std::nullopt;
        auto name = networkManager.accessPointName(accessPoint);
        // An access point with an empty name is reported as having none, so a returned name has at
        // least one byte.
        if (!name || name->empty()) return std::nullopt;
        return name;
    }

private:
    std::shared_ptr<NetworkManagerWiFi::State> state_;
    QString devicePath_;
    QString interfaceName_;
};

}  // namespace

NetworkManagerWiFi::NetworkManagerWiFi(QDBusConnection bus) : state_(std::make_shared<State>(std::move(bus))) {}

// Resetting the shared pointer alone wouldn't end the watches, as an interface object may still
// hold the state.
NetworkManagerWiFi::~NetworkManagerWiFi() { (void)stopMonitoringSSIDChanges(); }

std::shared_ptr<WiFiInterface> NetworkManagerWiFi::interface() {
    auto device = state_->networkManager.firstWirelessDevice();
    if (!device) return nullptr;
    return std::make_shared<NetworkManagerWiFiInterface>(state_, device->path, device->interfaceName);
}

void NetworkManagerWiFi::setEventHandler(EventHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

Result<void> NetworkManagerWiFi::startMonitoringSSIDChanges() {
    std::lock_guard lock(state_->watchMutex);
    // Starting twice is a success and keeps the running watches.
    if (state_->deviceWatch) return Result<void>::success();
    // The watches are ended before the state goes (the destructor stops the events), so their handlers may use
    // it directly.
    State* state = state_.get();
    const QDBusConnection& bus = state->networkManager.connection();
    // Both watches stay local until they are known to be active. If either fails, returning
    // destroys both and leaves the state stopped, so a later start can try again.
    auto deviceWatch = std::make_unique<PropertiesChangedWatch>(
        bus, NetworkManagerBus::kService, QString(), NetworkManagerBus::kWirelessInterface,
        [state](const QString& path, const QVariantMap& changed, const QStringList& invalidated) {
            state->deviceChanged(path, changed, invalidated);
        });
    auto accessPointWatch = std::make_unique<PropertiesChangedWatch>(
        bus, NetworkManagerBus::kService, QString(), NetworkManagerBus::kAccessPointInterface,
        [state](const QString& path, const QVariantMap& changed, const QStringList& invalidated) {
            state->accessPointChanged(path, changed, invalidated);
        });
    for (const auto* watch : {deviceWatch.get(), accessPointWatch.get()}) {
        if (!watch->isActive())
            return Error{1, "Cannot watch NetworkManager's Wi-Fi changes: " + watch->errorMessage().toStdString(),
                         "org.freedesktop.NetworkManager", {}};
    }
    state_->deviceWatch = std::move(deviceWatch);
    state_->accessPointWatch = std::move(accessPointWatch);
    return Result<void>::success();
}

Result<void> NetworkManagerWiFi::stopMonitoringSSIDChanges() {
    // Held while the watches end, so a concurrent start can't put in new ones halfway. Stopping
    // when nothing is started also succeeds.
    std::lock_guard lock(state_->watchMutex);
    state_->deviceWatch.reset();
    state_->accessPointWatch.reset();
    return Result<void>::success();
}

// The check is made once per call: if NetworkManager appears later, the host keeps what it had
// until this is called again.
bool installNetworkManagerWiFi(Host& host, const QDBusConnection& systemBus, const Logger& logger) {
    if (!NetworkManagerBus(systemBus).isRunning()) {
        logger.info("Wi-Fi: simulated (no NetworkManager on the system bus)");
        return false;
    }
    host.wifiClient = std::make_shared<NetworkManagerWiFi>(systemBus);
    host.wifiNetworks = std::make_shared<NetworkManagerNetworkList>(systemBus);
    logger.info("Wi-Fi: NetworkManager on the system bus");
    return true;
}

}  // namespace nookery
