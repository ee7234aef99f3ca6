#pragma once

#include "platform/WiFi.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace nookery {

class LocationService;
class Queue;

// The simulated Wi-Fi client. Its state is kept under `<host root>/WiFi/`:
// - "interface": the default interface's name; no file means "en0", an empty file means no Wi-Fi interface;
// - "ssid": the name of the network the machine is on; no file or an empty file means not connected;
// - "monitoring-error": when present, starting and stopping the network events fail with its text.
// The network name is revealed only while the application's Location status is 3 (authorized), as the
// platform does. Network-change events are delivered on the given queue (a thread of their own), only while
// the events are started.
class SimWiFiClient final : public WiFiClient {
public:
    SimWiFiClient(std::filesystem::path hostRoot, std::shared_ptr<LocationService> location,
                  std::shared_ptr<Queue> eventQueue);
    ~SimWiFiClient() override;

    std::shared_ptr<WiFiInterface> interface() override;
    void setEventHandler(EventHandler handler) override;
    Result<void> startMonitoringSSIDChanges() override;
    Result<void> stopMonitoringSSIDChanges() override;

    // Driving the simulation.
    // Joins a network (none: leaves it). With `sendEvent`, a network-change event follows while the events
    // are started; without it the change is silent, as when the platform misses one.
    void setNetworkName(std::optional<std::string> ssid, bool sendEvent = true);
    // The default interface's name; none removes the interface.
    void setInterfaceName(std::optional<std::string> name);
    // Makes starting and stopping the events fail with this text (none: they succeed).
    void setMonitoringError(std::optional<std::string> description);
    // One network-change event without a change of network.
    void sendNetworkEvent();

    bool isMonitoring() const;
    // The network the machine is on, whatever the application may see.
    std::optional<std::string> actualNetworkName() const;
    // The serial queue network-change events are delivered on.
    std::shared_ptr<Queue> eventQueue() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace nookery
