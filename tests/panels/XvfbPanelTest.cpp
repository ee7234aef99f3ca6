// A floating panel on a real X server: it floats above, is on every workspace under each window manager, does not
// take the input focus, and the window the person was typing in keeps it; it is cut to its card while no
// compositing manager runs; a drag on it moves it even while the menu-bar popover is open. The tests run their own
// Xvfb and are skipped, saying why, only when a program they need cannot be started.

#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/XvfbDesktop.h"
#include "support/XvfbDisplay.h"
#include "support/XwdScreenshot.h"

#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace nookery::test {
namespace {

// The panel's window now, from what the panel probe wrote (taken onto `output` without waiting for more): the probe
// names each new native window the panel gets (one of another depth when a compositing manager comes or goes).
xcb_window_t xvfbPanelProbeWindow(QProcess& probe, QString& output) {
    while (probe.waitForReadyRead(0)) output += QString::fromLocal8Bit(probe.readAllStandardOutput());
    output += QString::fromLocal8Bit(probe.readAllStandardOutput());
    xcb_window_t window = XCB_WINDOW_NONE;
    for (const QString& line : output.split('\n'))
        if (line.startsWith("window ")) window = line.mid(7).trimmed().toUInt();
    return window;
}

// Whether a client owns the named selection (a compositing or window manager's) of the server.
bool xvfbPanelSelectionOwned(xcb_connection_t* connection, const char* selection) {
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(selection)), selection),
                                       nullptr);
    auto* owner = atom ? xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr)
                       : nullptr;
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

// Ends the panel probe (it quits when its input closes) and then `other`, which is told to.
void endXvfbPanelProbeAnd(QProcess& probe, QProcess& other) {
    probe.closeWriteChannel();
    for (QProcess* p : {&probe, &other}) {
        if (p->state() == QProcess::NotRunning) continue;
        if (p != &probe) p->terminate();
        if (!p->waitForFinished(kHangLimitMs)) p->kill();
        p->waitForFinished(kHangLimitMs);
    }
}

class XvfbPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xdotool", "xprop", "xwininfo", "xmessage"}))
            GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
        if (!server.ok()) GTEST_SKIP() << "Xvfb could not be started: " << server.error().toStdString();
    }
    void TearDown() override { endXvfbPanelProbeAnd(probe, person); }
    std::optional<QString> x(const QString& program, const QStringList& arguments) {
        return server.run(program, arguments);
    }
    std::string errors(QProcess& process) { return QString::fromLocal8Bit(process.readAllStandardError()).toStdString(); }

    // The probe makes the program's data folder in the home it is given.
    TempHome home;
    XvfbDisplay server;
    QProcess person;
    QProcess probe;
};

