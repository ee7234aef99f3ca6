#pragma once

#include "platform/WiFi.h"

#include <QDBusConnection>

#include <memory>

namespace nookery {

class Logger;
struct Host;

// The Wi-Fi client of a Linux machine, read from NetworkManager over D-Bus. The interface is NetworkManager's
// first wireless device; the network name is the `Ssid` of that device's active access point, decoded lossily to
// valid UTF-8 (none while the device is on no network). The name needs no Location permission on Linux.
// Network-change events follow the device's `ActiveAccessPoint` and the active access point's `Ssid`; they arrive
// on a thread of the client's own, only while the events are started. Without NetworkManager or without a
// wireless device there is no interface. Any thread; the calls block for one bus round trip each.
class NetworkManagerWiFi final : public WiFiClient {
public:
    explicit NetworkManagerWiFi(QDBusConnection bus);
    ~NetworkManagerWiFi() override;

    std::shared_ptr<WiFiInterface> interface() override;
    void setEventHandler(EventHandler handler) override;
    Result<void> startMonitoringSSIDChanges() override;
    Result<void> stopMonitoringSSIDChanges() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Puts NetworkManager's Wi-Fi (the client and the saved and visible networks) into the host when NetworkManager
// owns its name on the system bus, and logs the choice; otherwise the host keeps its simulated Wi-Fi. Answers
// whether NetworkManager is used.
bool installNetworkManagerWiFi(Host& host, const QDBusConnection& systemBus, const Logger& logger);

}  // namespace nookery
