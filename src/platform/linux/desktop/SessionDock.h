#pragma once

#include <memory>

namespace nookery {

class GioSettings;
class Logger;
struct Host;

// Puts the session's own dock behind the host's Dock domain: GNOME's favourites (GnomeDock) when the session is
// GNOME and its settings (`settings`, the session's when null) have them. On any other desktop, or when GNOME's
// settings lack them, puts in a domain that is unavailable with the reason, naming the desktop found, so that no
// Dock is claimed to be changed or restarted; says which in one line of the log.
void useSessionDock(Host& host, const Logger& logger, std::shared_ptr<const GioSettings> settings = nullptr);

}  // namespace nookery
