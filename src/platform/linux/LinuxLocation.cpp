#include "platform/linux/LinuxLocation.h"

namespace nookery {

namespace {

class LinuxLocationManager final : public LocationManager {
public:
    int authorizationStatus() const override { return location_status::kAuthorized; }
    void requestWhenInUseAuthorization() override {}
    void startUpdatingLocation() override {}
    void stopUpdatingLocation() override {}
    void setDesiredAccuracy(double) override {}
    void setAuthorizationChangeHandler(std::function<void(LocationManager&)>) override {}
    void setErrorHandler(std::function<void(LocationManager&, const Error&)>) override {}
};

}  // namespace

std::unique_ptr<LocationManager> LinuxLocationService::makeManager() { return std::make_unique<LinuxLocationManager>(); }

}  // namespace nookery
