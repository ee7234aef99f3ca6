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
        picture_ = {};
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
        const qreal dpr = devicePixelRatioF();
        const QSize size = card_->size();
        if (picture_.isNull() || pictureSize_ != size || pictureDpr_ != dpr) {
            picture_ = cardShadowPixmap(size, dpr, shadow_, cornerRadius_);
            pictureSize_ = size;
            pictureDpr_ = dpr;
        }
        if (picture_.isNull()) return;
        const qreal pictureMargin = (picture_.width() / dpr - size.width()) / 2;
        QPainter painter(this);
        painter.drawPixmap(QPointF(margin_ - pictureMargin, margin_ - pictureMargin) + shadow_.offset, picture_);
    }

private:
    // How far the blur reaches beyond the shape, in points, rounded up.
    static qreal shadowReach(const ShadowStyle& shadow) { return std::ceil(1.5 * shadow.radius) + 2; }

    QPointer<QWidget> card_;
    ShadowStyle shadow_;
    qreal cornerRadius_ = 0;
    int margin_ = 0;
    // The picture this card drew last, kept here so a shared cache that let it go costs nothing.
    QPixmap picture_;
    QSize pictureSize_;
    qreal pictureDpr_ = 0;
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

QPixmap cardShadowPixmap(QSize size, qreal dpr, const ShadowStyle& shadow, qreal cornerRadius) {
    if (size.isEmpty() || !shadow.isVisible() || !(dpr > 0)) return {};
    const QString key = QStringLiteral("nookery-card-shadow:%1x%2@%3:%4:%5:%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(shadow.color.rgba(), 8, 16)
                            .arg(shadow.radius)
                            .arg(cornerRadius);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    // In device pixels: the card, its corner, and how far the three box passes of the blur reach.
    const int width = int(std::lround(size.width() * dpr));
    const int height = int(std::lround(size.height() * dpr));
    const int corner = int(std::ceil(std::max<qreal>(0, cornerRadius) * dpr));
    const int reach = 3 * std::max(0, int(std::lround(shadow.radius * dpr / 2)));
    // Along a straight stretch of edge the shadow does not change, so only a card just big enough to hold both
    // corners and their blur is drawn and blurred; the middle row and column are then stretched to the full size.
    const int core = 2 * (corner + reach) + 1;
    const int coreWidth = std::min(width, core);
    const int coreHeight = std::min(height, core);
    QImage blurred(coreWidth + 2 * reach, coreHeight + 2 * reach, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter p(&blurred);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = std::min<qreal>(cornerRadius * dpr, std::min(coreWidth, coreHeight) / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        p.drawRoundedRect(QRectF(reach, reach, coreWidth, coreHeight), r, r);
    }
    blurImage(blurred, shadow.radius * dpr);

    QImage full(width + 2 * reach, height + 2 * reach, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        QPainter p(&full);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Source spans: before the middle line, the middle line (stretched), after it.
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
        for (const auto& [sx, tx] : spans(coreWidth, width, reach))
            for (const auto& [sy, ty] : spans(coreHeight, height, reach))
                if (sx.second > 0 && sy.second > 0)
                    p.drawImage(QRect(tx.first, ty.first, tx.second, ty.second), blurred,
                                QRect(sx.first, sy.first, sx.second, sy.second));
    }
    QPixmap picture = QPixmap::fromImage(std::move(full));
    picture.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, picture);
    return picture;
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
