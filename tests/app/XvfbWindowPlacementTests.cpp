// The program's windows under a real window manager on a small screen: wherever the window manager puts a new
// window, the window ends up inside the screen's available area, its frame included. openbox is told to put every
// window low on the screen, past its bottom edge, as window managers' own placement policies sometimes do.
// Skipped, saying why, only when the X programs cannot be started.

#include "support/HangLimit.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "support/XvfbDisplay.h"

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

#include <map>

namespace nookery::test {
namespace {

// The numbers of an xprop line "NAME(CARDINAL) = a, b, c"; none when the property is not set.
QList<int> placementCardinals(const QString& xprop, const QString& name) {
    QList<int> values;
    for (const QString& line : xprop.split('\n'))
        if (line.startsWith(name + '('))
            for (const QString& value : line.section(QLatin1String(" = "), 1).split(QLatin1String(", ")))
                values << value.toInt();
    return values;
}

// The program's top-level windows that the window manager framed, by title, with their frames as the screen has
// them: the window's place on the root and the frame extents the window manager set.
std::map<QString, QRect> programFrames(const XvfbDisplay& xvfb) {
    std::map<QString, QRect> frames;
    const auto tree = xvfb.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree) return frames;
    static const QRegularExpression line(QStringLiteral(R"re(^\s*(0x[0-9a-f]+) "(.*)": \("nookery" "Nookery"\))re"));
    for (const QString& text : tree->split('\n')) {
        const auto match = line.match(text);
        if (!match.hasMatch()) continue;
        const QString id = match.captured(1);
        const auto info = xvfb.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        const auto props = xvfb.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
        if (!info || !props || !info->contains(QLatin1String("IsViewable"))) continue;
        const QList<int> extents = placementCardinals(*props, QStringLiteral("_NET_FRAME_EXTENTS"));
        if (extents.size() != 4) continue;  // not framed (yet)
        const auto number = [&](const char* label) {
            const QRegularExpression field(QString::fromLatin1(label) + QStringLiteral(R"(:\s+(-?\d+))"));
            return field.match(*info).captured(1).toInt();
        };
        const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                           number("Height"));
        frames[match.captured(2)] = client.adjusted(-extents[0], -extents[2], extents[1], extents[3]);
    }
    return frames;
}

TEST(XvfbWindowPlacement, EveryWindowOpensInsideTheScreensAvailableArea) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xprop", "xwininfo", "openbox", "xmessage", "dbus-daemon"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    XvfbDisplay xvfb(QStringLiteral("1024x700x24"));
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
    TempHome home;

    // Every new normal window goes to (40, 560): the editor's frame, 645 px high, would end 505 px past the bottom.
    QProcess windowManager;
    QProcess program;
    const auto end = [&] {
        program.terminate();
        windowManager.terminate();
        for (QProcess* p : {&program, &windowManager})
            if (!p->waitForFinished(kHangLimitMs)) p->kill();
    };
    ASSERT_TRUE(xvfb.startOpenboxPlacingWindowsAt(windowManager, QPoint(40, 560))) << "openbox came up and manages windows";
    const auto workArea = placementCardinals(*xvfb.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}),
                                             QStringLiteral("_NET_WORKAREA"));
    ASSERT_GE(workArea.size(), 4);
    const QRect area(workArea[0], workArea[1], workArea[2], workArea[3]);

    QProcessEnvironment environment = xvfb.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.root().string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home.dataHome().string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home.configHome().string()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((home.root() / ".cache").string()));
    // A runtime folder of the program's own, inside the temporary home: without one Qt makes /tmp/runtime-<user>,
    // which would stay behind.
    const std::filesystem::path runtime = home.root() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A first start shows the onboarding and, with no status-item host on the bus, the program's own small window;
    // the commands open the other windows in the running program.
    program.start(QStringLiteral(NOOKERY_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(kHangLimitMs));
    const QStringList titles = {QStringLiteral("Welcome to Nookery"), QStringLiteral("Nookery"),
                                QStringLiteral("Permissions"), QStringLiteral("Switching Log"),
                                QStringLiteral("Nookery Editor")};
    ASSERT_TRUE(pollUntil([&] { return programFrames(xvfb).size() >= 2; }));
    for (const char* command : {"permissions", "log", "editor"}) {
        QProcess request;
        request.setProcessEnvironment(environment);
        request.start(QStringLiteral(NOOKERY_PROGRAM), {QString::fromLatin1(command)});
        ASSERT_TRUE(request.waitForFinished(kHangLimitMs)) << command;
    }
    std::map<QString, QRect> frames;
    const bool inside = pollUntil([&] {
        frames = programFrames(xvfb);
        for (const QString& title : titles)
            if (!frames.count(title) || !area.contains(frames[title])) return false;
        return true;
    });
    end();
    EXPECT_TRUE(inside);
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(frames.count(title)) << "the window was shown";
        const QRect frame = frames[title];
        EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                          << " in " << area.width() << "x" << area.height();
    }
}

}  // namespace
}  // namespace nookery::test
