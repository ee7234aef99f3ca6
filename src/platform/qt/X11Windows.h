#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>
#include <optional>

class QWindow;
struct xcb_connection_t;

namespace nookery {

class SelectionOwnerFilter;

// What the floating panels ask of an X11 window manager, over Qt's own X connection. Off X11 (Wayland, offscreen)
// each does nothing. GUI thread only, after the QGuiApplication exists.
namespace x11 {

// Asks, before the window is first mapped, for a place on every workspace and for none in the taskbar or the pager:
// _NET_WM_STATE_STICKY, _SKIP_TASKBAR and _SKIP_PAGER join its _NET_WM_STATE, which Qt merges its own states into
// when it maps the window. fluxbox and icewm list a window of the utility type in their taskbars unless it asks
// not to be (xfwm4 and marco leave it out by themselves). (A desktop number of 0xFFFFFFFF set before mapping is no
// use: xfwm4 reads it as its last workspace.) Creates the native window if need be.
void askFloatingStatesBeforeMapping(QWindow* window);
// Gives a window drawn in the screen's own visual the screen's default colormap in place of the one Qt made for it.
// The window looks the same either way, but a screenshot tool that reads the screen window by window (xwd) reads a
// window of a colormap or visual of its own whole, as if it were not cut to its shape. Nothing for a window of
// another visual. Creates the native window if need be.
void useScreenColormap(QWindow* window);
// Asks, once the window manager manages the window, for every workspace through the _NET_WM_DESKTOP request, the
// way openbox honours.
void askAllWorkspaces(QWindow* window);
// Whether a native event of Qt's is the server's report that `window` was mapped.
bool isMapNotify(const QByteArray& eventType, const void* message, const QWindow* window);
// Maps the window again when the server has it unmapped: a window shown while one window manager ended (the map
// request went to the ending manager, which never answered it) stays unmapped, and the next manager adopts only the
// windows it finds mapped. Nothing for a window without a native window.
void mapAgainIfUnmapped(QWindow* window);
// Sends what Qt queued on its connection to the server now.
void flush();
// Whether the server has a mouse button down now (after everything Qt sent before); none off X11.
std::optional<bool> mouseButtonDown();
// The desktop's panel (a window of the dock type that the window manager lists) under a point of the screen, in
// the root window's coordinates; empty when there is none. On Qt's connection, or on `connection` when given.
QRect panelAt(const QPoint& at);
QRect panelAt(xcb_connection_t* connection, const QPoint& at);

}  // namespace x11

// Whether a compositing manager draws the windows, followed while the program runs. On X11 the manager of screen n
// owns the selection _NET_WM_CM_S<n>: its owner is asked once, then followed through the XFixes events of the
// selection, which arrive on Qt's connection. Off X11 windows are always composited. One instance, made at first
// use as a child of the application.
class CompositingWatch : public QObject {
    Q_OBJECT
public:
    static CompositingWatch& instance();
    ~CompositingWatch() override;
    bool active() const { return active_; }

signals:
    void activeChanged(bool active);

private:
    CompositingWatch();
    std::unique_ptr<SelectionOwnerFilter> filter_;
    bool active_ = true;
};

// The coming and going of X11 window managers: the manager of screen n owns the selection WM_S<n>, and `changed`
// is emitted each time that selection gets a new owner or loses its owner (a window manager ended, started or
// replaced another). Nothing off X11. One instance, made at first use as a child of the application.
class WindowManagerWatch : public QObject {
    Q_OBJECT
public:
    static WindowManagerWatch& instance();
    ~WindowManagerWatch() override;

signals:
    void changed();

private:
    WindowManagerWatch();
    std::unique_ptr<SelectionOwnerFilter> filter_;
};

}  // namespace nookery
