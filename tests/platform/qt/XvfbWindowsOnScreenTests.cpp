// Windows that the program moves inside the screen, on a real X server under openbox, which is told to put every
// window low on a small screen, past its bottom edge: once moved in, each window shows what it draws in a screenshot
// of the whole screen, also where it lies wholly over another window of the program. Skipped, saying why, only
// when a program the test needs cannot be started.

#include "support/HangLimit.h"
#include "support/XvfbDisplay.h"
#include "support/XwdScreenshot.h"

#include <QProcess>
#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

TEST(XvfbWindowsOnScreen, AWindowMovedInsideTheScreenShowsWhatItDrawsAlsoOverAnotherOfTheProgram) {
    if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "openbox", "xmessage", "xprop", "xwininfo", "xwd"}))
        GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
    XvfbDisplay xvfb(QStringLiteral("1000x700x24"));
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb could not be started: " << xvfb.error().toStdString();

    // Every new normal window goes to (40, 550), its frame past the screen's bottom edge.
    QProcess windowManager;
    ASSERT_TRUE(xvfb.startOpenboxPlacingWindowsAt(windowManager, QPoint(40, 550))) << "openbox came up and manages windows";

    // A large window, then a smaller one: both moved up until their frames end at the screen's bottom edge, where
    // the smaller one lies wholly over the larger, as the log or Permissions come to lie over the editor.
    struct ProbeWindow {
        const char* spec;
        uint32_t colour;
    };
    const std::vector<ProbeWindow> shown{{"800x600:#3366cc", 0x3366CC}, {"400x300:#cc6633", 0xCC6633}};
    QProcess probe;
    QStringList arguments;
    for (const ProbeWindow& w : shown) arguments << QString::fromLatin1(w.spec);
    xvfb.start(probe, QStringLiteral(NOOKERY_WINDOWS_PROBE), arguments);
    QString output;
    while (output.count(QLatin1String("window ")) < qsizetype(shown.size()) && probe.waitForReadyRead(kHangLimitMs))
        output += QString::fromLocal8Bit(probe.readAllStandardOutput());
    QStringList windows;
    for (const QString& line : output.split('\n'))
        if (line.startsWith(QLatin1String("window "))) windows << line.mid(7).trimmed();
    ASSERT_EQ(windows.size(), qsizetype(shown.size())) << output.toStdString()
                                                       << QString::fromLocal8Bit(probe.readAllStandardError()).toStdString();

    const QRect screen(0, 0, 1000, 700);
    std::vector<QRect> areas(shown.size());
    const bool placed = pollUntil([&] {
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto area = xvfb.windowArea(windows[qsizetype(i)]);
            if (!area || !screen.contains(*area) || area->top() >= 550) return false;
            areas[i] = *area;
        }
        return true;
    });
    ASSERT_TRUE(placed) << "both windows were moved inside the screen";
    ASSERT_TRUE(areas[0].contains(areas[1])) << "the smaller window lies over the larger one";

    // Inside each window, away from what lies over it: near the top of the larger one, and at the middle and near
    // the corners of the smaller one.
    const std::vector<QPoint> points{areas[0].topLeft() + QPoint(20, 20), areas[0].topRight() + QPoint(-20, 20),
                                     areas[1].center(), areas[1].topLeft() + QPoint(5, 5),
                                     areas[1].bottomRight() - QPoint(5, 5)};
    const std::vector<uint32_t> wanted{shown[0].colour, shown[0].colour, shown[1].colour, shown[1].colour,
                                       shown[1].colour};
    std::vector<uint32_t> seen;
    EXPECT_TRUE(pollUntil([&] { return (seen = xwdScreenPixels(xvfb, points)) == wanted; })) << [&] {
        std::string text = "the screenshot shows";
        for (uint32_t pixel : seen) text += QString::asprintf(" %06x", pixel).toStdString();
        return text;
    }();

    probe.closeWriteChannel();
    windowManager.terminate();
    for (QProcess* p : {&probe, &windowManager})
        if (!p->waitForFinished(kHangLimitMs)) p->kill();
}

}  // namespace
}  // namespace nookery::test
