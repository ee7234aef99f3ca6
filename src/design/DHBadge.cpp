#include "design/DHBadge.h"

#include "design/Color.h"
#include "design/Font.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace nookery {

DHBadge::Palette DHBadge::palette(Tone tone) {
    switch (tone) {
        case Tone::default_: return {Color::text1(), Color::bg3(), Color::line()};
        case Tone::accent: return {Color::accentLight(), Color::accentDeepFaint(), Color::accentDeep()};
        case Tone::green:
            return {Color::green(), Color::withOpacity(Color::green(), 0.18), Color::withOpacity(Color::green(), 0.4)};
        case Tone::amber:
            return {Color::amber(), Color::withOpacity(Color::amber(), 0.18), Color::withOpacity(Color::amber(), 0.4)};
    }
    return palette(Tone::default_);
}

DHBadge::DHBadge(QString text, Tone tone, QWidget* parent) : QWidget(parent), text_(std::move(text)), tone_(tone) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont f = Font::system(fontSize, FontWeight::semibold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(f);
    setAccessibleName(text_);
}

void DHBadge::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void DHBadge::setTone(Tone tone) {
    if (tone == tone_) return;
    tone_ = tone;
    update();
}

QSize DHBadge::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(displayText());
    return {int(std::ceil(textWidth + 2 * horizontalPadding)), int(badgeHeight)};
}

void DHBadge::paintEvent(QPaintEvent*) {
    const Palette p = palette(tone_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    paintRoundedCard(painter, frame, cornerRadius, p.ground, p.edge, 1);
    painter.setPen(p.foreground);
    painter.setFont(font());
    painter.drawText(frame.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, displayText());
}

}  // namespace nookery
