// The editor's drift sheet on a real X server under each window manager, with two other windows of the program open
// beside the editor: the first report and the one that replaces it each show their whole card in the sheet, as a
// screenshot of the whole screen shows it, and a click on the card's button answers the report and takes the sheet
// away; a report waiting when the editor opens shows its sheet over the editor, which stays above it through a click
// on the editor. xfwm4 runs as on an Xfce session. Skipped, saying why, only when a program the test needs cannot be
// started.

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
    void SetUp() override { startDesktop({"xmessage", "xprop", "xwininfo", "xwd", "xdotool", "dbus-daemon"}); }
    // Starts the probe with `arguments` and waits until the editor is on screen.
    void startProbe(const QStringList& arguments) {
        xvfb.start(probe, QStringLiteral(NOOKERY_EDITOR_SHEET_PROBE), arguments);
        ASSERT_TRUE(XvfbDisplay::readLine(probe, output, QStringLiteral("ready"))) << output.toStdString();
    }
    // A real click of the first button at a point of the screen.
    bool clickAt(const QPoint& at) {
        const QStringList arguments = {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                       QString::number(at.y()),     QStringLiteral("click"),  QStringLiteral("1")};
        return xvfb.run(QStringLiteral("xdotool"), arguments).has_value();
    }
    // What the screen shows of the card that the probe's `index`th "sheet" line announced: its ground and its
    // button, drawn where the line says, within the window that shows it. The button's place on the screen.
    std::optional<QPoint> sheetCardOnScreen(int index) {
        const auto shown = line(QStringLiteral("sheet"), index);
        EXPECT_TRUE(shown && shown->size() == 5) << output.toStdString();
        if (!shown || shown->size() != 5) return std::nullopt;
        return cardOnScreen((*shown)[0], QPoint((*shown)[1].toInt(), (*shown)[2].toInt()),
                            QPoint((*shown)[3].toInt(), (*shown)[4].toInt()));
    }
    std::optional<QPoint> cardOnScreen(const QString& window, const QPoint& groundAt, const QPoint& buttonAt) {
        const uint32_t cardGround = Color::bg1().rgb() & 0xFFFFFF;
        const uint32_t sheetGround = Color::bg0().rgb() & 0xFFFFFF;
        QRect area;
        std::vector<uint32_t> seen;
        const bool drawn = pollUntil([&] {
            const auto found = xvfb.windowArea(window);
            if (!found) return false;
            area = *found;
            seen = xwdScreenPixels(xvfb, {area.topLeft() + groundAt, area.topLeft() + buttonAt});
            return seen[0] == cardGround && seen[1] != cardGround && seen[1] != sheetGround && seen[1] != 0;
        });
        EXPECT_TRUE(QRect(QPoint(0, 0), area.size()).contains(groundAt) &&
                    QRect(QPoint(0, 0), area.size()).contains(buttonAt))
            << "the card lies in the window that shows it: the window is " << area.width() << "x" << area.height()
            << ", the card's button at " << buttonAt.x() << "," << buttonAt.y();
        EXPECT_TRUE(drawn) << QString::asprintf("the card's ground shows %06x, its button %06x",
                                               seen.empty() ? 0 : seen[0], seen.size() < 2 ? 0 : seen[1])
                                  .toStdString();
        if (!drawn) return std::nullopt;
        return area.topLeft() + buttonAt;
    }
    // The context the editor shows, once the probe has handled everything sent before.
    QString shownContext() {
        const int asked = int(output.count(QStringLiteral("\nshown ")));
        probe.write("state\n");
        const auto shown = line(QStringLiteral("shown"), asked);
        return shown && !shown->isEmpty() ? shown->first() : QString();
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
    startProbe({});
    if (HasFatalFailure()) return;
    std::optional<QPoint> button;
    for (const int report : {0, 1}) {
        SCOPED_TRACE(report == 0 ? "the first report" : "a second report, the sheet still up");
        probe.write("drift\n");
        button = sheetCardOnScreen(report);
        if (!button) return;
    }

    // The person keeps the new layout with a click on the card's button: the report is answered and the sheet goes.
    ASSERT_TRUE(clickAt(*button));
    EXPECT_TRUE(line(QStringLiteral("cleared"), 0)) << output.toStdString();
}

// A report already waiting when the editor opens is shown in the sheet over the editor. A click on the editor beside
// the card leaves the card in sight above it, on the screen, and does not reach the editor behind the sheet; the
// card's button then answers the report, and the editor takes clicks again.
TEST_P(XvfbDriftSheetTest, AReportWaitingWhenTheEditorOpensStaysAboveTheEditorThroughAClickOnIt) {
    startProbe({QStringLiteral("pending")});
    if (HasFatalFailure()) return;
    const auto editor = line(QStringLiteral("editor"), 0);
    ASSERT_TRUE(editor && editor->size() == 3) << output.toStdString();
    const auto editorArea = xvfb.windowArea((*editor)[0]);
    ASSERT_TRUE(editorArea);
    const QPoint homeCard = editorArea->topLeft() + QPoint((*editor)[1].toInt(), (*editor)[2].toInt());

    const auto sheet = line(QStringLiteral("sheet"), 0);
    ASSERT_TRUE(sheet && sheet->size() == 5) << output.toStdString();
    const QPoint groundAt((*sheet)[1].toInt(), (*sheet)[2].toInt());
    const QPoint buttonAt((*sheet)[3].toInt(), (*sheet)[4].toInt());
    {
        SCOPED_TRACE("when the editor opens");
        ASSERT_TRUE(cardOnScreen((*sheet)[0], groundAt, buttonAt));
    }

    // The person clicks the editor's "Home" card beside the sheet.
    ASSERT_TRUE(clickAt(homeCard));
    EXPECT_EQ(shownContext(), QStringLiteral("Work")) << "the click does not reach the editor behind the sheet";
    std::optional<QPoint> button;
    {
        SCOPED_TRACE("after a click on the editor");
        button = cardOnScreen((*sheet)[0], groundAt, buttonAt);
        ASSERT_TRUE(button) << "the sheet stays above the editor";
    }

    ASSERT_TRUE(clickAt(*button));
    ASSERT_TRUE(line(QStringLiteral("cleared"), 0)) << output.toStdString();
    ASSERT_TRUE(clickAt(homeCard));
    EXPECT_EQ(shownContext(), QStringLiteral("Home")) << "the editor takes clicks once the report is answered";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, XvfbDriftSheetTest,
                         ::testing::Values(XvfbDesktop{"openbox", {"--sm-disable"}, false},
                                           XvfbDesktop{"xfwm4", {"--compositor=off"}, true}),
                         xvfbDesktopName);

}  // namespace
}  // namespace nookery::test
