/*
 * Builds the Dock tab: a preview and setting cards for the captured Dock, a reorderable list of
 * pinned apps, and the capture and apply buttons. Cards read the tab's copy of the context through
 * bindings, while edits go to the manager's stored context; showContext() then hands the result in
 * and refresh() redraws from it. The list works the same way: its model and delegate report moves
 * and removals through handlers, leave the rows alone and take new entries from refresh(). The
 * pinned apps come from an archive summary that may not be ready yet, so refresh() has to handle
 * its absence.
 */
#include "tabs/DockSettingsTab.h"

#include "design/RunLoopAnimation.h"
#include "foundation/Executor.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHSection.h"
#include "design/DHSegmented.h"
#include "design/DHToggle.h"
#include "design/DHWallpaperThumb.h"
#include "design/Font.h"
#include "design/MiniDock.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/DockArchiveSummaries.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "engine/DockPreferences.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/PreferencesDomain.h"
#include "foundation/Published.h"
#include "tabs/PinnedAppEdits.h"

#include <QHBoxLayout>
#include <QGridLayout>
#include <QHelpEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>

namespace nookery {

namespace stdfs = std::filesystem;

// ---- Cards ----------------------------------------------------------------------------------------------------

DockCardBadge::DockCardBadge(QString icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Repaints only on a real change, since each refresh of the tab calls this for all toggle cards.
void DockCardBadge::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    update();
}

// The on state shows in three places at once, fill, edge and icon; the off state uses the neutral
// card colours.
void DockCardBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (on_)
        paintRoundedCard(painter, rect(), 6, Color::withOpacity(Color::green(), 0.18),
                         Color::withOpacity(Color::green(), 0.4), 1);
    else
        paintRoundedCard(painter, rect(), 6, Color::bg3(), Color::line(), 1);
    DHIcon::paint(painter, rect(), icon_, 13, on_ ? Color::green() : Color::text2(), FontWeight::medium);
}

DockCardFrame::DockCardFrame(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void DockCardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, rect(), 9, Color::bg2(), Color::line(), 1);
}

// Fills `row` with badge, label and stretch at positions 0, 1 and 2, so whatever the card adds
// next ends up at the right edge. DockToggleCard counts on these positions.
void DockCardFrame::addHeader(QHBoxLayout* row, const QString& label, const QString& icon) {
    row->setSpacing(9);
    badge_ = new DockCardBadge(icon, this);
    row->addWidget(badge_);
    row->addWidget(makePlainLabel(label.toUpper(), tracked(Font::system(10.5, FontWeight::medium), 0.4),
                                  Color::text2(), this));
    row->addStretch(1);
}

// The binding is kept here as well as given to the toggle, because refresh() reads it for the
// badge.
DockToggleCard::DockToggleCard(const QString& label, const QString& icon, Binding<bool> value, QWidget* parent)
    : DockCardFrame(parent), value_(std::move(value)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    addHeader(row, label, icon);
    // Position 3 is just after the header's stretch, so these 4 points come before the toggle that
    // is added next.
    row->insertSpacing(3, 4);
    toggle_ = new DHToggle(value_, this);
    row->addWidget(toggle_);
    refresh();
}

// Badge and toggle both follow the binding, so they show the stored value and not the last click.
void DockToggleCard::refresh() {
    badge_->setOn(value_.get());
    toggle_->refresh();
}

// The badge stays in its off look, as there is no single on state for a choice among several
// values.
DockSegmentedCard::DockSegmentedCard(const QString& label, const QString& icon,
                                     std::vector<std::pair<QString, std::string>> items, Binding<std::string> value,
                                     QWidget* parent)
    : DockCardFrame(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    addHeader(header, label, icon);
    column->addLayout(header);
    std::vector<DHSegmentedItem<std::string>> segments;
    // The pairs arrive as title and raw value, while a segment wants the raw value first, so the
    // two change places here.
    for (auto& [title, raw] : items) segments.push_back({raw, title});
    control_ = new DHSegmented<std::string>(std::move(segments), std::move(value), this);
    column->addWidget(control_, 0, Qt::AlignLeft);
}

void DockSegmentedCard::refresh() { control_->refresh(); }

