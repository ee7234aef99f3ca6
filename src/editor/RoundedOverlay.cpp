/*
 * Draws the rounded shapes of layered views: a cover for its parent's corners, a card, and a base
 * for painted layers. The cover follows its parent's size and stacking through an event filter,
 * while the other two leave their placing to whoever creates them. Each has a translucent
 * background, so whatever its painting leaves out shows what lies beneath.
 */
#include "editor/RoundedOverlay.h"

#include "design/Shapes.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace nookery {

RoundedOverlay::RoundedOverlay(qreal radius, QColor ground, QColor stroke, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), radius_(radius), ground_(std::move(ground)), stroke_(std::move(stroke)), strokeWidth_(strokeWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    // The parent must not be null: its rectangle is read at once, and the filter then follows its
    // later resizes.
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    raise();
}

void RoundedOverlay::setStroke(const QColor& color, qreal width) {
    stroke_ = color;
    strokeWidth_ = width;
    update();
}

bool RoundedOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child added later would otherwise lie above the overlay and show its square corners.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Resize) raise();
    }
    // False lets the parent handle the event as usual; the filter only watches.
    return false;
}

void RoundedOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = roundedRect(bounds, radius_);
    QPainterPath corners;
    corners.addRect(bounds);
    // Only the corner pieces outside the rounded shape get the ground colour; the middle stays
    // clear.
    painter.fillPath(corners.subtracted(shape), ground_);
    strokeInside(painter, shape, stroke_, strokeWidth_);
}

}  // namespace nookery

namespace nookery {

RoundedCard::RoundedCard(qreal radius, QColor ground, QColor stroke, QWidget* parent)
    : QWidget(parent), radius_(radius), ground_(std::move(ground)), stroke_(std::move(stroke)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), radius_, ground_, stroke_, 1);
}

}  // namespace nookery

namespace nookery {

PaintedLayer::PaintedLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PaintedLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintLayer(painter);
}

}  // namespace nookery
