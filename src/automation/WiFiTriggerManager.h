#pragma once

#include "automation/SharedContextList.h"
#include "model/ContextProfile.h"
#include "foundation/Executor.h"
#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class LocationManager;
class RuleEvaluator;
struct Host;

// Makes Wi-Fi rules fire: watches the name of the network the Mac is on through the platform's network-change
// events (debounced) and a slow poll, writes it into the evaluator's facts and evaluates every rule at the
// present instant when it changes. Rules are evaluated only while started; a name read while stopped is still
// remembered. Main thread only, except the network-event callback.
class WiFiTriggerManager {
public:
    static constexpr double kPollingInterval = 60;
    static constexpr double kPollingTolerance = 12;
    static constexpr double kDebounceInterval = 5;

    explicit WiFiTriggerManager(Host& host);
    ~WiFiTriggerManager();
    WiFiTriggerManager(const WiFiTriggerManager&) = delete;
    WiFiTriggerManager& operator=(const WiFiTriggerManager&) = delete;

    // Keeps the contexts and the evaluator (weakly), asks for Location access when needed, and on a later turn
    // starts the events and the poll, reads the name and evaluates.
    void start(SharedContextList contexts, std::weak_ptr<RuleEvaluator> evaluator);
    // At once: stops the timers and the events. The contexts, the last name and the facts stay.
    void stop();

    // The manager's copy of the context list; replacing it evaluates nothing.
    const std::vector<ContextProfile>& contexts() const { return contexts_.get(); }
    void setContexts(SharedContextList contexts) { contexts_ = std::move(contexts); }

    // The network-event callback; may come on any thread.
    void ssidDidChangeForWiFiInterfaceWithName(const std::string& interfaceName);
    // The location manager's authorization-change callback (main thread).
    void locationManagerDidChangeAuthorization(LocationManager& manager);

    const std::optional<std::string>& lastKnownSSID() const { return lastKnownSSID_; }
    bool isStarted() const { return started_; }

    // The steps, in the order the work flows through them.
    void startMonitoring();
    void scheduleDebouncedCheck();
    void startPolling();
    void checkSSID();
    void requestLocationPermission();
    void recheckAfterAuthorization();

private:
    std::optional<std::string> readSSID() const;
    void writeFactsAndEvaluate(bool evaluate);

    Host& host_;
    Logger logger_{"WiFiTriggerManager"};
    SharedContextList contexts_;
    std::weak_ptr<RuleEvaluator> evaluator_;
    std::unique_ptr<LocationManager> locationManager_;
    TimerHandle pollingTimer_;
    TimerHandle debounceTimer_;
    std::optional<std::string> lastKnownSSID_;
    // Between start and stop. Work queued before a stop (an event's hand-off, a deferred start, a recheck after
    // a Location grant) looks at it when it runs.
    bool started_ = false;
    LifetimeGuard guard_;
};

}  // namespace nookery
