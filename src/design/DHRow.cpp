#include "design/DHRow.h"

#include "design/Color.h"
#include "design/Font.h"
#include "design/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nookery {

DHDivider::DHDivider(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DHDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::line());
}

DHRow::DHRow(QString label, std::optional<QString> hint, bool showDivider, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (showDivider) {
        divider_ = new DHDivider(this);
        column->addWidget(divider_);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->setSpacing(spacing);

    auto* textColumn = new QWidget(this);
    textColumn->setAttribute(Qt::WA_TranslucentBackground);
    auto* texts = new QVBoxLayout(textColumn);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    label_ = makePlainLabel(label, Font::system(13, FontWeight::medium), Color::text0(), textColumn);
    texts->addWidget(label_, 0, Qt::AlignLeft);
    if (hint) {
        hint_ = makePlainLabel(*hint, Font::system(11.5), Color::text2(), textColumn);
        texts->addWidget(hint_, 0, Qt::AlignLeft);
    }
    row->addWidget(textColumn, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (content_) {
        content_->setParent(this);
        row->addWidget(content_, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
}

}  // namespace nookery
