#pragma once

#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;
class LocationManager;
class ProcessPort;

// The state of the three permissions a switch depends on: the Desktop folder (items move in and out of it),
// Accessibility (the Dock is rewritten and restarted) and Location (the Wi-Fi network's name, which Wi-Fi
// automations read). One instance lives for the whole process; views read its flags and run its checks. Nothing
// is checked at creation and nothing is stored: every flag is false until a view re-checks it. Main thread only.
class PermissionChecker {
public:
    // The program to start again, the arguments to start it with, the process to wait for before starting it,
    // and the port that starts the helper. The helper runs a real program whatever the host is, so its port is
    // one of real processes even when the host is simulated (a simulated host refuses every real command).
    struct RelaunchTarget {
        std::filesystem::path executable;
        long pid = 0;
        std::vector<std::string> arguments;
        std::shared_ptr<ProcessPort> port;
    };
    // This process, its own executable and the arguments it was started with, on the real process port; none
    // when the executable cannot be found.
    static std::optional<RelaunchTarget> currentProcess();

    // `quitApplication` ends the program through its normal termination path (the synchronous save runs there).
    PermissionChecker(Host& host, std::function<void()> quitApplication,
                      std::optional<RelaunchTarget> relaunchTarget = currentProcess());
    ~PermissionChecker();
    PermissionChecker(const PermissionChecker&) = delete;
    PermissionChecker& operator=(const PermissionChecker&) = delete;

    // The Desktop folder could be listed and written at the last Desktop check.
    Published<bool> desktopAccessGranted{false};
    // The process is trusted for Accessibility; written by the permission views, never by the checker.
    Published<bool> systemAutomationGranted{false};
    // Location is authorized always and a Wi-Fi interface exists, at the last Wi-Fi check.
    Published<bool> wifiAccessGranted{false};

    bool allGranted() const {
        return desktopAccessGranted.get() && systemAutomationGranted.get() && wifiAccessGranted.get();
    }

    // Lists the Desktop folder and checks that it can be written: every switch moves items in and out of it.
    // No Desktop folder (missing, or the home folder) is no access, without a log line.
    void checkDesktopAccess();
    void checkWiFiAccess();
    // Asks for Location access while the user has not decided; otherwise opens the Location settings.
    void requestLocationAccess();
    // Starts a child that starts the program again once this process has ended, then quits. When the child
    // cannot be started, the failure is logged and the program keeps running.
    void relaunchApp();

    // Why the Desktop folder at `desktop` cannot be used, or none when it can be listed and written. Pure: no
    // log, no published change.
    static std::optional<std::string> desktopAccessProblem(const std::filesystem::path& desktop);

    Host& host() { return host_; }

private:
    Host& host_;
    std::function<void()> quitApplication_;
    std::optional<RelaunchTarget> relaunchTarget_;
    Logger logger_;
    std::unique_ptr<LocationManager> locationManager_;
    bool relaunching_ = false;
    LifetimeGuard guard_;
};

}  // namespace nookery
