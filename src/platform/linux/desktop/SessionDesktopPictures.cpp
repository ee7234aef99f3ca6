#include "platform/linux/desktop/SessionDesktopPictures.h"

#include "foundation/Logger.h"
#include "platform/DesktopPictures.h"
#include "platform/Host.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/desktop/FoundDesktop.h"
#include "platform/linux/desktop/PlasmaDesktopPictures.h"

#include <string>

namespace nookery {

namespace {

std::string outOfReach(SessionDesktop desktop, const Error& error) {
    return std::string(sessionDesktopName(desktop)) + "'s desktop pictures are out of reach (" + error.message + ")";
}

}  // namespace

void useSessionDesktopPictures(Host& host, QDBusConnection sessionBus, const Logger& logger) {
    const SessionDesktop desktop = currentSessionDesktop();
    std::string reason;
    if (desktop == SessionDesktop::other) {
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
