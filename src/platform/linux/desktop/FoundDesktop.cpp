/*
 * Builds a printable name for the session's desktop by asking the display server first and falling
 * back to the environment. foundDesktopName() uses the environment to choose between a Wayland,
 * X11 or displayless session, then calls the matching probe. The Wayland probe identifies the
 * process behind the socket, while the X11 probe reads properties the window manager left on its
 * own window. Both return none on failure, which sends the caller to its fallbacks. Nothing is
 * kept between calls: each probe opens its own connection and closes it.
 */
#include "platform/linux/desktop/FoundDesktop.h"

#include "foundation/UTF8.h"

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace nookery {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers only test
// empty().
std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? validUTF8(value) : std::string();
}

// The 0 for only_if_exists lets the server create an unknown atom, so XCB_ATOM_NONE here means the
// request failed, not that the name is new.
xcb_atom_t foundDesktopAtom(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The value of a window's property of that type, or none.
std::optional<std::string> foundDesktopProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                                xcb_atom_t type) {
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer value is cut
    // there.
    auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A property that doesn't exist still gets a reply, with format 0, and one of another type
    // gets a reply without its value, so a non-null reply alone proves nothing.
    if (!reply || reply->type != type || reply->format == 0) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The window the window manager names on `window` as its check window, or none.
std::optional<xcb_window_t> checkWindowOn(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t check) {
    auto bytes = foundDesktopProperty(connection, window, check, XCB_ATOM_WINDOW);
    // A window id takes four bytes; a shorter value would make the copy below read past the data.
    if (!bytes || bytes->size() < 4) return std::nullopt;
    xcb_window_t named = XCB_WINDOW_NONE;
    std::memcpy(&named, bytes->data(), 4);
    return named;
}

}  // namespace

std::optional<std::string> waylandCompositorName() {
    const std::string display = environmentText("WAYLAND_DISPLAY");
    if (display.empty()) return std::nullopt;
    std::string path = display;
    // A relative name such as "wayland-0" with a runtime directory of "/run/user/1000" gives
    // "/run/user/1000/wayland-0"; an absolute path is used as it stands.
    if (path.front() != '/') {
        const std::string runtime = environmentText("XDG_RUNTIME_DIR");
        if (runtime.empty()) return std::nullopt;
        path = runtime + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero has to fit too, so with Linux's 108-byte sun_path a path of 107
    // characters passes and one of 108 is refused.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The peer's credentials exist only once connected, so the order of the tests matters. The
    // kernel gives pid 0 for a process outside this pid namespace, which counts as unknown.
    const bool known = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0;
    close(fd);
    if (!known) return std::nullopt;
    // The kernel keeps at most 15 characters of a process name here. If the process has ended
    // meanwhile, the read fails and the result is none.
    std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) return std::nullopt;
    return validUTF8(name);
}

std::optional<std::string> x11WindowManagerName(const std::string& display) {
    xcb_connection_t* raw = xcb_connect(display.c_str(), nullptr);
    // xcb_connect() returns an object even when connecting failed, and that object must be
    // disconnected too, so ownership is taken before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(raw, &xcb_disconnect);
    if (!raw || xcb_connection_has_error(raw)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(raw)).data;
    if (!screen) return std::nullopt;
    const xcb_atom_t check = foundDesktopAtom(raw, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = foundDesktopAtom(raw, "_NET_WM_NAME");
    const xcb_atom_t utf8 = foundDesktopAtom(raw, "UTF8_STRING");
    if (check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return std::nullopt;
    // The check window names itself too while the window manager runs; one left behind by a window manager that
    // is gone does not.
    const auto wmWindow = checkWindowOn(raw, screen->root, check);
    // If the root names window 7, window 7 must also name 7. A failed second read is none, which
    // differs from a found window and is refused as well.
    if (!wmWindow || checkWindowOn(raw, *wmWindow, check) != wmWindow) return std::nullopt;
    auto text = foundDesktopProperty(raw, *wmWindow, name, utf8);
    if (!text) text = foundDesktopProperty(raw, *wmWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    if (!text || text->empty()) return std::nullopt;
    return validUTF8(*text);
}

std::string foundDesktopName() {
    // Wayland is tested before DISPLAY because a Wayland session often sets DISPLAY too, for its
    // X11 programs.
    const bool wayland = !environmentText("WAYLAND_DISPLAY").empty() || environmentText("XDG_SESSION_TYPE") == "wayland";
    const std::string sessionDesktop = environmentText("XDG_SESSION_DESKTOP");
    std::string name;
    if (wayland) {
        if (auto compositor = waylandCompositorName()) name = *compositor;
        else if (!environmentText("SWAYSOCK").empty()) name = "sway";
        else name = sessionDesktop.empty() ? "a Wayland compositor" : sessionDesktop;
    } else if (const std::string display = environmentText("DISPLAY"); !display.empty()) {
        if (auto windowManager = x11WindowManagerName(display)) name = *windowManager;
        else name = sessionDesktop.empty() ? "an X11 session" : sessionDesktop;
    } else {
        name = sessionDesktop.empty() ? "a session without a display" : sessionDesktop;
    }
    // An empty XDG_CURRENT_DESKTOP is reported as unset.
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (!current || !*current) return name + " (XDG_CURRENT_DESKTOP is unset)";
    return name + " (XDG_CURRENT_DESKTOP=" + validUTF8(current) + ")";
}

}  // namespace nookery
