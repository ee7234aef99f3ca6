// A floating panel on a real X server: it floats above, is on every workspace, does not take the input focus,
// and the window the person was typing in keeps it. The test runs its own Xvfb and is skipped, saying why, only
// when no Xvfb can be started.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>
#include <unistd.h>

namespace nookery::test {
namespace {

// Runs a command to its end on `display`; its standard output, or none when it failed.
std::optional<QString> run(const QString& display, const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Polls `check` every 50 ms for up to five seconds.
template <class F>
bool eventually(F check) {
    for (int i = 0; i < 100; ++i) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Ends the probe (its input closed, it quits by itself) and then the other programs a test started.
void endXvfbPanelProcesses(QProcess& probe, std::initializer_list<QProcess*> others) {
    std::vector<QProcess*> all{&probe};
    all.insert(all.end(), others.begin(), others.end());
    for (QProcess* p : all) {
        if (p->state() == QProcess::NotRunning) continue;
        if (p == &probe) p->closeWriteChannel();
        if (!p->waitForFinished(p == &probe ? 3000 : 0)) {
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(1000);
        }
    }
}

class XvfbPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xprop", "xwininfo", "xmessage"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (tools/deps installs it)";
        // A display number nobody uses.
        for (int n = 90 + ::getpid() % 200; n < 400; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            display = QStringLiteral(":%1").arg(n);
            server.start("Xvfb", {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            if (server.waitForStarted(5000) &&
                eventually([&] { return run(display, "xprop", {"-root", "_NET_SUPPORTED"}).has_value(); }))
                return;
            server.kill();
            server.waitForFinished(2000);
        }
        GTEST_SKIP() << "Xvfb could not be started: " << server.errorString().toStdString();
    }
    void TearDown() override {
        endXvfbPanelProcesses(probe, {&person, &server});
    }
    std::optional<QString> x(const QString& program, const QStringList& arguments) {
        return run(display, program, arguments);
    }
    void startOnDisplay(QProcess& process, const QString& program, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.start(program, arguments);
    }

    QString display;
    QProcess server;
    QProcess person;
    QProcess probe;
};

TEST_F(XvfbPanelTest, ThePanelFloatsOnEveryWorkspaceAndLeavesTheFocusWhereItWas) {
    // The person's window, with the keyboard focus.
    startOnDisplay(person, "xmessage", {"-geometry", "300x100+40+40", "typing here"});
    ASSERT_TRUE(person.waitForStarted(5000));
    std::optional<QString> personWindow;
    ASSERT_TRUE(eventually([&] {
        personWindow = x("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"});
        return personWindow && !personWindow->isEmpty();
    }));
    personWindow = personWindow->split('\n').first();
    ASSERT_TRUE(x("xdotool", {"windowfocus", "--sync", *personWindow}));
    ASSERT_EQ(x("xdotool", {"getwindowfocus"}), personWindow);

    startOnDisplay(probe, NOOKERY_PANEL_PROBE, {});
    ASSERT_TRUE(probe.waitForStarted(5000));
    QString output;
    ASSERT_TRUE(eventually([&] {
        probe.waitForReadyRead(100);  // QProcess reads its pipe only while waiting or in an event loop
        output += QString::fromLocal8Bit(probe.readAllStandardOutput());
        return output.contains("focus ");
    })) << output.toStdString() << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    QString panelWindow;
    for (const QString& line : output.split('\n')) {
        if (line.startsWith("window ")) panelWindow = line.mid(7).trimmed();
        if (line.startsWith("focus ")) {
            EXPECT_EQ(line.trimmed(), "focus no") << "the program took the focus";
        }
    }
    ASSERT_FALSE(panelWindow.isEmpty());

    ASSERT_TRUE(eventually([&] {
        auto info = x("xwininfo", {"-id", panelWindow});
        return info && info->contains("IsViewable");
    })) << "the panel is on screen";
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

// Each step of a fade reaches the X server (where a compositor reads it), not only the last one.
TEST_F(XvfbPanelTest, BothFadesSendTheirInBetweenOpacitiesToTheServer) {
    startOnDisplay(probe, NOOKERY_PANEL_PROBE, {"--fades"});
    ASSERT_TRUE(probe.waitForStarted(5000));
    QString output;
    ASSERT_TRUE(eventually([&] {
        probe.waitForReadyRead(100);
        output += QString::fromLocal8Bit(probe.readAllStandardOutput());
        return output.contains("fade-out");
    })) << output.toStdString() << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();
    probe.waitForReadyRead(200);
    output += QString::fromLocal8Bit(probe.readAllStandardOutput());
    for (const char* fade : {"fade-in", "fade-out"}) {
        SCOPED_TRACE(fade);
        QStringList values;
        for (const QString& line : output.split('\n'))
            if (line.startsWith(QLatin1String(fade) + ' ')) values = line.mid(int(std::strlen(fade)) + 1).split(' ');
        int between = 0;
        for (const QString& value : values) between += value.toDouble() > 0.02 && value.toDouble() < 0.98;
        // The fade lasts 0.18 s at 60 steps a second: about ten values; a few may fall between two samples. Under
        // the sanitizers the program runs several times slower and fewer steps are sampled, still more than the one
        // a fade showed while its steps stayed in the connection's buffer.
#ifdef __SANITIZE_ADDRESS__
        constexpr int kLeastInBetween = 2;
#else
        constexpr int kLeastInBetween = 4;
#endif
        EXPECT_GE(between, kLeastInBetween) << output.toStdString();
    }
}


// The drift prompt's panel beside the open menu-bar popover, on a display with a window manager, clicked and
// hovered from outside as a person does.
class XvfbPanelWithPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xdotool", "xprop", "openbox"}))
            GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
        if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
        xvfb.start(windowManager, "openbox", {"--sm-disable"});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        ASSERT_TRUE(eventually([&] {
            auto check = xvfb.run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return check && check->contains("window id");
        })) << "the window manager came up";
        xvfb.start(probe, NOOKERY_PANEL_PROBE, {"--popover"});
        ASSERT_TRUE(probe.waitForStarted(5000));
        ASSERT_TRUE(waitForLine("dismiss ")) << output.toStdString();
    }
    void TearDown() override {
        endXvfbPanelProcesses(probe, {&windowManager});
    }
    // Reads the probe's output until a line starts with `start`.
    bool waitForLine(const QString& start) {
        return eventually([&] {
            probe.waitForReadyRead(100);
            output += QString::fromLocal8Bit(probe.readAllStandardOutput());
            return !line(start).isEmpty();
        });
    }
    QString line(const QString& start) const {
        for (const QString& l : output.split('\n'))
            if (l.startsWith(start)) return l.trimmed();
        return {};
    }
    // "x y" of a "name x y" line.
    QStringList pointOf(const QString& name) const { return line(name + ' ').split(' ').mid(1); }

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
