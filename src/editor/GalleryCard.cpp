/*
 * Draws the cards of the context strip. A gallery card paints nothing itself: it stacks child
 * layers, made from back to front as wallpaper, miniature Dock, face and edge, and the face reads
 * the card's inputs at each paint. Changes the face alone shows are therefore made in place, while
 * anything built into the other layers needs a new card. The app count may arrive later through
 * the shared archive summaries, and then the miniature and the caption follow. The add card has no
 * layers and paints itself.
 */
#include "editor/GalleryCard.h"

#include "editor/DockArchiveSummaries.h"

#include "design/CachedWallpaperImage.h"
#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/DHWallpaperThumb.h"
#include "design/DisplayName.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/MiniDock.h"
#include "design/PlaceholderSeed.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nookery {

namespace {

// A capsule of text (badge or chip) with its top-left corner at `origin`; answers its width.
qreal paintCapsule(QPainter& painter, QPointF origin, const QString& text, const QFont& font, const QColor& fg,
                   const QColor& ground, bool alignRight) {
    const QFontMetricsF metrics(font);
    // The padding is 6 on the left and right and 2 above and below the text.
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    QRectF box(origin, size);
    // Here origin.x() is the right edge, so a longer text grows to the left.
    if (alignRight) box.moveRight(origin.x());
    painter.fillPath(roundedRect(box, 4), ground);
    painter.setFont(font);
    painter.setPen(fg);
    painter.drawText(box, Qt::AlignCenter, text);
    return size.width();
}

// The badges of the card's top row (ACTIVE, the shortcut): their distance from the top, their fonts and the row's
// height.
constexpr qreal kCardBadgeTop = 6;
QFont cardActiveBadgeFont() { return tracked(Font::system(9, FontWeight::bold), 0.4); }
QFont cardShortcutBadgeFont() { return Font::mono(9); }
// The 4 is the vertical padding paintCapsule() adds. Keep the two equal, and the fonts shared, or
// a Dock at the top will no longer clear the badges.
qreal cardBadgeHeight() {
    return std::max(QFontMetricsF(cardActiveBadgeFont()).height(), QFontMetricsF(cardShortcutBadgeFont()).height()) + 4;
}

}  // namespace

// The top row and the bottom bar, above the wallpaper and the Dock.
class GalleryCard::Face : public PaintedLayer {
public:
    // Keeps a pointer to the card rather than a copy of its inputs, so after inputs_ changes an
    // update() is enough to show them.
    explicit Face(GalleryCard* card) : PaintedLayer(card), card_(card) {}

protected:
    void paintLayer(QPainter& painter) override {
        const auto& in = card_->inputs_;
        const QRectF bounds(rect());

        if (in.isActive)
            paintCapsule(painter, {6, kCardBadgeTop}, QStringLiteral("ACTIVE"), cardActiveBadgeFont(), Color::onAccent(),
                         Color::accent(), false);
        if (in.shortcut)
            paintCapsule(painter, {bounds.right() - 6, kCardBadgeTop}, *in.shortcut, cardShortcutBadgeFont(), Qt::white,
                         QColor::fromRgbF(0, 0, 0, 0.5f), true);

        const QFont nameFont = Font::system(12, FontWeight::semibold);
        const QFont captionFont = Font::system(10);
        const QFontMetricsF nameMetrics(nameFont), captionMetrics(captionFont);
        // Margin, name, gap, caption, margin: with text heights of 15 and 12 the bar is 6 + 15 + 2
        // + 12 + 6 = 41 high.
        const qreal barHeight = 6 + nameMetrics.height() + 2 + captionMetrics.height() + 6;
        const QRectF bar(0, bounds.bottom() - barHeight, bounds.width(), barHeight);
        painter.fillRect(bar, QColor::fromRgbF(0, 0, 0, 0.55f));
        painter.fillRect(QRectF(0, bar.top(), bar.width(), 1), QColor::fromRgbF(1, 1, 1, 0.1f));

        const qreal nameTop = bar.top() + 6;
        DHIcon::paint(painter, QRectF(8, nameTop, 11, nameMetrics.height()), qstr(in.context.icon), 11,
                      Color::accent(), FontWeight::medium);
        // The name starts after the left margin, the icon and a gap, at 25. With 8 left free on
        // the right, a card 180 wide has 147 for it, and a longer name is elided.
        const qreal nameLeft = 8 + 11 + 6;
        painter.setFont(nameFont);
        painter.setPen(Qt::white);
        const qreal nameWidth = bar.width() - nameLeft - 8;
        painter.drawText(QRectF(nameLeft, nameTop, nameWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(displayName(in.context.name), Qt::ElideRight, nameWidth));
        painter.setFont(captionFont);
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.7f));
        const QRectF captionBox(8, nameTop + nameMetrics.height() + 2, bar.width() - 16, captionMetrics.height());
        painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(card_->caption(), Qt::ElideRight, captionBox.width()));
    }

