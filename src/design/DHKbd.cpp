#include "design/DHKbd.h"

#include "design/Color.h"
#include "design/Font.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nookery {

DHKbd::DHKbd(QString text, qreal size, QWidget* parent) : QWidget(parent), text_(std::move(text)), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Font::mono(size_, FontWeight::medium));
    setAccessibleName(text_);
}

void DHKbd::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void DHKbd::setFontSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    setFont(Font::mono(size_, FontWeight::medium));
    updateGeometry();
    update();
}

QSize DHKbd::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = std::max(capMinimumWidth, metrics.horizontalAdvance(text_) + 2 * horizontalPadding);
    const qreal height = std::max(capMinimumHeight, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void DHKbd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    paintRoundedCard(painter, frame, cornerRadius, Color::bg3(), Color::line(), 1);
    painter.setPen(Color::text1());
    painter.setFont(font());
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace nookery
