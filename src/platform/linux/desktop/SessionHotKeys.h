#pragma once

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
    // The facts of the running application and its environment.
    static HotKeySessionFacts current();
};

enum class HotKeySession {
    x11,      // key grabs on the application's X connection
    wayland,  // no global key grab exists
    none,     // no display the program can grab on (a headless platform): the simulated registry stays
};

HotKeySession hotKeySessionOf(const HotKeySessionFacts& facts);

// The hot keys of the running session: X11 key grabs (XcbHotKeys) on an X11 session, the refusing WaylandHotKeys
// on Wayland, and `simulated` otherwise; logs the choice in one line. Main thread, with a QGuiApplication.
std::shared_ptr<HotKeyPlatform> sessionHotKeys(std::shared_ptr<HotKeyPlatform> simulated, const Logger& logger,
                                               const HotKeySessionFacts& facts = HotKeySessionFacts::current());

}  // namespace nookery
