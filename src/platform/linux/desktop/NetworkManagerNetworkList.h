#pragma once

#include "platform/WiFiNetworkList.h"
#include "platform/linux/desktop/NetworkManagerBus.h"

#include <QDBusConnection>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The saved and visible Wi-Fi networks of a Linux machine, from NetworkManager over D-Bus. Saved: the Wi-Fi
// connection profiles of NetworkManager's settings, in the order it lists them. Visible: a scan of the first
// wireless device, then the names of the access points it sees. Without NetworkManager or without a wireless
// device: nothing saved and no scan. Names are valid UTF-8 (lossily decoded). Blocking; off the main thread.
class NetworkManagerNetworkList final : public WiFiNetworkList {
public:
    // How long a scan may take before it counts as failed; a scan takes a few seconds.
    static constexpr std::chrono::milliseconds kScanDeadline{20000};

    explicit NetworkManagerNetworkList(QDBusConnection bus, std::chrono::milliseconds scanDeadline = kScanDeadline);

    std::vector<std::string> savedNetworkNames() override;
    std::optional<std::vector<std::string>> scanNetworkNames() override;

private:
    NetworkManagerBus networkManager_;
    std::chrono::milliseconds scanDeadline_;
};

}  // namespace nookery
