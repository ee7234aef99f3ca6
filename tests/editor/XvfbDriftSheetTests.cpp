// The editor's drift sheet on a real X server under each window manager, with two other windows of the program open
// beside the editor: the first report and the one that replaces it each show their whole card in the sheet, as a
// screenshot of the whole screen shows it, and a click on the card's button answers the report and takes the sheet
// away. xfwm4 runs as on an Xfce session. Skipped, saying why, only when a program the test needs cannot be started.

#include "design/Color.h"
#include "support/HangLimit.h"
#include "support/XvfbDesktop.h"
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

class XvfbDriftSheetTest : public XvfbDesktopTest {
protected:
    void SetUp() override {
        startDesktop({"xmessage", "xprop", "xwininfo", "xwd", "xdotool", "dbus-daemon"});
        if (IsSkipped() || HasFatalFailure()) return;
        xvfb.start(probe, QStringLiteral(NOOKERY_EDITOR_SHEET_PROBE), {});
        ASSERT_TRUE(XvfbDisplay::readLine(probe, output, QStringLiteral("ready"))) << output.toStdString();
    }
    void TearDown() override {
        probe.closeWriteChannel();
        if (!probe.waitForFinished(kHangLimitMs)) probe.kill();
        windowManager.terminate();
        if (!windowManager.waitForFinished(kHangLimitMs)) windowManager.kill();
    }

    // The numbers of the `index`th line that starts with `start`, once the probe wrote it.
    std::optional<QStringList> line(const QString& start, int index) {
        const auto lines = [&] {
            QStringList found;
            for (const QString& l : output.split('\n'))
                if (l.startsWith(start + ' ') || l == start) found << l.mid(start.size()).trimmed();
            return found;
        };
        while (lines().size() <= index) {
            if (!probe.waitForReadyRead(kHangLimitMs)) return std::nullopt;
            output += QString::fromLocal8Bit(probe.readAllStandardOutput());
        }
        return lines()[index].split(' ', Qt::SkipEmptyParts);
    }
    QProcess probe;
    QString output;
};

TEST_P(XvfbDriftSheetTest, EachReportShowsItsWholeCardInTheSheetAndAClickAnswersIt) {
    const uint32_t cardGround = Color::bg1().rgb() & 0xFFFFFF;
    const uint32_t sheetGround = Color::bg0().rgb() & 0xFFFFFF;
    QRect sheetArea;
    QPoint button;
    for (const int report : {0, 1}) {
        SCOPED_TRACE(report == 0 ? "the first report" : "a second report, the sheet still up");
        probe.write("drift\n");
        const auto shown = line(QStringLiteral("sheet"), report);
        ASSERT_TRUE(shown && shown->size() == 5) << output.toStdString();
        const QString window = (*shown)[0];
        const QPoint groundAt((*shown)[1].toInt(), (*shown)[2].toInt());
        const QPoint buttonAt((*shown)[3].toInt(), (*shown)[4].toInt());

        // The card's ground and its button, where the sheet shows them on the screen.
        std::vector<uint32_t> seen;
        const bool drawn = pollUntil([&] {
            const auto area = xvfb.windowArea(window);
            if (!area) return false;
            sheetArea = *area;
            button = area->topLeft() + buttonAt;
            seen = xwdScreenPixels(xvfb, {area->topLeft() + groundAt, button});
            return seen[0] == cardGround && seen[1] != cardGround && seen[1] != sheetGround && seen[1] != 0;
        });
        EXPECT_TRUE(QRect(QPoint(0, 0), sheetArea.size()).contains(groundAt) &&
                    QRect(QPoint(0, 0), sheetArea.size()).contains(buttonAt))
            << "the card lies in the sheet: the sheet is " << sheetArea.width() << "x" << sheetArea.height()
            << ", the card's button at " << buttonAt.x() << "," << buttonAt.y();
        EXPECT_TRUE(drawn) << QString::asprintf("the card's ground shows %06x, its button %06x", seen.empty() ? 0 : seen[0],
                                               seen.size() < 2 ? 0 : seen[1])
                                  .toStdString();
        if (!drawn) return;
    }

    // The person keeps the new layout with a click on the card's button: the report is answered and the sheet goes.
    ASSERT_TRUE(xvfb.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                     QString::number(button.x()), QString::number(button.y()),
                                                     QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(line(QStringLiteral("cleared"), 0)) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbDriftSheetTest,
                         ::testing::Values(XvfbDesktop{"openbox", {"--sm-disable"}, false},
                                           XvfbDesktop{"xfwm4", {"--compositor=off"}, true}),
                         xvfbDesktopName);

}  // namespace
}  // namespace nookery::test
