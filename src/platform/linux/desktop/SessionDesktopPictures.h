#pragma once

#include <QDBusConnection>

namespace nookery {

class Logger;
struct Host;

// Puts the session's own desktop pictures into the host, chosen from XDG_CURRENT_DESKTOP: GNOME's, Cinnamon's and
// MATE's background settings, Xfce's per-monitor backdrops, Plasma's per-display pictures through the shell on
// `sessionBus`. Keeps the simulated ones on any other desktop, or when the desktop's settings cannot be reached, and
// says which in one line of the log.
void useSessionDesktopPictures(Host& host, QDBusConnection sessionBus, const Logger& logger);

}  // namespace nookery
