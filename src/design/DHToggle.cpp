#include "design/DHToggle.h"

#include "design/Color.h"
#include "design/Shapes.h"

#include <QPainter>

namespace nookery {

DHToggle::DHToggle(Binding<bool> isOn, QWidget* parent) : QAbstractButton(parent), isOn_(std::move(isOn)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        isOn_.set(!isOn_.get());
        update();
    });
}

void DHToggle::paintEvent(QPaintEvent*) {
    const bool on = isOn_.get();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);

    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    const QPainterPath trackShape = roundedRect(track, radius);
    painter.fillPath(trackShape, on ? Color::accent() : QColor::fromRgbF(1, 1, 1, 0.16f));
    strokeInside(painter, trackShape, QColor::fromRgbF(0, 0, 0, 0.2f), 1);

    const qreal inset = 2;
    const qreal knobSide = track.height() - 2 * inset;
    const qreal knobX = on ? track.right() - inset - knobSide : track.left() + inset;
    const QRectF knob(knobX, track.top() + inset, knobSide, knobSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.25f));
    painter.drawEllipse(knob.translated(0, 0.5));
    painter.setBrush(on ? QColor(Qt::white) : QColor::fromRgbF(0.87f, 0.87f, 0.88f, 1));
    painter.drawEllipse(knob);
}

}  // namespace nookery
