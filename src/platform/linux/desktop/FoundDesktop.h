#pragma once

#include <optional>
#include <string>

namespace nookery {

// How the log and the reasons of a missing service name this session's desktop where XDG_CURRENT_DESKTOP names
// none this program knows: the window manager or compositor found (the X11 window manager by the name it gives
// itself; the Wayland compositor by the name of the process behind its socket, else sway by SWAYSOCK, else by
// XDG_SESSION_DESKTOP, when set) and what XDG_CURRENT_DESKTOP holds, as in "Openbox (XDG_CURRENT_DESKTOP is unset)".
std::string foundDesktopName();

// The name the X11 window manager on `display` gives itself (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window);
// none when the display cannot be reached or no window manager says its name.
std::optional<std::string> x11WindowManagerName(const std::string& display);

// The name of the process that serves the Wayland socket of WAYLAND_DISPLAY (under XDG_RUNTIME_DIR unless a path),
// as the kernel tells its peer ("weston", "sway"); none when there is no such socket or its process cannot be seen.
std::optional<std::string> waylandCompositorName();

}  // namespace nookery
