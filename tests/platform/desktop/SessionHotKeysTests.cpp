// Which hot keys a session gets: X11 key grabs where the application has an X connection in an X11 session, the
// desktop's GlobalShortcuts portal on Wayland (also through XWayland, where grabs would fire only while an X11
// window has the focus), the refusing Wayland backend without a session bus, the simulated registry elsewhere;
// one log line names the choice.

#include "foundation/Logger.h"
#include "platform/linux/desktop/PortalHotKeys.h"
#include "platform/linux/desktop/SessionHotKeys.h"
#include "platform/linux/desktop/WaylandHotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"
#include "platform/sim/SimHotKeys.h"
#include "support/PrivateBus.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace nookery::test {
namespace {

// Stands for a connection in the cases that only look at whether there is one.
xcb_connection_t* const kSomeConnection = reinterpret_cast<xcb_connection_t*>(0x1);

// Checks the choice by itself, with no display and no bus. The third and fourth values work
// together: "offscreen" with only the third true gives wayland, with both true it gives none, so a
// headless run on XWayland is not taken for a Wayland session. With a connection, the third or the
// fifth value alone is enough to turn x11 into wayland.
TEST(SessionHotKeys, TheSessionFollowsTheXConnectionThenThePlatformThenTheEnvironment) {
    const struct {
        const char* what;
        HotKeySessionFacts facts;
        HotKeySession session;
    } cases[] = {
        {"X11", {"xcb", kSomeConnection, false, true}, HotKeySession::x11},
        {"XWayland", {"xcb", kSomeConnection, true, true}, HotKeySession::wayland},
        {"XWayland, named by the session type", {"xcb", kSomeConnection, false, true, true}, HotKeySession::wayland},
        {"Qt on Wayland", {"wayland", nullptr, true, true}, HotKeySession::wayland},
        {"Qt on Wayland with EGL", {"wayland-egl", nullptr, true, false}, HotKeySession::wayland},
        {"Wayland without DISPLAY", {"offscreen", nullptr, true, false}, HotKeySession::wayland},
        {"headless on an X11 desktop", {"offscreen", nullptr, false, true}, HotKeySession::none},
        {"headless on XWayland", {"offscreen", nullptr, true, true}, HotKeySession::none},
        {"no display at all", {"minimal", nullptr, false, false}, HotKeySession::none},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the label tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(hotKeySessionOf(c.facts), c.session) << c.what;
}

class SessionHotKeysChoice : public ::testing::Test {
protected:
    Logger logger{"LinuxHost"};
    // Made anew for each test, so the lists compared below hold just the lines of that test's own
    // choices.
    LogCapture log;
    // Handed to each choice as the fallback and kept here, so a test can tell by pointer whether
    // it came back.
    std::shared_ptr<HotKeyPlatform> simulated = std::make_shared<SimHotKeyPlatform>(std::filesystem::temp_directory_path());
};

// Both calls get the same facts; only the bus connection differs, so it alone decides between the
// portal and the refusing backend.
TEST_F(SessionHotKeysChoice, WaylandAsksThePortalOrWithoutABusRefusesAndTheLogSaysWhy) {
    PrivateBus bus{PrivateBus::OwnServices{}};
    ASSERT_TRUE(bus.ok());
    auto portal = sessionHotKeys(simulated, logger, bus.connect(), {"wayland", nullptr, true, false});
    EXPECT_TRUE(std::dynamic_pointer_cast<PortalHotKeys>(portal));
    // Read straight after the choice, without waiting for an answer from the portal: until one
    // comes the state is pending, neither available nor unavailable.
    EXPECT_EQ(portal->availability()->state, HotKeyAvailability::State::pending);
    // A QDBusConnection made from a name under which nothing was connected is a disconnected one,
    // which stands here for a session without a bus.
    auto refusing = sessionHotKeys(simulated, logger, QDBusConnection(QStringLiteral("not connected")),
                                   {"wayland", nullptr, true, false});
    EXPECT_TRUE(std::dynamic_pointer_cast<WaylandHotKeys>(refusing));
    EXPECT_EQ(refusing->availability().get(),
              (HotKeyAvailability{HotKeyAvailability::State::unavailable, wayland_hot_keys::kNotAvailable}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Hot keys: asking the desktop's GlobalShortcuts portal (a Wayland session)",
                                  "Hot keys: none (global hot keys are not available in this Wayland session (no "
                                  "session bus to reach the desktop's GlobalShortcuts portal); bind `nookery switch "
                                  "NAME` in the desktop's keyboard shortcuts instead)",
                              }));
}

TEST_F(SessionHotKeysChoice, AHeadlessPlatformKeepsTheSimulatedHotKeys) {
    // Compares shared pointers: the very object passed in must come back, not another simulated
    // registry.
    EXPECT_EQ(sessionHotKeys(simulated, logger, QDBusConnection(QStringLiteral("not connected")),
                             {"offscreen", nullptr, false, true}),
              simulated);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Hot keys: simulated (no X11 display: Qt runs on the \"offscreen\" platform)"});
}

TEST_F(SessionHotKeysChoice, AnX11ConnectionGetsKeyGrabsOnIt) {
    if (XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << "Xvfb is not installed (tools/deps installs it)";
    XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << "Xvfb could not be started: " << display.error().toStdString();
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately before the pointer is used.
    xcb_connection_t* connection = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        // The inner block ends both chosen platforms before xcb_disconnect frees the connection;
        // one that outlived it would be left with a pointer to freed memory.
        auto chosen = sessionHotKeys(simulated, logger, QDBusConnection(QStringLiteral("not connected")),
                                     {"xcb", connection, false, true});
        EXPECT_TRUE(std::dynamic_pointer_cast<XcbHotKeys>(chosen));
        EXPECT_TRUE(chosen->availability()->isAvailable());
        // Through XWayland a grab would fire only while an X11 window has the focus: none is made.
        auto throughXWayland = sessionHotKeys(simulated, logger, QDBusConnection(QStringLiteral("not connected")),
                                              {"xcb", connection, true, true});
        EXPECT_TRUE(std::dynamic_pointer_cast<WaylandHotKeys>(throughXWayland));
    }
    xcb_disconnect(connection);
    EXPECT_EQ(log.messages().at(0), "Hot keys: X11 key grabs on the root windows");
    // One line for each of the two choices, although both were given the same connection.
    EXPECT_EQ(log.messages().size(), 2u);
}

}  // namespace
}  // namespace nookery::test
