#include "panels/PanelParts.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "design/WrappedText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

class IconTile : public QWidget {
public:
    IconTile(QString icon, qreal iconSize, QColor iconColor, QColor fill, QColor edge)
        : icon_(std::move(icon)), iconSize_(iconSize), iconColor_(iconColor), fill_(fill), edge_(edge) {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, QRectF(rect()), 9, fill_, edge_, 1.0);
        DHIcon::paint(painter, QRectF(rect()), icon_, iconSize_, iconColor_, FontWeight::medium);
    }

private:
    QString icon_;
    qreal iconSize_;
    QColor iconColor_;
    QColor fill_;
    QColor edge_;
};

}  // namespace

// ---- PanelCard ---------------------------------------------------------------------------------------------

PanelCard::PanelCard(int width, qreal radius, QColor ground, QColor edge)
    : radius_(radius), ground_(ground), edge_(edge) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    outline_ = new OutlineOverlay(this, radius, edge, 1.0);
}

QPainterPath PanelCard::shape() const { return roundedRect(QRectF(rect()), radius_); }

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(), ground_);
}

void PanelCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    outline_->setGeometry(rect());
    outline_->raise();
    // Children stay inside the rounded shape (the mask is the shape's rectangle less its corners).
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
}

// ---- CardHost ----------------------------------------------------------------------------------------------

CardHost::CardHost(PanelCard* card, int padding, std::vector<ShadowStyle> shadows, int extraBottom)
    : card_(card), padding_(padding), extraBottom_(extraBottom), shadows_(std::move(shadows)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding + extraBottom);
    layout->setSpacing(0);
    layout->addWidget(card, 0, Qt::AlignTop | Qt::AlignHCenter);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CardHost::heightForWidth(int) const {
    const int cardWidth = card_->minimumWidth();
    int cardHeight = card_->hasHeightForWidth() ? card_->heightForWidth(cardWidth) : -1;
    if (cardHeight < 0 && card_->layout()) cardHeight = card_->layout()->totalHeightForWidth(cardWidth);
    if (cardHeight < 0) cardHeight = card_->sizeHint().height();
    return cardHeight + 2 * padding_ + extraBottom_;
}

void CardHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = card_->shape().translated(card_->pos());
    for (const auto& shadow : shadows_) paintShadow(painter, shape, shadow);
}

CardHost* hostCard(QWidget* view, PanelCard* card, int padding, std::vector<ShadowStyle> shadows, int extraBottom) {
    view->setAttribute(Qt::WA_TranslucentBackground);
    auto* host = new CardHost(card, padding, std::move(shadows), extraBottom);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    view->setSizePolicy(policy);
    return host;
}

CardHost* hostPromptCard(QWidget* view, PanelCard* card) {
    return hostCard(view, card, 20, {ShadowStyle{Color::withOpacity(Qt::black, 0.55), 24, {0, 12}}});
}

// ---- OutlineOverlay ----------------------------------------------------------------------------------------

OutlineOverlay::OutlineOverlay(QWidget* parent, qreal radius, QColor color, qreal width)
    : QWidget(parent), radius_(radius), color_(color), width_(width) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OutlineOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, roundedRect(QRectF(rect()), radius_), color_, width_);
}

// ---- Small pieces ------------------------------------------------------------------------------------------

QLabel* makePromptTitle(const QString& text) {
    return makeWrappingLabel(text, Font::system(14, FontWeight::semibold), -0.14, Color::text0());
}

QHBoxLayout* makePromptHeader(QWidget* tile, QLabel* title, QWidget* below, QWidget* trailing) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(12);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(title);
    text->addWidget(below);
    header->addLayout(text, 1);
    if (trailing) header->addWidget(trailing, 0, Qt::AlignTop);
    return header;
}

QWidget* makeAmberTile(const QString& icon, qreal iconSize) {
    return makeIconTile(icon, iconSize, Color::amber(), Color::withOpacity(Color::amber(), 0.18),
                        Color::withOpacity(Color::amber(), 0.4));
}

