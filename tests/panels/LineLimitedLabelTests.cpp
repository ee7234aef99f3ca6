// The wrapping label of at most a few lines that the drift rows and the heads-up issue line use, judged by what it
// draws.
#include "design/Font.h"
#include "panels/PanelParts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace nookery::test {
namespace {

// The bands of rows with ink in them, top to bottom: one per drawn line of text.
int inkBands(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) ink = qAlpha(image.pixel(x, y)) > 60;
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    return bands;
}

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

}  // namespace
}  // namespace nookery::test
