#pragma once

// The panels on a running context manager: the simulated host with the automation services, the stored
// contexts loaded, and the panels installed as at start-up. Everything moves on the virtual clock, which starts
// on Monday 2024-01-01 at 08:00 UTC. The one place that sets up the host for the panel tests.

#include "engine/ContextManager.h"
#include "model/AppData.h"
#include "panels/Panels.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"
#include "foundation/UserDefaults.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimWiFi.h"
#include "support/SimulatedHost.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nookery::test {

class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        sim.executor->clock().setNow(mondayAt(8, 0));
        sim.host.systemEvents = events;
        sim.host.locationService = location;
        sim.host.wifiClient = wifi;
        sim.host.hotKeys = hotKeys;
        sim.host.notificationCenter = notifications;
    }
    // Teardown goes from the users to the used: the panels were installed on the manager, so they
    // go first. Work still queued then runs while `sim` is alive. Qt delivers deleteLater only
    // from an event loop, and none runs here, so those deletions are sent by hand.
    ~PanelTest() override {
        panels = InstalledPanels{};
        manager.reset();
        sim.executor->runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // mondayAt(8, 0) gives 725760000 + 28800 = 725788800. The parts are simply added, so an hour
    // of 24 or more lands on a later day.
    static Date mondayAt(int hour, int minute, double second = 0) {
        // 2024-01-01 00:00:00 UTC is 725760000 seconds after 2001-01-01.
        return Date::fromReferenceDate(725760000.0 + hour * 3600.0 + minute * 60.0 + second);
    }

    // Stores the contexts, starts the manager, installs the panels and applies the load.
    void startWith(std::vector<ContextProfile> list) {
        AppData data;
        data.contexts = std::move(list);
        SimulatedHost::write(sim.dataFile(), toJSON(data).dump());
        manager = ContextManager::create(sim.host);
        // The callback reads the member each time it is called, so a test may flip `editorVisible`
        // after the panels are installed.
        panels = installPanels(sim.host, manager, [this] { return editorVisible; });
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }

    static ContextProfile context(std::string name, std::vector<std::vector<Predicate>> rules = {}) {
        ContextProfile c = ContextProfile::make(std::move(name), "person");
        for (auto& predicates : rules) c.automationRules.push_back(AutomationRule{UUID::random(), std::move(predicates)});
        return c;
    }
    static Predicate timeAt(std::string time) { return TimePredicate{UUID::random(), std::move(time), std::nullopt}; }

    const ContextProfile& at(std::size_t index) const { return manager->contexts.get().at(index); }
    // The first context of that name wins. An unknown name throws, so a misspelt one ends the
    // test.
    UUID idOf(const std::string& name) const {
        for (const auto& c : manager->contexts.get())
            if (c.name == name) return c.id;
        throw std::invalid_argument("no context " + name);
    }
    // Edits a copy and hands it to the manager, so the change goes through `updateContext`. The id
    // must belong to a stored context, as the lookup is dereferenced directly.
    void change(const UUID& id, const std::function<void(ContextProfile&)>& edit) {
        auto c = *manager->context(id);
        edit(c);
        manager->updateContext(c, id);
    }

    // The switch lines of the switching log.
    std::vector<std::string> switches() {
        sim.executor->runUntilIdle();
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        for (const auto& entry : manager->logEntries.get())
            if (entry.message.rfind("--- CONTEXT SWITCH TRIGGERED", 0) == 0) out.push_back(entry.message);
        return out;
    }
    bool logged(const std::string& line) {
        sim.executor->runUntilIdle();
        for (const auto& entry : manager->logEntries.get())
            if (entry.message == line) return true;
        return false;
    }
    static std::string switchLine(const std::string& name, const std::string& via) {
        return "--- CONTEXT SWITCH TRIGGERED: Switching to " + name + " (via " + via + ") ---";
    }

    double now() const { return sim.executor->clock().monotonicSeconds(); }

    // A picture file under the temporary home.
    URL picture(const std::string& name) const {
        const auto path = sim.home.root() / "Pictures" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "image " << name;
        return URL::fileURL(path.string());
    }
    URL missingPicture(const std::string& name) const { return URL::fileURL((sim.home.root() / "Gone" / name).string()); }
    // `count` displays side by side, "Display 1" onwards.
    std::vector<Display> connectDisplays(int count) {
        std::vector<Display> screens;
        for (int i = 0; i < count; ++i)
            screens.push_back(Display{"display-" + std::to_string(i + 1), "Display " + std::to_string(i + 1),
                                      {1440.0 * i, 0, 1440, 900}});
        sim.displays->setScreens(screens);
        sim.executor->runUntilIdle();
        return screens;
    }

    // Declared first because the members below are initialised from its root and executor;
    // `location` likewise has to precede `wifi`.
    SimulatedHost sim;
    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    std::shared_ptr<SimLocationService> location = std::make_shared<SimLocationService>(sim.hostRoot, sim.executor->main());
    std::shared_ptr<SimWiFiClient> wifi =
        std::make_shared<SimWiFiClient>(sim.hostRoot, location, sim.executor->makeSerialQueue("com.nookery.sim.wifi-events"));
    std::shared_ptr<SimHotKeyPlatform> hotKeys = std::make_shared<SimHotKeyPlatform>(sim.hostRoot);
    std::shared_ptr<NotificationCenter> notifications = std::make_shared<NotificationCenter>(sim.executor);
    std::shared_ptr<ContextManager> manager;
    InstalledPanels panels;
    bool editorVisible = false;
};

}  // namespace nookery::test
