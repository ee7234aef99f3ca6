#pragma once

// The context manager on a simulated host that also has the automation services: system events, Location,
// Wi-Fi, hot keys and the in-process notification centre. The virtual clock starts on Monday 2024-01-01 at
// 08:00 UTC.

#include "engine/ContextManager.h"
#include "model/AppData.h"
#include "foundation/Calendar.h"
#include "foundation/Logger.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"
#include "foundation/UserDefaults.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimWiFi.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nookery::test {

class AutomationEngineTest : public ::testing::Test {
protected:
    AutomationEngineTest() {
        sim.executor->clock().setNow(mondayAt(8, 0));
    }

    // An instant on Monday 2024-01-01 (UTC), or that many days later.
    static Date mondayAt(int hour, int minute, double second = 0, int daysLater = 0) {
        // 2024-01-01 00:00:00 UTC is 725760000 seconds after 2001-01-01.
        return Date::fromReferenceDate(725760000.0 + daysLater * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
    }

    // Stores the contexts as the saved data, starts the manager and applies the load.
    void startWith(std::vector<ContextProfile> list, bool automations = true) {
        AppData data;
        data.contexts = std::move(list);
        SimulatedHost::write(sim.dataFile(), toJSON(data).dump());
        if (!automations) UserDefaults::standard().setBool(false, "automationsEnabled");
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }

    // The number of data-file writes logged so far.
    std::size_t saves() const {
        std::size_t n = 0;
        for (const auto& e : logs.entries()) n += e.message == "Saved app data locally";
        return n;
    }
    // Lets any pending save happen.
    void settle() {
        sim.executor->runUntilIdle();
        sim.executor->advance(1);
    }
    std::vector<std::string> lines(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& e : logs.entries())
            if (e.category == category) out.push_back(e.message);
        return out;
    }
    const ContextProfile& at(std::size_t index) const { return manager->contexts.get().at(index); }

    static Predicate timeAt(std::string time, std::optional<std::set<std::int64_t>> days = std::nullopt) {
        return TimePredicate{UUID::random(), std::move(time), std::move(days)};
    }
    static Predicate onWiFi(std::string ssid) { return WiFiPredicate{UUID::random(), std::move(ssid)}; }
    static ContextProfile context(std::string name, std::vector<std::vector<Predicate>> rules = {},
                                  std::optional<std::int64_t> slot = std::nullopt) {
        ContextProfile c = ContextProfile::make(std::move(name), "person");
        for (auto& predicates : rules) c.automationRules.push_back(AutomationRule{UUID::random(), std::move(predicates)});
        c.hotkeySlot = slot;
        return c;
    }

    SimulatedHost sim;
    std::shared_ptr<SystemEvents> events = sim.systemEvents;
    std::shared_ptr<SimLocationService> location = sim.location;
    std::shared_ptr<SimWiFiClient> wifi = sim.wifi;
    std::shared_ptr<SimHotKeyPlatform> hotKeys = sim.hotKeys;
    std::shared_ptr<NotificationCenter> notifications = sim.notificationCenter;
    LogCapture logs;
    std::shared_ptr<ContextManager> manager;
};

}  // namespace nookery::test
