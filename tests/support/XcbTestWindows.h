#pragma once

// Windows a test makes on its own X server, over a connection of its own, as another program (a desktop's panel, an
// ordinary application) would.

#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nookery::test {

inline xcb_atom_t xcbTestAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Maps a window of the window type `type` (an atom's name) at a place of its own. A panel along the bottom of the
// screen also reserves its room there (`reservesBottom`: its struts), as a desktop's panel does.
inline xcb_window_t showXcbTestWindow(xcb_connection_t* connection, const xcb_screen_t* screen, const QRect& place,
                                      const char* type, bool reservesBottom = false) {
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t background = screen->black_pixel;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(place.x()), int16_t(place.y()),
                      uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const xcb_atom_t typeAtom = xcbTestAtom(connection, type);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, xcbTestAtom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &typeAtom);
    if (reservesBottom) {
        const uint32_t bottom = uint32_t(screen->height_in_pixels - place.top());
        const uint32_t strut[12] = {0, 0, 0, bottom, 0, 0, 0, 0, 0, 0, uint32_t(place.left()), uint32_t(place.right())};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            xcbTestAtom(connection, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, xcbTestAtom(connection, "_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, strut);
    }
    // WM_NORMAL_HINTS: the place and size are the user's (USPosition, USSize), which the window manager keeps.
    uint32_t hints[18] = {1 | 2, uint32_t(place.x()), uint32_t(place.y()), uint32_t(place.width()),
                          uint32_t(place.height())};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

// Whether the window manager lists `window` among its clients (_NET_CLIENT_LIST of the root).
inline bool xcbTestWindowListed(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, xcbTestAtom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
        nullptr);
    bool found = false;
    if (reply) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || windows[i] == window;
    }
    std::free(reply);
    return found;
}

}  // namespace nookery::test
