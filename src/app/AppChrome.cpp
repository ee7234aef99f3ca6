#include "app/AppChrome.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace nookery {

void fillGround(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
}

QWidget* hairline(const QColor& color) {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    fillGround(line, color);
    return line;
}

QWidget* paddedHairline(const QColor& color, int left, int right, int top) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(left, top, right, 0);
    l->addWidget(hairline(color));
    return box;
}

QVBoxLayout* flatColumn(QWidget* widget) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

}  // namespace nookery