// QSlider works in whole numbers, so the card counts in steps, `stepsPerPoint` of them to one unit
// of the value. Range, single step and page step are all scaled by it; a page step is 8 units.
DockSliderCard::DockSliderCard(const QString& label, const QString& icon, Binding<double> value, double minimum,
                               double maximum, QString suffix, QWidget* parent)
    : DockCardFrame(parent), value_(std::move(value)), suffix_(std::move(suffix)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    addHeader(header, label, icon);
    valueText_ = makePlainLabel(QString(), Font::mono(11), Color::text0(), this);
    header->addWidget(valueText_);
    column->addLayout(header);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(int(std::lround(minimum * stepsPerPoint)), int(std::lround(maximum * stepsPerPoint)));
    slider_->setSingleStep(stepsPerPoint);
    slider_->setPageStep(8 * stepsPerPoint);
    QPalette palette = slider_->palette();
    palette.setColor(QPalette::Highlight, Color::accent());
    slider_->setPalette(palette);
    // Only a movement of the slider writes; putting the stored value on it is done with its signals blocked.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int steps) {
        // The conversion to double comes before the division; whole-number division would lose the
        // steps between two units.
        if (value_.set) value_.set(double(steps) / stepsPerPoint);
    });
    column->addWidget(slider_);
    refresh();
}

void DockSliderCard::refresh() {
    // The text shows the stored value itself, even when it lies outside the slider's range; only
    // the handle is held at the nearest end.
    const double value = value_.get();
    valueText_->setText(wholeNumberText(value) + QLatin1Char(' ') + suffix_);
    // Without the blocker, setValue() would emit valueChanged and write the rounded and limited
    // value back, so merely showing a context would change it.
    const QSignalBlocker blocker(slider_);
    // Limited while still a double, since converting a double too large for an int is undefined. A
    // size of 200 on a range of 16 to 128 puts the handle at 128.
    const double steps = std::clamp(value * stepsPerPoint, double(slider_->minimum()), double(slider_->maximum()));
    slider_->setValue(int(std::lround(steps)));
}

// The fixed height of 160 is what placeDock() centres the side docks in; the width follows the
// layout.
DockPreview::DockPreview(QWidget* parent) : QWidget(parent) {
    setFixedHeight(160);
    setAttribute(Qt::WA_TranslucentBackground);
    dock_ = new MiniDock(DockPosition::bottom, 0, 0, 10, 5, this);
}

// The small dock is not given a top position: for a Dock at the top it is drawn as a bottom one,
// and `atTop_` makes placeDock() put it at the upper edge. The position and the count have to be
// set before placeDock(), which uses the size hint they lead to.
void DockPreview::show(int seed, DockPosition position, bool atTop, int appCount) {
    seed_ = seed;
    atTop_ = atTop;
    dock_->setSeed(seed);
    dock_->setPosition(atTop ? DockPosition::bottom : position);
    dock_->setCount(appCount);
    placeDock();
    update();
}

void DockPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDock();
}

// Keeps 8 points to the edge the Dock sits on and centres it along that edge. In a preview 600
// wide and 160 high, a bottom dock of 200 by 40 goes to x = 200, y = 112, and at the top to y = 8.
void DockPreview::placeDock() {
    const QSize size = dock_->sizeHint();
    dock_->resize(size);
    const int w = width(), h = height();
    switch (dock_->position()) {
        case DockPosition::bottom: dock_->move((w - size.width()) / 2, atTop_ ? 8 : h - 8 - size.height()); break;
        case DockPosition::left: dock_->move(8, (h - size.height()) / 2); break;
        case DockPosition::right: dock_->move(w - 8 - size.width(), (h - size.height()) / 2); break;
    }
}

// The edge line is drawn after the wallpaper, which would otherwise cover it.
void DockPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DHWallpaperThumb::paint(painter, rect(), seed_, 10);
    strokeInside(painter, roundedRect(rect(), 10), Color::line(), 1);
}

// ---- Pinned apps: the model -----------------------------------------------------------------------------------

PinnedAppsModel::PinnedAppsModel(MoveHandler onMove, QObject* parent)
    : QAbstractListModel(parent), onMove_(std::move(onMove)) {}

// Equal entries return early, because a model reset makes the view drop its selection and current
// row, and refresh() passes the entries on each call.
void PinnedAppsModel::setEntries(std::vector<DockPersistentApps::AppEntry> entries) {
    if (entries == entries_) return;
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// The list is flat: a valid parent is a row, and rows have no children.
int PinnedAppsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

// Each role gives text made from the entry on request. A row past the end gives an empty value
// instead of reading outside the vector.
QVariant PinnedAppsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const auto& entry = entries_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case LabelRole: return qstr(entry.label);
        case PathRole: return qstr(entry.url.path());
        case IDRole: return qstr(entry.id);
        default: return {};
    }
}

// Drops are allowed on the root only, not on rows, so the view offers the gaps between rows as
// targets. Rows can be dragged, selected and used.
Qt::ItemFlags PinnedAppsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PinnedAppsModel::mimeTypes() const { return {QString::fromLatin1(mimeType)}; }

// A drag carries row numbers, not apps, as text joined by commas: rows 0 and 2 give "0,2". They
// mean something only to this model while its entries stay the same.
QMimeData* PinnedAppsModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray rows;
    for (const auto& index : indexes) {
        if (!index.isValid()) continue;
        if (!rows.isEmpty()) rows += ',';
        rows += QByteArray::number(index.row());
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType), rows);
    return data;
}

