#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSize>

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
// painted pixels, so opacity and rounded shapes carry over to it; the view is rendered again, and blurred, on
// every repaint of it or of a child, so this is for small views (buttons, tiles).
void applyShadow(QWidget* view, const ShadowStyle& shadow);

// Puts `shadow` under a card: the shadow of a rounded rectangle of corner radius `cornerRadius` the size of
// `view`, drawn behind it by its parent from a picture made once per size. The card's own painting and its
// children's repaints never touch the shadow. An invisible shadow takes the view's shadow away.
void applyCardShadow(QWidget* view, const ShadowStyle& shadow, qreal cornerRadius);
// Paints the shadow of a card of `size` points whose top left corner is at `cardTopLeft` (the offset is not
// applied): the blurred shape, reaching beyond the card as far as the blur does. It is drawn in nine pieces from
// `cardShadowCore`, so a large card costs no more memory than a small one.
void paintCardShadow(QPainter& painter, QPointF cardTopLeft, QSize size, qreal dpr, const ShadowStyle& shadow,
                     qreal cornerRadius);
// The blurred shape of the smallest card that holds both rounded corners of a card of `size` points, in device
// pixels at `dpr` per point, with a margin for the blur; cards of every larger size share it. Made once per
// scale, shadow, corner radius and, for a smaller card, size.
QPixmap cardShadowCore(QSize size, qreal dpr, const ShadowStyle& shadow, qreal cornerRadius);

// The shadow `applyShadow` or `applyCardShadow` last put on `view`, if it still has one.
ShadowStyle shadowOf(const QWidget* view);

// Card elevation 1: a white 0.04 hairline along the view's rectangular bounds (square corners, even when the view
// draws itself rounded) and a black 0.2 shadow of radius 1, one point below. `cornerRadius` is the rounding of
// the shape the view draws, which its shadow follows.
struct Elev1 {
    static ShadowStyle shadow();
    static QColor hairlineColor();
    static constexpr qreal hairlineWidth = 0.5;
    static void apply(QWidget* view, qreal cornerRadius = 0);
    // Draws the hairline inside `bounds`.
    static void paintHairline(QPainter& painter, const QRectF& bounds);
};

// Card elevation 2: a black 0.25 shadow of radius 6, four points below; no hairline.
struct Elev2 {
    static ShadowStyle shadow();
    static void apply(QWidget* view, qreal cornerRadius = 0);
};

// Applies `Elev1` to `view` and returns it.
QWidget* elev1(QWidget* view);

// Clickable custom views show the pointing hand while the pointer is over them. The cursor belongs to the view,
// so it can never be left behind when the view goes away under the pointer.
void pointingHandCursor(QWidget* view);
// The same while `enabled`; while not enabled it does nothing at all, so a cursor set before stays.
void pointingHandCursorIfEnabled(QWidget* view, bool enabled);

}  // namespace nookery
