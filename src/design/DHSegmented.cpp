#include "design/DHSegmented.h"

#include "design/Color.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/Shapes.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace nookery {

DHSegment::DHSegment(QString label, QWidget* parent) : QAbstractButton(parent), label_(std::move(label)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setFont(Font::system(fontSize, FontWeight::medium));
    setAccessibleName(label_);
    pointingHandCursor(this);
}

void DHSegment::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

QSize DHSegment::sizeHint() const {
    const qreal width = QFontMetricsF(font()).horizontalAdvance(label_) + 2 * horizontalPadding;
    return {int(std::ceil(width)), int(segmentHeight)};
}

void DHSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (selected_) paintRoundedCard(painter, frame, cornerRadius, Color::bg3(), Color::line(), 0.5);
    painter.setPen(selected_ ? Color::text0() : Color::text1());
    painter.setFont(font());
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, label_);
}

DHSegmentedBase::DHSegmentedBase(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout_->setContentsMargins(trackPadding, trackPadding, trackPadding, trackPadding);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

void DHSegmentedBase::setLabels(const std::vector<QString>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
        auto* segment = new DHSegment(labels[i], this);
        const int index = int(i);
        connect(segment, &QAbstractButton::clicked, this, [this, index] {
            selectItem(index);
            refresh();
        });
        layout_->addWidget(segment, 0, Qt::AlignVCenter);
        segments_.push_back(segment);
    }
    refresh();
}

void DHSegmentedBase::refresh() {
    for (int i = 0; i < segmentCount(); ++i) segments_[size_t(i)]->setSelected(isSelectedItem(i));
}

void DHSegmentedBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), trackCornerRadius, Color::bg1(), Color::line(), 1);
}

}  // namespace nookery
