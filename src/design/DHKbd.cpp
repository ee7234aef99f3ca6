#include "design/DHKbd.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace nookery {

DHKbd::DHKbd(QString text, qreal size, QWidget* parent) : QWidget(parent), text_(std::move(text)), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Font::mono(size_, FontWeight::medium));
    setAccessibleName(text_);
}

void DHKbd::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void DHKbd::setFontSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    setFont(Font::mono(size_, FontWeight::medium));
    updateGeometry();
    update();
}

namespace {

// The command key's symbol, which the monospaced face draws at about half the height of a digit: it is drawn as
// the "command" icon, as tall as the digit "1" beside it.
constexpr QChar kCommandKey(0x2318);

qreal commandKeySide(const QFont& font) { return QFontMetricsF(font).tightBoundingRect(QStringLiteral("1")).height() + 1; }

// The text's width with each command symbol as its icon plus a hair of space.
qreal keyTextWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QChar c : text) width += c == kCommandKey ? commandKeySide(font) + 1 : metrics.horizontalAdvance(c);
    return width;
}

}  // namespace

QSize DHKbd::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = std::max(capMinimumWidth, keyTextWidth(text_, font()) + 2 * horizontalPadding);
    const qreal height = std::max(capMinimumHeight, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void DHKbd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    paintRoundedCard(painter, frame, cornerRadius, Color::bg3(), Color::line(), 1);
    painter.setPen(Color::text1());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const qreal side = commandKeySide(font());
    qreal x = frame.center().x() - keyTextWidth(text_, font()) / 2;
    const qreal baseline = frame.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    for (const QChar c : text_) {
        if (c == kCommandKey) {
            DHIcon::paint(painter, QRectF(x, baseline - side + 0.5, side, side), QStringLiteral("command"), side,
                          Color::text1(), FontWeight::medium);
            x += side + 1;
        } else {
            painter.drawText(QPointF(x, baseline), QString(c));
            x += metrics.horizontalAdvance(c);
        }
    }
}

QString hotKeyCapsNote() { return QStringLiteral("\u2318 is the Super key, \u2303 is Ctrl"); }

QString hotKeyCapsToolTip(const QStringList& keys) {
    QStringList names;
    for (const QString& key : keys) {
        if (key == QStringLiteral("\u2318")) names << QStringLiteral("Super");
        else if (key == QStringLiteral("\u2303")) names << QStringLiteral("Ctrl");
        else names << key;
    }
    return QStringLiteral("Press ") + names.join(u'+') + QStringLiteral(": \u2318 is the Super (Windows) key, \u2303 is Ctrl.");
}

}  // namespace nookery
