#include "design/WrappedText.h"

#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace nookery {

int layOutWrappedText(QTextLayout& layout, int width, QTextOption::WrapMode wrap) {
    QTextOption option = layout.textOption();
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

WrappedTextSize layOutLabelText(QTextLayout& layout, const QString& text, const QFont& font, int width,
                                QTextOption option) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font);
    layout.setTextOption(option);
    WrappedTextSize size;
    size.lines = layOutWrappedText(layout, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (size.lines > 0) size.height = int(std::ceil(layout.lineAt(size.lines - 1).rect().bottom()));
    return size;
}

}  // namespace nookery
