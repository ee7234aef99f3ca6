/*
 * Picks one DesktopPictures implementation for the running session and stores it in the host. Each
 * branch tries to open the backend of its desktop: success stores it, logs one line and returns,
 * while failure only fills in the reason. The failing branches meet at the end, where that reason
 * goes into an UnavailableDesktopPictures, so host.desktopPictures is replaced whichever way the
 * choice goes. host.processPort has to be set before the call, since sway is probed through it.
 */
#include "platform/linux/desktop/SessionDesktopPictures.h"

#include "foundation/Logger.h"
#include "platform/DesktopPictures.h"
#include "platform/Host.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/SettingsTools.h"
#include "platform/linux/SwayDesktopPictures.h"
#include "platform/linux/desktop/FoundDesktop.h"
#include "platform/linux/desktop/PlasmaDesktopPictures.h"

#include <cstdlib>
#include <string>

namespace nookery {

namespace {

std::string outOfReach(SessionDesktop desktop, const Error& error) {
    return std::string(sessionDesktopName(desktop)) + "'s desktop pictures are out of reach (" + error.message + ")";
}

// sway's pictures, once swaymsg is found along PATH and sway answers on its socket.
Result<std::shared_ptr<DesktopPictures>> swayDesktopPictures(std::shared_ptr<ProcessPort> processes) {
    auto swaymsg = findToolAlongPath("swaymsg");
    if (!swaymsg) return Error{0, "no swaymsg tool along PATH", {}, {}};
    // Asking for the version makes sway itself answer, so an installed swaymsg with no compositor
    // behind it is turned down here and not at the first picture change.
    if (auto failure = toolFailure(processes->runCollectingOutput(*swaymsg, {"-t", "get_version"}), "swaymsg"))
        return Error{0, *failure, {}, {}};
    return std::shared_ptr<DesktopPictures>(std::make_shared<SwayDesktopPictures>(std::move(processes), *swaymsg));
}

}  // namespace

void useSessionDesktopPictures(Host& host, QDBusConnection sessionBus, const Logger& logger) {
    const SessionDesktop desktop = currentSessionDesktop();
    std::string reason;
    // An exported but empty SWAYSOCK counts as no sway and falls to the next branch. A session
    // recognised as another desktop never gets this test, even with SWAYSOCK set.
    if (desktop == SessionDesktop::other && std::getenv("SWAYSOCK") && *std::getenv("SWAYSOCK")) {
        auto pictures = swayDesktopPictures(host.processPort);
        if (pictures) {
            host.desktopPictures = *pictures;
            logger.info("Desktop pictures: sway's, through swaymsg (per output; sway does not tell which picture an "
                        "output shows)");
            return;
        }
        // Worded here and not by outOfReach, because desktop is still `other` and does not
        // identify sway.
        reason = "sway's desktop pictures are out of reach (" + pictures.error().message + ")";
    } else if (desktop == SessionDesktop::other) {
        reason = foundDesktopName() + " has no desktop picture this program can set";
    } else if (desktop == SessionDesktop::plasma) {
        auto pictures = PlasmaDesktopPictures::open(std::move(sessionBus));
        if (pictures) {
            host.desktopPictures = *pictures;
            logger.info("Desktop pictures: Plasma's, through the shell's scripting (D-Bus)");
            return;
        }
        reason = outOfReach(desktop, pictures.error());
    } else {
        // Every value besides `other` and `plasma` lands here, so a value added to SessionDesktop
        // needs support in toolDesktopPictures or a branch of its own.
        auto pictures = toolDesktopPictures(desktop, host.processPort);
        if (pictures) {
            host.desktopPictures = *pictures;
            logger.info("Desktop pictures: %{public}s's, through %{public}s", sessionDesktopName(desktop),
                        desktop == SessionDesktop::xfce ? "xfconf-query" : "gsettings");
            return;
        }
        reason = outOfReach(desktop, pictures.error());
    }
    // No picture is read or set, and nothing claims to have set one.
    host.desktopPictures = std::make_shared<UnavailableDesktopPictures>(reason);
    logger.info("Desktop pictures: none \u2014 %{public}s", reason);
}

}  // namespace nookery
