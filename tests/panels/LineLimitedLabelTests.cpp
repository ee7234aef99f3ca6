// The wrapping label of at most a few lines that the drift rows and the heads-up issue line use, judged by what it
// draws.
#include "design/Font.h"
#include "panels/PanelParts.h"
#include "support/LayoutChecks.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace nookery::test {
namespace {

TEST(LineLimitedLabelTest, DrawsAsManyLinesAsAllowedAndCutsOnlyWhatIsLeft) {
    // Words without ascenders or descenders, so each drawn line is a band of ink with blank rows around it.
    const QFont font = Font::mono(11);
    const QString word = QStringLiteral("mmmm");
    const int perLine = 6;
    QStringList line;
    for (int i = 0; i < perLine; ++i) line << word;
    const int width = QFontMetrics(font).horizontalAdvance(line.join(QLatin1Char(' '))) + 2;
    struct Case {
        int words;
        int maxLines;
        int drawnLines;
        bool whole;
    };
    for (const Case c : {Case{perLine, 2, 1, true}, Case{2 * perLine - 1, 2, 2, true}, Case{2 * perLine, 2, 2, true},
                         Case{2 * perLine + 3, 2, 2, false}, Case{2 * perLine - 1, 1, 1, false},
                         Case{3 * perLine, 3, 3, true}}) {
        QStringList words;
        for (int i = 0; i < c.words; ++i) words << word;
        words.back() = QStringLiteral("mmmz");  // the last word tells whether the end of the text is shown
        const QString text = words.join(QLatin1Char(' '));
        LineLimitedLabel label(text, font, Qt::black, c.maxLines);
        label.resize(width, label.heightForWidth(width));
        const QString at = QStringLiteral("%1 words in at most %2 lines").arg(c.words).arg(c.maxLines);
        EXPECT_EQ(inkBands(label), c.drawnLines) << at.toStdString();
        EXPECT_EQ(label.text() == text, c.whole) << at.toStdString() << ": " << label.text().toStdString();
        EXPECT_EQ(label.text().endsWith(QStringLiteral("mmmz")), c.whole) << at.toStdString();
        EXPECT_EQ(label.text().endsWith(QStringLiteral("…")), !c.whole) << at.toStdString();
        EXPECT_EQ(label.fullText(), text);
    }
}

TEST(LineLimitedLabelTest, AWordWiderThanTheLineBreaksInsideItAndNoLineRunsPastTheEdge) {
    // A picture name without spaces, as an issue or a drift row may carry: it fills its lines, then gives way.
    const QFont font = Font::mono(11);
    const int width = 200;
    const int perLine = int(width / QFontMetricsF(font).horizontalAdvance(QLatin1Char('m')));
    const QString file = QString(2 * perLine + perLine / 2, QLatin1Char('m'));  // two lines and a half
    struct Case {
        int maxLines;
        bool whole;
    };
    for (const Case c : {Case{2, false}, Case{6, true}}) {
        LineLimitedLabel label(file, font, Qt::black, c.maxLines);
        label.resize(width, label.heightForWidth(width));
        const int drawn = inkBands(label);  // drawing delivers the resize, which fits the text to the width
        const NeededLines needed = linesNeeded(label.text(), font, width);
        EXPECT_EQ(needed.lines, c.whole ? 3 : 2) << label.text().toStdString();
        EXPECT_EQ(drawn, needed.lines);
        EXPECT_GE(label.height(), needed.height);
        EXPECT_EQ(label.text() == file, c.whole);
        EXPECT_EQ(label.text().endsWith(QStringLiteral("…")), !c.whole);
    }
}

}  // namespace
}  // namespace nookery::test
