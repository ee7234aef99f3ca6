/*
 * Lets a person choose an icon: a button opens a popup with a grid of tiles, and a clicked tile
 * travels back as a symbol name. The tile calls the grid's callback, which leads to the button's
 * pick, which tells the owner and closes the popup. The button does not change its own selection
 * on a pick; the owner answers with setSelected. Each opening builds a new popup and grid, so the
 * marked tile shows the selection as it was at that moment. A closed popup deletes itself, and the
 * button's guarded pointer turns null once that has happened.
 */
#include "editor/IconPicker.h"

#include "design/Color.h"
#include "design/DHIcon.h"
#include "design/Elevation.h"
#include "design/SFSymbol.h"
#include "design/Shapes.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nookery {

PopoverFrame::PopoverFrame(QWidget* content, std::function<void()> onClosed, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), content_(content), onClosed_(std::move(onClosed)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side stays free for the border that paintEvent draws; the content would
    // cover it otherwise.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content_);
}

void PopoverFrame::showBelow(QWidget* anchor) {
    // The size must be settled first, because the placement below works from width() and height().
    adjustSize();
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(anchorRect.topLeft(), size());
    QPoint at(anchorRect.center().x() - width() / 2, anchorRect.bottom() + 6);
    // Moves above the anchor just when the whole frame fits there; otherwise it stays below and
    // the clamp pushes it up. Example: in an area with top 0 and bottom 799, an anchor from 700 to
    // 739 and a frame 300 high give 745 below, which overruns, so the frame goes to 700 - 6 - 300
    // = 394.
    if (at.y() + height() > area.bottom() && anchorRect.top() - 6 - height() >= area.top())
        at.setY(anchorRect.top() - 6 - height());
    // The inner max keeps the upper limit from falling under the lower one, which std::clamp does
    // not allow. A frame larger than the screen is thus held at the left and top edges.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    move(at);
    show();
}

void PopoverFrame::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // The callback is taken out before it runs, so it runs at most once, even if it hides the
    // frame again or the frame is hidden a second time.
    if (auto closed = std::exchange(onClosed_, nullptr)) closed();
}

void PopoverFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::bg1());
    painter.setPen(Color::lineStrong());
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the border exactly on
    // the outermost pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

IconTile::IconTile(QString symbol, bool selected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), selected_(selected) {
    setFixedSize(36, 36);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(symbol_);
    pointingHandCursor(this);
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void IconTile::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

void IconTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void IconTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fg = selected_ ? Color::accent() : Color::text0();
    // Selection wins over hovering, so the marked tile keeps its ground under the pointer.
    const QColor ground = selected_ ? Color::accentDeepFaint() : hovering_ ? Color::bg3() : Color::bg2();
    const QColor edge = selected_ ? Color::accentDeep() : Color::line();
    paintRoundedCard(painter, QRectF(rect()), 7, ground, edge, 1);
    DHIcon::paint(painter, QRectF(rect()), symbol_, 16, fg, FontWeight::medium);
}

IconPickerGrid::IconPickerGrid(const QString& selected, std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent) {
    // Five 36-point columns with four 6-point gaps are 204 points; the grid is 220 wide, so 8 on each side.
    setFixedWidth(220);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 10, 8, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const QString selectedSymbol = DHIcon::symbolName(selected);
    int index = 0;
    for (const SFSymbol symbol : SFSymbol::allCases()) {
        const QString raw = symbol.rawValue();
        // The lambda holds its own copies of the callback and the name, since both outlive this
        // loop and the constructor's arguments.
        auto* tile = new IconTile(raw, raw == selectedSymbol, [onPick, raw] { if (onPick) onPick(raw); }, this);
        // Fills row by row: index 7 lands in row 1, column 2.
        grid->addWidget(tile, index / 5, index % 5, Qt::AlignCenter);
        tiles_.push_back(tile);
        ++index;
    }
}

void IconPickerGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::bg1());
}

IconPickerButton::IconPickerButton(QString selected, std::function<void(const QString&)> onPick, QWidget* parent)
    : QAbstractButton(parent), selected_(std::move(selected)), onPick_(std::move(onPick)) {
    setFixedSize(43, 43);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QString());
    pointingHandCursor(this);
    connect(this, &QAbstractButton::clicked, this, [this] { togglePopover(); });
}

// Does not call onPick_, so an owner can call this from inside its pick callback without starting
// a loop.
void IconPickerButton::setSelected(const QString& selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void IconPickerButton::togglePopover() {
    if (popover_) {
        popover_->close();
        return;
    }
    auto* grid = new IconPickerGrid(selected_, [this](const QString& symbol) { pick(symbol); });
    popover_ = new PopoverFrame(grid, [] {}, this);
    popover_->showBelow(this);
}

// The popup is tested after the callback, because the callback may itself have closed or removed
// it. With no popup open, the pick is still reported.
void IconPickerButton::pick(const QString& symbol) {
    if (onPick_) onPick_(symbol);
    if (popover_) popover_->close();
}

void IconPickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square leaves 3 of the widget's 43 points free at the right and bottom for the badge,
    // which starts at 40 - 14 + 3 = 29 and ends at 29 + 14 = 43.
    const QRectF square(0, 0, 40, 40);
    paintRoundedCard(painter, square, 9, Color::bg3(), Color::line(), 1);
    DHIcon::paint(painter, square, selected_, 18, Color::accent(), FontWeight::medium);
    const QRectF badge(40 - 14 + 3, 40 - 14 + 3, 14, 14);
    paintRoundedCard(painter, badge, 3, Color::bg0(), Color::line(), 1);
    DHIcon::paint(painter, badge, QStringLiteral("chevron.down"), 7, Color::text2(), FontWeight::bold);
}

}  // namespace nookery
