#include "automation/WiFiTriggerManager.h"

#include "automation/RuleEvaluator.h"
#include "foundation/Clock.h"
#include "platform/Host.h"
#include "platform/Location.h"
#include "platform/WiFi.h"

namespace nookery {

namespace {

std::string statusDescription(int status) {
    switch (status) {
        case location_status::kNotDetermined: return "notDetermined (0)";
        case location_status::kRestricted: return "restricted (1)";
        case location_status::kDenied: return "denied (2)";
        case location_status::kAuthorized: return "authorizedAlways (3)";
        case location_status::kAuthorizedWhenInUse: return "authorizedWhenInUse (4)";
        default: return "unknown (" + std::to_string(status) + ")";
    }
}

}  // namespace

WiFiTriggerManager::WiFiTriggerManager(Host& host) : host_(host) {
    locationManager_ = host_.locationService->makeManager();
    locationManager_->setAuthorizationChangeHandler([this, token = guard_.token()](LocationManager& manager) {
        if (LifetimeGuard::alive(token)) locationManagerDidChangeAuthorization(manager);
    });
}

WiFiTriggerManager::~WiFiTriggerManager() = default;

void WiFiTriggerManager::start(SharedContextList contexts, std::weak_ptr<RuleEvaluator> evaluator) {
    contexts_ = std::move(contexts);
    evaluator_ = std::move(evaluator);
    started_ = true;
    requestLocationPermission();
    host_.executor->main().post([this, token = guard_.token()] {
        if (!LifetimeGuard::alive(token) || !started_) return;
        startMonitoring();
    });
}

void WiFiTriggerManager::stop() {
    started_ = false;
    pollingTimer_.cancel();
    pollingTimer_ = {};
    debounceTimer_.cancel();
    debounceTimer_ = {};
    if (auto stopped = host_.wifiClient->stopMonitoringSSIDChanges(); !stopped)
        logger_.error("Failed to stop Wi-Fi monitoring: %{public}s", stopped.error().message);
    logger_.info("Wi-Fi monitoring stopped");
}

void WiFiTriggerManager::startMonitoring() {
    {
        auto& client = host_.wifiClient;
        // The callback may come on the client's own thread: it only logs there and hands the rest to the main
        // queue, where the manager's life is checked.
        Logger logger = logger_;
        std::weak_ptr<Executor> weakExecutor = host_.executor;
        client->setEventHandler([this, token = guard_.token(), logger, weakExecutor](const std::string& name) {
            logger.info("CWEventDelegate: SSID changed on interface %{public}s", name);
            auto executor = weakExecutor.lock();
            if (!executor) return;
            executor->main().post([this, token] {
                if (LifetimeGuard::alive(token) && started_) scheduleDebouncedCheck();
            });
        });
        if (auto started = client->startMonitoringSSIDChanges(); !started)
            logger_.error("Failed to register for Wi-Fi events: %{public}s", started.error().message);
        else
            logger_.info("Registered for CWWiFiClient SSID change events");
    }
    startPolling();
    lastKnownSSID_ = readSSID();
    if (lastKnownSSID_)
        logger_.info("Wi-Fi monitoring started. Current SSID: %{public}s", *lastKnownSSID_);
    else
        logger_.info("Wi-Fi monitoring started. No SSID detected (location permission may be required)");
    writeFactsAndEvaluate(true);
}

void WiFiTriggerManager::ssidDidChangeForWiFiInterfaceWithName(const std::string& interfaceName) {
    logger_.info("CWEventDelegate: SSID changed on interface %{public}s", interfaceName);
    host_.executor->main().post([this, token = guard_.token()] {
        if (LifetimeGuard::alive(token) && started_) scheduleDebouncedCheck();
    });
}

void WiFiTriggerManager::scheduleDebouncedCheck() {
    debounceTimer_.cancel();
    debounceTimer_ = host_.executor->main().scheduleOnce(kDebounceInterval, [this, token = guard_.token()] {
        if (LifetimeGuard::alive(token)) checkSSID();
    });
}

void WiFiTriggerManager::startPolling() {
    pollingTimer_.cancel();
    pollingTimer_ = host_.executor->main().scheduleRepeating(kPollingInterval, kPollingTolerance,
                                                             [this, token = guard_.token()] {
                                                                 if (LifetimeGuard::alive(token)) checkSSID();
                                                             });
}

void WiFiTriggerManager::checkSSID() {
    auto current = readSSID();
    if (current == lastKnownSSID_) return;
    logger_.info("Wi-Fi SSID changed: %{public}s -> %{public}s", lastKnownSSID_.value_or("nil"),
                 current.value_or("nil"));
    lastKnownSSID_ = current;
    writeFactsAndEvaluate(started_);
}

void WiFiTriggerManager::requestLocationPermission() {
    if (!locationManager_) return;
    switch (locationManager_->authorizationStatus()) {
        case location_status::kNotDetermined:
            logger_.info("Requesting location permission for Wi-Fi SSID access");
            locationManager_->requestWhenInUseAuthorization();
            break;
        case location_status::kRestricted:
        case location_status::kDenied:
            logger_.error("Location permission denied - Wi-Fi SSID detection will not work");
            break;
        case location_status::kAuthorized:
            logger_.info("Location permission already granted");
            break;
        default:
            break;
    }
}

void WiFiTriggerManager::locationManagerDidChangeAuthorization(LocationManager& manager) {
    const int status = manager.authorizationStatus();
    logger_.info("Location authorization changed: %s", statusDescription(status));
    if (status != location_status::kAuthorized) return;
    host_.executor->main().post([this, token = guard_.token()] {
        if (LifetimeGuard::alive(token)) recheckAfterAuthorization();
    });
}

void WiFiTriggerManager::recheckAfterAuthorization() {
    auto name = readSSID();
    if (!name) return;
    logger_.info("SSID now available after permission: %{public}s", *name);
    lastKnownSSID_ = name;
    writeFactsAndEvaluate(started_);
}

std::optional<std::string> WiFiTriggerManager::readSSID() const {
    auto interface = host_.wifiClient->interface();
    if (!interface) return std::nullopt;
    return interface->ssid();
}

void WiFiTriggerManager::writeFactsAndEvaluate(bool evaluate) {
    auto evaluator = evaluator_.lock();
    if (!evaluator) return;
    evaluator->facts.currentSSID = lastKnownSSID_;
    if (evaluate) evaluator->evaluate(contexts_.get(), host_.executor->clock().now());
}

}  // namespace nookery
