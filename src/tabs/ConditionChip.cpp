/*
 * Draws the controls of a rule's conditions: a chip made of text and icon parts in a row, a small
 * square icon button, and the colours of the rule menus. setParts stores the parts and asks for a
 * new layout; sizeHint and minimumSizeHint tell the layout how wide the chip wants to be and how
 * far it may shrink. paintEvent lays the parts out with the same widths and takes what is missing
 * off one text. The measuring and the painting must therefore change together.
 */
#include "tabs/ConditionChip.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace nookery {

namespace {
constexpr qreal kSpacing = 6;
constexpr qreal kInset = 10;
constexpr int kHeight = 28;
constexpr qreal kRadius = 6;
constexpr qreal kChipMinimumTextWidth = 40;  // the least a shortened text keeps
}  // namespace

void styleRuleMenu(QMenu* menu) {
    QPalette palette = menu->palette();
    // Both groups get the same colours, so the menu looks the same whether or not its window is
    // active. Roles not set here keep the values of the menu's own palette.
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
    // As wide as its parts, narrower when the row has no room: the widest text then ends in an ellipsis.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Leaves `icon` empty, and that is how the other methods tell a text part from an icon part.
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

// The accessible name joins the text parts with spaces and skips icons. updateGeometry is needed
// because the hints depend on the parts; without it the layout would keep the old width.
void ConditionChip::setParts(std::vector<Part> parts) {
    parts_ = std::move(parts);
    QStringList texts;
    for (const auto& p : parts_)
        if (p.icon.isEmpty()) texts << p.text;
    setAccessibleName(texts.join(' '));
    updateGeometry();
    update();
}

// Gives the full texts, even where the painted chip shortens one.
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

// An icon of size 12 and a text 50.3 pt wide give 20 + 14 + 6 + 50.3 = 90.3, rounded up to 91.
// Spacing is added before each part except the first.
QSize ConditionChip::sizeHint() const {
    qreal width = 2 * kInset;
    for (size_t i = 0; i < parts_.size(); ++i) width += partWidth(parts_[i]) + (i ? kSpacing : 0);
    return {int(std::ceil(width)), kHeight};
}

QSize ConditionChip::minimumSizeHint() const {
    qreal width = 2 * kInset;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const qreal w = partWidth(parts_[i]);
        // Icons keep their width and a text counts for 40 pt at most, so the chip of the example
        // above may shrink to 20 + 14 + 6 + 40 = 80. A text of 25 pt counts in full.
        width += (parts_[i].icon.isEmpty() ? std::min(w, kChipMinimumTextWidth) : w) + (i ? kSpacing : 0);
    }
    return {int(std::ceil(width)), kHeight};
}

void ConditionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), kRadius, Color::bg3(), Color::line(), 1);
    // What the chip lacks of its full width comes off the widest text.
    std::optional<size_t> widest;
    // Of texts equally wide, the first is taken.
    for (size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].icon.isEmpty() && (!widest || partWidth(parts_[i]) > partWidth(parts_[*widest]))) widest = i;
    // The example chip at a width of 80 lacks 91 - 80 = 11, so its text gets 50.3 - 11 = 39.3 and
    // ends in an ellipsis.
    const qreal missing = std::max<qreal>(0, sizeHint().width() - width());
    qreal x = kInset;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const auto& part = parts_[i];
        // A chip with icons alone leaves `widest` empty, which equals no index, so each part keeps
        // its width.
        const qreal w = i == widest ? std::max<qreal>(0, partWidth(part) - missing) : partWidth(part);
        const QRectF box(x, 0, w, height());
        if (!part.icon.isEmpty()) {
            DHIcon::paint(painter, box, part.icon, part.iconSize, part.color, part.iconWeight);
        } else {
            painter.setFont(part.font);
            painter.setPen(part.color);
            // The extra half point, like the wider box below, leaves room for rounding, so that a
            // text that just fits is not cut.
            const QString shown = i == widest ? QFontMetricsF(part.font).elidedText(part.text, Qt::ElideRight, w + 0.5)
                                              : part.text;
            painter.drawText(box.adjusted(0, 0, 1, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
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
    // The border is optional: without a radius only the icon is drawn.
    if (strokeRadius_) strokeInside(painter, roundedRect(QRectF(rect()), *strokeRadius_), Color::line(), 1);
    DHIcon::paint(painter, QRectF(rect()), icon_, iconSize_, color_, FontWeight::medium);
}

}  // namespace nookery
