/*
 * Gives the host GNOME's dock preferences when the session is GNOME and its dock opens; otherwise
 * stores an UnavailablePreferencesDomain carrying the reason, so host.dockPreferences is replaced
 * either way.
 */
#include "platform/linux/desktop/SessionDock.h"

#include "foundation/Logger.h"
#include "platform/Host.h"
#include "platform/PreferencesDomain.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/GioSettings.h"
#include "platform/linux/GnomeDock.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/linux/desktop/FoundDesktop.h"

#include <string>

namespace nookery {

void useSessionDock(Host& host, const Logger& logger, std::shared_ptr<const GioSettings> settings) {
    const SessionDesktop desktop = currentSessionDesktop();
    std::string reason;
    if (desktop == SessionDesktop::gnome) {
        // Null settings mean the session's own, fetched only once the desktop is known to be
        // GNOME.
        if (!settings) settings = GioSettings::session();
        auto dock = GnomeDock::open(std::move(settings), std::make_shared<DesktopEntries>());
        if (dock) {
            host.dockPreferences = *dock;
            logger.info("Dock: GNOME's favourites (GSettings), %{public}s",
                        (*dock)->hasDockSettings() ? "with the dock extension's settings"
                                                   : "without a dock extension's settings");
            return;
        }
        reason = "GNOME's dock is out of reach (" + dock.error().message + ")";
    } else {
        // `other` stands for no particular desktop, so its name comes from foundDesktopName; a
        // Plasma session takes sessionDesktopName's and is reported as having no dock this program
        // can change.
        const std::string name = desktop == SessionDesktop::other ? foundDesktopName() : sessionDesktopName(desktop);
        reason = name + " has no dock this program can change";
    }
    host.dockPreferences = std::make_shared<UnavailablePreferencesDomain>(reason);
    logger.info("Dock: none \u2014 %{public}s", reason);
}

}  // namespace nookery
