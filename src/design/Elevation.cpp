#include "design/Elevation.h"

#include "design/Shapes.h"

#include <QEvent>
#include <QImage>
#include <QPixmapCache>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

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

namespace {

// Draws a card's shadow behind it: a sibling of the card, stacked right under it, a margin larger on every side.
class CardShadowUnderlay : public QWidget {
public:
    CardShadowUnderlay(QWidget* parent, QWidget* card) : QWidget(parent), card_(card) {
        setObjectName(QStringLiteral("cardShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void setShadow(const ShadowStyle& shadow, qreal cornerRadius) {
        shadow_ = shadow;
        cornerRadius_ = cornerRadius;
        follow();
        update();
    }

    // Takes the card's place in the stacking order, its geometry and its visibility.
    void follow() {
        if (!card_) return;
        const qreal reach = shadowReach(shadow_) + std::max(std::abs(shadow_.offset.x()), std::abs(shadow_.offset.y()));
        const int m = int(std::ceil(reach));
        setGeometry(card_->geometry().adjusted(-m, -m, m, m));
        margin_ = m;
        stackUnder(card_);
        setVisible(!card_->isHidden());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card_) return;
        QPainter painter(this);
        paintCardShadow(painter, QPointF(margin_, margin_) + shadow_.offset, card_->size(), devicePixelRatioF(),
                        shadow_, cornerRadius_);
    }

private:
    // How far the blur reaches beyond the shape, in points, rounded up.
    static qreal shadowReach(const ShadowStyle& shadow) { return std::ceil(1.5 * shadow.radius) + 2; }

    QPointer<QWidget> card_;
    ShadowStyle shadow_;
    qreal cornerRadius_ = 0;
    int margin_ = 0;
};

// Belongs to the card: keeps the underlay in the card's parent, beside the card, and ends it with the card.
class CardShadow : public QObject {
public:
    CardShadow(QWidget* card, const ShadowStyle& shadow, qreal cornerRadius)
        : QObject(card), card_(card), shadow_(shadow), cornerRadius_(cornerRadius) {
        setObjectName(QStringLiteral("cardShadowOwner"));
        card->installEventFilter(this);
        placeUnderlay();
    }
    ~CardShadow() override { delete underlay_.data(); }

    const ShadowStyle& style() const { return shadow_; }
    void setShadow(const ShadowStyle& shadow, qreal cornerRadius) {
        shadow_ = shadow;
        cornerRadius_ = cornerRadius;
        if (underlay_) underlay_->setShadow(shadow_, cornerRadius_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != card_) return false;
        switch (event->type()) {
            case QEvent::ParentChange: placeUnderlay(); break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::ZOrderChange:
                if (underlay_) underlay_->follow();
                break;
            default: break;
        }
        return false;
    }

private:
    void placeUnderlay() {
        QWidget* parent = card_->isWindow() ? nullptr : card_->parentWidget();
        if (!parent) {
            delete underlay_.data();
            return;
        }
        if (!underlay_)
            underlay_ = new CardShadowUnderlay(parent, card_);
        else if (underlay_->parentWidget() != parent)
            underlay_->setParent(parent);
        underlay_->setShadow(shadow_, cornerRadius_);
    }

