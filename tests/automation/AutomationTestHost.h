#pragma once

#include "support/SimulatedHost.h"
#include "support/TempHome.h"
#include "model/ContextProfile.h"
#include "foundation/Calendar.h"
#include "platform/Host.h"
#include "foundation/Logger.h"
#include "platform/NotificationCenter.h"
#include "foundation/Paths.h"
#include "platform/SystemEvents.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/VirtualExecutor.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery::test {

// An instant given in UTC.
inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468;
    return Date::from1970(days * 86400 + hour * 3600 + minute * 60 + second);
}

// An instant given as a local clock time in a zone (a skipped clock time gives the next valid one).
inline Date local(const std::string& zone, int year, int month, int day, int hour, int minute, double second = 0) {
    Calendar calendar(zone);
    return calendar.dateBySettingTime({hour, minute}, utc(year, month, day, 12))->addingTimeInterval(second);
}

// The simulated host on a virtual executor whose clock starts at `start` in `zone`, under a temporary home, with
// the automation services typed.
class AutomationTestHost {
public:
    explicit AutomationTestHost(Date start = utc(2024, 1, 1, 8), std::string zone = "UTC")
        : sim(std::make_shared<VirtualExecutor>(start, std::move(zone))) {}
    ~AutomationTestHost() {
        executor->runUntilIdle();
    }

    VirtualClock& clock() { return executor->clock(); }
    Date now() { return executor->clock().now(); }
    void run() { executor->runUntilIdle(); }
    void advance(double seconds) { executor->advance(seconds); }
    // Puts the machine to sleep for a while: the wall clock moves, monotonic time (and so every timer) stands.
    void sleep(double seconds) { clock().setNow(now().addingTimeInterval(seconds)); }

    SimulatedHost sim;
    TempHome& home = sim.home;
    std::shared_ptr<VirtualExecutor> executor = sim.executor;
    std::shared_ptr<SystemEvents> events = sim.systemEvents;
    std::shared_ptr<SimLocationService> location = sim.location;
    std::shared_ptr<SimWiFiClient> wifi = sim.wifi;
    std::shared_ptr<Queue> wifiEvents = wifi->eventQueue();
    std::shared_ptr<SimHotKeyPlatform> hotKeys = sim.hotKeys;
    std::shared_ptr<NotificationCenter> notifications = sim.notificationCenter;
    std::shared_ptr<Host> host = sim.hostPointer;
};

// Records, briefly.
inline Predicate timeAt(std::string time, std::optional<std::set<std::int64_t>> days = std::nullopt) {
    return TimePredicate{UUID::random(), std::move(time), std::move(days)};
}
inline Predicate onWiFi(std::string ssid) { return WiFiPredicate{UUID::random(), std::move(ssid)}; }
inline AutomationRule rule(std::vector<Predicate> predicates) { return AutomationRule{UUID::random(), std::move(predicates)}; }
inline ContextProfile context(std::string name, std::vector<AutomationRule> rules = {}) {
    ContextProfile c = ContextProfile::make(std::move(name), "person");
    c.automationRules = std::move(rules);
    return c;
}

// The messages of one category, in order.
inline std::vector<std::string> messagesOf(const LogCapture& capture, const std::string& category) {
    std::vector<std::string> out;
    for (const auto& e : capture.entries())
        if (e.category == category) out.push_back(e.message);
    return out;
}

}  // namespace nookery::test