TEST_F(XvfbPanelTest, ThePanelFloatsOnEveryWorkspaceAndLeavesTheFocusWhereItWas) {
    // The person's window, with the keyboard focus.
    server.start(person, "xmessage", {"-geometry", "300x100+40+40", "typing here"});
    // xdotool waits until the window is there.
    std::optional<QString> personWindow = x("xdotool", {"search", "--sync", "--onlyvisible", "--class", "Xmessage"});
    ASSERT_TRUE(personWindow && !personWindow->isEmpty()) << errors(person);
    personWindow = personWindow->split('\n').first();
    ASSERT_TRUE(x("xdotool", {"windowfocus", "--sync", *personWindow}));
    ASSERT_EQ(x("xdotool", {"getwindowfocus"}), personWindow);

    // It prints its lines once its panel is on screen.
    server.start(probe, NOOKERY_PANEL_PROBE, {});
    QString output;
    ASSERT_TRUE(XvfbDisplay::readLine(probe, output, "focus ")) << output.toStdString() << errors(probe);
    QString panelWindow;
    for (const QString& line : output.split('\n')) {
        if (line.startsWith("window ")) panelWindow = line.mid(7).trimmed();
        if (line.startsWith("focus ")) {
            EXPECT_EQ(line.trimmed(), "focus no") << "the program took the focus";
        }
    }
    ASSERT_FALSE(panelWindow.isEmpty());

    const auto info = x("xwininfo", {"-id", panelWindow});
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->contains("IsViewable")) << "the panel is on screen\n" << info->toStdString();
    EXPECT_EQ(x("xdotool", {"getwindowfocus"}), personWindow) << "the person's window keeps the focus";

    const auto props = x("xprop", {"-id", panelWindow, "_NET_WM_STATE", "_NET_WM_DESKTOP", "WM_HINTS"});
    ASSERT_TRUE(props);
    EXPECT_TRUE(props->contains("_NET_WM_STATE_ABOVE")) << props->toStdString();
    EXPECT_TRUE(props->contains("_NET_WM_STATE_STICKY")) << props->toStdString();
    EXPECT_TRUE(props->contains("Client accepts input or input focus: False")) << props->toStdString();

    // Above the person's window in the stacking order (the root lists its children bottom to top).
    const auto tree = x("xwininfo", {"-root", "-children"});
    ASSERT_TRUE(tree);
    const auto idOf = [](const QString& decimal) { return QStringLiteral("0x%1").arg(decimal.toULongLong(), 0, 16); };
    const qsizetype panelAt = tree->indexOf(idOf(panelWindow) + " ");
    const qsizetype personAt = tree->indexOf(idOf(*personWindow) + " ");
    ASSERT_GE(panelAt, 0) << tree->toStdString();
    ASSERT_GE(personAt, 0) << tree->toStdString();
    EXPECT_LT(panelAt, personAt) << "xwininfo lists the topmost child first\n" << tree->toStdString();
}

// Each step of a fade reaches the X server (where a compositor reads it) when it is made, not only the last one
// when the program next waits for events. The probe moves the fades on its virtual clock and, after each step,
// waits for the server to report the change before it makes the next one, so every step counts however slow the
// machine.
TEST_F(XvfbPanelTest, BothFadesSendTheirInBetweenOpacitiesToTheServer) {
    server.start(probe, NOOKERY_PANEL_PROBE, {"--fades"});
    ASSERT_TRUE(probe.waitForFinished(kHangLimitMs)) << errors(probe);
    const QString output = QString::fromLocal8Bit(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString() << errors(probe);
    for (const auto& [name, to] : {std::pair{"fade-in", 1.0}, std::pair{"fade-out", 0.0}}) {
        SCOPED_TRACE(name);
        QStringList values;
        for (const QString& line : output.split('\n'))
            if (line.startsWith(QLatin1String(name) + ' ')) values = line.mid(int(qstrlen(name)) + 1).split(' ');
        ASSERT_FALSE(values.isEmpty()) << output.toStdString();
        // Each value nearer the end than the one before, the last one the end, ...
        EXPECT_NEAR(values.back().toDouble(), to, 0.02) << output.toStdString();
        int between = 0;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const double value = values[i].toDouble();
            between += value > 0.02 && value < 0.98;
            if (i > 0) {
                EXPECT_LT(std::abs(to - value), std::abs(to - values[i - 1].toDouble())) << output.toStdString();
            }
        }
        // ... and one for each of the ten steps inside the 0.18 s at sixty steps a second. A fade whose steps stay
        // in the connection's buffer is reported as lost after its first value.
        EXPECT_EQ(between, 10) << output.toStdString();
    }
}

