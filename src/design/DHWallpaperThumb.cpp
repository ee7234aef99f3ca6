#include "design/DHWallpaperThumb.h"

#include "design/Shapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>

namespace nookery {

DHWallpaperThumb::DHWallpaperThumb(int seed, std::optional<qreal> width, std::optional<qreal> height, qreal radius,
                                   Detail detail, QWidget* parent)
    : QWidget(parent), seed_(seed), width_(width), height_(height), radius_(radius), detail_(detail) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(width_ ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  height_ ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (width_) setFixedWidth(int(std::lround(*width_)));
    if (height_) setFixedHeight(int(std::lround(*height_)));
}

void DHWallpaperThumb::setSeed(int seed) {
    if (seed == seed_) return;
    seed_ = seed;
    update();
}

void DHWallpaperThumb::setRadius(qreal radius) {
    if (radius == radius_) return;
    radius_ = radius;
    update();
}

void DHWallpaperThumb::setDetail(Detail detail) { detail_ = detail; }

const std::array<DHWallpaperThumb::Palette, 7>& DHWallpaperThumb::palettes() {
    static const std::array<Palette, 7> table = {{
        {QColor(10, 58, 74), QColor(26, 122, 140), QColor(61, 203, 220)},
        {QColor(31, 42, 74), QColor(58, 74, 138), QColor(106, 127, 201)},
        {QColor(58, 26, 74), QColor(106, 58, 140), QColor(176, 108, 220)},
        {QColor(74, 42, 26), QColor(140, 90, 58), QColor(220, 154, 108)},
        {QColor(26, 58, 42), QColor(58, 122, 74), QColor(108, 201, 138)},
        {QColor(74, 26, 42), QColor(140, 58, 90), QColor(220, 108, 154)},
        {QColor(10, 10, 26), QColor(42, 42, 74), QColor(74, 74, 140)},
    }};
    return table;
}

int DHWallpaperThumb::paletteIndex(int seed) { return ((seed % 7) + 7) % 7; }

DHWallpaperThumb::Glows DHWallpaperThumb::glows(int seed) {
    // Remainders take the sign of the dividend; 64-bit products cannot overflow for any int seed.
    const std::int64_t s = seed;
    return {QPointF(double((s * 13) % 60 + 20) / 100.0, double((s * 7) % 40 + 30) / 100.0),
            QPointF(double(80 - (s * 11) % 60) / 100.0, double(70 - (s * 5) % 40) / 100.0)};
}

void DHWallpaperThumb::paint(QPainter& painter, const QRectF& rect, int seed, qreal radius) {
    if (rect.isEmpty()) return;
    const Palette& p = palettes()[size_t(paletteIndex(seed))];
    const Glows g = glows(seed);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (radius > 0) painter.setClipPath(roundedRect(rect, radius), Qt::IntersectClip);

    // Corner to corner in the picture's own unit square, so the bands run along the other diagonal.
    QLinearGradient base(0, 0, 1, 1);
    base.setCoordinateMode(QGradient::ObjectMode);
    base.setColorAt(0, p[0]);
    base.setColorAt(0.5, p[1]);
    base.setColorAt(1, p[2]);
    painter.fillRect(rect, base);

    // Glows fade to the same colour at no opacity, so the fade never darkens on the way.
    auto glow = [&](const QPointF& unitCenter, qreal glowRadius, QColor color, float opacity) {
        const QPointF center(rect.left() + unitCenter.x() * rect.width(), rect.top() + unitCenter.y() * rect.height());
        QRadialGradient gradient(center, glowRadius);
        QColor inner = color;
        inner.setAlphaF(opacity);
        QColor outer = color;
        outer.setAlphaF(0);
        gradient.setColorAt(0, inner);
        gradient.setColorAt(1, outer);
        painter.fillRect(rect, gradient);
    };
    glow(g.center1, glow1Radius, p[2], 0.33f);
    glow(g.center2, glow2Radius, p[0], 0.4f);
    painter.restore();
}

QSize DHWallpaperThumb::sizeHint() const {
    return {width_ ? int(std::lround(*width_)) : 160, height_ ? int(std::lround(*height_)) : 100};
}

void DHWallpaperThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), seed_, radius_);
}

}  // namespace nookery
