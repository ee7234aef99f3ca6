#pragma once

#include "foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nookery {

// One Wi-Fi interface of the machine.
class WiFiInterface {
public:
    virtual ~WiFiInterface() = default;
    // The interface's system name, for example "en0".
    virtual std::string interfaceName() const = 0;
    // The name of the network the interface is on, as the system reports it (no trimming, no change of case).
    // None when not connected, and none while the application lacks Location access: the system reveals the
    // name only to applications allowed to use Location.
    virtual std::optional<std::string> ssid() const = 0;
};

// The process-wide Wi-Fi client.
class WiFiClient {
public:
    virtual ~WiFiClient() = default;

    // The default Wi-Fi interface; null when the machine has none.
    virtual std::shared_ptr<WiFiInterface> interface() = 0;

    // The receiver of network-change events ("the network name changed on this interface"), replacing any
    // earlier one. Events arrive on a thread of the client's own, never on the caller's turn, and only while
    // the events are started.
    using EventHandler = std::function<void(const std::string& interfaceName)>;
    virtual void setEventHandler(EventHandler handler) = 0;

    // Starts or stops the network-name-change events; why it failed when it did.
    virtual Result<void> startMonitoringSSIDChanges() = 0;
    virtual Result<void> stopMonitoringSSIDChanges() = 0;
};

}  // namespace nookery
