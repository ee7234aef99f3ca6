#pragma once

#include "design/Elevation.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QImage;
class QPainter;

namespace nookery {

// A rounded rectangle of corner radius `radius`.
QPainterPath roundedRect(const QRectF& rect, qreal radius);

// Fills `rect` rounded to `radius` with `ground` and strokes its edge with `edge` at `edgeWidth`, clipped to the
// shape so only the inner half of the stroke shows.
void paintRoundedCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& ground, const QColor& edge,
                      qreal edgeWidth);

// Strokes the outline of `shape` with `color` at `width`, clipped to the shape (inner half shows).
void strokeInside(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal width);

// Draws the soft shadow of `shape` inside the current device (a shadow within the view's own bounds, such as
// the shadow of a tile inside its container).
void paintShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& shadow);

// Blurs the alpha of a premultiplied image in place with three box passes, close to a Gaussian of about
// `radius / 2` pixels on each side.
void blurImage(QImage& image, qreal radius);

}  // namespace nookery
