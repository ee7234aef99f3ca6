#include "platform/linux/LinuxHost.h"

#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxLocation.h"
#include "platform/linux/LinuxSystemSettings.h"

#include "foundation/Executor.h"
#include "foundation/Paths.h"
#include "platform/ApplicationEvents.h"
#include "platform/linux/LinuxComputerName.h"
#include "platform/linux/LinuxFileViewer.h"
#include "platform/linux/LinuxPlatformIdentity.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDock.h"
#include "platform/sim/SimulatedHost.h"

#include <stdexcept>

namespace nookery {

namespace {

// The host with the simulated host it started from and what keeps the real backends running.
struct LinuxHostAssembly final : Host {
    std::shared_ptr<Host> simulated;
    std::shared_ptr<Queue> fileViewerQueue;
    std::unique_ptr<TerminationSignals> terminationSignals;
};

std::filesystem::path requiredHostRoot() {
    auto root = paths::hostRoot();
    if (!root) throw std::runtime_error("No host root: neither XDG_DATA_HOME nor HOME names a folder");
    return *root;
}

}  // namespace

std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor) {
    const auto root = requiredHostRoot();
    return makeLinuxHost(mainExecutor, std::make_shared<SimDisplays>(root));
}

std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<Displays> displays) {
    return makeLinuxHost(std::move(mainExecutor), std::move(displays), std::make_shared<NoSessionWindows>());
}

std::shared_ptr<Host> makeLinuxHost(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<Displays> displays,
                                    std::shared_ptr<SessionWindows> windows) {
    const auto root = requiredHostRoot();
    auto simulated = makeSimulatedHost(root, mainExecutor, std::move(displays));

    auto host = std::make_shared<LinuxHostAssembly>();
    static_cast<Host&>(*host) = *simulated;
    host->simulated = simulated;

    auto processes = std::make_shared<LinuxProcessPort>();
    std::dynamic_pointer_cast<SimDock>(simulated->dockPreferences)->installRoute(processes->router());
    // The user's own applications: desktop entries, launched as GIO does, asked to quit through the windows. The
    // entries are indexed on a thread of their own from the start, and again whenever a folder of them changes.
    // The workspace prepares its matching of processes on that thread too, so it is made first.
    DesktopEntries applications;
    auto workspace = std::make_shared<LinuxWorkspace>(applications, std::move(windows));
    applications.keepIndexedInBackground();
    workspace->installRoute(processes->router());
    host->workspace = workspace;
    host->processPort = processes;
    host->fileViewerQueue = mainExecutor->makeSerialQueue("com.nookery.file-viewer");
    host->fileViewer = std::make_shared<LinuxFileViewer>(processes, *host->fileViewerQueue, mainExecutor->main());
    host->platformIdentity = std::make_shared<LinuxPlatformIdentity>();
    host->computerName = std::make_shared<LinuxComputerName>();
    // Nothing gates what the program controls on a Linux session, and the network name needs no Location
    // permission there; the settings panes show the Desktop folder or say there is nothing to open.
    host->accessibility = std::make_shared<LinuxAccessibility>();
    host->systemSettings = std::make_shared<LinuxSystemSettings>(host->fileViewer);
    host->locationService = std::make_shared<LinuxLocationService>();
    host->terminationSignals = std::make_unique<TerminationSignals>(
        mainExecutor->main(), TerminationSignals::sendWillTerminateThenExit(*host->applicationEvents));
    return host;
}

}  // namespace nookery
