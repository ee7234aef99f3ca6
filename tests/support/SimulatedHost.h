#pragma once

// The simulated host of the core's tests, made by makeSimulatedHost under a temporary home's host root, on a
// virtual executor, with its services typed for the tests to drive.

#include "foundation/Paths.h"
#include "platform/ApplicationEvents.h"
#include "platform/Host.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemEvents.h"
#include "platform/sim/SimCloudContainer.h"
#include "platform/sim/SimComputerName.h"
#include "platform/sim/SimDesktopPictures.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimFileViewer.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimPlatformIdentity.h"
#include "platform/sim/SimProcessPort.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/SimulatedHost.h"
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
    explicit SimulatedHost(std::shared_ptr<VirtualExecutor> virtualExecutor = std::make_shared<VirtualExecutor>())
        : executor(std::move(virtualExecutor)) {}
    // Blocks still queued may hold objects built on this host (the context manager): they go while the host is
    // still there, not when the executor, which outlives the host's members, is destroyed.
    ~SimulatedHost() { executor->discardPendingWork(); }
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

    TempHome home;
    std::filesystem::path hostRoot = *paths::hostRoot();
    std::shared_ptr<VirtualExecutor> executor;
    std::shared_ptr<Host> hostPointer = makeSimulatedHost(hostRoot, executor);
    // Members may be replaced before the manager is built.
    Host& host = *hostPointer;

    // The simulated services, typed.
    template <class T, class U>
    static std::shared_ptr<T> as(const std::shared_ptr<U>& service) {
        return std::dynamic_pointer_cast<T>(service);
    }
    std::shared_ptr<SimCloudContainer> cloud = as<SimCloudContainer>(host.cloudContainer);
    std::shared_ptr<SimComputerName> computerName = as<SimComputerName>(host.computerName);
    // No platform UUID until a test sets one: the machine's backup is then "NookeryBackup-unknown.json".
    std::shared_ptr<SimPlatformIdentity> platformIdentity = as<SimPlatformIdentity>(host.platformIdentity);
    std::shared_ptr<ApplicationEvents> events = host.applicationEvents;
    std::shared_ptr<SimUserNotificationCenter> notifications = as<SimUserNotificationCenter>(host.userNotificationCenter);
    // The displays with their desktop pictures; a change of the displays is the display-change notification.
    std::shared_ptr<SimDisplays> displays = as<SimDisplays>(host.displays);
    std::shared_ptr<SimDesktopPictures> pictures = as<SimDesktopPictures>(host.desktopPictures);
    // The process port refuses every command it has no route for; the Dock's restart and the open command are
    // routed to the Dock and the workspace.
    std::shared_ptr<SimProcessPort> processes = as<SimProcessPort>(host.processPort);
    std::shared_ptr<SimDock> dock = as<SimDock>(host.dockPreferences);
    std::shared_ptr<SimWorkspace> workspace = as<SimWorkspace>(host.workspace);
    std::shared_ptr<SimFileViewer> fileViewer = as<SimFileViewer>(host.fileViewer);
    // The automation services.
    std::shared_ptr<SystemEvents> systemEvents = host.systemEvents;
    std::shared_ptr<SimLocationService> location = as<SimLocationService>(host.locationService);
    std::shared_ptr<SimWiFiClient> wifi = as<SimWiFiClient>(host.wifiClient);
    std::shared_ptr<SimHotKeyPlatform> hotKeys = as<SimHotKeyPlatform>(host.hotKeys);
    std::shared_ptr<NotificationCenter> notificationCenter = host.notificationCenter;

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
