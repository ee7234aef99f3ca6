#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;
class QWidget;

namespace nookery {

// A drop shadow: colour, blur radius in points and offset. A view's shadow is drawn by its parent, around and
// below the view, without changing its size.
struct ShadowStyle {
    QColor color;
    qreal radius = 0;
    QPointF offset;

    bool isVisible() const { return color.isValid() && color.alpha() > 0; }
    bool operator==(const ShadowStyle&) const = default;
};

// Puts `shadow` under `view`, or takes the view's shadow away when it is invisible. The shadow follows the view's
// painted pixels, so opacity and rounded shapes carry over to it.
void applyShadow(QWidget* view, const ShadowStyle& shadow);
// The shadow `applyShadow` last put on `view`, if it still has one.
ShadowStyle shadowOf(const QWidget* view);

// Card elevation 1: a white 0.04 hairline along the view's rectangular bounds (square corners, even when the view
// draws itself rounded) and a black 0.2 shadow of radius 1, one point below.
struct Elev1 {
    static ShadowStyle shadow();
    static QColor hairlineColor();
    static constexpr qreal hairlineWidth = 0.5;
    static void apply(QWidget* view);
    // Draws the hairline inside `bounds`.
    static void paintHairline(QPainter& painter, const QRectF& bounds);
};

// Card elevation 2: a black 0.25 shadow of radius 6, four points below; no hairline.
struct Elev2 {
    static ShadowStyle shadow();
    static void apply(QWidget* view);
};

// Applies `Elev1` to `view` and returns it.
QWidget* elev1(QWidget* view);

// Clickable custom views show the pointing hand while the pointer is over them. The cursor belongs to the view,
// so it can never be left behind when the view goes away under the pointer.
void pointingHandCursor(QWidget* view);
// The same while `enabled`; a view that is not enabled leaves the cursor to its surroundings.
void pointingHandCursorIfEnabled(QWidget* view, bool enabled);

}  // namespace nookery
