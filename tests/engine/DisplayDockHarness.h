#pragma once

// A loaded context manager on the simulated host with two displays, two contexts ("Work", active, and "Home"),
// and helpers for pictures, the Dock's domain and the switching log: for the tests of wallpapers, the Dock
// and drift.

#include "LoadedManagerTest.h"
#include "foundation/Logger.h"
#include "foundation/UserDefaults.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nookery::test {

class DisplayDockTest : public LoadedManagerTest {
protected:
    static constexpr const char* kWork = "AAAAAAAA-1111-1111-1111-111111111111";
    static constexpr const char* kHome = "BBBBBBBB-2222-2222-2222-222222222222";

    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    const Display panel{"display-2", "Panel", {800, 0, 640.5, 480}};
    const std::string studioKey = "Studio Display-800.0x600.0";
    const std::string panelKey = "Panel-640.5x480.0";
    UUID work = *UUID::fromString(kWork);
    UUID home = *UUID::fromString(kHome);

    void SetUp() override {
        sim.displays->setScreens({studio, panel});
        SimulatedHost::write(sim.dataFile(), std::string(R"({"contexts":[{"id":")") + kWork +
                                                 R"(","name":"Work","icon":"briefcase"},{"id":")" + kHome +
                                                 R"(","name":"Home","icon":"house"}],"activeContextID":")" + kWork +
                                                 R"("})");
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }

    // A picture file under the temporary home, and its file URL.
    URL picture(const std::string& name) const {
        const auto path = sim.home.root() / "Pictures" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "image " << name;
        return URL::fileURL(path.string());
    }
    URL missingPicture(const std::string& name) const { return URL::fileURL((sim.home.root() / "Gone" / name).string()); }

    ContextProfile contextOf(const UUID& id) const { return *manager->context(id); }

    // The Dock's domain as the program opens it.
    std::unique_ptr<UserDefaults> dockDomain() const { return sim.dock->openDefaults(); }

    bool switchingLogHas(const std::string& line) {
        auto lines = switchingLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t switchingLogCount(const std::string& prefix) {
        size_t n = 0;
        for (const auto& line : switchingLog()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    size_t savesWritten() const {
        size_t n = 0;
        for (const auto& e : logs.entries()) n += e.message == "Saved app data locally";
        return n;
    }
};

}  // namespace nookery::test