    QWidget* card_;
    ShadowStyle shadow_;
    qreal cornerRadius_;
    QPointer<CardShadowUnderlay> underlay_;
};

CardShadow* cardShadowOf(const QWidget* view) {
    return view ? view->findChild<CardShadow*>(QStringLiteral("cardShadowOwner"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

void applyShadow(QWidget* view, const ShadowStyle& shadow) {
    if (!view) return;
    if (!shadow.isVisible()) {
        if (dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect())) view->setGraphicsEffect(nullptr);
        delete cardShadowOf(view);
        return;
    }
    if (auto* current = dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect());
        current && current->style() == shadow)
        return;
    view->setGraphicsEffect(new NookeryShadowEffect(shadow));
}

void applyCardShadow(QWidget* view, const ShadowStyle& shadow, qreal cornerRadius) {
    if (!view) return;
    if (!shadow.isVisible()) {
        applyShadow(view, shadow);
        return;
    }
    if (dynamic_cast<NookeryShadowEffect*>(view->graphicsEffect())) view->setGraphicsEffect(nullptr);
    if (auto* current = cardShadowOf(view))
        current->setShadow(shadow, cornerRadius);
    else
        new CardShadow(view, shadow, cornerRadius);
}

namespace {

// A card's shadow in device pixels: the card, its corner, how far the three box passes of the blur reach, and
// the part of it that is drawn and blurred. Along a straight stretch of edge the shadow does not change, so only
// a card just big enough to hold both corners and their blur is blurred; its middle row and column are stretched
// to the full size when it is drawn.
struct ShadowGeometry {
    int width = 0;
    int height = 0;
    int reach = 0;
    int coreWidth = 0;
    int coreHeight = 0;
};

ShadowGeometry shadowGeometry(QSize size, qreal dpr, const ShadowStyle& shadow, qreal cornerRadius) {
    ShadowGeometry g;
    g.width = int(std::lround(size.width() * dpr));
    g.height = int(std::lround(size.height() * dpr));
    const int corner = int(std::ceil(std::max<qreal>(0, cornerRadius) * dpr));
    g.reach = 3 * std::max(0, int(std::lround(shadow.radius * dpr / 2)));
    const int core = 2 * (corner + g.reach) + 1;
    g.coreWidth = std::min(g.width, core);
    g.coreHeight = std::min(g.height, core);
    return g;
}

}  // namespace

QPixmap cardShadowCore(QSize size, qreal dpr, const ShadowStyle& shadow, qreal cornerRadius) {
    if (size.isEmpty() || !shadow.isVisible() || !(dpr > 0)) return {};
    const ShadowGeometry g = shadowGeometry(size, dpr, shadow, cornerRadius);
    if (g.coreWidth <= 0 || g.coreHeight <= 0) return {};
    const QString key = QStringLiteral("nookery-card-shadow:%1x%2@%3:%4:%5:%6")
                            .arg(g.coreWidth)
                            .arg(g.coreHeight)
                            .arg(dpr)
                            .arg(shadow.color.rgba(), 8, 16)
                            .arg(shadow.radius)
                            .arg(cornerRadius);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QImage blurred(g.coreWidth + 2 * g.reach, g.coreHeight + 2 * g.reach, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = std::min<qreal>(cornerRadius * dpr, std::min(g.coreWidth, g.coreHeight) / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawRoundedRect(QRectF(g.reach, g.reach, g.coreWidth, g.coreHeight), r, r);
    }
    blurImage(blurred, shadow.radius * dpr);
    QPixmap picture = QPixmap::fromImage(std::move(blurred));
    QPixmapCache::insert(key, picture);
    return picture;
}

void paintCardShadow(QPainter& painter, QPointF cardTopLeft, QSize size, qreal dpr, const ShadowStyle& shadow,
                     qreal cornerRadius) {
    const QPixmap core = cardShadowCore(size, dpr, shadow, cornerRadius);
    if (core.isNull()) return;
    const ShadowGeometry g = shadowGeometry(size, dpr, shadow, cornerRadius);
    painter.save();
    // In whole device pixels, so that the nine pieces meet without a seam at any scale.
    painter.scale(1 / dpr, 1 / dpr);
    painter.translate(QPoint(int(std::lround(cardTopLeft.x() * dpr)) - g.reach,
                             int(std::lround(cardTopLeft.y() * dpr)) - g.reach));
    // Source and target spans along one axis: before the middle line, the middle line (stretched), after it.
    const auto spans = [](int coreLength, int fullLength, int margin) {
        const int before = margin + coreLength / 2;
        const int stretched = fullLength - coreLength + 1;
        const int after = coreLength + 2 * margin - before - 1;
        return std::array<std::pair<std::pair<int, int>, std::pair<int, int>>, 3>{{
            {{0, before}, {0, before}},
            {{before, 1}, {before, stretched}},
            {{before + 1, after}, {before + stretched, after}},
        }};
    };
    for (const auto& [sx, tx] : spans(g.coreWidth, g.width, g.reach))
        for (const auto& [sy, ty] : spans(g.coreHeight, g.height, g.reach))
            if (sx.second > 0 && sy.second > 0)
                painter.drawPixmap(QRect(tx.first, ty.first, tx.second, ty.second), core,
                                   QRect(sx.first, sy.first, sx.second, sy.second));
    painter.restore();
}

ShadowStyle shadowOf(const QWidget* view) {
    if (auto* card = cardShadowOf(view)) return card->style();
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

void Elev1::apply(QWidget* view, qreal cornerRadius) {
    if (!view) return;
    applyCardShadow(view, shadow(), cornerRadius);
    if (!view->findChild<QWidget*>(QStringLiteral("elev1Hairline"), Qt::FindDirectChildrenOnly))
        new HairlineOverlay(view);
}

ShadowStyle Elev2::shadow() { return {QColor::fromRgbF(0, 0, 0, 0.25f), 6, QPointF(0, 4)}; }

void Elev2::apply(QWidget* view, qreal cornerRadius) { applyCardShadow(view, shadow(), cornerRadius); }

QWidget* elev1(QWidget* view) {
    Elev1::apply(view);
    return view;
}

void pointingHandCursor(QWidget* view) {
    if (view) view->setCursor(Qt::PointingHandCursor);
}

void pointingHandCursorIfEnabled(QWidget* view, bool enabled) {
    if (enabled) pointingHandCursor(view);
}

}  // namespace nookery
