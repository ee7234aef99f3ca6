#include "design/Elevation.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace nookery {

namespace {

// A shadow radius is a Gaussian-like spread of about half the radius on each side; Qt's blur radius counts the
// whole spread, so it takes twice the value.
constexpr qreal kBlurPerRadius = 2.0;

class NookeryShadowEffect : public QGraphicsDropShadowEffect {
public:
    explicit NookeryShadowEffect(const ShadowStyle& style) : style_(style) {
        setColor(style.color);
        setBlurRadius(style.radius * kBlurPerRadius);
        setOffset(style.offset);
    }
    const ShadowStyle& style() const { return style_; }

private:
    ShadowStyle style_;
};

// Keeps itself on top of its parent's children and the size of its parent, and draws the Elev1 hairline.
class HairlineOverlay : public QWidget {
public:
    explicit HairlineOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("elev1Hairline"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded) {
                raise();
            }
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Elev1::paintHairline(painter, QRectF(rect()));
    }
};

}  // namespace

void applyShadow(QWidget* view, const ShadowStyle& shadow) {
    if (!view) return;
    if (!shadow.isVisible()) {
        if (dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect())) view->setGraphicsEffect(nullptr);
        return;
    }
    if (auto* current = dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect());
        current && current->style() == shadow)
        return;
    view->setGraphicsEffect(new NookeryShadowEffect(shadow));
}

ShadowStyle shadowOf(const QWidget* view) {
    if (auto* effect = view ? dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect()) : nullptr)
        return effect->style();
    return {};
}

ShadowStyle Elev1::shadow() { return {QColor::fromRgbF(0, 0, 0, 0.2f), 1, QPointF(0, 1)}; }

QColor Elev1::hairlineColor() { return QColor::fromRgbF(1, 1, 1, 0.04f); }

void Elev1::paintHairline(QPainter& painter, const QRectF& bounds) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(hairlineColor(), hairlineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A widget draws only inside its own rectangle, so the line lies just within the bounds.
    const qreal inset = hairlineWidth / 2;
    painter.drawRect(bounds.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

void Elev1::apply(QWidget* view) {
    if (!view) return;
    applyShadow(view, shadow());
    if (!view->findChild<QWidget*>(QStringLiteral("elev1Hairline"), Qt::FindDirectChildrenOnly))
        new HairlineOverlay(view);
}

ShadowStyle Elev2::shadow() { return {QColor::fromRgbF(0, 0, 0, 0.25f), 6, QPointF(0, 4)}; }

void Elev2::apply(QWidget* view) { applyShadow(view, shadow()); }

QWidget* elev1(QWidget* view) {
    Elev1::apply(view);
    return view;
}

void pointingHandCursor(QWidget* view) {
    if (view) view->setCursor(Qt::PointingHandCursor);
}

void pointingHandCursorIfEnabled(QWidget* view, bool enabled) {
    if (!view) return;
    if (enabled)
        view->setCursor(Qt::PointingHandCursor);
    else
        view->unsetCursor();
}

}  // namespace nookery
