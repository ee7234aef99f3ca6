#pragma once

// What the engine's fixtures share: the simulated host, the captured system log, the manager under test, and
// helpers to edit a context, make a Dock tile list and read the switching log.

#include "engine/ContextManager.h"
#include "engine/DockPersistentApps.h"
#include "foundation/Logger.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nookery::test {

class LoadedManagerTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    LogCapture logs;
    std::shared_ptr<ContextManager> manager;

    void TearDown() override {
        manager.reset();
        sim.executor->runUntilIdle();
    }

    void change(const UUID& id, const std::function<void(ContextProfile&)>& edit) {
        auto c = *manager->context(id);
        edit(c);
        manager->updateContext(c, id);
    }

    // The archived tile list of apps under /Applications, in order.
    static std::vector<uint8_t> tileArchive(const std::vector<std::string>& appNames) {
        DockPersistentApps::TileList tiles;
        for (const auto& name : appNames)
            tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/" + name + ".app")));
        return *DockPersistentApps::encode(tiles);
    }

    // The switching log without running anything: the lines after the last one the test cleared.
    std::vector<std::string> switchingLogNow() const {
        std::vector<std::string> lines;
        const auto& entries = manager->logEntries.get();
        auto from = entries.begin();
        if (clearedThrough_)
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->id == *clearedThrough_) from = it + 1;
        for (auto it = from; it != entries.end(); ++it) lines.push_back(it->message);
        return lines;
    }
    // The switching log once the main queue has taken in every line handed to it.
    std::vector<std::string> switchingLog() {
        sim.executor->runUntilIdle();
        return switchingLogNow();
    }
    // Sets the lines so far aside: the switching log the test reads starts after them.
    void clearSwitchingLog() {
        sim.executor->runUntilIdle();
        const auto& entries = manager->logEntries.get();
        if (!entries.empty()) clearedThrough_ = entries.back().id;
    }

private:
    std::optional<UUID> clearedThrough_;
};

}  // namespace nookery::test
