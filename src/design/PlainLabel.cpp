#include "design/PlainLabel.h"

#include <QFontMetricsF>
#include <QMessageBox>
#include <QPalette>

#include <cmath>

namespace nookery {

QLabel* makePlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(font);
    label->setText(text);
    setLabelColor(label, color);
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
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(font);
    setLabelColor(this, color);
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
