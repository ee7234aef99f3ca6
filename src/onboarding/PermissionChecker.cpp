/*
 * Runs the Desktop and Wi-Fi checks on request and publishes each result as a flag that views
 * subscribe to. The checks ask the file system and the host's services afresh each time, and a
 * change of location authorization runs the Wi-Fi check by itself. Relaunching goes to a worker to
 * start the helper, then back to the main queue to quit. Callbacks that can outlive the checker
 * carry a token from guard_ and test it before touching a member.
 */
#include "onboarding/PermissionChecker.h"

#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "platform/Host.h"
#include "platform/Location.h"
#include "foundation/Paths.h"
#include "platform/Relaunch.h"
#include "platform/SystemSettings.h"
#include "platform/linux/LinuxProcessPort.h"
#include "platform/WiFi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nookery {

std::optional<PermissionChecker::RelaunchTarget> PermissionChecker::currentProcess() {
    auto executable = relaunch::currentExecutable();
    if (!executable) return std::nullopt;
    return RelaunchTarget{*executable, relaunch::currentProcessID(), relaunch::currentArguments(),
                          std::make_shared<LinuxProcessPort>()};
}

PermissionChecker::PermissionChecker(Host& host, std::function<void()> quitApplication,
                                     std::optional<RelaunchTarget> relaunchTarget)
    : host_(host),
      quitApplication_(std::move(quitApplication)),
      relaunchTarget_(std::move(relaunchTarget)),
      logger_(kDefaultLogSubsystem, "PermissionChecker") {
    // Without a location service there is no manager: the status then counts as not determined, so
    // the Wi-Fi check gives false and a request for access does nothing.
    if (host_.locationService) locationManager_ = host_.locationService->makeManager();
    if (locationManager_) {
        // The change can come from the settings while the program runs: the row follows without a click.
        // The handler arrives on the main queue, after this object may be gone.
        locationManager_->setAuthorizationChangeHandler(
            [this, token = guard_.token()](LocationManager&) {
                if (LifetimeGuard::alive(token)) checkWiFiAccess();
            });
    }
}

PermissionChecker::~PermissionChecker() {
    if (locationManager_) locationManager_->setAuthorizationChangeHandler(nullptr);
}

std::optional<std::string> PermissionChecker::desktopAccessProblem(const std::filesystem::path& desktop) {
    auto listing = fs::listDirectory(desktop);
    if (!listing) return listing.error().message;
    // Moving an item in or out changes the folder's entries, which takes write and search
    // permission together. AT_EACCESS tests the effective user, as the moves themselves do. A
    // folder of mode 0555 owned by an ordinary user can be listed but fails here.
    if (::faccessat(AT_FDCWD, desktop.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        // Saved first, because building the message may allocate and change errno.
        const int error = errno;
        return "The folder \u201C" + desktop.filename().string() + "\u201D can\u2019t be written: " +
               std::strerror(error);
    }
    return std::nullopt;
}

void PermissionChecker::checkDesktopAccess() {
    auto desktop = paths::desktopFolder();
    if (!desktop) {
        desktopAccessGranted = false;
        return;
    }
    if (auto problem = desktopAccessProblem(*desktop)) {
        logger_.error("Desktop access check failed: %{public}s", *problem);
        desktopAccessGranted = false;
        return;
    }
    desktopAccessGranted = true;
}

void PermissionChecker::checkWiFiAccess() {
    const int status = locationManager_ ? locationManager_->authorizationStatus() : location_status::kNotDetermined;
    bool granted = false;
    // Only "authorized always": the network's name is revealed with that status alone.
    if (status == location_status::kAuthorized) granted = host_.wifiClient && host_.wifiClient->interface() != nullptr;
    wifiAccessGranted = granted;
}

void PermissionChecker::requestLocationAccess() {
    const int status = locationManager_ ? locationManager_->authorizationStatus() : location_status::kNotDetermined;
    if (status == location_status::kNotDetermined) {
        // The answer comes later through the authorization handler, which runs the Wi-Fi check; no
        // flag is written here.
        if (locationManager_) locationManager_->requestWhenInUseAuthorization();
        return;
    }
    if (host_.systemSettings) host_.systemSettings->open(SettingsPane::locationServices);
}

void PermissionChecker::relaunchApp() {
    if (relaunching_) return;
    if (!relaunchTarget_ || !relaunchTarget_->port) {
        logger_.error("Relaunch failed: %{public}s", std::string("the program\u2019s executable is unknown"));
        return;
    }
    // Blocks a second helper while the first is starting. It goes back to false only when the
    // start fails, since after a success the program is asked to quit.
    relaunching_ = true;
    // Starting the child waits for the fork, which is kept off the main thread; the answer comes back there.
    std::shared_ptr<Executor> executor = host_.executor;
    // The worker gets its own copies of the executor and the target and only passes `this` along,
    // so no member is read off the main thread.
    executor->global().post([executor, target = *relaunchTarget_, this, token = guard_.token()] {
        auto started = relaunch::startChild(*target.port, target.executable, target.pid, target.arguments);
        executor->main().post([this, token, started = std::move(started)] {
            if (!LifetimeGuard::alive(token)) return;
            if (!started) {
                logger_.error("Relaunch failed: %{public}s", started.error().message);
                relaunching_ = false;
                return;
            }
            if (quitApplication_) quitApplication_();
        });
    });
}

}  // namespace nookery