// A floating panel beside the open menu-bar popover, under a window manager: the person's first click on the panel
// reaches it, and its tooltips show although it never takes the focus.
class XvfbPanelWithPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xdotool", "xprop", "openbox", "xmessage"}))
            GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
        if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
        ASSERT_TRUE(xvfb.startWindowManager(windowManager)) << "openbox came up and manages windows";
        xvfb.start(probe, NOOKERY_PANEL_PROBE, {"--popover"});
        ASSERT_TRUE(waitForLine("background ")) << output.toStdString();
    }
    void TearDown() override { endXvfbPanelProbeAnd(probe, windowManager); }
    // Reads the probe's output until a whole line starts with `start`.
    bool waitForLine(const QString& start) { return XvfbDisplay::readLine(probe, output, start); }
    QString line(const QString& start) const {
        for (const QString& l : output.split('\n'))
            if (l.startsWith(start)) return l.trimmed();
        return {};
    }
    // "x y" of a "name x y" line.
    QStringList pointOf(const QString& name) const { return line(name + ' ').split(' ').mid(1); }

    TempHome home;
    XvfbDisplay xvfb;
    QProcess windowManager;
    QProcess probe;
    QString output;
};

TEST_F(XvfbPanelWithPopoverTest, OneClickOnAPanelButtonClosesThePopoverAndActs) {
    const QStringList keep = pointOf("keep");
    ASSERT_EQ(keep.size(), 2) << output.toStdString();
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", keep[0], keep[1], "click", "1"}));
    EXPECT_TRUE(waitForLine("popover closed")) << output.toStdString();
    EXPECT_TRUE(waitForLine("clicked keep")) << "the first click reached the panel\n" << output.toStdString();
}

// The press on the panel's ground goes to the panel with the pointer: the drag moves the panel by as much as the
// pointer moved, and nothing is clicked.
TEST_F(XvfbPanelWithPopoverTest, ADragOnAPanelClosesThePopoverAndMovesThePanel) {
    const QStringList ground = pointOf("background");
    const QString window = line("window ").mid(7);
    ASSERT_EQ(ground.size(), 2) << output.toStdString();
    const auto position = [&]() -> std::optional<QPoint> {
        const auto info = xvfb.run("xwininfo", {"-id", window});
        if (!info) return std::nullopt;
        QPoint at;
        for (const QString& l : info->split('\n')) {
            if (l.contains("Absolute upper-left X:")) at.setX(l.section(':', 1).trimmed().toInt());
            if (l.contains("Absolute upper-left Y:")) at.setY(l.section(':', 1).trimmed().toInt());
        }
        return at;
    };
    const auto before = position();
    ASSERT_TRUE(before);
    const int x = ground[0].toInt(), y = ground[1].toInt();
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", ground[0], ground[1], "mousedown", "1"}));
    ASSERT_TRUE(waitForLine("popover closed")) << output.toStdString();
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", QString::number(x + 40), QString::number(y + 25),
                                     "mousemove", "--sync", QString::number(x + 90), QString::number(y + 60),
                                     "mouseup", "1"}));
    const QPoint moved = *before + QPoint(90, 60);
    EXPECT_TRUE(pollUntil([&] { return position() == moved; }))
        << "the panel followed the pointer from " << before->x() << ',' << before->y() << " to "
        << position().value_or(QPoint()).x() << ',' << position().value_or(QPoint()).y();
    EXPECT_FALSE(output.contains("clicked keep")) << output.toStdString();
}

TEST_F(XvfbPanelWithPopoverTest, APanelButtonShowsItsTooltipOnHover) {
    const QStringList dismiss = pointOf("dismiss");
    ASSERT_EQ(dismiss.size(), 2) << output.toStdString();
    // The popover goes first (a click on the empty desktop), so the tooltip is the panel's own business.
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", "1000", "700", "click", "1"}));
    ASSERT_TRUE(waitForLine("popover closed")) << output.toStdString();
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", dismiss[0], dismiss[1]}));
    ASSERT_TRUE(xvfb.run("xdotool", {"mousemove", "--sync", QString::number(dismiss[0].toInt() + 1), dismiss[1]}));
    EXPECT_TRUE(waitForLine("tooltip ")) << output.toStdString();
    EXPECT_EQ(line("tooltip "), QStringLiteral("tooltip Dismiss"));
}


