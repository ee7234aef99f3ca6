#include "tabs/ConditionChip.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace nookery {

namespace {
constexpr qreal kSpacing = 6;
constexpr qreal kInset = 10;
constexpr int kHeight = 28;
constexpr qreal kRadius = 6;
}  // namespace

void styleRuleMenu(QMenu* menu) {
    QPalette palette = menu->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, Color::bg2());
        palette.setColor(group, QPalette::Base, Color::bg2());
        palette.setColor(group, QPalette::Button, Color::bg3());
        palette.setColor(group, QPalette::WindowText, Color::text0());
        palette.setColor(group, QPalette::Text, Color::text0());
        palette.setColor(group, QPalette::ButtonText, Color::text0());
        palette.setColor(group, QPalette::Highlight, Color::accentDeep());
        palette.setColor(group, QPalette::HighlightedText, Color::text0());
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Color::text3());
    palette.setColor(QPalette::Disabled, QPalette::Window, Color::bg2());
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);  // no etched shadow under dim items
    menu->setPalette(palette);
    menu->setFont(Font::system(12.5));
}

ConditionChip::ConditionChip(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    pointingHandCursor(this);
    setFixedHeight(kHeight);
}

ConditionChip::Part ConditionChip::text(const QString& text, const QFont& font, const QColor& color) {
    Part p;
    p.text = text;
    p.font = font;
    p.color = color;
    return p;
}

ConditionChip::Part ConditionChip::icon(const QString& name, qreal size, const QColor& color) {
    Part p;
    p.icon = name;
    p.iconSize = size;
    p.color = color;
    return p;
}

void ConditionChip::setParts(std::vector<Part> parts) {
    parts_ = std::move(parts);
    QStringList texts;
    for (const auto& p : parts_)
        if (p.icon.isEmpty()) texts << p.text;
    setAccessibleName(texts.join(' '));
    setFixedWidth(sizeHint().width());
    updateGeometry();
    update();
}

QString ConditionChip::shownText() const {
    QStringList texts;
    for (const auto& p : parts_)
        if (p.icon.isEmpty()) texts << p.text;
    return texts.join(' ');
}

qreal ConditionChip::partWidth(const Part& part) const {
    if (!part.icon.isEmpty()) return part.iconSize + 2;
    return QFontMetricsF(part.font).horizontalAdvance(part.text);
}

QSize ConditionChip::sizeHint() const {
    qreal width = 2 * kInset;
    for (size_t i = 0; i < parts_.size(); ++i) width += partWidth(parts_[i]) + (i ? kSpacing : 0);
    return {int(std::ceil(width)), kHeight};
}

void ConditionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), kRadius, Color::bg3(), Color::line(), 1);
    qreal x = kInset;
    for (const auto& part : parts_) {
        const qreal w = partWidth(part);
        const QRectF box(x, 0, w, height());
        if (!part.icon.isEmpty()) {
            DHIcon::paint(painter, box, part.icon, part.iconSize, part.color, part.iconWeight);
        } else {
            painter.setFont(part.font);
            painter.setPen(part.color);
            painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, part.text);
        }
        x += w + kSpacing;
    }
}

RuleIconButton::RuleIconButton(QString icon, qreal iconSize, QColor color, int side,
                               std::optional<qreal> strokeRadius, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), iconSize_(iconSize), color_(std::move(color)), side_(side),
      strokeRadius_(strokeRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    pointingHandCursor(this);
}

void RuleIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (strokeRadius_) strokeInside(painter, roundedRect(QRectF(rect()), *strokeRadius_), Color::line(), 1);
    DHIcon::paint(painter, QRectF(rect()), icon_, iconSize_, color_, FontWeight::medium);
}

}  // namespace nookery