private:
    GalleryCard* card_;
};

// The seed and the count are read from inputs_, not from the moved-from parameter, which relies on
// inputs_ being declared before them. The count is 0 while a large archive is still being read.
GalleryCard::GalleryCard(Inputs inputs, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      inputs_(std::move(inputs)),
      seed_(placeholderSeed(inputs_.context.id)),
      appCount_(dockAppCountIfRead(inputs_.context.dockConfig).value_or(0)) {
    setFixedSize(cardWidth, cardHeight);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QString());
    pointingHandCursor(this);
    wallpaper_ = new CachedWallpaperImage(
        inputs_.previewURL, 400,
        new DHWallpaperThumb(seed_, std::nullopt, cardHeight, 0, DHWallpaperThumb::Detail::normal), this);
    // Lets clicks pass through to the button underneath; the miniature needs the same.
    wallpaper_->setAttribute(Qt::WA_TransparentForMouseEvents);
    wallpaper_->setGeometry(rect());
    // A dock at the top lies as at the bottom.
    dock_ = new MiniDock(dockAtTop() ? DockPosition::bottom : inputs_.context.dockConfig.position, appCount_, seed_, 5,
                         5, this);
    dock_->setAttribute(Qt::WA_TransparentForMouseEvents);
    face_ = new Face(this);
    face_->setGeometry(rect());
    // Made last so that it lies above the other layers. The selection is fixed here and in the
    // shadow below, which is why a change of selection needs a new card.
    edge_ = new RoundedOverlay(cornerRadius, Color::bg1(), inputs_.isSelected ? Color::accent() : Color::line(),
                               inputs_.isSelected ? 1.5 : 1, this);
    placeDock();
    applyShadow(this, inputs_.isSelected ? ShadowStyle{Color::accentFaint(), 6, QPointF(0, 1)}
                                         : ShadowStyle{QColor::fromRgbF(0, 0, 0, 0.2f), 1, QPointF(0, 1)});
    // Calling an empty std::function would throw, so without a handler nothing is connected.
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    // A large Dock is read on a pool thread: the count is shown once it is there.
    if (!dockAppCountIfRead(inputs_.context.dockConfig)) {
        // The signal does not say which archive was read, so each one makes the card ask for its
        // own again, and it keeps listening until the count is there.
        countSubscription_ = DockArchiveSummaries::shared().ready().subscribe([this] {
            auto count = dockAppCountIfRead(inputs_.context.dockConfig);
            if (!count) return;
            // The count is needed once; later signals concern other archives.
            countSubscription_.cancel();
            appCount_ = *count;
            // The count is set before placeDock(), which takes the miniature's size from its size
            // hint. The caption names the count too, so the card is repainted as well.
            dock_->setCount(appCount_);
            placeDock();
            update();
        });
    }
}

