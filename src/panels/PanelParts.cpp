/*
 * Builds the widgets that prompt and progress cards are made of and nests them so that height
 * travels outwards and size inwards. A card sits in a padded host, the host fills a view directly
 * or through a scroll area, and each of these answers a height for a width by asking the one
 * inside it. The host reads the card's current geometry and outline to paint shadows around it,
 * while the card clips and frames its own children. Labels and bars keep the requested value apart
 * from the shown one, so a resize or an animation step can derive the shown one again.
 */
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
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nookery {

namespace {

// A 36 by 36 tile that paints itself entirely: first the rounded card with its edge, then the icon
// over the same rectangle, so the order of the two calls keeps the icon on top. All inputs are
// fixed at construction; another look needs another tile.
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
    // Nothing fills the widget's rectangle before paintEvent() runs, so the corners outside the
    // rounded shape stay clear and the host's shadow can show there.
    setAttribute(Qt::WA_TranslucentBackground);
    // The fixed width is also the minimum width, which CardHost::heightForWidth() reads back as
    // the card's width.
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The outline is a child but is not put in the column, so the layout gives it no place;
    // resizeEvent() has to size it by hand.
    outline_ = new OutlineOverlay(this, radius, edge, 1.0);
}

// Computed afresh from the current rectangle, so the ground, the mask and the host's shadow all
// follow one outline after a resize.
QPainterPath PanelCard::shape() const { return roundedRect(QRectF(rect()), radius_); }

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(), ground_);
}

void PanelCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    outline_->setGeometry(rect());
    // Content added to the column after construction is stacked above the outline, which was made
    // first. Raising it here puts the edge back over that content.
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
    // The top alignment lets the card keep its own height when the host is given more than it
    // asked for; the surplus stays clear below the card instead of stretching it.
    layout->addWidget(card, 0, Qt::AlignTop | Qt::AlignHCenter);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The given width is ignored because the card's width is fixed, so the answer is the same for
// every width. A negative height means "not known yet" and leads to the next source: the card
// itself, then its layout, then its size hint. With a card 300 high, padding 20 and no extra
// bottom, the result is 300 + 2 * 20 + 0 = 340.
int CardHost::heightForWidth(int) const {
    const int cardWidth = card_->minimumWidth();
    int cardHeight = card_->hasHeightForWidth() ? card_->heightForWidth(cardWidth) : -1;
    if (cardHeight < 0 && card_->layout()) cardHeight = card_->layout()->totalHeightForWidth(cardWidth);
    if (cardHeight < 0) cardHeight = card_->sizeHint().height();
    return cardHeight + 2 * padding_ + extraBottom_;
}

void CardHost::paintEvent(QPaintEvent*) {
    // A panel repaints its card's ground whenever something on the card moves (a progress bar, a countdown), and
    // a blur of the card's whole size takes tens of milliseconds: the shadows are blurred once for the card's
    // place and size and the host's size and pixel ratio, and the image is drawn after.
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels: a host of 340 by 240 at a ratio of 1.5 gets 510 by 360.
    // The ratio is then set on the image, so the shadow painter and drawImage() both go on working
    // in the widget's logical coordinates.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // On the first paint the image is null, so its size differs and it is made. The card's
    // geometry is compared as well, since the card can move or grow inside a host whose own size
    // stays the same. A change to the shape that leaves all of these equal would not refresh the
    // image.
    if (shadowImage_.size() != pixels || shadowImage_.devicePixelRatio() != dpr || shadowCard_ != card_->geometry()) {
        shadowImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        shadowImage_.setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised pixels, so it must be cleared before shadows are
        // blended into it.
        shadowImage_.fill(Qt::transparent);
        QPainter shadowPainter(&shadowImage_);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        // The card's shape starts at its own origin; moving it by the card's position puts it in
        // the host's coordinates, where the image is drawn.
        const QPainterPath shape = card_->shape().translated(card_->pos());
        for (const auto& shadow : shadows_) paintShadow(shadowPainter, shape, shadow);
        shadowCard_ = card_->geometry();
        ++shadowsMade_;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), shadowImage_);
}

