#pragma once

#include "design/Font.h"

#include <QColor>
#include <QFont>
#include <QWidget>

namespace nookery {

// Rounds the corners of the layered view it lies over: it covers the corners outside a rounded rectangle of its
// own bounds with the colour of the ground the view sits on and strokes the rounded edge. It fills its parent,
// stays on top of the parent's other children and lets the pointer through.
class RoundedOverlay : public QWidget {
public:
    RoundedOverlay(qreal radius, QColor ground, QColor stroke, qreal strokeWidth, QWidget* parent);

    void setStroke(const QColor& color, qreal width);
    const QColor& strokeColor() const { return stroke_; }
    qreal strokeWidth() const { return strokeWidth_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor ground_;
    QColor stroke_;
    qreal strokeWidth_;
};

}  // namespace nookery

namespace nookery {

// A plain container drawn as a rounded card: a ground colour and a stroke inside its edge.
class RoundedCard : public QWidget {
public:
    RoundedCard(qreal radius, QColor ground, QColor stroke, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor ground_;
    QColor stroke_;
};

}  // namespace nookery

class QPainter;

namespace nookery {

// A layer drawn over its parent's other children that lets the pointer through: subclasses draw in
// `paintLayer` with antialiasing on.
class PaintedLayer : public QWidget {
public:
    explicit PaintedLayer(QWidget* parent);

protected:
    virtual void paintLayer(QPainter& painter) = 0;
    void paintEvent(QPaintEvent* event) override;
};


}  // namespace nookery
