#pragma once

// A loaded context manager on the simulated host, with the heads-up and the quit prompt replaced by doubles, a
// Desktop folder, three contexts ("Work", active; "Home"; "Gym") and recorders of the published progress, for
// the tests of the switch engine and its app phases.

#include "LoadedManagerTest.h"
#include "model/AppData.h"
#include "foundation/Logger.h"
#include "foundation/UserDefaults.h"
#include "support/PanelDoubles.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

class SwitchEngineTest : public LoadedManagerTest {
protected:
    using Trigger = ContextManager::SwitchTrigger;

    InstalledPanelDoubles panels{sim.host};
    UUID work, home, gym;
    // Every value published for switchProgress, in order.
    std::vector<std::optional<SwitchPhase>> progress;
    Subscription progressRecording;

    SwitchEngineTest() { std::filesystem::create_directories(sim.home.desktop()); }

    void SetUp() override {
        start({ContextProfile::make("Work", "briefcase"), ContextProfile::make("Home", "house"),
               ContextProfile::make("Gym", "figure.run")});
    }

    // Stores the contexts (the first one active), starts the manager and applies the load.
    void start(std::vector<ContextProfile> list, bool confirm = true) {
        work = list.at(0).id;
        home = list.at(1).id;
        gym = list.at(2).id;
        AppData data;
        data.contexts = std::move(list);
        data.activeContextID = work;
        SimulatedHost::write(sim.dataFile(), toJSON(data).dump());
        UserDefaults::standard().setBool(confirm, "confirmAutomationSwitches");
        // The triggers would fire on their own; these tests make every request themselves.
        UserDefaults::standard().setBool(false, "automationsEnabled");
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
        progressRecording = manager->switchProgress.subscribe([this](const auto& phase) { progress.push_back(phase); });
    }

    size_t count(const std::vector<std::string>& lines, const std::string& line) const {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // The system-log lines of one category.
    std::vector<std::string> systemLog(const std::string& category, std::optional<LogLevel> level = std::nullopt) const {
        std::vector<std::string> out;
        for (const auto& e : logs.entries())
            if (e.category == category && (!level || e.level == *level)) out.push_back(e.message);
        return out;
    }

    static std::string triggered(const std::string& name, const std::string& label) {
        return "--- CONTEXT SWITCH TRIGGERED: Switching to " + name + " (via " + label + ") ---";
    }
};

}  // namespace nookery::test