namespace {

// Makes `content` the whole of the clear `view`, whose height then follows the content's height for its width.
void fillView(QWidget* view, QWidget* content) {
    view->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    view->setSizePolicy(policy);
}

}  // namespace

// The view must not have a layout yet, because one is installed on it here. The layouts also make
// the host a child of the view and the card a child of the host, so deleting the view deletes
// both.
CardHost* hostCard(QWidget* view, PanelCard* card, int padding, std::vector<ShadowStyle> shadows, int extraBottom) {
    auto* host = new CardHost(card, padding, std::move(shadows), extraBottom);
    fillView(view, host);
    return host;
}

namespace {

constexpr int kPromptPadding = 20;

ShadowStyle promptShadow() { return ShadowStyle{Color::withOpacity(Qt::black, 0.55), 24, {0, 12}}; }

// A clear scroll area that asks for the whole height of its content at a width: a layout gives it the content's
// full height when it can, and what it is given less of, it scrolls.
class WholeContentScrollArea : public QScrollArea {
public:
    WholeContentScrollArea() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        setAttribute(Qt::WA_TranslucentBackground);
        // The viewport is a separate widget that covers the scroll area, so it has to be made
        // clear as well or it would hide what lies behind.
        viewport()->setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // Forwards to the hosted widget, whose answer already includes the card's padding. Without a
    // widget there is nothing to show and the height is 0.
    int heightForWidth(int width) const override { return widget() ? widget()->heightForWidth(width) : 0; }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        // The preferred height is taken at the content's preferred width, so the two numbers of
        // the hint belong together.
        const int width = widget()->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // A minimum height of 0 lets a layout shrink the area below its content's height, which is
    // when the vertical bar comes into use. The width keeps the content's minimum because the
    // horizontal bar is switched off.
    QSize minimumSizeHint() const override {
        if (!widget()) return QScrollArea::minimumSizeHint();
        return {widget()->minimumSizeHint().width(), 0};
    }
};

}  // namespace

CardHost* hostPromptCard(QWidget* view, PanelCard* card) {
    return hostCard(view, card, kPromptPadding, {promptShadow()});
}

QScrollArea* hostScrollingPromptCard(QWidget* view, PanelCard* card) {
    auto* area = new WholeContentScrollArea;
    auto* host = new CardHost(card, kPromptPadding, {promptShadow()});
    // QScrollArea::setWidget() takes ownership of the host and turns its background filling on, so
    // the flag can only be cleared after this call.
    area->setWidget(host);
    // The scroll area fills what it is given; around the card, what lies behind the view shows through.
    host->setAutoFillBackground(false);
    fillView(view, area);
    return area;
}

// ---- OutlineOverlay ----------------------------------------------------------------------------------------

OutlineOverlay::OutlineOverlay(QWidget* parent, qreal radius, QColor color, qreal width)
    : QWidget(parent), radius_(radius), color_(color), width_(width) {
    // The overlay covers the whole card and lies on top of it; without this attribute it would
    // take the clicks meant for the buttons below.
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

// The returned layout has no parent: the caller must add it to a widget's layout, and that is when
// the tile, labels and trailing widget get their parent. The text column alone has a stretch
// factor, so it takes the width that the tile and the trailing widget leave.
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
    // Starts from the content's own palette so that its other colour roles survive; only the
    // window role changes. The same palette goes to the viewport below, so both paint one ground.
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
    auto* label = new WrappingLabel(text, tracked(std::move(font), tracking), color);
    // A new policy replaces the label's earlier one, so the height-for-width flag has to be set
    // again for layouts to ask for the wrapped height. The vertical policy treats the hint as a
    // minimum, so lines are not squeezed away.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QWidget* makeButtonRow(const std::vector<DHButton*>& buttons, int padding) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(8);
    // The stretch comes before the buttons and takes up all spare width, which pushes them to the
    // trailing edge in the order given.
    layout->addStretch(1);
    for (DHButton* button : buttons) layout->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// ---- LineLimitedLabel --------------------------------------------------------------------------------------

LineLimitedLabel::LineLimitedLabel(QString text, const QFont& font, const QColor& color, int maxLines)
    : WrappingLabel(QString(), font, color), maxLines_(maxLines) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The base label starts empty and gets its text here, once the font and the line limit that
    // fitted() needs are in place.
    setFullText(std::move(text));
}

