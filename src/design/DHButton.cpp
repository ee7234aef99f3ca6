#include "design/DHButton.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Font.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace nookery {

DHButton::Metrics DHButton::metrics(Size size) {
    static constexpr Metrics table[] = {
        {24, 10, 12, 5, 6},  // sm
        {30, 12, 13, 6, 7},  // md
        {36, 16, 14, 7, 8},  // lg
    };
    return table[static_cast<int>(size)];
}

DHButton::Palette DHButton::palette(Variant variant) {
    switch (variant) {
        case Variant::default_:
            return {Color::text0(), Color::bg3(), std::nullopt, Color::line(), 1, QColor::fromRgbF(0, 0, 0, 0.2f), 1};
        case Variant::subtle: return {Color::text1(), Color::clear(), std::nullopt, Color::clear(), 0, Color::clear(), 0};
        case Variant::ghost: return {Color::text0(), Color::clear(), std::nullopt, Color::line(), 1, Color::clear(), 0};
        case Variant::primary:
            return {Color::onAccent(), Color::accent(), std::make_pair(Color::accentLight(), Color::accentBright()),
                    Color::accentDeep(), 1, Color::accentFaint(), 6};
        case Variant::danger: return {Color::red(), Color::clear(), std::nullopt, Color::line(), 1, Color::clear(), 0};
    }
    return palette(Variant::default_);
}

DHButton::DHButton(QString title, Variant variant, Size size, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), variant_(variant), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
    restyle();
}

void DHButton::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    restyle();
}

void DHButton::setIconName(std::optional<QString> icon) {
    if (icon == icon_) return;
    icon_ = std::move(icon);
    restyle();
}

void DHButton::setIconRightName(std::optional<QString> icon) {
    if (icon == iconRight_) return;
    iconRight_ = std::move(icon);
    restyle();
}

void DHButton::setVariant(Variant variant) {
    if (variant == variant_) return;
    variant_ = variant;
    restyle();
}

void DHButton::setButtonSize(Size size) {
    if (size == size_) return;
    size_ = size;
    restyle();
}

void DHButton::setForegroundOverride(std::optional<QColor> color) {
    foregroundOverride_ = std::move(color);
    update();
}

void DHButton::setAction(std::function<void()> action) { action_ = std::move(action); }

QColor DHButton::foreground() const { return foregroundOverride_ ? *foregroundOverride_ : palette(variant_).fg; }

qreal DHButton::currentOpacity() const {
    if (!isEnabled()) return disabledOpacity;
    return hovering_ ? hoverOpacity : 1.0;
}

void DHButton::followEnabled() {
    // The button's own cursor: the hand while it can be clicked, its surroundings' cursor otherwise.
    if (isEnabled())
        pointingHandCursor(this);
    else
        unsetCursor();
    update();
}

void DHButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) followEnabled();
    QAbstractButton::changeEvent(event);
}

void DHButton::restyle() {
    followEnabled();
    setAccessibleName(title_);
    setFont(Font::system(metrics(size_).fontSize, FontWeight::medium));
    const Palette p = palette(variant_);
    applyShadow(this, {p.shadow, p.shadowRadius, QPointF(0, 1)});
    updateGeometry();
    adjustSize();
    update();
}

QSize DHButton::sizeHint() const {
    const Metrics m = metrics(size_);
    const qreal iconSide = m.fontSize + 1;
    qreal width = 2 * m.horizontalPadding;
    int parts = 0;
    if (icon_) width += iconSide, ++parts;
    width += QFontMetricsF(font()).horizontalAdvance(title_), ++parts;
    if (iconRight_) width += iconSide, ++parts;
    width += m.spacing * (parts - 1);
    return {int(std::ceil(width)), int(m.height)};
}

void DHButton::setHovering(bool inside) {
    if (inside == hovering_) return;
    hovering_ = inside;  // recorded also while disabled; the cursor follows the enabled state by itself
    update();
}

void DHButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void DHButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void DHButton::paintEvent(QPaintEvent*) {
    const Metrics m = metrics(size_);
    const Palette p = palette(variant_);
    const QColor fg = foreground();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(currentOpacity());

    const QRectF frame(rect());
    QPainterPath shape;
    shape.addRoundedRect(frame, m.cornerRadius, m.cornerRadius);
    painter.setClipPath(shape);

    if (p.bgGradient) {
        QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
        gradient.setColorAt(0, p.bgGradient->first);
        gradient.setColorAt(1, p.bgGradient->second);
        painter.fillPath(shape, gradient);
    } else if (p.bg.alpha() > 0) {
        painter.fillPath(shape, p.bg);
    }
    if (p.strokeWidth > 0 && p.stroke.alpha() > 0) {
        // Stroked along the edge and clipped, so the inner half of the line shows.
        QPen pen(p.stroke, p.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(shape, pen);
    }

    // The label: icon, title, trailing icon, centred as one row.
    const QSize hint = sizeHint();
    const qreal iconSide = m.fontSize + 1;
    qreal x = frame.left() + (frame.width() - (hint.width() - 2 * m.horizontalPadding)) / 2;
    x = std::floor(x);
    if (icon_) {
        DHIcon::paint(painter, QRectF(x, frame.top(), iconSide, frame.height()), *icon_, iconSide, fg,
                      FontWeight::medium);
        x += iconSide + m.spacing;
    }
    const qreal titleWidth = QFontMetricsF(font()).horizontalAdvance(title_);
    painter.setPen(fg);
    painter.setFont(font());
    painter.drawText(QRectF(x, frame.top(), titleWidth + 1, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title_);
    x += titleWidth;
    if (iconRight_) {
        x += m.spacing;
        DHIcon::paint(painter, QRectF(x, frame.top(), iconSide, frame.height()), *iconRight_, iconSide, fg,
                      FontWeight::medium);
    }
}

}  // namespace nookery
