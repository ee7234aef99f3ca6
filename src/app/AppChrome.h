#pragma once

#include <QColor>

class QVBoxLayout;
class QWidget;

namespace nookery {

// Small pieces every view of the application shell is built from.
// Fills the widget's ground with `color`.
void fillGround(QWidget* widget, const QColor& color);
// A 1-point horizontal line of `color`.
QWidget* hairline(const QColor& color);
// A hairline with outer padding (left, right, top).
QWidget* paddedHairline(const QColor& color, int left, int right, int top);
// A vertical layout for `widget` with no margins and no spacing.
QVBoxLayout* flatColumn(QWidget* widget);

}  // namespace nookery
