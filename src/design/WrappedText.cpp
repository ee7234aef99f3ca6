#include "design/WrappedText.h"

#include <QTextLine>

#include <algorithm>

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

}  // namespace nookery
