#include "platform/sim/SimWiFiNetworkList.h"

#include "platform/sim/SimStateFile.h"

namespace nookery {

namespace {

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    auto bytes = readWholeFile(file);
    if (!bytes || bytes->empty()) return lines;
    std::string::size_type start = 0;
    while (start <= bytes->size()) {
        const auto end = bytes->find('\n', start);
        if (end == std::string::npos) {
            if (start < bytes->size()) lines.push_back(validUTF8(bytes->substr(start)));
            break;
        }
        lines.push_back(validUTF8(bytes->substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& names) {
    std::string bytes;
    for (const auto& name : names) bytes += name + "\n";
    return bytes;
}

}  // namespace

SimWiFiNetworkList::SimWiFiNetworkList(std::filesystem::path hostRoot) : folder_(std::move(hostRoot) / "WiFi") {}

std::vector<std::string> SimWiFiNetworkList::savedNetworkNames() { return readLines(folder_ / "saved-networks"); }

std::optional<std::vector<std::string>> SimWiFiNetworkList::scanNetworkNames() {
    ++scans_;
    if (readWholeFile(folder_ / "scan-error")) return std::nullopt;
    return readLines(folder_ / "scan");
}

void SimWiFiNetworkList::setSavedNetworks(const std::vector<std::string>& names) {
    writeWholeFile(folder_ / "saved-networks", joinLines(names));
}

void SimWiFiNetworkList::setNetworksInRange(const std::vector<std::string>& names) {
    writeWholeFile(folder_ / "scan", joinLines(names));
}

void SimWiFiNetworkList::setScanFails(bool fails) {
    writeStateText(folder_ / "scan-error", fails ? std::optional<std::string>("scan failed") : std::nullopt);
}

}  // namespace nookery
