#pragma once

#include "model/ContextProfile.h"

#include <QWidget>

namespace nookery {

// A miniature Dock: a row (Dock at the bottom) or column (left, right) of coloured rounded squares, one per app
// tile of the context's Dock up to a maximum, at least one. It does not place itself: the caller aligns it to
// the bottom, leading or trailing edge of its picture.
class MiniDock : public QWidget {
public:
    struct Layout {
        int tileCount;
        qreal tileSize;
        qreal spacing;
        qreal padding;
        bool vertical;
        qreal tileRadius() const;
    };
    static constexpr qreal cornerRadius = 9;

    MiniDock(DockPosition position, int count, int seed, int maxHorizontalIcons, int maxVerticalIcons,
             QWidget* parent = nullptr);

    DockPosition position() const { return position_; }
    int count() const { return count_; }
    int seed() const { return seed_; }
    void setPosition(DockPosition position);
    void setCount(int count);
    void setSeed(int seed);

    static Layout layout(DockPosition position, int count, int maxHorizontalIcons, int maxVerticalIcons);
    // The hue of tile `index`, 0 to 1.
    static qreal tileHue(int seed, int index);
    static QColor tileColor(int seed, int index);
    Layout currentLayout() const { return layout(position_, count_, maxHorizontal_, maxVertical_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    DockPosition position_;
    int count_;
    int seed_;
    int maxHorizontal_;
    int maxVertical_;
};

}  // namespace nookery
