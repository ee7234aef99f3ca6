#pragma once

#include "platform/Location.h"

namespace nookery {

// Location on a Linux session: the network name is readable without a Location permission, so the program is
// always authorized; requests are answered by nothing and the status never changes, so no handler is ever
// called. No position is ever delivered.
class LinuxLocationService final : public LocationService {
public:
    std::unique_ptr<LocationManager> makeManager() override;
    int authorizationStatus() const override { return location_status::kAuthorized; }
};

}  // namespace nookery
