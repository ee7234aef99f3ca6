#include "platform/sim/SimWiFi.h"

#include "foundation/Executor.h"
#include "platform/Location.h"
#include "platform/sim/SimStateFile.h"

#include <mutex>

namespace nookery {

struct SimWiFiClient::State {
    std::filesystem::path folder;
    std::shared_ptr<LocationService> location;
    std::shared_ptr<Queue> eventQueue;
    mutable std::mutex mutex;
    EventHandler handler;
    bool monitoring = false;

    std::optional<std::string> interfaceName() const {
        auto text = readStateText(folder / "interface");
        if (!text) return std::string("en0");
        if (text->empty()) return std::nullopt;
        return text;
    }
    std::optional<std::string> ssid() const {
        auto text = readStateText(folder / "ssid");
        if (!text || text->empty()) return std::nullopt;
        return text;
    }
    std::optional<Error> monitoringError() const {
        auto text = readStateText(folder / "monitoring-error");
        if (!text) return std::nullopt;
        return Error{-3931, *text, "com.apple.coreWLAN.error", {}};
    }
    void sendEvent() {
        auto name = interfaceName();
        if (!name) return;
        {
            std::lock_guard lock(mutex);
            if (!monitoring) return;
        }
        eventQueue->post([weak = self, name = *name] {
            auto s = weak.lock();
            if (!s) return;
            EventHandler h;
            {
                std::lock_guard lock(s->mutex);
                h = s->handler;
            }
            if (h) h(name);
        });
    }
    std::weak_ptr<State> self;
};

namespace {

class SimWiFiInterface final : public WiFiInterface {
public:
    SimWiFiInterface(std::shared_ptr<SimWiFiClient::State> state, std::string name)
        : state_(std::move(state)), name_(std::move(name)) {}
    std::string interfaceName() const override { return name_; }
    std::optional<std::string> ssid() const override {
        if (state_->location->authorizationStatus() != location_status::kAuthorized) return std::nullopt;
        if (state_->interfaceName() != name_) return std::nullopt;
        return state_->ssid();
    }

private:
    std::shared_ptr<SimWiFiClient::State> state_;
    std::string name_;
};

}  // namespace

SimWiFiClient::SimWiFiClient(std::filesystem::path hostRoot, std::shared_ptr<LocationService> location,
                             std::shared_ptr<Queue> eventQueue)
    : state_(std::make_shared<State>()) {
    state_->folder = std::move(hostRoot) / "WiFi";
    state_->location = std::move(location);
    state_->eventQueue = std::move(eventQueue);
    state_->self = state_;
}

SimWiFiClient::~SimWiFiClient() = default;

std::shared_ptr<WiFiInterface> SimWiFiClient::interface() {
    auto name = state_->interfaceName();
    if (!name) return nullptr;
    return std::make_shared<SimWiFiInterface>(state_, *name);
}

void SimWiFiClient::setEventHandler(EventHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

Result<void> SimWiFiClient::startMonitoringSSIDChanges() {
    if (auto error = state_->monitoringError()) return *error;
    std::lock_guard lock(state_->mutex);
    state_->monitoring = true;
    return Result<void>::success();
}

Result<void> SimWiFiClient::stopMonitoringSSIDChanges() {
    if (auto error = state_->monitoringError()) return *error;
    std::lock_guard lock(state_->mutex);
    state_->monitoring = false;
    return Result<void>::success();
}

void SimWiFiClient::setNetworkName(std::optional<std::string> ssid, bool sendEvent) {
    writeStateText(state_->folder / "ssid", ssid);
    if (sendEvent) state_->sendEvent();
}

void SimWiFiClient::setInterfaceName(std::optional<std::string> name) {
    writeStateText(state_->folder / "interface", name ? *name : std::string());
}

void SimWiFiClient::setMonitoringError(std::optional<std::string> description) {
    writeStateText(state_->folder / "monitoring-error", description);
}

void SimWiFiClient::sendNetworkEvent() { state_->sendEvent(); }

bool SimWiFiClient::isMonitoring() const {
    std::lock_guard lock(state_->mutex);
    return state_->monitoring;
}

std::optional<std::string> SimWiFiClient::actualNetworkName() const { return state_->ssid(); }

std::shared_ptr<Queue> SimWiFiClient::eventQueue() const { return state_->eventQueue; }

}  // namespace nookery
