// The onboarding window under a real window manager (openbox on a private Xvfb): titled and closable, with no
// minimise, maximise or resize control. Skipped, saying why, only when the X programs cannot be started.

#include "support/TempHome.h"
#include "support/XvfbDisplay.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace nookery::test {
namespace {

// The values of an xprop line "NAME(TYPE) = a, b, c"; none when the property is not set.
QStringList onboardingPropertyValues(const QString& xprop, const QString& name) {
    for (const QString& line : xprop.split('\n'))
        if (line.startsWith(name + '(')) return line.section(QLatin1String(" = "), 1).split(QLatin1String(", "));
    return {};
}

TEST(XvfbOnboardingWindow, TheWindowManagerOffersNoMinimiseMaximiseOrResize) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xprop", "openbox", "xmessage"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    // The probe keeps its data where the program does, under the home: a home of its own keeps the user's
    // untouched.
    TempHome home;
    XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
    QProcess windowManager;
    QProcess probe;
    const auto end = [&] {
        probe.closeWriteChannel();
        windowManager.terminate();
        for (QProcess* p : {&probe, &windowManager})
            if (!p->waitForFinished(kHangLimitMs)) p->kill();
    };
    ASSERT_TRUE(xvfb.startWindowManager(windowManager)) << "openbox came up and manages windows";
    xvfb.start(probe, NOOKERY_ONBOARDING_PROBE, {});
    QString output;
    const bool shown = XvfbDisplay::readLine(probe, output, "window ");
    const QString window = output.section(QLatin1String("window "), 1).section('\n', 0, 0).trimmed();
    const auto props = xvfb.run("xprop", {"-id", window, "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"});
    end();
    ASSERT_TRUE(shown) << output.toStdString() << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    ASSERT_TRUE(props);

    // flags, functions, decorations: both lists given, neither "all but" nor a minimise or maximise entry.
    const QStringList motif = onboardingPropertyValues(*props, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3) << props->toStdString();
    bool ok = false;
    const uint flags = motif[0].toUInt(&ok, 0), functions = motif[1].toUInt(&ok, 0), decorations = motif[2].toUInt(&ok, 0);
    constexpr uint kFunctionsGiven = 1, kDecorationsGiven = 2;
    constexpr uint kAllBut = 1, kFunctionMinimise = 8, kFunctionMaximise = 16, kDecorMinimise = 32, kDecorMaximise = 64;
    EXPECT_EQ(flags & (kFunctionsGiven | kDecorationsGiven), kFunctionsGiven | kDecorationsGiven) << props->toStdString();
    EXPECT_EQ(functions & (kAllBut | kFunctionMinimise | kFunctionMaximise), 0u) << props->toStdString();
    EXPECT_EQ(decorations & (kAllBut | kDecorMinimise | kDecorMaximise), 0u) << props->toStdString();

    // What the window manager made of it. (openbox still lists minimising, which its own menu and keys offer for
    // every window; the control in the title bar follows the decorations above.)
    const QStringList actions = onboardingPropertyValues(*props, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << props->toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE")) << props->toStdString();
    for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(actions.contains(refused)) << refused << '\n' << props->toStdString();
}

}  // namespace
}  // namespace nookery::test