void LineLimitedLabel::setFullText(QString text) {
    full_ = std::move(text);
    // At width 0 a very large width stands in, so the text is not cut down for lack of room;
    // resizeEvent() fits it again when a real width arrives.
    setText(fitted(width() > 0 ? width() : QWIDGETSIZE_MAX / 4));
    updateGeometry();
}

namespace {

// The lines and height of `text` as a wrapping label in `font` draws it at `width`.
WrappedTextSize wrappedSize(const QString& text, const QFont& font, int width) {
    QTextLayout layout;
    return layOutLabelText(layout, text, font, width);
}

}  // namespace

// Returns the whole text if it fits, otherwise the longest beginning that fits with the ellipsis
// added, found by halving the range of lengths. If 5 of 8 characters fit: mid 4 fits, so lo is 4;
// mid 6 does not, so hi is 5; mid 5 fits, and lo and hi meet at 5. If no beginning fits, the
// result is the ellipsis alone.
QString LineLimitedLabel::fitted(int width) const {
    auto fits = [&](const QString& text) { return wrappedSize(text, font(), width).lines <= maxLines_; };
    if (fits(full_)) return full_;
    int lo = 0;
    int hi = static_cast<int>(full_.size());
    while (lo < hi) {
        // Rounds up so that the range shrinks each time: with lo 4 and hi 5, rounding down would
        // give 4 again and the loop would never end.
        const int mid = (lo + hi + 1) / 2;
        if (fits(full_.left(mid).trimmed() + QStringLiteral("…"))) lo = mid;
        else hi = mid - 1;
    }
    return full_.left(lo).trimmed() + QStringLiteral("…");
}

int LineLimitedLabel::heightForWidth(int width) const {
    // The height the shown text takes when drawn at that width, so no line of it is clipped.
    return std::max(wrappedSize(fitted(width), font(), width).height, fontMetrics().height());
}

QSize LineLimitedLabel::sizeHint() const {
    QTextLayout layout;
    layOutLabelText(layout, full_, font(), QWIDGETSIZE_MAX / 4);
    // Measures the full text, not the cut one, so the label asks for the room that would show all
    // of it. Rounding up and adding 1 leaves a margin: 120.3 becomes 122.
    const int width = int(std::ceil(layout.maximumWidth())) + 1;
    return {width, heightForWidth(width)};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Fits from the full text each time, so words cut at a narrow width come back when the label
    // widens. The text is set only if it changed, which avoids a needless new layout during a
    // resize.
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
    // A running animation would overwrite the shown value on its next step, so it is stopped
    // before both values are set.
    if (animation_) animation_->stop();
    fraction_ = shown_ = fraction;
    update();
}

void FillBar::animateTo(qreal fraction, int milliseconds) {
    // Compares with the target, not the shown value, so repeating the same target during an
    // animation neither restarts nor slows it.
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
    // Starts from what is drawn now, so a new target in mid-course causes no jump: a bar on its
    // way to 1.0 and now at 0.6 runs from 0.6 to a new target of 0.2.
    animation_->setStartValue(shown_);
    animation_->setEndValue(fraction);
    fraction_ = fraction;
    animation_->start();
}

// With a width of 200, a shown fraction of 0.01 and a minimum of 4, the fill is max(2, 4) = 4. The
// result is not capped here and can exceed the bar; paintEvent() limits it to the track.
qreal FillBar::fillWidth() const { return std::max(shown_ * width(), minimumFill_); }

void FillBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.fillPath(roundedRect(track, 2), Color::withOpacity(Qt::white, 0.08));
    const qreal fill = std::min(fillWidth(), track.width());
    // With no minimum, a fraction of 0 leaves only the track, without a glow at its start.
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
