#include "tabs/WiFiNetworkCache.h"

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/WiFi.h"
#include "platform/WiFiNetworkList.h"

#include <algorithm>

namespace nookery {

std::shared_ptr<WiFiNetworkCache> WiFiNetworkCache::shared(Host& host) {
    // One cache per host: the program has one host; a test that builds a new host gets a fresh cache with it.
    static Host* owner = nullptr;
    static std::shared_ptr<WiFiNetworkCache> cache;
    if (!cache || owner != &host) {
        cache = make(host);
        owner = &host;
    }
    return cache;
}

std::shared_ptr<WiFiNetworkCache> WiFiNetworkCache::make(Host& host) {
    return std::shared_ptr<WiFiNetworkCache>(new WiFiNetworkCache(host));
}

void WiFiNetworkCache::refresh() {
    std::optional<std::string> current;
    if (host_.wifiClient) {
        if (auto interface = host_.wifiClient->interface()) {
            if (auto ssid = interface->ssid(); ssid && !ssid->empty()) current = validUTF8(*ssid);
        }
    }
    detectedSSID.set(current);
    if (refreshing_) return;
    // Measured on the monotonic clock, so a wall-clock step cannot hold scans back or let them run early.
    if (lastRefreshedMonotonic_ &&
        host_.executor->clock().monotonicSeconds() - *lastRefreshedMonotonic_ <= kScanInterval)
        return;
    refreshing_ = true;
    // The cache lives for the whole process, so the scan holds it strongly.
    host_.executor->global().post([self = shared_from_this()] {
        auto names = self->scanNetworks();
        self->host_.executor->main().post(
            [self, names = std::move(names)]() mutable { self->applyScanResults(std::move(names)); });
    });
}

std::vector<std::string> WiFiNetworkCache::scanNetworks() {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (name.empty()) return;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    const bool hasInterface = host_.wifiClient && host_.wifiClient->interface();
    if (hasInterface && host_.wifiNetworks) {
        for (const auto& name : host_.wifiNetworks->savedNetworkNames()) add(validUTF8(name));
        if (auto inRange = host_.wifiNetworks->scanNetworkNames())
            for (const auto& name : *inRange) add(validUTF8(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void WiFiNetworkCache::applyScanResults(std::vector<std::string> names) {
    knownNetworks.set(std::move(names));
    lastRefreshed_ = host_.executor->clock().now();
    lastRefreshedMonotonic_ = host_.executor->clock().monotonicSeconds();
    refreshing_ = false;
}

}  // namespace nookery