// The panel probe on a window manager's desktop.
using XvfbPanelDesktop = XvfbDesktop;

class XvfbPanelOnADesktop : public XvfbDesktopTest {
protected:
    void TearDown() override { endXvfbPanelProbeAnd(probe, windowManager); }

    // The probe makes the program's data folder in the home it is given.
    TempHome probeHome;
    QProcess probe;
};

// The heads-up under each window manager: on the workspace the person is on when it shows, and still there after the
// person moves to another workspace. xfwm4 runs as on an Xfce session without compositing.
class XvfbPanelWorkspaceTest : public XvfbPanelOnADesktop {
protected:
    void SetUp() override { startDesktop({"xprop", "xwininfo", "xdotool", "xmessage"}); }
};

TEST_P(XvfbPanelWorkspaceTest, ThePanelIsOnTheCurrentWorkspaceAndStaysOnEveryOther) {
    const auto desktops = xvfb.run("xprop", {"-root", "_NET_NUMBER_OF_DESKTOPS"});
    ASSERT_TRUE(desktops && desktops->section('=', 1).trimmed().toInt() >= 3) << desktops.value_or("").toStdString();
    xvfb.start(probe, NOOKERY_PANEL_PROBE, {});
    QString output;
    ASSERT_TRUE(XvfbDisplay::readLine(probe, output, "focus ")) << output.toStdString();
    const QString window = output.section("window ", 1).section('\n', 0, 0).trimmed();
    const auto viewable = [&] {
        const auto info = xvfb.run("xwininfo", {"-id", window});
        return info && info->contains("IsViewable");
    };
    EXPECT_TRUE(viewable()) << "the panel is on the workspace the person is on";
    for (const char* desktop : {"2", "1"}) {
        ASSERT_TRUE(xvfb.run("xdotool", {"set_desktop", desktop}));
        ASSERT_TRUE(pollUntil([&] {
            return xvfb.run("xprop", {"-root", "_NET_CURRENT_DESKTOP"}).value_or("").endsWith(" = " + QString(desktop));
        }));
        EXPECT_TRUE(viewable()) << "the panel is on workspace " << desktop;
    }
    const auto props = xvfb.run("xprop", {"-id", window, "_NET_WM_DESKTOP"});
    EXPECT_EQ(props.value_or("").toStdString(), "_NET_WM_DESKTOP(CARDINAL) = 4294967295") << "the window manager has it on all";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbPanelWorkspaceTest,
                         ::testing::Values(XvfbPanelDesktop{"openbox", {"--sm-disable"}, false},
                                           XvfbPanelDesktop{"xfwm4", {"--compositor=off"}, true}),
                         xvfbDesktopName);

// What the X server says of a window's bounding shape: none when it is not cut, else its extents, and whether the
// given window points are inside it.
struct XvfbPanelShape {
    std::optional<QRect> extents;
    std::vector<bool> contains;
};

std::optional<XvfbPanelShape> xvfbPanelShape(const QString& display, xcb_window_t window, const std::vector<QPoint>& points) {
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    std::optional<XvfbPanelShape> result;
    auto* extents = xcb_shape_query_extents_reply(connection, xcb_shape_query_extents(connection, window), nullptr);
    auto* rectangles = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (extents && rectangles) {
        result.emplace();
        if (extents->bounding_shaped)
            result->extents = QRect(extents->bounding_shape_extents_x, extents->bounding_shape_extents_y,
                                    extents->bounding_shape_extents_width, extents->bounding_shape_extents_height);
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rectangles);
        const int count = xcb_shape_get_rectangles_rectangles_length(rectangles);
        for (const QPoint& point : points) {
            bool inside = false;
            for (int i = 0; i < count && !inside; ++i) inside = QRect(r[i].x, r[i].y, r[i].width, r[i].height).contains(point);
            result->contains.push_back(inside);
        }
    }
    std::free(extents);
    std::free(rectangles);
    xcb_disconnect(connection);
    return result;
}

