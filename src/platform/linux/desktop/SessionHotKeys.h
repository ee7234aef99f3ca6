#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

#include <xcb/xcb.h>

namespace nookery {

class HotKeyPlatform;
class Logger;

// What decides where global hot keys can come from.
struct HotKeySessionFacts {
    QString platformName;                       // Qt's platform plugin: "xcb", "wayland", "offscreen", ...
    xcb_connection_t* x11Connection = nullptr;  // the application's X connection, if it has one
    bool waylandDisplay = false;                // WAYLAND_DISPLAY is set
    bool x11Display = false;                    // DISPLAY is set
    bool waylandSessionType = false;            // XDG_SESSION_TYPE is "wayland"
    // The facts of the running application and its environment.
    static HotKeySessionFacts current();
};

enum class HotKeySession {
    x11,      // key grabs on the application's X connection, in an X11 session
    wayland,  // a Wayland session, also when the program runs through XWayland: there an X grab fires only while
              // an X11 window has the focus, so only the desktop's GlobalShortcuts portal can register hot keys
    none,     // no display the program can grab on (a headless platform): the simulated registry stays
};

HotKeySession hotKeySessionOf(const HotKeySessionFacts& facts);

// The hot keys of the running session: X11 key grabs (XcbHotKeys) on an X11 session; on Wayland the desktop's
// GlobalShortcuts portal on `bus` (PortalHotKeys), or the refusing WaylandHotKeys when the bus is not connected;
// `simulated` otherwise. Logs the choice in one line. Main thread, with a QGuiApplication.
std::shared_ptr<HotKeyPlatform> sessionHotKeys(std::shared_ptr<HotKeyPlatform> simulated, const Logger& logger,
                                               QDBusConnection bus,
                                               const HotKeySessionFacts& facts = HotKeySessionFacts::current());

}  // namespace nookery