// Accepts only moves that carry the model's own row format, so files or text dragged in from
// elsewhere are refused.
bool PinnedAppsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                      const QModelIndex&) const {
    return data && action == Qt::MoveAction && data->hasFormat(QString::fromLatin1(mimeType));
}

bool PinnedAppsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // A set sorts the rows and drops repeats: "2,0,2" becomes {0, 2}. Parts that are not numbers,
    // and negative ones, are skipped.
    std::set<std::size_t> offsets;
    for (const QByteArray& part : data->data(QString::fromLatin1(mimeType)).split(',')) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (ok && value >= 0) offsets.insert(std::size_t(value));
    }
    // A drop onto a row lands before it; a drop below the last row (row -1) lands at the end.
    std::size_t destination = entries_.size();
    // A drop between rows gives `row` itself; otherwise a valid parent names the row dropped onto.
    if (row >= 0) destination = std::size_t(row);
    else if (parent.isValid()) destination = std::size_t(parent.row());
    if (onMove_) onMove_(offsets, destination);
    // The rows follow once the stored context comes back; the view must not remove the dragged rows itself.
    return false;
}

// Called by the list for a drop within itself. It announces no row change to the view, because the
// entries have not moved yet; it only passes the request on.
bool PinnedAppsModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild) {
    if (sourceParent.isValid() || destinationParent.isValid() || sourceRow < 0 || count <= 0 || destinationChild < 0)
        return false;
    std::set<std::size_t> offsets;
    // Turns the run into single rows: start 1 and count 2 give {1, 2}. The destination is the row
    // to land before, counted as the list stands before the move.
    for (int i = 0; i < count; ++i) offsets.insert(std::size_t(sourceRow + i));
    if (onMove_) onMove_(offsets, std::size_t(destinationChild));
    // The edit is made (the rows follow when the stored context comes back): the list's own drop takes it as
    // done. Answering false would make the list hand the same drop to dropMimeData, which would move the rows a
    // second time.
    return true;
}

// ---- Pinned apps: the rows ------------------------------------------------------------------------------------

PinnedAppDelegate::PinnedAppDelegate(RemoveHandler onRemove, QObject* parent)
    : QStyledItemDelegate(parent), onRemove_(std::move(onRemove)) {}

// Only the height is this delegate's choice; listHeight() multiplies the same constant, so rows
// and list height agree.
QSize PinnedAppDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight};
}

// The one place that knows where the remove button is. Painting, clicks, tooltip and hover all ask
// it, so the visible button and its active area stay the same.
QRect PinnedAppDelegate::removeRect(const QRect& row) {
    const QRect inner = row.adjusted(0, 3, 0, -3);
    // QRect's right() is the last pixel inside, hence the + 1. In a row 300 wide and 40 high at
    // the origin, the button starts at x = 299 - 10 - 22 + 1 = 268 and covers 268 to 289, leaving
    // 10 pixels free. Vertically it covers 9 to 30, 6 pixels from either edge of the card.
    return QRect(inner.right() - 10 - 22 + 1, inner.center().y() - 11 + 1, 22, 22);
}

// The view uses one painter for all rows, so its state is saved here and restored at the end; pen,
// brush and hints would otherwise carry over to the next row.
void PinnedAppDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The 3 pixels left out above and below make a gap of 6 between two cards. removeRect()
    // applies the same inset.
    const QRect row = option.rect.adjusted(0, 3, 0, -3);
    paintRoundedCard(*painter, row, 8, Color::bg2(), Color::line(), 1);

    const QRect icon(row.left() + 10, row.center().y() - 12 + 1, 24, 24);
    // The icon is requested at the device's pixel ratio so that it stays sharp on dense screens; a
    // painter without a device counts as ratio 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(icon, fileIcon(index.data(PinnedAppsModel::PathRole).toString().toStdString(), 24, dpr));

    const QRect remove = removeRect(option.rect);
    // Hover is a single row number held by the delegate, with -1 for none, since the rows are not
    // widgets that could keep it.
    const bool hovering = hovering_ == index.row();
    if (hovering) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Color::withOpacity(Color::red(), 0.12));
        painter->drawPath(roundedRect(remove, 5));
    }
    DHIcon::paint(*painter, remove, QStringLiteral("x"), 11, hovering ? Color::red() : Color::text2(),
                  FontWeight::medium);

    const QFont font = Font::system(13);
    painter->setFont(font);
    painter->setPen(Color::text0());
    // The text takes what lies between icon and button, with 10 pixels to each. In a row 300 wide
    // the icon covers 10 to 33, the text starts at 44, and its width is 268 - 10 - 44 = 214.
    const QRect text(icon.right() + 1 + 10, row.top(), remove.left() - 10 - (icon.right() + 1 + 10), row.height());
    const QString label = QFontMetrics(font).elidedText(oneLine(index.data(PinnedAppsModel::LabelRole).toString()),
                                                        Qt::ElideRight, text.width());
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label);
    painter->restore();
}

