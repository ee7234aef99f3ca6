#pragma once

#include <QDBusConnection>

namespace nookery {

class Logger;
struct Host;

// Puts the session's own desktop pictures into the host, chosen from XDG_CURRENT_DESKTOP: GNOME's, Cinnamon's and
// MATE's background settings, Xfce's per-monitor backdrops, Plasma's per-display pictures through the shell on
// `sessionBus`. On any other desktop, or when the desktop's settings cannot be reached, puts in pictures that are
// unavailable with the reason, naming the desktop found; says which in one line of the log.
void useSessionDesktopPictures(Host& host, QDBusConnection sessionBus, const Logger& logger);

}  // namespace nookery
