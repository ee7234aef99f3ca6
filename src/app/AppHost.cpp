#include "app/AppHost.h"

#include "platform/ApplicationEvents.h"
#include "platform/Displays.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SystemEvents.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/LinuxComputerName.h"
#include "platform/linux/LinuxFileViewer.h"
#include "platform/linux/LinuxPlatformIdentity.h"
#include "platform/linux/LinuxLocation.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/linux/LinuxSystemSettings.h"
#include "platform/qt/QtDisplays.h"
#include "platform/qt/QtExecutor.h"
#include "platform/sim/SimAccessibility.h"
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
#include "platform/sim/SimSystemSettings.h"
#include "platform/sim/SimUserNotificationCenter.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWorkspace.h"

namespace nookery {

namespace {

// The host together with the simulated pieces that are no host service of their own but must live as long as
// it: the Dock answers the routed restart command.
struct AssembledHost : Host {
    std::shared_ptr<SimDock> dock;
    std::shared_ptr<Queue> wifiEvents;
    Subscription displayChanges;
};

}  // namespace

std::shared_ptr<Host> makeAppHost(bool simulated) {
    const auto root = paths::hostRoot();
    if (!root) return nullptr;
    auto host = std::make_shared<AssembledHost>();
    auto executor = std::make_shared<QtExecutor>();
    host->executor = executor;

    host->applicationEvents = std::make_shared<ApplicationEvents>();
    host->systemEvents = std::make_shared<SystemEvents>();
    host->notificationCenter = std::make_shared<NotificationCenter>(executor);
    host->cloudContainer = std::make_shared<SimCloudContainer>(*root);
    host->userNotificationCenter = std::make_shared<SimUserNotificationCenter>(*root, executor->global());
    auto location = std::make_shared<SimLocationService>(*root, executor->main());
    host->locationService = location;
    host->wifiEvents = executor->makeSerialQueue("com.nookery.wifi-events");
    host->wifiClient = std::make_shared<SimWiFiClient>(*root, location, host->wifiEvents);
    host->hotKeys = std::make_shared<SimHotKeyPlatform>(*root);
    auto workspace = std::make_shared<SimWorkspace>(*root);
    host->workspace = workspace;
    host->dock = std::make_shared<SimDock>(*root);

    if (simulated) {
        auto displays = std::make_shared<SimDisplays>(*root);
        auto processes = std::make_shared<SimProcessPort>();
        host->displays = displays;
        host->desktopPictures = std::make_shared<SimDesktopPictures>(*root, displays);
        host->processPort = processes;
        host->platformIdentity = std::make_shared<SimPlatformIdentity>(*root);
        host->computerName = std::make_shared<SimComputerName>(*root);
        host->fileViewer = std::make_shared<SimFileViewer>(*root);
        host->accessibility = std::make_shared<SimAccessibility>(*root);
        host->systemSettings = std::make_shared<SimSystemSettings>(*root);
        host->dock->installRoute(processes->router());
        workspace->installRoute(processes->router());
    } else {
        auto displays = std::make_shared<QtDisplays>();
        auto processes = std::make_shared<LinuxProcessPort>();
        host->displays = displays;
        host->desktopPictures = std::make_shared<SimDesktopPictures>(*root, displays);
        host->processPort = processes;
        host->platformIdentity = std::make_shared<LinuxPlatformIdentity>();
        host->computerName = std::make_shared<LinuxComputerName>();
        host->fileViewer = std::make_shared<LinuxFileViewer>(processes, executor->global());
        // Nothing gates what the program controls on a Linux session, and the network name needs no Location
        // permission there; the settings panes show the Desktop folder or say there is nothing to open.
        host->accessibility = std::make_shared<LinuxAccessibility>();
        host->systemSettings = std::make_shared<LinuxSystemSettings>(host->fileViewer);
        host->locationService = std::make_shared<LinuxLocationService>();
        // The two macOS system commands the engine sends (open an app bundle, restart the Dock) must never
        // reach the machine's own programs of the same name: they go to the simulated Mac.
        host->dock->installRoute(processes->router());
        workspace->installRoute(processes->router());
    }
    // Screen changes are the application's display-change notification.
    auto events = host->applicationEvents;
    host->displayChanges =
        host->displays->displaysChanged().subscribe([events] { events->didChangeScreenParameters.send(); });
    return host;
}

}  // namespace nookery
