#include "platform/qt/X11Windows.h"

#include "support/Eventually.h"
#include "support/XcbTestWindows.h"
#include "support/XvfbDisplay.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace nookery::test {
namespace {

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
    const QRect bottomPanel(0, screen->height_in_pixels - 30, screen->width_in_pixels, 30);
    const xcb_window_t panel = showXcbTestWindow(connection, screen, bottomPanel, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_window_t ordinary =
        showXcbTestWindow(connection, screen, QRect(300, 200, 200, 150), "_NET_WM_WINDOW_TYPE_NORMAL");
    ASSERT_TRUE(eventually([&] {
        return xcbTestWindowListed(connection, screen->root, panel) && xcbTestWindowListed(connection, screen->root, ordinary);
    })) << "openbox manages both windows";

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