// Returns true for events the button uses up and false for the rest, which the view then handles
// as usual.
bool PinnedAppDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonPress) {
        // The cast is valid only because the test above lets nothing but mouse events through.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool inside = removeRect(option.rect).contains(mouse->position().toPoint());
        hovering_ = inside ? index.row() : -1;
        // Removal happens on release of the left button, with the pointer still over the button;
        // releasing elsewhere removes nothing.
        if (inside && event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            if (onRemove_) onRemove_(index.row());
            return true;
        }
        // A press on the button is the button's; elsewhere it starts the row's drag.
        if (inside && event->type() == QEvent::MouseButtonPress) return true;
    }
    return false;
}

// The tooltip belongs to the button alone. Anywhere else on the row an old one is hidden, and the
// event still counts as handled so that the view shows none of its own.
bool PinnedAppDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && removeRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(),
                           plainToolTip(QStringLiteral("Remove ") + index.data(PinnedAppsModel::LabelRole).toString()),
                           view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

namespace {

// The pinned-app list: it tracks the pointer for the remove button's hover look and forgets it on leaving.
class PinnedAppList : public QListView {
public:
    PinnedAppList(PinnedAppDelegate* delegate, QWidget* parent = nullptr) : QListView(parent), delegate_(delegate) {
        // Without tracking, move events come only while a mouse button is held, and plain hovering
        // would go unnoticed.
        setMouseTracking(true);
        // These 4 pixels above and below the rows are the 8 that listHeight() adds.
        setViewportMargins(0, 4, 0, 4);
    }

protected:
    // Works out the hovered row before the base class handles the move. All positions here are in
    // viewport coordinates, as indexAt() and visualRect() expect.
    void mouseMoveEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        const int before = delegate_->hoveringRow();
        const bool inside =
            index.isValid() && PinnedAppDelegate::removeRect(visualRect(index)).contains(event->position().toPoint());
        delegate_->setHoveringRow(inside ? index.row() : -1);
        // Repaints only when the hovered row changed, not on each pixel of movement; the whole
        // viewport, since the old and the new row both change.
        if (before != delegate_->hoveringRow()) viewport()->update();
        QListView::mouseMoveEvent(event);
    }
    // No further move event arrives once the pointer is outside, so the highlight has to be
    // cleared here.
    void leaveEvent(QEvent* event) override {
        delegate_->setHoveringRow(-1);
        viewport()->update();
        QListView::leaveEvent(event);
    }

private:
    PinnedAppDelegate* delegate_;
};

}  // namespace

// ---- The tab --------------------------------------------------------------------------------------------------

namespace {

class ApplyCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, rect(), 12, Color::bg1(), Color::line(), 1);
    }
};

// Returned without a parent; the layout or section it is put into becomes its owner.
QWidget* transparentBox() {
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    return box;
}

const QString kUnreadableText = QStringLiteral(
    "This context's Dock layout can't be read, so its apps can't be listed or changed here. Capture the Dock "
    "again to replace it.");

}  // namespace

// The remainder is taken on the unsigned hash before the cast, so the seed lies between 0 and 6.
// The same context keeps the same preview wallpaper while the program runs.
int DockSettingsTab::previewSeed(const UUID& id) { return int(std::hash<UUID>()(id) % 7); }

// Only a count of exactly one drops the "s": "0 apps", "1 app", "2 apps".
QString DockSettingsTab::pinnedSubtitle(std::size_t count) {
    return QStringLiteral("Drag to reorder. ") + QString::number(count) + QStringLiteral(" app") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" currently in this context's Dock.");
}

// Tall enough for all rows plus 8 for the viewport margins, up to 280; beyond that the list
// scrolls. The limit is applied before the cast, so a huge count cannot overflow the int.
int DockSettingsTab::listHeight(std::size_t count) {
    return int(std::min<std::size_t>(count * PinnedAppDelegate::rowHeight + 8, 280));
}

// Uses the chooser built on the host's workspace; the other constructor takes any chooser and does
// the real work.
DockSettingsTab::DockSettingsTab(const TabBodyInputs& inputs, QWidget* parent)
    : DockSettingsTab(inputs, installedApplicationsChooser(inputs.manager->host().workspace), parent) {}

