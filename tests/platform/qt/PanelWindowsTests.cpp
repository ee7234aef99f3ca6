// The program takes Qt's X11 platform in a Wayland session only when that session's X display (Xwayland) answers
// and nobody asked for a platform by name.

#include "platform/qt/PanelWindows.h"
#include "support/ScopedVariable.h"
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace nookery::test {
namespace {

TEST(PanelWindowsChoice, TakesTheXDisplayOfAWaylandSessionOnlyWhenItAnswersAndNoPlatformWasAskedFor) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << missing->toStdString() << " is not installed";
    XvfbDisplay server;
    if (!server.ok()) GTEST_SKIP() << "Xvfb could not be started: " << server.error().toStdString();
    const std::string answering = server.name().toStdString();
    struct Case {
        const char* what;
        const char* wayland;
        std::optional<std::string> display;
        const char* asked;
        const char* expected;
    };
    const Case cases[] = {
        {"Wayland with an answering X display", "wayland-1", answering, nullptr, "xcb"},
        {"Wayland whose X display does not answer", "wayland-1", std::string(":987"), nullptr, nullptr},
        {"Wayland without an X display", "wayland-1", std::nullopt, nullptr, nullptr},
        {"a platform asked for by name", "wayland-1", answering, "wayland", "wayland"},
        {"an X11 session", nullptr, answering, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedVariable display("DISPLAY", c.display ? c.display->c_str() : nullptr);
        ScopedVariable platform("QT_QPA_PLATFORM", c.asked);
        panelwindows::chooseBeforeApplication();
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        EXPECT_EQ(chosen ? std::string(chosen) : std::string("(none)"),
                  c.expected ? std::string(c.expected) : std::string("(none)"))
            << c.what;
    }
}

}  // namespace
}  // namespace nookery::test
