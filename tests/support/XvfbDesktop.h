#pragma once

// A window manager's desktop on a test's own Xvfb, for tests that run under several window managers: which one, its
// arguments, and whether it runs as on a desktop session (on a private bus and a home of its own, as xfwm4 does on
// an Xfce session).

#include "support/PrivateBus.h"
#include "support/XvfbDisplay.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace nookery::test {

struct XvfbDesktop {
    const char* windowManager;
    std::vector<const char*> arguments;
    bool ownSession;
};

inline void PrintTo(const XvfbDesktop& desktop, std::ostream* out) {
    *out << desktop.windowManager;
    for (const char* argument : desktop.arguments) *out << ' ' << argument;
}

inline std::string xvfbDesktopName(const ::testing::TestParamInfo<XvfbDesktop>& info) {
    return std::string(info.param.windowManager);
}

class XvfbDesktopTest : public ::testing::TestWithParam<XvfbDesktop> {
protected:
    // Skips when Xvfb, the window manager or one of `programs` is missing, else starts the parameter's window
    // manager. The caller goes on only when it neither skipped nor failed.
    void startDesktop(std::initializer_list<const char*> programs) {
        const XvfbDesktop& desktop = GetParam();
        for (auto missing :
             {XvfbDisplay::missingProgram({"Xvfb", desktop.windowManager}), XvfbDisplay::missingProgram(programs)})
            if (missing) GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
        if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
        QStringList arguments;
        for (const char* argument : desktop.arguments) arguments << QString::fromLatin1(argument);
        if (desktop.ownSession) {
            ASSERT_TRUE(bus.ok() && home.isValid());
            ASSERT_TRUE(xvfb.startWindowManager(windowManager, desktop.windowManager, arguments,
                                                xvfb.sessionEnvironment(bus.address(), home.path())));
        } else {
            ASSERT_TRUE(xvfb.startWindowManager(windowManager, desktop.windowManager, arguments));
        }
    }

    XvfbDisplay xvfb;
    PrivateBus bus{PrivateBus::OwnServices{}};
    QTemporaryDir home;
    QProcess windowManager;
};

}  // namespace nookery::test
