// A floating panel on a real X server: it floats above, is on every workspace, does not take the input focus,
// and the window the person was typing in keeps it. The test runs its own Xvfb and is skipped, saying why, only
// when no Xvfb can be started.

#include "support/Eventually.h"
#include "support/TempHome.h"
#include "support/XvfbDisplay.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

namespace nookery::test {
namespace {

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
    EXPECT_TRUE(props->contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << props->toStdString();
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
        ASSERT_TRUE(waitForLine("dismiss ")) << output.toStdString();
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

}  // namespace
}  // namespace nookery::test