// Builds all widgets once and leaves the choice of what is visible to refresh(). The subscriptions
// and the first refresh come last, because they use nearly every member set before them.
DockSettingsTab::DockSettingsTab(const TabBodyInputs& inputs, ApplicationChooser chooser, QWidget* parent)
    : QWidget(parent), inputs_(inputs), chooser_(std::move(chooser)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);

    // "Dock Configuration".
    // The capture button sits in a box of its own, which fades without touching the button's shadow.
    auto* captureBox = transparentBox();
    auto* captureRow = new QHBoxLayout(captureBox);
    captureRow->setContentsMargins(0, 0, 0, 0);
    capture_ = new DHButton(QString(), DHButton::Variant::ghost, DHButton::Size::sm, captureBox);
    capture_->setAction([this] { captureDock(); });
    captureRow->addWidget(capture_);
    auto* configuration = transparentBox();
    auto* configurationColumn = new QVBoxLayout(configuration);
    configurationColumn->setContentsMargins(0, 0, 0, 0);
    configurationColumn->setSpacing(0);
    // Where this desktop has no dock to read or change, the capture finds nothing and neither a switch nor "Apply"
    // changes the Dock: said first.
    const QString note = nookery::unavailableNote(QStringLiteral("The Dock can't be captured or changed here"),
                                         inputs_.manager->host().dockPreferences->unavailability());
    if (!note.isEmpty()) {
        unavailableNote_ = makePlainLabel(note, Font::system(11), Color::amber());
        unavailableNote_->setWordWrap(true);
        configurationColumn->addWidget(unavailableNote_);
        configurationColumn->addSpacing(12);
    }

    empty_ = transparentBox();
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 40, 0, 40);
    emptyColumn->setSpacing(12);
    emptyColumn->addWidget(new DHIcon(QStringLiteral("dock"), 32, Color::text2(), FontWeight::medium), 0,
                           Qt::AlignHCenter);
    auto* emptyTitle = makePlainLabel(QStringLiteral("No Dock Configuration Captured"),
                                      Font::system(14, FontWeight::semibold), Color::text0());
    emptyTitle->setAlignment(Qt::AlignHCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyHint = makePlainLabel(
        QStringLiteral("Click \"Capture Current\" above to save your current Dock layout for this context."),
        Font::system(12), Color::text2());
    emptyHint->setAlignment(Qt::AlignHCenter);
    emptyHint->setWordWrap(true);
    emptyColumn->addWidget(emptyHint);
    configurationColumn->addWidget(empty_);

    configured_ = transparentBox();
    auto* configuredColumn = new QVBoxLayout(configured_);
    configuredColumn->setContentsMargins(0, 0, 0, 0);
    configuredColumn->setSpacing(14);
    preview_ = new DockPreview;
    configuredColumn->addWidget(preview_);

    cards_ = transparentBox();
    auto* cardsColumn = new QVBoxLayout(cards_);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(8);
    // Reads the context anew on each call, so a card shows the new context after showContext()
    // without being bound again. The variable does not get in the way of dock::kTileSize and the
    // like, since a name before :: is not looked up among variables.
    auto dock = [this] { return inputs_.context.dockConfig; };
    sizeCard_ = new DockSliderCard(
        QStringLiteral("Icon Size"), QStringLiteral("arrowUD"),
        Binding<double>{[dock] { return dock().size; },
                        [this](const double& v) { setDockValue(dock::kTileSize, [v](DockConfig& d) { d.size = v; }); }},
        16, 128, QStringLiteral("px"));
    cardsColumn->addWidget(sizeCard_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    positionCard_ = new DockSegmentedCard(
        QStringLiteral("Position"), QStringLiteral("arrowLR"),
        {{QStringLiteral("Bottom"), "bottom"}, {QStringLiteral("Left"), "left"}, {QStringLiteral("Right"), "right"}},
        // A captured edge that no segment names selects none.
        Binding<std::string>{[this, dock] { return dock::shownPosition(dock(), *inputs_.manager->host().dockPreferences); },
                             [this](const std::string& raw) { setPosition(raw); }});
    pinningCard_ = new DockSegmentedCard(
        QStringLiteral("Pinning"), QStringLiteral("command"),
        {{QStringLiteral("Start"), "start"}, {QStringLiteral("Middle"), "middle"}, {QStringLiteral("End"), "end"}},
        Binding<std::string>{[dock] { return dock().pinning; },
                             [this](const std::string& v) { setDockValue(dock::kPinning, [v](DockConfig& d) { d.pinning = v; }); }});
    grid->addWidget(positionCard_, 0, 0);
    grid->addWidget(pinningCard_, 0, 1);
    // A desktop's own dock lacks some of the Dock's settings: their cards keep showing the stored value, which a
    // switch leaves alone there, and cannot be changed.
    const auto& dockDomain = *inputs_.manager->host().dockPreferences;
    // A desktop without the key gets a disabled card that still shows its value. The key passed
    // must be the one the card's setter writes.
    auto markWhetherHeld = [&dockDomain](QWidget* card, std::string_view key) {
        if (dockDomain.holdsKey(key)) return;
        card->setEnabled(false);
        card->setToolTip(QStringLiteral("This desktop has no such setting."));
    };
    markWhetherHeld(sizeCard_, dock::kTileSize);
    markWhetherHeld(positionCard_, dock::kOrientation);
    markWhetherHeld(pinningCard_, dock::kPinning);
    // Each row pairs a field of DockConfig with its preference key, so one loop can build all
    // these cards. A wrong pairing would store one setting under the name of another.
    const std::vector<std::tuple<QString, QString, bool DockConfig::*, std::string_view>> toggles = {
        {QStringLiteral("Magnification"), QStringLiteral("sparkle"), &DockConfig::magnificationEnabled, dock::kMagnification},
        {QStringLiteral("Auto-hide"), QStringLiteral("eyeOff"), &DockConfig::autohide, dock::kAutohide},
        {QStringLiteral("Animations"), QStringLiteral("bolt"), &DockConfig::launchAnim, dock::kLaunchAnim},
        {QStringLiteral("Indicators"), QStringLiteral("checkCircle"), &DockConfig::showProcessIndicators,
         dock::kShowProcessIndicators},
        {QStringLiteral("Single App"), QStringLiteral("grid"), &DockConfig::singleAppMode, dock::kSingleAppMode},
        {QStringLiteral("Scroll to open"), QStringLiteral("swap"), &DockConfig::scrollToOpen, dock::kScrollToOpen},
    };
    // Cells 0 and 1 hold position and pinning, so the toggles start at cell 2. With three columns
    // that is row 0, column 2; cell 3 opens row 1, and the sixth toggle lands in cell 7, row 2,
    // column 1.
    int place = 2;
    for (const auto& [label, icon, field, key] : toggles) {
        // `field` and `key` are copied into the functions, which outlive this loop; a reference to
        // either would dangle after its round.
        auto* card = new DockToggleCard(
            label, icon,
            Binding<bool>{[dock, field = field] { return dock().*field; },
                          [this, field = field, key = key](const bool& v) {
                              setDockValue(key, [&](DockConfig& d) { d.*field = v; });
                          }});
        markWhetherHeld(card, key);
        grid->addWidget(card, place / 3, place % 3, Qt::AlignVCenter);
        toggles_.push_back(card);
        ++place;
    }
    // Equal stretch keeps the three columns the same width, including the third, which is empty in
    // the last row.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    cardsColumn->addLayout(grid);
    configuredColumn->addWidget(cards_);
    configurationColumn->addWidget(configured_);

    root->addWidget(new DHSection(QStringLiteral("Dock Configuration"),
                                  QStringLiteral("Capture your current Dock, fine-tune each property, or preview before applying."),
                                  16, captureBox, configuration));

    // "Pinned Apps".
    addApp_ = new DHButton(QStringLiteral("Add App\u2026"), DHButton::Variant::ghost, DHButton::Size::sm);
    addApp_->setIconName(QStringLiteral("plus"));
    addApp_->setAction([this] { addApps(); });
    auto* pinned = transparentBox();
    auto* pinnedColumn = new QVBoxLayout(pinned);
    pinnedColumn->setContentsMargins(0, 0, 0, 0);
    pinnedColumn->setSpacing(0);
    // This text, the unreadable note and the list share one place. refresh() shows at most one of
    // them, and none while the archive is still being read.
    pinnedEmpty_ = emptyListText(QStringLiteral("No apps pinned. Click \"Add App\u2026\" to choose from /Applications, "
                                                "or capture a fresh Dock layout above."));
    pinnedColumn->addWidget(pinnedEmpty_);
    unreadable_ = makePlainLabel(kUnreadableText, Font::system(12), Color::amber());
    unreadable_->setWordWrap(true);
    unreadable_->setContentsMargins(0, 6, 0, 6);
    pinnedColumn->addWidget(unreadable_);
    model_ = new PinnedAppsModel(
        [this](const std::set<std::size_t>& offsets, std::size_t destination) { movePinnedApps(offsets, destination); },
        this);
    delegate_ = new PinnedAppDelegate(
        [this](int row) {
            // The delegate knows only a row number; it is checked against the present entries and
            // turned into the entry, whose id the removal uses.
            const auto& entries = model_->entries();
            if (row >= 0 && std::size_t(row) < entries.size()) removePinnedApp(entries[std::size_t(row)]);
        },
        this);
    list_ = new PinnedAppList(delegate_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Internal moves together with a default action of Move give the model the action its
    // canDropMimeData() asks for.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAttribute(Qt::WA_TranslucentBackground);
    pinnedColumn->addWidget(list_);
    pinnedSection_ = new DHSection(QStringLiteral("Pinned Apps"), pinnedSubtitle(0), 16, addApp_, pinned);
    root->addWidget(pinnedSection_);

    // The apply card.
    applyCard_ = new ApplyCard;
    applyCard_->setAttribute(Qt::WA_TranslucentBackground);
    auto* applyRow = new QHBoxLayout(applyCard_);
    applyRow->setContentsMargins(14, 14, 14, 14);
    applyRow->setSpacing(12);
    applyRow->addWidget(new DHIcon(QStringLiteral("bolt"), 18, Color::accent(), FontWeight::medium));
    auto* applyTexts = new QVBoxLayout;
    applyTexts->setSpacing(2);
    applyTexts->addWidget(makePlainLabel(QStringLiteral("Ready to apply"), Font::system(13, FontWeight::semibold),
                                         Color::text0()));
    applyTexts->addWidget(makePlainLabel(
        QStringLiteral("Restarts the Dock with these settings \u2014 nothing else changes."), Font::system(11.5),
        Color::text2()));
    applyRow->addLayout(applyTexts);
    applyRow->addStretch(1);
    apply_ = new DHButton(QStringLiteral("Apply Dock Settings"), DHButton::Variant::primary, DHButton::Size::md);
    apply_->setIconName(QStringLiteral("check"));
    apply_->setAction([this] { applyDock(); });
    applyRow->addWidget(apply_);
    root->addWidget(applyCard_);
    root->addStretch(1);

    // A change of the capture state fades the parts it changes in together.
    Executor& executor = *inputs_.manager->host().executor;
    // Created before the subscriptions, as refreshCapture() may start it. It drives one opacity
    // for the box around the capture button, the configuration, the pinned apps and the apply
    // card.
    captureFade_ = std::make_unique<OpacityFade>(
        executor.main(), executor.clock(), std::vector<QWidget*>{captureBox, configuration, pinnedSection_, applyCard_});
    // Any of the three outcomes leads to the same refresh, which reads all of them again, so the
    // order in which they arrive does not matter. The guard skips deliveries that run after the
    // tab is gone.
    QPointer<DockSettingsTab> guard(this);
    for (const Published<bool>* outcome : {&inputs_.manager->dockCaptureSuccess, &inputs_.manager->dockCaptureFoundNothing,
                                           &inputs_.manager->dockCaptureRefused})
        captureSubscriptions_.push_back(outcome->subscribeOn(executor.main(), [guard](const bool&) {
            if (guard) guard->refreshCapture();
        }));
    refreshCapture();
    refresh();
}

// Defined here because `captureFade_` is deleted with the tab, and that needs the complete
// OpacityFade type.
DockSettingsTab::~DockSettingsTab() = default;

// Replaces the copy that the card bindings read and whose id all edits use, then redraws from it.
void DockSettingsTab::showContext(const ContextProfile& context) {
    inputs_.context = context;
    refresh();
}

double DockSettingsTab::captureChangeOpacity() const { return captureFade_->opacity(); }

void DockSettingsTab::refreshCapture() {
    const bool captured = inputs_.manager->dockCaptureSuccess.get();
    // The first call finds `shownCaptured_` empty and does not fade, so opening the tab shows it
    // at full opacity. Later only a change of the success state fades; the other two outcomes
    // change just the button.
    if (shownCaptured_ && *shownCaptured_ != captured)
        captureFade_->run(0, 1, kCaptureChangeSeconds, RunLoopAnimation::Curve::easeInOut);
    // Stored after the comparison above, which needs the previous state.
    shownCaptured_ = captured;
    const auto face = captureButtonFace(captured, inputs_.manager->dockCaptureFoundNothing.get(),
                                        QStringLiteral("Capture Current"), QStringLiteral("image"),
                                        inputs_.manager->dockCaptureRefused.get());
    capture_->setTitle(face.title);
    capture_->setIconName(face.icon);
}

// Shows one of two faces: the hint to capture, or preview, cards, pinned apps and apply card.
// Having a capture is judged by the pinned-apps archive being non-empty, not by the other
// settings.
void DockSettingsTab::refresh() {
    const DockConfig& dock = inputs_.context.dockConfig;
    const bool hasCapture = !dock.pinnedApps.empty();
    empty_->setVisible(!hasCapture);
    configured_->setVisible(hasCapture);
    pinnedSection_->setVisible(hasCapture);
    applyCard_->setVisible(hasCapture);
    // The cards are hidden here, so they are left as they are; the model is emptied so that no
    // rows of an earlier context remain.
    if (!hasCapture) {
        model_->setEntries({});
        return;
    }

    // A large Dock is read on a pool thread: until it is there the list shows nothing and takes no edit.
    const auto summary = DockArchiveSummaries::shared().summary(dock.pinnedApps);
    // An earlier wait is dropped first. Otherwise refreshes during loading would pile up
    // subscriptions, each calling back.
    summarySubscription_.cancel();
    if (!summary)
        summarySubscription_ = DockArchiveSummaries::shared().ready().subscribe([this] {
            // The signal does not say which archive is ready, so the summary of the present
            // context is asked for again. It also reads the context at that moment, which may have
            // changed since the subscription.
            if (DockArchiveSummaries::shared().summary(inputs_.context.dockConfig.pinnedApps)) refresh();
        });
    // True only when the summary has arrived and could be read; adding apps and showing the list
    // both depend on it.
    const bool readable = summary && summary->readable;
    // The top edge is known only as text from shownPosition(), so it goes to the preview as a flag
    // beside the position.
    const bool atTop = dock::shownPosition(dock, *inputs_.manager->host().dockPreferences) == "top";
    preview_->show(previewSeed(inputs_.context.id), dock.position, atTop, summary ? summary->fileTileCount : 0);
    sizeCard_->refresh();
    positionCard_->refresh();
    pinningCard_->refresh();
    for (auto* card : toggles_) card->refresh();

    // An archive that cannot be read is never shown as an empty list: an edit would start from nothing and
    // wipe the captured layout, so the manager refuses edits and the section says why.
    static const std::vector<DockPersistentApps::AppEntry> noEntries;
    // Binds to the summary's own list or to the static empty one, so the reference stays valid to
    // the end of the function.
    const auto& entries = summary ? summary->entries : noEntries;
    model_->setEntries(entries);
    unreadable_->setVisible(summary && !summary->readable);
    addApp_->setEnabled(readable);
    // While the archive is loading or unreadable, the entries are empty and the subtitle counts 0
    // apps.
    pinnedSection_->subtitleView()->setText(pinnedSubtitle(entries.size()));
    pinnedEmpty_->setVisible(readable && entries.empty());
    list_->setVisible(readable && !entries.empty());
    list_->setFixedHeight(listHeight(entries.size()));
}

// Returns nothing about the outcome; that comes through the published capture states and changes
// the button in refreshCapture().
void DockSettingsTab::captureDock() { inputs_.manager->captureDock(inputs_.context.id, false); }

// The one path by which the cards change a setting. It edits the stored context, not the tab's
// copy, so the cards show the new value once that context is handed back. `key` must name the
// setting that `change` writes, and the two steps run within one edit. Callers pass functions that
// capture locals by reference, so `change` must not be kept for later.
void DockSettingsTab::setDockValue(std::string_view key, const std::function<void(DockConfig&)>& change) {
    const auto& domain = *inputs_.manager->host().dockPreferences;
    editStoredContext(*inputs_.manager, inputs_.context.id, [&](ContextProfile& c) {
        change(c.dockConfig);
        dock::releaseCapturedSettings(c.dockConfig, key, domain);
    });
}

// Translates the segment's text into the enum. Any other text, such as "top", leaves the stored
// position untouched.
void DockSettingsTab::setPosition(const std::string& raw) {
    std::optional<DockPosition> position;
    if (raw == "bottom") position = DockPosition::bottom;
    else if (raw == "left") position = DockPosition::left;
    else if (raw == "right") position = DockPosition::right;
    if (!position) return;
    setDockValue(dock::kOrientation, [&](DockConfig& d) { d.position = *position; });
}

void DockSettingsTab::addApps() {
    if (!chooser_) return;
    const auto picked = chooser_(this);
    // No result and an empty choice are treated alike, so cancelling causes no edit.
    if (!picked || picked->empty()) return;
    std::vector<URL> applications;
    // The chooser gives file paths while the tiles are built from URLs, so they are converted
    // before the edit starts.
    for (const auto& bundle : *picked) applications.push_back(URL::fileURL(bundle.string()));
    inputs_.manager->editPinnedApps(inputs_.context.id, [&](DockPersistentApps::TileList& tiles) {
        PinnedAppEdits::appendAppTiles(tiles, applications);
    });
}

void DockSettingsTab::removePinnedApp(const DockPersistentApps::AppEntry& entry) {
    // Copied because `entry` refers into the model's list; if the edit brings new entries to the
    // model, that reference would dangle.
    const std::string id = entry.id;
    inputs_.manager->editPinnedApps(inputs_.context.id, [&](DockPersistentApps::TileList& tiles) {
        PinnedAppEdits::removeTiles(tiles, id);
    });
}

// Passes rows and destination on exactly as the model gave them, both counted in the order before
// the move.
void DockSettingsTab::movePinnedApps(const std::set<std::size_t>& offsets, std::size_t destination) {
    inputs_.manager->editPinnedApps(inputs_.context.id, [&](DockPersistentApps::TileList& tiles) {
        PinnedAppEdits::moveTiles(tiles, offsets, destination);
    });
}

void DockSettingsTab::applyDock() { inputs_.manager->applyDockSettings(inputs_.context.id); }

}  // namespace nookery
