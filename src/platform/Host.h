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
class UserDefaults;
class PreferencesDomain;
class SwitchConfirmationController;
class DisabledAppsPromptController;
class AccessibilityService;
class SystemSettings;
class WiFiNetworkList;

// The host services the program runs against, one instance per process (tests build their own with
// makeSimulatedHost; the program with makeLinuxHost). Each service is a small interface of its own header.
// The Host is complete: every member is set, and a machine that lacks a service gets a stand-in that answers as
// the service does when it is unavailable, so the core never checks for an empty service. Members may be
// replaced (the views put in the real prompt presenters, a test a double) before the objects that use them are
// built. Core objects take a Host& in their constructor and keep it.
struct Host {
    virtual ~Host() = default;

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
    // The application's standard user-defaults domain (the settings).
    std::shared_ptr<UserDefaults> userDefaults;
    // The Dock's preferences domain.
    std::shared_ptr<PreferencesDomain> dockPreferences;
    // The two prompt presenters of the engine: the automation heads-up and the quit prompt. The assemblies put in
    // the headless stand-ins; the views replace them with their panels at start-up.
    std::shared_ptr<SwitchConfirmationController> switchConfirmation;
    std::shared_ptr<DisabledAppsPromptController> disabledAppsPrompt;
    // Whether the program is trusted to control other applications.
    std::shared_ptr<AccessibilityService> accessibility;
    // The panes of the system's settings the program sends the user to.
    std::shared_ptr<SystemSettings> systemSettings;
    // The saved and visible Wi-Fi networks, for the network picker.
    std::shared_ptr<WiFiNetworkList> wifiNetworks;
};

}  // namespace nookery
