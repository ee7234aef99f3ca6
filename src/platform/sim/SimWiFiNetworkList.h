#pragma once

#include "platform/WiFiNetworkList.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

// The simulated saved and visible Wi-Fi networks, kept under `<host root>/WiFi/`:
// - "saved-networks": one saved profile's name a line, in stored order (no file: none saved);
// - "scan": one name a line of the networks in range (no file: none in range);
// - "scan-error": when present, every scan fails.
// An empty line stands for a network whose name is withheld. The bytes are handed out as valid UTF-8.
class SimWiFiNetworkList final : public WiFiNetworkList {
public:
    explicit SimWiFiNetworkList(std::filesystem::path hostRoot);

    std::vector<std::string> savedNetworkNames() override;
    std::optional<std::vector<std::string>> scanNetworkNames() override;

    // Driving the simulation.
    void setSavedNetworks(const std::vector<std::string>& names);
    void setNetworksInRange(const std::vector<std::string>& names);
    void setScanFails(bool fails);
    // How many scans have run so far.
    int scanCount() const { return scans_.load(); }

private:
    std::filesystem::path folder_;
    std::atomic<int> scans_{0};
};

}  // namespace nookery
