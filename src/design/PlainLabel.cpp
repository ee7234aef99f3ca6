#include "design/PlainLabel.h"

#include "design/WrappedText.h"

#include <QFontMetricsF>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nookery {

namespace {

// Makes `label` show plain text, without interaction, in `font` and `color` on a transparent ground.
void makeLabelPlain(QLabel* label, const QFont& font, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(font);
    setLabelColor(label, color);
}

}  // namespace

QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    makeLabelPlain(label, font, color);
    label->setText(text);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

ElidingLabel::ElidingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent) {
    makeLabelPlain(this, font, color);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidingLabel::setFullText(const QString& text) {
    full_ = text;
    updateGeometry();
    elide();
}

QSize ElidingLabel::sizeHint() const {
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1, QLabel::sizeHint().height()};
}

QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::sizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    // Until a layout has placed it, the label has no width of its own to fit: it holds the whole text.
    if (!testAttribute(Qt::WA_Resized)) {
        setText(full_);
        return;
    }
    setText(QFontMetricsF(font()).elidedText(full_, Qt::ElideRight, width()));
}

// ---- WrappingLabel -------------------------------------------------------------------------------------------

namespace {

// The label's text laid out in lines of `width`, as it is drawn.
struct WrappedLines {
    QTextLayout layout;
    WrappedTextSize size;

    WrappedLines(const QLabel& label, int width) {
        QTextOption option;
        option.setAlignment(
            QStyle::visualAlignment(label.layoutDirection(), label.alignment() & Qt::AlignHorizontal_Mask));
        option.setTextDirection(label.layoutDirection());
        size = layOutLabelText(layout, label.text(), label.font(), width, option);
    }
};

// Wide enough for a few letters: the least a wrapping label is squeezed to.
int fewLetters(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("MMMMMM"))));
}

}  // namespace

WrappingLabel::WrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent) {
    makeLabelPlain(this, font, color);
    // The label draws its own lines; word wrap keeps the height-for-width flag that QLabel resets with each text.
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

int WrappingLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const WrappedLines wrapped(*this, width - m.left() - m.right());
    return std::max(wrapped.size.height, QFontMetrics(font()).height()) + m.top() + m.bottom();
}

QSize WrappingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const WrappedLines natural(*this, QWIDGETSIZE_MAX / 4);
    const int width = int(std::ceil(natural.layout.maximumWidth())) + 1 + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    const int width = std::min(sizeHint().width(), fewLetters(font()) + m.left() + m.right());
    return {width, QFontMetrics(font()).height() + m.top() + m.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect box = contentsRect();
    const WrappedLines wrapped(*this, box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter) top += (box.height() - wrapped.size.height) / 2.0;
    else if (alignment() & Qt::AlignBottom) top += box.height() - wrapped.size.height;
    painter.setPen(palette().color(foregroundRole()));
    wrapped.layout.draw(&painter, QPointF(box.left(), std::max<qreal>(box.top(), top)));
}

void setPlainAlertTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informative);
    // The box makes its labels as the texts arrive; every one of them is made plain, links off.
    for (auto* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(label->textInteractionFlags() &
                                       ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
    }
}

}  // namespace nookery
