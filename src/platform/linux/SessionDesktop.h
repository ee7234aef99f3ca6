#pragma once

#include "foundation/Result.h"

#include <memory>
#include <string>
#include <string_view>

namespace nookery {

class ProcessPort;
class DesktopPictures;

// The desktops whose own settings this program uses.
enum class SessionDesktop { gnome, plasma, xfce, cinnamon, mate, other };

// The desktop XDG_CURRENT_DESKTOP's value names (a colon-separated list such as "ubuntu:GNOME"): its first entry
// that names a known desktop, in any letter case ("GNOME", "KDE", "XFCE", "X-Cinnamon" or "Cinnamon", "MATE").
SessionDesktop sessionDesktopOf(std::string_view currentDesktop);
// The desktop of this session, from the environment.
SessionDesktop currentSessionDesktop();
// How the log names it: "GNOME", "Plasma", "Xfce", "Cinnamon", "MATE".
const char* sessionDesktopName(SessionDesktop desktop);

// The desktop pictures of a session whose desktop keeps them in a settings tool (GNOME, Cinnamon and MATE through
// `gsettings`, Xfce through `xfconf-query`, each found along PATH), or the reason there are none: another desktop,
// or the tool or its settings missing.
Result<std::shared_ptr<DesktopPictures>> toolDesktopPictures(SessionDesktop desktop,
                                                             std::shared_ptr<ProcessPort> processes);

}  // namespace nookery