QScrollArea* makeGroundScrollArea(QWidget* content) {
    content->setAutoFillBackground(true);
    QPalette ground = content->palette();
    ground.setColor(QPalette::Window, Color::bg0());
    content->setPalette(ground);
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(true);
    area->viewport()->setPalette(ground);
    return area;
}

QWidget* makeRule() {
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Color::line());
    rule->setPalette(palette);
    return rule;
}

QWidget* makeIconTile(const QString& icon, qreal iconSize, const QColor& iconColor, const QColor& fill,
                      const QColor& edge) {
    return new IconTile(icon, iconSize, iconColor, fill, edge);
}

QLabel* makeTrackedLabel(const QString& text, QFont font, qreal tracking, const QColor& color) {
    return makePlainLabel(text, tracked(std::move(font), tracking), color);
}

QLabel* makeWrappingLabel(const QString& text, QFont font, qreal tracking, const QColor& color) {
    QLabel* label = makeTrackedLabel(text, std::move(font), tracking, color);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

QWidget* makeButtonRow(const std::vector<DHButton*>& buttons, int padding) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(8);
    layout->addStretch(1);
    for (DHButton* button : buttons) layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// ---- LineLimitedLabel --------------------------------------------------------------------------------------

LineLimitedLabel::LineLimitedLabel(QString text, const QFont& font, const QColor& color, int maxLines)
    : maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setAttribute(Qt::WA_TranslucentBackground);
    setWordWrap(true);
    setFont(font);
    setLabelColor(this, color);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(std::move(text));
}

void LineLimitedLabel::setFullText(QString text) {
    full_ = std::move(text);
    setText(fitted(width() > 0 ? width() : 10000));
    updateGeometry();
}

namespace {

// The number of lines `text` wraps to at `width`, laid out as the label draws it (word wrap, a word wider than the
// line runs over). Counted from the layout: the height of n lines is not n line spacings for every font.
int wrappedLineCount(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    return layOutWrappedText(layout, width, QTextOption::WordWrap);
}

}  // namespace

QString LineLimitedLabel::fitted(int width) const {
    if (wrappedLineCount(full_, font(), width) <= maxLines_) return full_;
    int lo = 0;
    int hi = static_cast<int>(full_.size());
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (wrappedLineCount(full_.left(mid).trimmed() + QStringLiteral("…"), font(), width) <= maxLines_) lo = mid;
        else hi = mid - 1;
    }
    return full_.left(lo).trimmed() + QStringLiteral("…");
}

int LineLimitedLabel::heightForWidth(int width) const {
    // The height the shown text takes when drawn, so no line of it is clipped.
    const QFontMetrics metrics(font());
    const int needed =
        metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, fitted(width)).height();
    return std::max(needed, metrics.lineSpacing());
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    const QString text = fitted(width());
    if (text != this->text()) setText(text);
}

// ---- FillBar -----------------------------------------------------------------------------------------------

FillBar::FillBar(qreal minimumFill, QWidget* parent) : QWidget(parent), minimumFill_(minimumFill) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void FillBar::setFraction(qreal fraction) {
    if (animation_) animation_->stop();
    fraction_ = shown_ = fraction;
    update();
}

void FillBar::animateTo(qreal fraction, int milliseconds) {
    if (fraction == fraction_) return;
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            shown_ = value.toReal();
            update();
        });
    }
    animation_->stop();
    animation_->setDuration(milliseconds);
    animation_->setStartValue(shown_);
    animation_->setEndValue(fraction);
    fraction_ = fraction;
    animation_->start();
}

qreal FillBar::fillWidth() const { return std::max(shown_ * width(), minimumFill_); }

void FillBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(roundedRect(track, 2), Color::withOpacity(Qt::white, 0.08));
    const qreal fill = std::min(fillWidth(), track.width());
    if (fill <= 0) return;
    const QRectF bar(0, 0, fill, track.height());
    const QPainterPath shape = roundedRect(bar, 2);
    paintShadow(painter, shape, ShadowStyle{Color::accentFaint(), 6, {}});
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, Color::accentBright());
    gradient.setColorAt(1, Color::accentLight());
    painter.fillPath(shape, gradient);
}

}  // namespace nookery
