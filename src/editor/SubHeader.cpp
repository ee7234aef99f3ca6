/*
 * Builds the band once in the constructor, then changes only the texts, states and visibility of
 * the same widgets when new content comes in. Clicks leave through stored callbacks: the tab
 * callback is fixed at construction, while the switch and delete callbacks are replaced by each
 * `setContent`. A click on a tab does not select it here; the selection moves when the caller
 * hands the new tab back through `setContent`. Small painted widgets supply the dot, the icon's
 * tile and the ground of the tab strip.
 */
#include "editor/SubHeader.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHKbd.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nookery {

namespace {

// A small fixed square drawn by a function.
class PaintedSquare : public QWidget {
public:
    // The side sets both the minimum and the maximum size. The function is given the current
    // rectangle at each paint, so a square whose limits are lifted later is still filled to its
    // edges.
    PaintedSquare(int side, std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

// The glowing green dot of the active context.
QWidget* makeGreenDot(QWidget* parent) {
    auto* dot = new PaintedSquare(6, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Color::green());
        p.drawEllipse(r);
    }, parent);
    // With no offset the shadow spreads evenly to all sides, which makes it a glow.
    applyShadow(dot, {Color::green(), 4, QPointF(0, 0)});
    return dot;
}

// The more-actions button: the "more" icon on a 28 × 28 card.
class MoreButton : public QToolButton {
public:
    explicit MoreButton(QWidget* parent) : QToolButton(parent) {
        setFixedSize(28, 28);
        // A plain click opens the menu at once, with no default action and no press-and-hold
        // delay.
        setPopupMode(QToolButton::InstantPopup);
        setFocusPolicy(Qt::NoFocus);
        pointingHandCursor(this);
    }

protected:
    // Replaces the style's painting altogether, so the menu arrow a tool button would normally get
    // is not drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, QRectF(rect()), 7, Color::bg1(), Color::line(), 1);
        DHIcon::paint(painter, QRectF(rect()), QStringLiteral("more"), 14, Color::text2(), FontWeight::medium);
    }
};

}  // namespace

EditorTabButton::EditorTabButton(EditorTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setText(title(tab));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(26);
    pointingHandCursor(this);
}

void EditorTabButton::setSelected(bool selected) {
    // `setContent` calls this for every tab on each update; a tab whose state stays the same is
    // not repainted.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QSize EditorTabButton::sizeHint() const {
    const QFontMetricsF metrics(Font::system(12, FontWeight::medium));
    // Left margin 11, icon 11, gap 5, the text, right margin 11. A text 40.2 wide gives 78.2,
    // rounded up to 79 so that the title is not cut.
    return {int(std::ceil(11 + 11 + 5 + metrics.horizontalAdvance(text()) + 11)), 26};
}

void EditorTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) painter.fillPath(roundedRect(QRectF(rect()), 5), Color::bg3());
    const QColor fg = selected_ ? Color::text0() : Color::text1();
    DHIcon::paint(painter, QRectF(11, 0, 11, height()), nookery::icon(tab_), 11, fg, FontWeight::medium);
    painter.setFont(Font::system(12, FontWeight::medium));
    painter.setPen(fg);
    // The text starts at 27, the margin, icon and gap summed in `sizeHint`. Change these numbers
    // in both places, or the title no longer fits its button.
    painter.drawText(QRectF(11 + 11 + 5, 0, width() - 27, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

SubHeader::SubHeader(std::function<void(EditorTab)> onTab, QWidget* parent)
    : QWidget(parent), onTab_(std::move(onTab)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    // Identity group.
    auto* identity = new QHBoxLayout;
    identity->setSpacing(10);
    auto* tile = new QWidget(this);
    tile->setFixedSize(28, 28);
    auto* tileFace = new PaintedSquare(28, [](QPainter& p, const QRectF& r) {
        paintRoundedCard(p, r, 7, Color::bg2(), Color::line(), 1);
    }, tile);
    icon_ = new DHIcon(QString(), 14, Color::accent(), FontWeight::medium, tile);
    // The icon covers the whole face and, being created after it, is stacked above it.
    icon_->setGeometry(tileFace->rect());
    identity->addWidget(tile);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    // A long name gives way with an ellipsis: the tab strip and the buttons stay whole.
    name_ = new ElidingLabel(QString(), Font::system(14, FontWeight::semibold), Color::text0(), this);
    nameRow->addWidget(name_);
    dot_ = makeGreenDot(this);
    nameRow->addWidget(dot_);
    nameRow->addStretch(1);
    names->addLayout(nameRow);
    shortcutRow_ = new QWidget(this);
    auto* shortcutLayout = new QHBoxLayout(shortcutRow_);
    shortcutLayout->setContentsMargins(0, 0, 0, 0);
    shortcutLayout->setSpacing(4);
    shortcutLayout->addWidget(new ElidingLabel(QStringLiteral("Shortcut"), Font::mono(10), Color::text3(), shortcutRow_));
    shortcutCap_ = new DHKbd(QString(), 9, shortcutRow_);
    shortcutLayout->addWidget(shortcutCap_);
    shortcutLayout->addStretch(1);
    names->addWidget(shortcutRow_);
    identity->addLayout(names);
    row->addLayout(identity);

    // This stretch and the equal one after the strip share the spare width, so the strip floats
    // midway between the identity group and the buttons rather than in the exact middle of the
    // band.
    row->addStretch(1);

    // Tab strip.
    auto* strip = new PaintedSquare(0, [](QPainter& p, const QRectF& r) {
        paintRoundedCard(p, r, 8, Color::bg1(), Color::line(), 1);
    }, this);
    // The side of 0 given above fixed the strip at 0 × 0. Lifting both limits lets the layout size
    // it to its buttons: 3 + 26 + 3 makes it 32 high.
    strip->setMinimumSize(0, 0);
    strip->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto* tabsLayout = new QHBoxLayout(strip);
    tabsLayout->setContentsMargins(3, 3, 3, 3);
    tabsLayout->setSpacing(2);
    for (EditorTab tab : kAllEditorTabs) {
        auto* button = new EditorTabButton(tab, strip);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { if (onTab_) onTab_(tab); });
        tabsLayout->addWidget(button);
        tabs_.push_back(button);
    }
    strip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(strip);

    row->addStretch(1);

    switch_ = new DHButton(QString(), DHButton::Variant::primary, DHButton::Size::sm, this);
    // The handler looks up `onSwitch_` at the click, so it runs the callback of the latest
    // `setContent` and does nothing before the first one. The delete command below works the same
    // way.
    switch_->setAction([this] { if (onSwitch_) onSwitch_(); });
    row->addWidget(switch_);

    more_ = new MoreButton(this);
    menu_ = new QMenu(more_);
    delete_ = menu_->addAction(QString());
    delete_->setIcon(QIcon(DHIcon::pixmap(QStringLiteral("trash"), 13, Color::red(), FontWeight::regular, 2)));
    connect(delete_, &QAction::triggered, this, [this] { if (onDelete_) onDelete_(); });
    more_->setMenu(menu_);
    row->addWidget(more_);
}

QString SubHeader::moreTooltip(bool canDelete, bool isActive) {
    // The order matters: a context that can be deleted gets the general text even while active,
    // and the last text is left for one that is neither deletable nor active.
    if (canDelete) return QStringLiteral("More actions");
    if (isActive) return QStringLiteral("Switch to a different context first");
    return QStringLiteral("Cannot delete your only context");
}

void SubHeader::setContent(const ContextProfile& context, bool isActive, const std::optional<QString>& shortcut,
                       EditorTab tab, std::function<void()> onSwitch, std::function<void()> onDelete) {
    onSwitch_ = std::move(onSwitch);
    onDelete_ = std::move(onDelete);
    icon_->setName(qstr(context.icon));
    name_->setFullText(oneLine(qstr(context.name)));
    dot_->setVisible(isActive);
    // Without a shortcut the whole row is hidden; the cap keeps its former text unseen until
    // another shortcut comes.
    shortcutRow_->setVisible(shortcut.has_value());
    if (shortcut) shortcutCap_->setText(*shortcut);
    // Going through every button also clears the former selection.
    for (auto* button : tabs_) button->setSelected(button->tab() == tab);
    switch_->setTitle(isActive ? QStringLiteral("Active") : QStringLiteral("Switch to this"));
    switch_->setIconName(isActive ? QStringLiteral("checkCircle") : QStringLiteral("swap"));
    switch_->setVariant(isActive ? DHButton::Variant::ghost : DHButton::Variant::primary);
    // The active context cannot be switched to, so the button then serves as a disabled mark of
    // its state.
    switch_->setDisabled(isActive);
    delete_->setText(menuText(QStringLiteral("Delete \"") + qstr(context.name) + QStringLiteral("\"")));
    // Test the member, not the parameter, which has been moved from above. An empty callback
    // disables the command, and the tooltip uses the same test to give the reason.
    delete_->setEnabled(static_cast<bool>(onDelete_));
    more_->setToolTip(moreTooltip(static_cast<bool>(onDelete_), isActive));
}

void SubHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Color::bg0());
    painter.fillRect(QRect(0, height() - 1, width(), 1), Color::line());
}

}  // namespace nookery
