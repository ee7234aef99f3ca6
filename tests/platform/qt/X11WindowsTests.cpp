#include "platform/qt/X11Windows.h"

#include "support/Eventually.h"
#include "support/XvfbDisplay.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nookery::test {
namespace {

xcb_atom_t x11WindowsTestAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The panel a pop-up opens beside is found among the window manager's clients by its dock type, where the server
// has it on the screen; an ordinary window under the point is no panel.
TEST(X11WindowsPanelTest, APanelIsTheDockWindowUnderThePointWhereTheServerHasIt) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "openbox", "xprop", "xmessage"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
    QProcess windowManager;
    ASSERT_TRUE(xvfb.startWindowManager(windowManager)) << "openbox came up and manages windows";

    xcb_connection_t* connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t windowType = x11WindowsTestAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t clientList = x11WindowsTestAtom(connection, "_NET_CLIENT_LIST");
    // A window at a place of its own, of the dock type or not.
    const auto show = [&](const QRect& place, const char* type) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(place.x()),
                          int16_t(place.y()), uint16_t(place.width()), uint16_t(place.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t typeAtom = x11WindowsTestAtom(connection, type);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, windowType, XCB_ATOM_ATOM, 32, 1, &typeAtom);
        // WM_NORMAL_HINTS: the place and size are the user's (USPosition, USSize), which the window manager keeps.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(place.x()), std::uint32_t(place.y()),
                                   std::uint32_t(place.width()), std::uint32_t(place.height())};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return window;
    };
    const auto listed = [&](xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, screen->root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        bool found = false;
        if (reply) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || windows[i] == window;
        }
        std::free(reply);
        return found;
    };
    const QRect bottomPanel(0, screen->height_in_pixels - 30, screen->width_in_pixels, 30);
    const xcb_window_t panel = show(bottomPanel, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t ordinary = show(QRect(300, 200, 200, 150), "_NET_WM_WINDOW_TYPE_NORMAL");
    ASSERT_TRUE(eventually([&] { return listed(panel) && listed(ordinary); })) << "openbox manages both windows";

    EXPECT_EQ(x11::panelAt(connection, bottomPanel.center()), bottomPanel);
    EXPECT_EQ(x11::panelAt(connection, QPoint(bottomPanel.right(), bottomPanel.top())), bottomPanel);
    EXPECT_EQ(x11::panelAt(connection, QPoint(5, bottomPanel.top() - 1)), QRect()) << "just above the panel";
    EXPECT_EQ(x11::panelAt(connection, QPoint(400, 275)), QRect()) << "an ordinary window is no panel";

    xcb_disconnect(connection);
    windowManager.terminate();
    if (!windowManager.waitForFinished(kHangLimitMs)) windowManager.kill();
}

}  // namespace
}  // namespace nookery::test
