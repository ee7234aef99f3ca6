#pragma once

// A host for the tests of the data file and the context manager: a temporary home, the virtual executor, and
// the simulated cloud container, computer name, application events and notification centre, all under the
// temporary home's host root.

#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "foundation/Paths.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace nookery::test {

struct SimulatedHost {
    TempHome home;
    std::filesystem::path hostRoot = *paths::hostRoot();
    std::shared_ptr<VirtualExecutor> executor = std::make_shared<VirtualExecutor>();
    std::shared_ptr<SimCloudContainer> cloud = std::make_shared<SimCloudContainer>(hostRoot);
    std::shared_ptr<SimComputerName> computerName = std::make_shared<SimComputerName>(hostRoot);
    // No platform UUID until a test sets one: the machine's backup is then "NookeryBackup-unknown.json".
    std::shared_ptr<SimPlatformIdentity> platformIdentity = std::make_shared<SimPlatformIdentity>(hostRoot);
    std::shared_ptr<ApplicationEvents> events = std::make_shared<ApplicationEvents>();
    std::shared_ptr<SimUserNotificationCenter> notifications =
        std::make_shared<SimUserNotificationCenter>(hostRoot, executor->global());
    // The displays with their desktop pictures, the process port (which refuses every command it has no route
    // for) and the Dock, whose restart command is routed to it.
    std::shared_ptr<SimDisplays> displays = std::make_shared<SimDisplays>(hostRoot);
    std::shared_ptr<SimDesktopPictures> pictures = std::make_shared<SimDesktopPictures>(hostRoot, displays);
    std::shared_ptr<SimProcessPort> processes = std::make_shared<SimProcessPort>();
    std::shared_ptr<SimDock> dock = std::make_shared<SimDock>(hostRoot);
    // The running and installed applications; the open command is routed to it.
    std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>(hostRoot);
    // A change of the displays is the application's display-change notification.
    Subscription displayChanges =
        displays->displaysChanged().subscribe([events = events] { events->didChangeScreenParameters.send(); });
    Host host;

    SimulatedHost() {
        host.executor = executor;
        host.cloudContainer = cloud;
        host.computerName = computerName;
        host.platformIdentity = platformIdentity;
        host.applicationEvents = events;
        host.userNotificationCenter = notifications;
        host.displays = displays;
        host.desktopPictures = pictures;
        host.processPort = processes;
        host.workspace = workspace;
        dock->installRoute(processes->router());
        workspace->installRoute(processes->router());
    }

    std::filesystem::path applicationSupport() const { return *paths::applicationSupport(); }
    std::filesystem::path dataFile() const { return applicationSupport() / "NookeryData.json"; }

    static std::optional<std::string> read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

}  // namespace nookery::test