bool GalleryCard::showInPlace(const Inputs& inputs) {
    const ContextProfile& shown = inputs_.context;
    const ContextProfile& next = inputs.context;
    // These are the inputs used up while the card was built: the id gave the seed, the selection
    // the edge and shadow, the URL the wallpaper, and the rest the miniature and its count. Since
    // the archive must be equal, a count still awaited stays right for the new inputs.
    if (next.id != shown.id || inputs.isSelected != inputs_.isSelected || inputs.previewURL != inputs_.previewURL ||
        inputs.dockEdge != inputs_.dockEdge || next.dockConfig.position != shown.dockConfig.position ||
        next.dockConfig.pinnedApps != shown.dockConfig.pinnedApps)
        return false;
    // The caption shows how many rules there are, not what they say, so comparing their number is
    // enough.
    const bool faceChanged = next.name != shown.name || next.icon != shown.icon ||
                             next.automationRules.size() != shown.automationRules.size() ||
                             inputs.isActive != inputs_.isActive || inputs.shortcut != inputs_.shortcut;
    // Replaced even when the face looks the same, so that inputs() answers the latest context.
    inputs_ = inputs;
    if (faceChanged) face_->update();
    return true;
}

QString GalleryCard::caption() const { return galleryCaption(inputs_.context.automationRules.size(), appCount_); }

// Run again whenever the card's size or the app count changes. A Dock on the left with a miniature
// 40 high goes to x 6 and y (132 - 40) / 2 = 46.
void GalleryCard::placeDock() {
    const QSize size = dock_->sizeHint();
    QPoint at;
    switch (inputs_.context.dockConfig.position) {
    case DockPosition::bottom:
        // A dock at the top sits below the row of badges.
        at = {(width() - size.width()) / 2,
              dockAtTop() ? int(std::ceil(kCardBadgeTop + cardBadgeHeight())) + 4 : height() - 6 - size.height()};
        break;
    case DockPosition::left: at = {6, (height() - size.height()) / 2}; break;
    case DockPosition::right: at = {width() - 6 - size.width(), (height() - size.height()) / 2}; break;
    }
    dock_->setGeometry(QRect(at, size));
}

void GalleryCard::resizeEvent(QResizeEvent*) {
    // The layers exist by now: the constructor sets the size while the card is hidden, and Qt
    // holds back the resize event of a hidden widget.
    wallpaper_->setGeometry(rect());
    face_->setGeometry(rect());
    placeDock();
}

// QAbstractButton leaves this pure virtual, so it must be defined even though the child layers do
// the drawing.
void GalleryCard::paintEvent(QPaintEvent*) {}

AddGalleryCard::AddGalleryCard(QString title, QString icon, bool accent, std::function<void()> onTap,
                               QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), accent_(accent) {
    // Held as the button's own text, which paintEvent() reads back through text().
    setText(std::move(title));
    setFixedSize(GalleryCard::cardWidth, GalleryCard::cardHeight);
    setFocusPolicy(Qt::NoFocus);
    pointingHandCursor(this);
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void AddGalleryCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fg = accent_ ? Color::accent() : Color::text2();
    const QFont font = Font::system(12, FontWeight::medium);
    const QFontMetricsF metrics(font);
    // Icon, gap and title are centred as one block: with a title 16 high it is 40 high and starts
    // at 46. The 24 used for the title below is the same 18 + 6.
    const qreal contentHeight = 18 + 6 + metrics.height();
    const qreal top = (height() - contentHeight) / 2;
    DHIcon::paint(painter, QRectF(0, top, width(), 18), icon_, 18, fg, FontWeight::medium);
    painter.setFont(font);
    painter.setPen(fg);
    painter.drawText(QRectF(0, top + 24, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - 12));
    // Dashes 5 long with gaps of 4, drawn inside the border.
    const qreal lineWidth = 1.5;
    QPen pen(accent_ ? Color::accentDeep() : Color::lineStrong(), lineWidth);
    // Qt counts dash lengths in pen widths, so they are divided by the width: 5 / 1.5 pen widths
    // come out as 5 pixels.
    pen.setDashPattern({5 / lineWidth, 4 / lineWidth});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path. Moving the path in by 0.75 keeps the whole line inside the
    // widget, and the radius shrinks to 9.25 so that the outer edge still curves at 10.
    const qreal inset = lineWidth / 2;
    painter.drawPath(roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10 - inset));
}

}  // namespace nookery
