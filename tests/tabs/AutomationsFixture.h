/*
 * Loads contexts from JSON text through a real ContextManager and shows one of them in the tab
 * under test. A test calls load(), then open(), then acts on the widgets or the manager and lets
 * settle() or advance() carry the change through. An edit goes to the manager, whose published
 * contexts then redraw the tab, so stored data and widgets are both read after settling. Contexts,
 * rules and conditions are named by small numbers, which uuid() turns into identifiers.
 */
#pragma once

// The Automations tab's tests in one place: a loaded context manager on the simulated host (with Wi-Fi, the
// saved and visible networks and the URL opener), the tab inside the editor's tab host, redrawn from the
// manager's published contexts as the editor window does, and helpers to drive the virtual clock and Qt.

#include "editor/TabHost.h"
#include "engine/ContextManager.h"
#include "platform/Location.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimSystemSettings.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWiFiNetworkList.h"
#include "support/SimulatedHost.h"
#include "tabs/AutomationRuleRow.h"
#include "tabs/AutomationsSettingsTab.h"
#include "tabs/WiFiNetworkCache.h"

#include <QApplication>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

class AutomationsTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    // Members are initialised in the order they are declared: `sim` has to come first, since the
    // services take its folder and executor, and `location` before `wifi`, which is given the same
    // object.
    std::shared_ptr<SimLocationService> location =
        std::make_shared<SimLocationService>(sim.hostRoot, sim.executor->main());
    std::shared_ptr<SimWiFiClient> wifi =
        std::make_shared<SimWiFiClient>(sim.hostRoot, location, sim.executor->makeSerialQueue("wifi-events"));
    std::shared_ptr<SimWiFiNetworkList> networks = std::make_shared<SimWiFiNetworkList>(sim.hostRoot);
    std::shared_ptr<ContextManager> manager;
    std::shared_ptr<WiFiNetworkCache> cache;
    std::unique_ptr<LegacyTabHost> host;
    EditorServices services;
    TabBodyFactories factories;
    Subscription redraw;
    // A default-made QLocale copies the default of that moment, so this keeps the locale from
    // before SetUp() changes it.
    QLocale savedLocale;

    // The services go into `sim.host` here, before load() creates the manager and the cache from
    // it.
    void SetUp() override {
        sim.host.locationService = location;
        sim.host.wifiClient = wifi;
        sim.host.wifiNetworks = networks;
        location->setAuthorizationStatus(location_status::kAuthorized);
        // The tests compare times as shown, such as "9:00 AM", which depend on the locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Stops the redraw first because its callback uses `host` and `manager`, then takes the
    // widgets down before what they draw from. Work still queued runs while the fixture's members
    // exist.
    void TearDown() override {
        redraw.cancel();
        host.reset();
        manager.reset();
        cache.reset();
        sim.executor->runUntilIdle();
        QLocale::setDefault(savedLocale);
    }

    static std::string uuid(int n) {
        // 36 characters and the closing null. The number is written in hexadecimal: 11 gives
        // 0000000B-0000-4000-8000-00000000000B.
        char text[37];
        std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n);
        return text;
    }
    static UUID id(int n) { return *UUID::fromString(uuid(n)); }

    // JSON of rules: timeCondition("09:00", "[2,3]") and wifi("Home") give conditions; rule(n, {...}) a rule.
    static std::string timeCondition(int n, const std::string& at, const std::string& days = "") {
        // `at` is quoted and escaped here, but `days` is inserted as it stands and must be a JSON
        // array such as "[2]". Left empty, the key is missing altogether, which the tab shows as
        // "Every day".
        return R"({"time":{"_0":{"id":")" + uuid(n) + R"(","time":)" + nlohmann::json(at).dump() +
               (days.empty() ? "" : R"(,"days":)" + days) + "}}}";
    }
    static std::string wifiCondition(int n, const std::string& ssid) {
        return R"({"wifi":{"_0":{"id":")" + uuid(n) + R"(","ssid":)" + nlohmann::json(ssid).dump() + "}}}";
    }
    static std::string rule(int n, const std::vector<std::string>& conditions) {
        std::string json = R"({"id":")" + uuid(n) + R"(","predicates":[)";
        for (size_t i = 0; i < conditions.size(); ++i) json += (i ? "," : "") + conditions[i];
        return json + "]}";
    }

    struct Stored {
        int n;
        std::string name;
        std::vector<std::string> rules;
        // Placed right after the rules array, so ,"hotkeySlot":9 becomes a member of the context.
        std::string extra{};  // more JSON members, with a leading comma
    };

    void load(const std::vector<Stored>& contexts) {
        std::string json = R"({"contexts":[)";
        for (size_t i = 0; i < contexts.size(); ++i) {
            const auto& c = contexts[i];
            // One side has to be a std::string, as two character literals cannot be added.
            json += (i ? "," : "") + std::string(R"({"id":")") + uuid(c.n) + R"(","name":)" +
                    nlohmann::json(c.name).dump() + R"(,"icon":"briefcase","automationRules":[)";
            for (size_t r = 0; r < c.rules.size(); ++r) json += (r ? "," : "") + c.rules[r];
            json += "]" + c.extra + "}";
        }
        json += "]}";
        // Written before the manager is created, so that loading finds the file.
        SimulatedHost::write(sim.dataFile(), json);
        manager = ContextManager::create(sim.host);
        settle();
        ASSERT_TRUE(manager->isLoaded.get());
        cache = WiFiNetworkCache::make(sim.host);
    }

    // The tab of context n inside the tab host, redrawn on every change of the contexts.
    AutomationsSettingsTab& open(int n) {
        // Runs when the tab host builds its body, and reads `cache` then; load() must have come
        // first.
        factories[LegacyTabKind::automations] = [this](const TabBodyInputs& in) {
            AutomationsSettingsTab::Options options;
            options.networkCache = cache;
            return new AutomationsSettingsTab(in.manager, in.context, options);
        };
        host = std::make_unique<LegacyTabHost>(manager, LegacyTabKind::automations, factories, services);
        host->setContext(*manager->context(id(n)));
        // Looks the context up again on each change. Once it is deleted nothing is found, and the
        // last drawing stays.
        redraw = manager->contexts.subscribeOn(sim.executor->main(), [this, n](const std::vector<ContextProfile>&) {
            if (auto stored = manager->context(id(n))) host->setContext(*stored);
        });
        host->resize(720, 900);
        host->show();
        settle();
        return tab();
    }
    // Needs open() first. Asks the host for its body each time, so a body that was replaced is not
    // used by mistake.
    AutomationsSettingsTab& tab() { return *dynamic_cast<AutomationsSettingsTab*>(host->body()); }

    // Executor tasks can post Qt events and the other way round, hence several rounds. Widgets
    // given to deleteLater() wait for a return to an event loop, which a test body lacks, so their
    // deletions are sent by hand.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            sim.executor->runUntilIdle();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    void advance(double seconds) {
        sim.executor->advance(seconds);
        settle();
    }

    ContextProfile stored(int n) const { return *manager->context(id(n)); }
    // The reference points into `storedCopy_` and holds only until the next call. The condition
    // must be a time condition, as time() is dereferenced unchecked; an index out of range throws.
    const TimePredicate& storedTime(int contextN, size_t ruleIndex = 0, size_t predicateIndex = 0) {
        storedCopy_ = stored(contextN);
        return *storedCopy_.automationRules.at(ruleIndex).predicates.at(predicateIndex).time();
    }
    std::string storedSSID(int contextN, size_t ruleIndex = 0, size_t predicateIndex = 0) {
        return stored(contextN).automationRules.at(ruleIndex).predicates.at(predicateIndex).wifi()->ssid;
    }

    AutomationRuleRow* card(size_t index) { return tab().ruleRows().at(index); }
    // The parameter hides the method of the same name, hence `this->`.
    PredicateRow* conditionRow(size_t card, size_t row) { return this->card(card)->predicateRows().at(row); }

private:
    ContextProfile storedCopy_;
};

}  // namespace nookery::test
