#pragma once

#include "platform/linux/SessionWindows.h"

#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace nookery {

// The windows of an X11 session, on a connection of its own to the display the environment names (DISPLAY).
// The top-level windows are the window manager's client list (_NET_CLIENT_LIST), or the root window's children
// when no window manager keeps one; a window's process is the process of the local client that made it, as the
// server's X-Resource extension names it, else its _NET_WM_PID. A close request goes only to a window that takes
// WM_DELETE_WINDOW: as _NET_CLOSE_WINDOW to the window manager when it supports it, else as WM_DELETE_WINDOW
// itself (which is what the window manager would send): the application decides, asking to save or refusing.
// Thread-safe.
class XcbSessionWindows final : public SessionWindows {
public:
    // None when no X display can be reached.
    static std::shared_ptr<XcbSessionWindows> connect(const char* display = nullptr);
    ~XcbSessionWindows() override;

    bool canRequestClose() const override { return true; }
    std::vector<Window> topLevelWindows() const override;
    bool requestClose(std::uint32_t window) override;

    struct Atoms;

private:
    XcbSessionWindows(xcb_connection_t* connection, std::unique_ptr<Atoms> atoms);
    // Whether the window lists WM_DELETE_WINDOW among its WM_PROTOCOLS.
    bool takesDeleteWindow(std::uint32_t window) const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::unique_ptr<Atoms> atoms_;
};

}  // namespace nookery
