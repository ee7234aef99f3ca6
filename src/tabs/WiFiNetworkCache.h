#pragma once

#include "foundation/Date.h"
#include "foundation/Published.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The Wi-Fi network names every network picker offers: the network the machine is on and the distinct names of
// the saved networks and of the last scan. Main thread only; the scan itself runs on the global queue at most
// once per 30 s of the host clock (counted from the end of the last scan), whatever number of pickers appear.
class WiFiNetworkCache : public std::enable_shared_from_this<WiFiNetworkCache> {
public:
    static constexpr double kScanInterval = 30.0;

    // The process's one cache for the host the program runs on, made on first use and kept.
    static std::shared_ptr<WiFiNetworkCache> shared(Host& host);
    static std::shared_ptr<WiFiNetworkCache> make(Host& host);

    Published<std::optional<std::string>> detectedSSID;
    // Sorted by plain byte comparison (capitals before small letters).
    Published<std::vector<std::string>> knownNetworks;
    const std::optional<Date>& lastRefreshed() const { return lastRefreshed_; }
    bool refreshing() const { return refreshing_; }

    // Reads the current network and, when due, starts a scan.
    void refresh();
    // Main thread: publishes a finished scan's names.
    void applyScanResults(std::vector<std::string> names);

private:
    explicit WiFiNetworkCache(Host& host) : host_(host) {}
    // Any thread: the saved names, then the names in range, each non-empty name once, sorted.
    std::vector<std::string> scanNetworks();

    Host& host_;
    std::optional<Date> lastRefreshed_;
    std::optional<double> lastRefreshedMonotonic_;
    bool refreshing_ = false;
};

}  // namespace nookery
