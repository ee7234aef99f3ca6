// Which hot keys a session gets: X11 key grabs where the application has an X connection, the refusing Wayland
// backend on Wayland, the simulated registry elsewhere; one log line names the choice.

#include "foundation/Logger.h"
#include "platform/linux/desktop/SessionHotKeys.h"
#include "platform/linux/desktop/WaylandHotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"
#include "platform/sim/SimHotKeys.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace nookery::test {
namespace {

// Stands for a connection in the cases that only look at whether there is one.
xcb_connection_t* const kSomeConnection = reinterpret_cast<xcb_connection_t*>(0x1);

TEST(SessionHotKeys, TheSessionFollowsTheXConnectionThenThePlatformThenTheEnvironment) {
    const struct {
        const char* what;
        HotKeySessionFacts facts;
        HotKeySession session;
    } cases[] = {
        {"X11", {"xcb", kSomeConnection, false, true}, HotKeySession::x11},
        {"XWayland", {"xcb", kSomeConnection, true, true}, HotKeySession::x11},
        {"Qt on Wayland", {"wayland", nullptr, true, true}, HotKeySession::wayland},
        {"Qt on Wayland with EGL", {"wayland-egl", nullptr, true, false}, HotKeySession::wayland},
        {"Wayland without DISPLAY", {"offscreen", nullptr, true, false}, HotKeySession::wayland},
        {"headless on an X11 desktop", {"offscreen", nullptr, false, true}, HotKeySession::none},
        {"headless on XWayland", {"offscreen", nullptr, true, true}, HotKeySession::none},
        {"no display at all", {"minimal", nullptr, false, false}, HotKeySession::none},
    };
    for (const auto& c : cases) EXPECT_EQ(hotKeySessionOf(c.facts), c.session) << c.what;
}

class SessionHotKeysChoice : public ::testing::Test {
protected:
    Logger logger{"LinuxHost"};
    LogCapture log;
    std::shared_ptr<HotKeyPlatform> simulated = std::make_shared<SimHotKeyPlatform>(std::filesystem::temp_directory_path());
};

TEST_F(SessionHotKeysChoice, WaylandGetsTheRefusingBackendAndTheLogSaysWhy) {
    auto chosen = sessionHotKeys(simulated, logger, {"wayland", nullptr, true, false});
    EXPECT_TRUE(std::dynamic_pointer_cast<WaylandHotKeys>(chosen));
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "Hot keys: none (global hot keys need an X11 session; Wayland has no global key grab)"});
}

TEST_F(SessionHotKeysChoice, AHeadlessPlatformKeepsTheSimulatedHotKeys) {
    EXPECT_EQ(sessionHotKeys(simulated, logger, {"offscreen", nullptr, false, true}), simulated);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Hot keys: simulated (no X11 display: Qt runs on the \"offscreen\" platform)"});
}

TEST_F(SessionHotKeysChoice, AnX11ConnectionGetsKeyGrabsOnIt) {
    if (XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << "Xvfb is not installed (tools/deps installs it)";
    XvfbDisplay display;
    if (!display.ok()) GTEST_SKIP() << "Xvfb could not be started: " << display.error().toStdString();
    xcb_connection_t* connection = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    {
        auto chosen = sessionHotKeys(simulated, logger, {"xcb", connection, false, true});
        EXPECT_TRUE(std::dynamic_pointer_cast<XcbHotKeys>(chosen));
        auto throughXWayland = sessionHotKeys(simulated, logger, {"xcb", connection, true, true});
        EXPECT_TRUE(std::dynamic_pointer_cast<XcbHotKeys>(throughXWayland));
    }
    xcb_disconnect(connection);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Hot keys: X11 key grabs on the root windows",
                                  "Hot keys: X11 key grabs through XWayland (presses arrive only while an X11 "
                                  "window has the focus)",
                              }));
}

}  // namespace
}  // namespace nookery::test
