#pragma once

#include <memory>

namespace nookery {

class Executor;
class CloudContainer;
class PlatformIdentity;
class ComputerName;
class UserNotificationCenter;
struct ApplicationEvents;
struct SystemEvents;
class WiFiClient;
class LocationService;
class HotKeyPlatform;
class NotificationCenter;
class Displays;
class DesktopPictures;
class ProcessPort;
class FileViewer;
class Workspace;
class WiFiNetworkList;
class URLOpener;

// The host services the program runs against, one instance per process (tests build their own, usually from
// the simulated host). Each service is a small interface of its own header; a member is added here when the
// first code that needs the service is built. Core objects take a Host& in their constructor and keep it.
struct Host {
    std::shared_ptr<Executor> executor;
    std::shared_ptr<CloudContainer> cloudContainer;
    // The machine's platform UUID, which names its backup file; none: the machine cannot be identified.
    std::shared_ptr<PlatformIdentity> platformIdentity;
    std::shared_ptr<ComputerName> computerName;
    std::shared_ptr<ApplicationEvents> applicationEvents;
    std::shared_ptr<UserNotificationCenter> userNotificationCenter;
    // Wake, clock and time-zone changes.
    std::shared_ptr<SystemEvents> systemEvents;
    std::shared_ptr<WiFiClient> wifiClient;
    std::shared_ptr<LocationService> locationService;
    // Global hot keys.
    std::shared_ptr<HotKeyPlatform> hotKeys;
    // The in-process notification centre.
    std::shared_ptr<NotificationCenter> notificationCenter;
    // The connected displays and the desktop picture of each.
    std::shared_ptr<Displays> displays;
    std::shared_ptr<DesktopPictures> desktopPictures;
    // Runs commands (an executable and an argument list, never a shell).
    std::shared_ptr<ProcessPort> processPort;
    // The file viewer, for showing the hidden storage folder.
    std::shared_ptr<FileViewer> fileViewer;
    // The running and the installed applications.
    std::shared_ptr<Workspace> workspace;
    // The saved and visible Wi-Fi networks, for the network picker.
    std::shared_ptr<WiFiNetworkList> wifiNetworks;
    // Opens URLs with the system (settings panes).
    std::shared_ptr<URLOpener> urlOpener;
};

// The process-wide host, for the few single shared objects (hot keys, the thumbnail cache) that are made on
// first use. The application installs it at start-up; a test installs its own and removes it at the end.
Host& currentHost();
void installHost(std::shared_ptr<Host> host);
std::shared_ptr<Host> installedHost();

}  // namespace nookery
