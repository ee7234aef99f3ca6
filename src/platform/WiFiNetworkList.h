#pragma once

#include "foundation/UTF8.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nookery {

// The Wi-Fi networks the machine knows and sees, for choosing a network by name. Every name is handed out as
// valid UTF-8: a name whose bytes are not is decoded lossily (each ill-formed sequence becomes U+FFFD). Names
// may be empty when the system withholds them. Both calls may block and are made off the main thread.
class WiFiNetworkList {
public:
    virtual ~WiFiNetworkList() = default;
    // The names of the saved network profiles, in their stored order; empty without a Wi-Fi interface.
    virtual std::vector<std::string> savedNetworkNames() = 0;
    // Scans for the networks in range and returns their names (in no particular order); none when the scan
    // fails or there is no Wi-Fi interface. Returns only when the scan is complete.
    virtual std::optional<std::vector<std::string>> scanNetworkNames() = 0;
};


}  // namespace nookery
