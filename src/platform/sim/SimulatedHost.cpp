#include "platform/sim/SimulatedHost.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimSystemSettings.h"
#include "platform/sim/SimWiFiNetworkList.h"

#include "engine/DisabledAppsPromptController.h"
#include "engine/SwitchConfirmationController.h"
#include "foundation/UserDefaults.h"
#include "platform/ApplicationEvents.h"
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

namespace nookery {

namespace {

// The host with what keeps its services wired together.
struct SimulatedHostAssembly final : Host {
    // Kept in the host so that the forwarding of display changes is tied to the host's lifetime.
    Subscription displayChanges;
};

}  // namespace

std::shared_ptr<Host> makeSimulatedHost(const std::filesystem::path& hostRoot, std::shared_ptr<Executor> executor) {
    return makeSimulatedHost(hostRoot, executor, std::make_shared<SimDisplays>(hostRoot));
}

// Neither the executor nor the displays may be null: both are dereferenced while the host is being
// built.
std::shared_ptr<Host> makeSimulatedHost(const std::filesystem::path& hostRoot, std::shared_ptr<Executor> executor,
                                        std::shared_ptr<Displays> displays) {
    auto host = std::make_shared<SimulatedHostAssembly>();
    host->executor = executor;
    host->cloudContainer = std::make_shared<SimCloudContainer>(hostRoot);
    // No platform UUID until one is set: the machine's backup is then "NookeryBackup-unknown.json".
    host->platformIdentity = std::make_shared<SimPlatformIdentity>(hostRoot);
    host->computerName = std::make_shared<SimComputerName>(hostRoot);
    host->applicationEvents = std::make_shared<ApplicationEvents>();
    host->userNotificationCenter = std::make_shared<SimUserNotificationCenter>(hostRoot, executor->global());
    host->systemEvents = std::make_shared<SystemEvents>();
    // The host and the Wi-Fi client get the same location object, so both see one state.
    auto location = std::make_shared<SimLocationService>(hostRoot, executor->main());
    host->locationService = location;
    host->wifiClient =
        std::make_shared<SimWiFiClient>(hostRoot, location, executor->makeSerialQueue("com.nookery.sim.wifi-events"));
    host->hotKeys = std::make_shared<SimHotKeyPlatform>(hostRoot);
    host->notificationCenter = std::make_shared<NotificationCenter>(executor);
    host->displays = displays;
    host->desktopPictures = std::make_shared<SimDesktopPictures>(hostRoot, displays);
    // The process port refuses every command it has no route for; the Dock's restart and the open command are
    // routed to the simulated Dock and workspace.
    auto processes = std::make_shared<SimProcessPort>();
    // Dock and workspace stay in typed locals because their routes must be installed before they
    // are stored in the host. The router refers to the workspace without owning it, so the host
    // has to hold on to both.
    auto dock = std::make_shared<SimDock>(hostRoot);
    auto workspace = std::make_shared<SimWorkspace>(hostRoot);
    dock->installRoute(processes->router());
    workspace->installRoute(processes->router());
    host->processPort = processes;
    host->dockPreferences = dock;
    host->workspace = workspace;
    host->fileViewer = std::make_shared<SimFileViewer>(hostRoot);
    host->accessibility = std::make_shared<SimAccessibility>(hostRoot);
    host->systemSettings = std::make_shared<SimSystemSettings>(hostRoot);
    host->wifiNetworks = std::make_shared<SimWiFiNetworkList>(hostRoot);
    host->userDefaults = UserDefaults::standardShared();
    host->switchConfirmation = SwitchConfirmationController::makeHeadless();
    host->disabledAppsPrompt = DisabledAppsPromptController::makeHeadless();
    // The callback captures the application events, not the host: the host owns the displays and
    // the subscription, so capturing it would let it keep itself alive.
    host->displayChanges = displays->displaysChanged().subscribe(
        [events = host->applicationEvents] { events->didChangeScreenParameters.send(); });
    return host;
}

}  // namespace nookery
