#include "platform/linux/desktop/SessionDesktopPictures.h"

#include "foundation/Logger.h"
#include "foundation/UTF8.h"
#include "platform/Host.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/desktop/PlasmaDesktopPictures.h"

#include <cstdlib>
#include <string>

namespace nookery {

void useSessionDesktopPictures(Host& host, QDBusConnection sessionBus, const Logger& logger) {
    const char* named = std::getenv("XDG_CURRENT_DESKTOP");
    const SessionDesktop desktop = currentSessionDesktop();
    std::string reason;
    if (desktop == SessionDesktop::other) {
        reason = named && *named ? "no desktop this program knows in XDG_CURRENT_DESKTOP=" + validUTF8(named)
                                 : "XDG_CURRENT_DESKTOP names no desktop";
    } else if (desktop == SessionDesktop::plasma) {
        auto pictures = PlasmaDesktopPictures::open(std::move(sessionBus));
        if (pictures) {
            host.desktopPictures = *pictures;
            logger.info("Desktop pictures: Plasma's, through the shell's scripting (D-Bus)");
            return;
        }
        reason = pictures.error().message;
    } else {
        auto pictures = toolDesktopPictures(desktop, host.processPort);
        if (pictures) {
            host.desktopPictures = *pictures;
            logger.info("Desktop pictures: %{public}s's, through %{public}s", sessionDesktopName(desktop),
                        desktop == SessionDesktop::xfce ? "xfconf-query" : "gsettings");
            return;
        }
        reason = pictures.error().message;
    }
    logger.info("Desktop pictures: simulated (%{public}s)", reason);
}

}  // namespace nookery
