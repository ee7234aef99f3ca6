#include "design/MiniDock.h"

#include "design/Elevation.h"
#include "design/Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace nookery {

qreal MiniDock::Layout::tileRadius() const { return std::max(tileSize * 0.25, 3.0); }

MiniDock::MiniDock(DockPosition position, int count, int seed, int maxHorizontalIcons, int maxVerticalIcons,
                   QWidget* parent)
    : QWidget(parent),
      position_(position),
      count_(count),
      seed_(seed),
      maxHorizontal_(maxHorizontalIcons),
      maxVertical_(maxVerticalIcons) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyShadow(this, {QColor::fromRgbF(0, 0, 0, 0.35f), 6, QPointF(0, 4)});
    relayout();
}

void MiniDock::setPosition(DockPosition position) {
    if (position == position_) return;
    position_ = position;
    relayout();
}

void MiniDock::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    relayout();
}

void MiniDock::setSeed(int seed) {
    if (seed == seed_) return;
    seed_ = seed;
    update();
}

void MiniDock::relayout() {
    updateGeometry();
    resize(sizeHint());
    update();
}

MiniDock::Layout MiniDock::layout(DockPosition position, int count, int maxHorizontalIcons, int maxVerticalIcons) {
    if (position == DockPosition::bottom) {
        const int n = std::max(1, std::min(count, maxHorizontalIcons));
        return {n, 20, 4, 5, false};
    }
    const int n = std::max(1, std::min(count, maxVerticalIcons));
    const qreal size = n > 7 ? 14 : (n >= 6 ? 16 : 18);
    return {n, size, 3, 4, true};
}

qreal MiniDock::tileHue(int seed, int index) {
    // The remainder takes the sign of the dividend; a negative hue goes round the circle.
    const std::int64_t degrees = (std::int64_t(seed) * 47 + std::int64_t(37) * index) % 360;
    const qreal hue = double(degrees) / 360.0;
    return hue < 0 ? hue + 1.0 : hue;
}

QColor MiniDock::tileColor(int seed, int index) { return QColor::fromHsvF(float(tileHue(seed, index)), 0.55f, 0.55f); }

QSize MiniDock::sizeHint() const {
    const Layout l = currentLayout();
    const qreal along = 2 * l.padding + l.tileCount * l.tileSize + (l.tileCount - 1) * l.spacing;
    const qreal across = 2 * l.padding + l.tileSize;
    const int a = int(std::ceil(along));
    const int b = int(std::ceil(across));
    return l.vertical ? QSize(b, a) : QSize(a, b);
}

void MiniDock::paintEvent(QPaintEvent*) {
    const Layout l = currentLayout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF frame(rect());
    const QPainterPath container = roundedRect(frame, cornerRadius);
    painter.setClipPath(container);
    painter.fillPath(container, QColor::fromRgbF(1, 1, 1, 0.12f));

    // The row or column is centred in the frame.
    const qreal along = l.tileCount * l.tileSize + (l.tileCount - 1) * l.spacing;
    qreal x = l.vertical ? frame.center().x() - l.tileSize / 2 : frame.center().x() - along / 2;
    qreal y = l.vertical ? frame.center().y() - along / 2 : frame.center().y() - l.tileSize / 2;
    const ShadowStyle tileShadow{QColor::fromRgbF(0, 0, 0, 0.3f), 1, QPointF(0, 1)};
    for (int i = 0; i < l.tileCount; ++i) {
        const QPainterPath tile = roundedRect(QRectF(x, y, l.tileSize, l.tileSize), l.tileRadius());
        paintShadow(painter, tile, tileShadow);
        painter.fillPath(tile, tileColor(seed_, i));
        QPen edge(QColor::fromRgbF(1, 1, 1, 0.15f), 0.5);
        painter.strokePath(tile, edge);
        (l.vertical ? y : x) += l.tileSize + l.spacing;
    }
    strokeInside(painter, container, QColor::fromRgbF(1, 1, 1, 0.15f), 1);
}

}  // namespace nookery
