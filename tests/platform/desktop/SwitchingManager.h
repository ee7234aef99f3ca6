#pragma once

// A context manager on the simulated host with two displays and two contexts ("Work", active, and "Home <&>"), built
// after a test has put a real backend into the host: for switching through a host that uses it.

#include "engine/ContextManager.h"
#include "foundation/Logger.h"
#include "support/SimulatedHost.h"

#include <memory>
#include <string>
#include <vector>

namespace nookery::test {

struct SwitchingManager {
    static constexpr const char* kWork = "AAAAAAAA-1111-1111-1111-111111111111";
    static constexpr const char* kHome = "BBBBBBBB-2222-2222-2222-222222222222";

    SimulatedHost sim;
    std::shared_ptr<ContextManager> manager;
    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    const Display panel{"display-2", "Panel", {800, 0, 640.5, 480}};
    const UUID work = *UUID::fromString(kWork);
    const UUID home = *UUID::fromString(kHome);

    SwitchingManager() { sim.displays->setScreens({studio, panel}); }
    ~SwitchingManager() {
        manager.reset();
        sim.executor->runUntilIdle();
    }

    // Loads the two contexts.
    bool load() {
        SimulatedHost::write(sim.dataFile(), std::string(R"({"contexts":[{"id":")") + kWork +
                                                 R"(","name":"Work","icon":"briefcase"},{"id":")" + kHome +
                                                 R"(","name":"Home <&>","icon":"house"}],"activeContextID":")" + kWork + R"("})");
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        return manager->isLoaded.get();
    }

    // Saves the contexts and reads them back through the data file with a new manager.
    bool reload() {
        manager->performSave(true);
        manager.reset();
        sim.executor->runUntilIdle();
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        return manager->isLoaded.get();
    }

    // Switches to Home and runs the switch to its end on the virtual queues.
    void switchHome(ContextManager::SwitchTrigger trigger = ContextManager::SwitchTrigger::manual) {
        manager->switchToContext(home, trigger);
        sim.executor->runUntilIdle();
    }

    std::vector<std::string> switchingLog() {
        sim.executor->runUntilIdle();
        std::vector<std::string> lines;
        for (const auto& entry : manager->logEntries.get()) lines.push_back(entry.message);
        return lines;
    }
};

}  // namespace nookery::test
