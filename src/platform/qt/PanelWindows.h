#pragma once

#include <QString>

namespace nookery {

// How this session gives the program's floating panels (frameless, above other windows, never focused, in no
// taskbar) and where its popover opens without a point from the panel's host. Chosen once per session.
namespace panelwindows {

enum class Kind {
    // An X11 session: the window manager keeps a panel on every workspace and out of the taskbar when asked
    // (extended window manager hints), and a compositing manager fades it by the window's opacity property.
    managedX11,
    // A Wayland session, the program's windows through Xwayland: a panel is an unmanaged (override-redirect)
    // window, placed by the program, shown above the compositor's windows, never given the keyboard and never
    // listed. The compositor ignores the opacity property: a panel fades by its own painting.
    unmanagedXwayland,
    // A Wayland session without an X display: a panel is an ordinary toplevel, placed, stacked and focused as the
    // compositor decides; it fades by its own painting.
    ordinaryWayland,
    // No window system (the offscreen platform of the tests): panels are plain windows drawn off the screen.
    offscreen,
};

// Before the application object exists: in a Wayland session whose X display (Xwayland) answers, and where no Qt
// platform was asked for, asks Qt for its X11 platform, the one where a panel can be kept from the focus.
void chooseBeforeApplication();

// What the running application's platform gives (GUI thread, after the application object exists). A display of
// the X11 platform is Xwayland when its screens are Xwayland's outputs (named "XWAYLAND<n>").
Kind kind();

// Whether the window system fades a window by its opacity property.
bool fadesByWindowOpacity();

// The one line the program logs at start about its panels in this session.
QString description(Kind kind);

}  // namespace panelwindows

}  // namespace nookery