// The heads-up under openbox, with and without xcompmgr. Its card sits 20 points inside the panel on every side,
// with corners of radius 14.
class XvfbPanelShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "openbox", "xmessage", "xprop", "xcompmgr"}))
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
        ASSERT_TRUE(xvfb.startWindowManager(windowManager)) << "openbox came up and manages windows";
    }
    void TearDown() override {
        endXvfbPanelProbeAnd(probe, windowManager);
        stopCompositor();
    }
    // Starts xcompmgr and returns once it owns the compositing manager's selection.
    bool startCompositor() {
        xvfb.start(compositor, "xcompmgr", {});
        return compositor.waitForStarted(kHangLimitMs) && pollUntil([&] { return compositorOwnsSelection(); });
    }
    void stopCompositor() {
        if (compositor.state() == QProcess::NotRunning) return;
        compositor.terminate();
        if (!compositor.waitForFinished(kHangLimitMs)) compositor.kill();
    }
    bool compositorOwnsSelection() const {
        xcb_connection_t* connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
        const bool owned = xvfbPanelSelectionOwned(connection, "_NET_WM_CM_S0");
        xcb_disconnect(connection);
        return owned;
    }
    // Shows the heads-up; its window.
    xcb_window_t showPanel() {
        xvfb.start(probe, NOOKERY_PANEL_PROBE, {});
        if (!XvfbDisplay::readLine(probe, output, "focus ")) return XCB_WINDOW_NONE;
        return currentWindow();
    }
    xcb_window_t currentWindow() { return xvfbPanelProbeWindow(probe, output); }
    QSize sizeOf(xcb_window_t window) const {
        xcb_connection_t* connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
        std::free(geometry);
        xcb_disconnect(connection);
        return size;
    }
    // Whether the window is cut to the card: the card's rectangle its extents, the corners of the card outside
    // it, the points just inside the corners' curves inside.
    bool cutToCard(xcb_window_t window) const {
        const QSize size = sizeOf(window);
        const QRect card(20, 20, size.width() - 40, size.height() - 40);
        const auto shape = xvfbPanelShape(xvfb.name(), window,
                                          {card.topLeft(), card.bottomRight(), QPoint(card.left() + 14, card.top()),
                                           QPoint(card.right(), card.bottom() - 14), card.center()});
        return shape && shape->extents == card && shape->contains == std::vector<bool>{false, false, true, true, true};
    }
    bool uncut(xcb_window_t window) const {
        const auto shape = xvfbPanelShape(xvfb.name(), window, {});
        return shape && !shape->extents;
    }

    // The probe makes the program's data folder in the home it is given.
    TempHome probeHome;
    XvfbDisplay xvfb;
    QProcess windowManager;
    QProcess compositor;
    QProcess probe;
    QString output;
};

TEST_F(XvfbPanelShapeTest, WithoutACompositorThePanelIsCutToItsCardAndFollowsOneComingAndGoing) {
    const xcb_window_t window = showPanel();
    ASSERT_NE(window, XCB_WINDOW_NONE) << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    EXPECT_TRUE(pollUntil([&] { return cutToCard(currentWindow()); })) << "cut to its card without a compositor";
    ASSERT_TRUE(startCompositor()) << "xcompmgr came up";
    EXPECT_TRUE(pollUntil([&] { return uncut(currentWindow()); })) << "whole once a compositor runs";
    stopCompositor();
    EXPECT_TRUE(pollUntil([&] { return cutToCard(currentWindow()); })) << "cut again once the compositor is gone";
}

TEST_F(XvfbPanelShapeTest, UnderACompositorThePanelIsWhole) {
    ASSERT_TRUE(startCompositor()) << "xcompmgr came up";
    const xcb_window_t window = showPanel();
    ASSERT_NE(window, XCB_WINDOW_NONE) << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    EXPECT_TRUE(uncut(window));
}


