/*
 * Gives each test its own simulated host and keeps typed handles to the services plugged into it,
 * so what a test changes through a handle is what the code under test meets through the host. The
 * permission checker is built on that host, and its quit callback only raises a counter, which
 * keeps the test process running.
 */
#pragma once

// The one host set-up of the onboarding tests: the simulated host with Location, Wi-Fi, Accessibility, the
// settings panes and the file viewer, a permission checker whose quit is counted, and the captured log.

#include "onboarding/PermissionChecker.h"
#include "foundation/Logger.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimSystemSettings.h"
#include "platform/sim/SimWiFi.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nookery::test {

struct OnboardingHost : SimulatedHost {
    // Declared before the Wi-Fi client, which takes this service in its constructor.
    std::shared_ptr<SimLocationService> location = std::make_shared<SimLocationService>(hostRoot, executor->main());
    std::shared_ptr<SimWiFiClient> wifi =
        std::make_shared<SimWiFiClient>(hostRoot, location, executor->makeSerialQueue("wifi events"));
    std::shared_ptr<SimAccessibility> accessibility = std::make_shared<SimAccessibility>(hostRoot);
    std::shared_ptr<SimSystemSettings> settings = std::make_shared<SimSystemSettings>(hostRoot);
    std::shared_ptr<SimFileViewer> fileViewer = std::make_shared<SimFileViewer>(hostRoot);

    OnboardingHost() {
        host.locationService = location;
        host.wifiClient = wifi;
        host.accessibility = accessibility;
        host.systemSettings = settings;
        host.fileViewer = fileViewer;
    }
};

class OnboardingTest : public ::testing::Test {
protected:
    // The checker's initialiser reads the host and the process service from here, so this member
    // must come first; it is then also destroyed after the checker.
    OnboardingHost sim;
    LogCapture logs;
    int quits = 0;
    std::unique_ptr<PermissionChecker> checker = std::make_unique<PermissionChecker>(
        sim.host, [this] { ++quits; }, PermissionChecker::RelaunchTarget{"/opt/Nookery/nookery", 4242, {"--simulated"}, sim.processes});

    void TearDown() override {
        // Queued work runs while the host and the checker still exist, and only then are leftover
        // windows closed.
        sim.executor->runUntilIdle();
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    }

    std::filesystem::path makeDesktop() {
        // Succeeds as well when the directory is already there.
        std::filesystem::create_directories(sim.home.desktop());
        return sim.home.desktop();
    }

    // Log lines of the permission checker.
    std::vector<std::string> checkerLog() const {
        std::vector<std::string> lines;
        for (const auto& e : logs.entries())
            if (e.category == "PermissionChecker") lines.push_back(e.message);
        return lines;
    }
};

}  // namespace nookery::test
