#include "design/Shapes.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace nookery {

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void strokeInside(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal width) {
    if (width <= 0 || color.alpha() == 0) return;
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
    painter.restore();
}

void paintRoundedCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& ground, const QColor& edge,
                      qreal edgeWidth) {
    const QPainterPath shape = roundedRect(rect, radius);
    if (ground.alpha() > 0) painter.fillPath(shape, ground);
    strokeInside(painter, shape, edge, edgeWidth);
}

namespace {

// One horizontal or vertical box pass of half-width `r` over every channel of a premultiplied ARGB32 image.
void boxPass(QImage& image, int r, bool horizontal) {
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    // The pixels are reached through one pointer taken once: asking the image for a line per pixel made a blur of
    // a panel's shadow take tens of milliseconds.
    QRgb* const pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    std::vector<uint32_t> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return pixels[qsizetype(y) * stride + x];
        };
        for (int i = 0; i < length; ++i) line[size_t(i)] = at(i);
        int sums[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb c = line[size_t(i)];
            sums[0] += sign * qAlpha(c);
            sums[1] += sign * qRed(c);
            sums[2] += sign * qGreen(c);
            sums[3] += sign * qBlue(c);
        };
        for (int i = -r; i <= r; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

}  // namespace

void blurImage(QImage& image, qreal radius) {
    const int r = std::max(0, int(std::lround(radius / 2)));
    if (r == 0 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const ShadowStyle& shadow) {
    if (!shadow.isVisible() || shape.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal margin = std::ceil(shadow.radius * 2) + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage image((bounds.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, shadow.color);
    }
    blurImage(image, shadow.radius * dpr);
    painter.drawImage(bounds.topLeft() + shadow.offset, image);
}

}  // namespace nookery
