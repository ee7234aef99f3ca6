#include "platform/linux/SessionDesktop.h"

#include "platform/linux/GSettingsDesktopPictures.h"
#include "platform/linux/SettingsTools.h"
#include "platform/linux/XfceDesktopPictures.h"

#include <cstdlib>

namespace nookery {

SessionDesktop sessionDesktopOf(std::string_view currentDesktop) {
    size_t start = 0;
    while (start <= currentDesktop.size()) {
        size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        const auto entry = currentDesktop.substr(start, end - start);
        struct Known {
            const char* name;
            SessionDesktop desktop;
        };
        for (const Known known : {Known{"GNOME", SessionDesktop::gnome}, Known{"KDE", SessionDesktop::plasma},
                                  Known{"XFCE", SessionDesktop::xfce}, Known{"X-Cinnamon", SessionDesktop::cinnamon},
                                  Known{"Cinnamon", SessionDesktop::cinnamon}, Known{"MATE", SessionDesktop::mate}})
            if (desktopListNames(entry, known.name)) return known.desktop;
        start = end + 1;
    }
    return SessionDesktop::other;
}

SessionDesktop currentSessionDesktop() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    return sessionDesktopOf(value ? value : "");
}

const char* sessionDesktopName(SessionDesktop desktop) {
    switch (desktop) {
    case SessionDesktop::gnome: return "GNOME";
    case SessionDesktop::plasma: return "Plasma";
    case SessionDesktop::xfce: return "Xfce";
    case SessionDesktop::cinnamon: return "Cinnamon";
    case SessionDesktop::mate: return "MATE";
    case SessionDesktop::other: break;
    }
    return "another desktop";
}

Result<std::shared_ptr<DesktopPictures>> toolDesktopPictures(SessionDesktop desktop,
                                                             std::shared_ptr<ProcessPort> processes) {
    const BackgroundSchema* schema = desktop == SessionDesktop::gnome      ? &kGnomeBackground
                                     : desktop == SessionDesktop::cinnamon ? &kCinnamonBackground
                                     : desktop == SessionDesktop::mate     ? &kMateBackground
                                                                           : nullptr;
    if (schema) {
        auto gsettings = findToolAlongPath("gsettings");
        if (!gsettings) return Error{0, "no gsettings tool along PATH", {}, {}};
        auto pictures = GSettingsDesktopPictures::open(std::move(processes), *gsettings, *schema);
        if (!pictures) return pictures.error();
        return std::shared_ptr<DesktopPictures>(*pictures);
    }
    if (desktop == SessionDesktop::xfce) {
        auto tool = findToolAlongPath("xfconf-query");
        if (!tool) return Error{0, "no xfconf-query tool along PATH", {}, {}};
        auto pictures = XfceDesktopPictures::open(std::move(processes), *tool);
        if (!pictures) return pictures.error();
        return std::shared_ptr<DesktopPictures>(*pictures);
    }
    return Error{0, std::string(sessionDesktopName(desktop)) + " keeps no desktop pictures in a settings tool", {}, {}};
}

}  // namespace nookery