// The heads-up on the desktops people run without a compositing manager, the root painted one colour behind it:
// a screenshot shows that colour around the card (the panel itself is transparent), and the window manager keeps
// the panel out of its taskbar and pager. xfwm4 runs with its compositor off.
class XvfbPanelDesktopTest : public XvfbPanelOnADesktop {
protected:
    static constexpr uint32_t kRootColour = 0x3366CC;

    void SetUp() override {
        startDesktop({"xmessage", "xprop", "xwd"});
        if (IsSkipped() || HasFatalFailure()) return;
        connection = xcb_connect(xvfb.name().toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    void TearDown() override {
        XvfbPanelOnADesktop::TearDown();
        if (connection) xcb_disconnect(connection);
    }

    // Paints the root window one colour, as a desktop without a picture shows it.
    void paintRoot() {
        const uint32_t pixel = kRootColour;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    // Shows the heads-up; its window.
    xcb_window_t showPanel() {
        xvfb.start(probe, NOOKERY_PANEL_PROBE, {});
        QString output;
        if (!XvfbDisplay::readLine(probe, output, "focus ")) return XCB_WINDOW_NONE;
        return output.section("window ", 1).section('\n', 0, 0).trimmed().toUInt();
    }
    // The window's place on the screen.
    QRect screenRect(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
            xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0),
                                            nullptr),
            &std::free);
        if (!geometry || !origin) return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    // What the screen shows at each point in a screenshot taken with xwd.
    std::vector<uint32_t> screenPixels(const std::vector<QPoint>& points) const { return xwdScreenPixels(xvfb, points); }

    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

TEST_P(XvfbPanelDesktopTest, TheScreenShowsWhatLiesBehindThePanelAroundItsCard) {
    paintRoot();
    const xcb_window_t window = showPanel();
    ASSERT_NE(window, XCB_WINDOW_NONE) << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    const QRect panel = screenRect(window);
    ASSERT_TRUE(panel.isValid());
    // The card sits 20 points inside the panel: just inside the panel's edges, in the middle of each side and at two
    // corners.
    const std::vector<QPoint> margin{QPoint(panel.center().x(), panel.top() + 2), QPoint(panel.center().x(), panel.bottom() - 2),
                                     QPoint(panel.left() + 2, panel.center().y()), QPoint(panel.right() - 2, panel.center().y()),
                                     panel.topLeft() + QPoint(3, 3), panel.bottomRight() - QPoint(3, 3)};
    // Each compared with a point of the bare root in the same screenshot, away from the panel.
    std::vector<QPoint> points = margin;
    points.push_back(QPoint(panel.left() / 2, panel.top() / 2));
    const auto showsRoot = [](const std::vector<uint32_t>& pixels) {
        return std::all_of(pixels.begin(), pixels.end() - 1, [&](uint32_t pixel) { return pixel == pixels.back(); });
    };
    EXPECT_TRUE(pollUntil([&] { return showsRoot(screenPixels(points)); })) << [&] {
        std::string seen;
        for (uint32_t pixel : screenPixels(points)) seen += QString::asprintf(" %06x", pixel).toStdString();
        return "the margin and then the bare root show" + seen;
    }();
    const std::vector<uint32_t> card = screenPixels({panel.center(), points.back()});
    EXPECT_NE(card.front(), card.back()) << "the card itself is drawn";
}

TEST_P(XvfbPanelDesktopTest, ThePanelIsNoWindowOfTheTaskbarOrThePager) {
    const xcb_window_t window = showPanel();
    ASSERT_NE(window, XCB_WINDOW_NONE) << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    // The window manager lists it among its clients (it manages the panel), and the states it keeps for it hold
    // both skips, which its taskbar and pager follow.
    const auto managed = [&] {
        const auto list = xvfb.run("xprop", {"-root", "_NET_CLIENT_LIST"});
        return list && list->contains(QStringLiteral("0x%1").arg(window, 0, 16));
    };
    ASSERT_TRUE(pollUntil(managed)) << "the window manager manages the panel";
    const auto states = xvfb.run("xprop", {"-id", QString::number(window), "_NET_WM_STATE"});
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->contains("_NET_WM_STATE_SKIP_TASKBAR")) << states->toStdString();
    EXPECT_TRUE(states->contains("_NET_WM_STATE_SKIP_PAGER")) << states->toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, XvfbPanelDesktopTest,
                         ::testing::Values(XvfbPanelDesktop{"openbox", {"--sm-disable"}, false},
                                           XvfbPanelDesktop{"xfwm4", {"--compositor=off"}, true},
                                           XvfbPanelDesktop{"icewm", {}, false}),
                         xvfbDesktopName);


// The heads-up while xfwm4 is replaced by another xfwm4, with its compositor on and then off and back, as a person
// restarting the desktop's window manager does: after each replacement the new manager has adopted the panel and a
// screenshot shows its card. A panel made again when the compositor went (with the manager that ran it) asked the
// ending manager to map it.
class XvfbPanelWindowManagerRestartTest : public XvfbPanelDesktopTest {
protected:
    // Starts xfwm4 as on an Xfce session and returns once it owns the window manager's selection.
    bool startXfwm4(QProcess& process, const char* compositor) {
        process.setProcessEnvironment(xvfb.sessionEnvironment(bus.address(), home.path()));
        process.start(QStringLiteral("xfwm4"), {QString::fromLatin1(compositor)});
        if (!process.waitForStarted(kHangLimitMs)) return false;
        return pollUntil([&] { return xvfbPanelSelectionOwned(connection, "WM_S0"); });
    }
    static void end(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(kHangLimitMs)) process.kill();
        process.waitForFinished(kHangLimitMs);
    }
    // Whether the window manager has adopted the panel (it is on the screen and in the normal state) and a
    // screenshot shows its card, not the bare root around it.
    bool panelShown() {
        const xcb_window_t window = xvfbPanelProbeWindow(probe, output);
        const auto state = xvfb.run("xprop", {"-id", QString::number(window), "WM_STATE"});
        const auto info = xvfb.run("xwininfo", {"-id", QString::number(window)});
        if (!state || !state->contains("window state: Normal") || !info || !info->contains("IsViewable")) return false;
        const QRect panel = screenRect(window);
        const std::vector<uint32_t> pixels = screenPixels({panel.center(), QPoint(panel.left() / 2, panel.top() / 2)});
        return pixels[0] != pixels[1] && pixels[0] != 0xFFFFFFFF;
    }

    QString output;
};

TEST_P(XvfbPanelWindowManagerRestartTest, ThePanelStaysShownThroughTheWindowManagersReplacement) {
    paintRoot();
    xvfb.start(probe, NOOKERY_PANEL_PROBE, {});
    ASSERT_TRUE(XvfbDisplay::readLine(probe, output, "focus ")) << output.toStdString();
    ASSERT_TRUE(pollUntil([&] { return panelShown(); })) << "the panel is shown under the first xfwm4";
    for (const char* compositor : {"--compositor=on", "--compositor=off", "--compositor=on", "--compositor=off"}) {
        SCOPED_TRACE(compositor);
        end(windowManager);
        ASSERT_TRUE(startXfwm4(windowManager, compositor)) << "the next xfwm4 came up";
        EXPECT_TRUE(pollUntil([&] { return panelShown(); })) << "the new xfwm4 shows the panel";
    }
}

INSTANTIATE_TEST_SUITE_P(Xfwm4, XvfbPanelWindowManagerRestartTest,
                         ::testing::Values(XvfbPanelDesktop{"xfwm4", {"--compositor=off"}, true}),
                         xvfbDesktopName);

}  // namespace
}  // namespace nookery::test
