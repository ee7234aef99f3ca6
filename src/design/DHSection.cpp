#include "design/DHSection.h"

#include "design/Color.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nookery {

DHSection::DHSection(std::optional<QString> title, std::optional<QString> subtitle, int pad, QWidget* accessory,
                     QWidget* content, QWidget* parent)
    : QWidget(parent), pad_(pad), accessory_(accessory), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (title || accessory_) {
        header_ = new QWidget(this);
        header_->setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(pad_, pad_, pad_, 0);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(3);
        if (title) {
            title_ = makePlainLabel(*title, Font::system(14, FontWeight::semibold), Color::text0(), header_);
            texts->addWidget(title_);
        }
        if (subtitle) {
            // A subtitle may carry a name of any length: it wraps, inside a long word too.
            subtitle_ = new WrappingLabel(*subtitle, Font::system(12), Color::text2(), header_);
            texts->addWidget(subtitle_);
        }
        // The texts take the width the accessory leaves, so a subtitle that wraps uses the whole line. They stand
        // at the top by a stretch below them, not by the layout's alignment: an aligned layout is held to its
        // one-line size hint and would clip the wrapped lines.
        texts->addStretch(1);
        row->addLayout(texts, 1);
        if (accessory_) {
            accessory_->setParent(header_);
            row->addWidget(accessory_, 0, Qt::AlignTop);
        }
        column->addWidget(header_);
    }

    auto* body = new QVBoxLayout;
    body->setContentsMargins(pad_, pad_, pad_, pad_);
    body->setSpacing(0);
    if (content_) {
        content_->setParent(this);
        body->addWidget(content_);
    }
    column->addLayout(body);

    Elev1::apply(this, cornerRadius);
}

void DHSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, QRectF(rect()), cornerRadius, Color::bg1(), Color::line(), 1);
}

}  // namespace nookery
