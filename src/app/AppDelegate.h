#pragma once

#include "app/PermissionStatus.h"
#include "app/WindowRegistry.h"
#include "panels/Panels.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace nookery {

struct Host;
class ContextManager;
class LaunchAtLoginManager;
class LoginItemService;
class PermissionChecker;
class StatusBarController;
class UpdateManager;
class UserDefaults;

// Builds the program's long-lived objects in a fixed order and keeps them for the life of the process; at the
// end of launching it puts up the status item, installs the panels and the window scenes, reads the
// launch-at-login state and, while onboarding has not been completed, clears stray windows and shows it.
class AppDelegate {
public:
    // Construction: the permission state, the update checker, the context manager (which starts loading), the
    // launch-at-login manager; in that order.
    AppDelegate(Host& host, std::shared_ptr<LoginItemService> loginItems, UserDefaults& defaults, QDBusConnection bus);
    ~AppDelegate();

    // The start-up sequence; with `insideTestHost` none of it runs.
    void applicationDidFinishLaunching(bool insideTestHost = false);

    void closeStrayWindows();
    void showOnboarding();
    // A later start asked for the program (no window named) or for a window scene.
    void comeForward();
    void openScene(const QString& sceneID);
    // Ends the program the orderly way: the will-terminate handlers (the synchronous save) first.
    void quit();

    // What the popover reads of the permissions: whether all three are granted, following the checker.
    PermissionStatus& permissionStatus() { return *permissionStatus_; }
    PermissionChecker& permissionChecker() { return *permissions_; }
    const std::shared_ptr<ContextManager>& contextManager() const { return manager_; }
    UpdateManager& updateManager() { return *updates_; }
    LaunchAtLoginManager& launchAtLoginManager() { return *launchAtLogin_; }
    StatusBarController* statusBar() const { return statusBar_.get(); }
    WindowRegistry& windows() { return windows_; }
    Host& host() { return host_; }

private:
    void registerScenes();

    Host& host_;
    UserDefaults& defaults_;
    QDBusConnection bus_;
    std::unique_ptr<PermissionChecker> permissions_;
    std::unique_ptr<PermissionStatus> permissionStatus_;
    std::unique_ptr<UpdateManager> updates_;
    std::shared_ptr<ContextManager> manager_;
    std::unique_ptr<LaunchAtLoginManager> launchAtLogin_;
    std::unique_ptr<StatusBarController> statusBar_;
    // The progress panel, drift prompt, heads-up and quit prompt, for the life of the process.
    InstalledPanels panels_;
    WindowRegistry windows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nookery
