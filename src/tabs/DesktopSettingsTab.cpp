/*
 * Lets the user choose which Desktop items one context keeps visible, as a grid of clickable tiles
 * with a search, a kind filter and a sort. The tab holds a copy of the context and its own search,
 * filter and sort state; a change to these ends in refresh(), which takes the list from
 * visibleFiles() and either updates the tiles in place or hands the grid new ones. Clicks and
 * buttons leave the tab's copy alone and call the manager; the marks follow when showContext()
 * brings the edited context. The grid owns its tiles and works out columns and cell size from its
 * width.
 */
#include "tabs/DesktopSettingsTab.h"

#include "design/Color.h"
#include "design/DHBadge.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHSection.h"
#include "design/DHSegmented.h"
#include "design/Font.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "editor/RoundedOverlay.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "tabs/TabSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace nookery {

namespace stdfs = std::filesystem;

// ---- The tile -------------------------------------------------------------------------------------------------

namespace {

// The switch has no default, so a compiler can warn when a new kind is not handled; the return
// after it serves a value outside the enum.
QString kindIcon(FileTile::Kind kind) {
    switch (kind) {
        case FileTile::Kind::folder: return QStringLiteral("folder");
        case FileTile::Kind::image: return QStringLiteral("image");
        case FileTile::Kind::video: return QStringLiteral("video");
        case FileTile::Kind::doc: return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

// The colour for an unselected tile; a selected one is drawn with the light accent instead,
// whatever its kind.
QColor kindColor(FileTile::Kind kind) {
    switch (kind) {
        case FileTile::Kind::folder: return Color::accent();
        case FileTile::Kind::image: return Color::amber();
        case FileTile::Kind::video: return Color::violet();
        case FileTile::Kind::doc: return Color::text1();
    }
    return Color::text1();
}

// Narrows the filter's kinds to those a tile can have. The default takes `doc` and also `all`,
// which names no kind of its own and which fileKind() does not return.
FileTile::Kind tileKind(DesktopSettingsTab::KindFilter kind) {
    switch (kind) {
        case DesktopSettingsTab::KindFilter::folder: return FileTile::Kind::folder;
        case DesktopSettingsTab::KindFilter::image: return FileTile::Kind::image;
        case DesktopSettingsTab::KindFilter::video: return FileTile::Kind::video;
        default: return FileTile::Kind::doc;
    }
}

}  // namespace

// The path is kept unchanged for comparing and for the manager; only the texts made from it are
// cleaned for display, the tooltip through plainToolTip() and the accessible name through
// oneLine(). An empty `onTap` is accepted and makes a click do nothing.
FileTile::FileTile(stdfs::path url, Kind kind, bool isSelected, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), url_(std::move(url)), kind_(kind), selected_(isSelected) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(plainToolTip(displayName(url_)));
    setAccessibleName(oneLine(displayName(url_)));
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

// Returns early on an unchanged value, so a refresh over many tiles repaints just those whose mark
// changed.
void FileTile::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void FileTile::setKind(Kind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    update();
}

// Draws from the three stored fields alone, so each setter has to call update() for a change to
// show.
void FileTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    paintRoundedCard(painter, bounds, 9, selected_ ? Color::accentDeepFaint() : Color::bg1(),
                     selected_ ? Color::accentDeep() : Color::line(), 1);

    // Ten points are kept free on each side: a 96 pt cell leaves a 76 pt square for icon, name and
    // badge.
    const QRectF inner = bounds.adjusted(10, 10, -10, -10);
    const QFont font = Font::system(10.5);
    const QFontMetricsF metrics(font);
    const qreal nameHeight = metrics.height();
    // Icon and name centred as one column, 6 pt apart, the two flexible spaces sharing what is left.
    const qreal iconSize = 26;
    const qreal column = iconSize + 6 + nameHeight;
    // With a name 13 pt high the column is 26 + 6 + 13 = 45, so in a 76 pt square the icon starts
    // 15.5 pt down. The lower bound of 0 keeps it from starting above the square when the tile is
    // too low for the column.
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - column) / 2);
    DHIcon::paint(painter, QRectF(inner.left(), top, inner.width(), iconSize), kindIcon(kind_), iconSize,
                  selected_ ? Color::accentLight() : kindColor(kind_), FontWeight::medium);
    painter.setFont(font);
    painter.setPen(selected_ ? Color::text0() : Color::text1());
    // Cutting in the middle leaves both the start of the name and its extension readable. Line
    // breaks are taken out first, so the width is measured on the text that is drawn.
    const QString name = metrics.elidedText(oneLine(displayName(url_)), Qt::ElideMiddle, inner.width());
    painter.drawText(QRectF(inner.left(), inner.bottom() - nameHeight, inner.width(), nameHeight),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, name);

    // Painted last, so the badge lies over anything else in the top right corner.
    if (selected_) {
        const QRectF badge(inner.right() - 14, inner.top(), 14, 14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::accent());
        painter.drawEllipse(badge);
        DHIcon::paint(painter, badge, QStringLiteral("check"), 9, Color::onAccent(), FontWeight::medium);
    }
}

// ---- The grid -------------------------------------------------------------------------------------------------

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {
    // The height-for-width flag makes the layout ask heightForWidth(); without it the grid would
    // get a height that ignores how many rows its width gives.
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes ownership. The old tiles are deleted first, so the new list must not contain a tile the
// grid already holds, and pointers obtained earlier from tiles() are invalid afterwards.
void TileGrid::setTiles(std::vector<FileTile*> tiles) {
    for (auto* tile : tiles_) delete tile;
    tiles_ = std::move(tiles);
    for (auto* tile : tiles_) {
        // setParent() hides a widget, hence the explicit show() after it.
        tile->setParent(this);
        tile->show();
    }
    // Positions are set at once for the present width; updateGeometry() then tells the layout that
    // the wanted height may have changed with the number of rows.
    place();
    updateGeometry();
}

// n columns need n * 96 + (n - 1) * 8 points, which is n * 104 - 8; adding one spacing to the
// width turns this into a plain division. Width 512 gives 520 / 104 = 5 columns, width 511 gives
// 4. A width below one cell still gives one column, which also keeps callers from dividing by
// zero.
int TileGrid::columnCount(int width) const {
    return std::max(1, (width + spacing) / (minimumCellWidth + spacing));
}

// An empty grid takes no height, since the formula below would count -1 gaps for zero rows.
int TileGrid::heightForWidth(int width) const {
    if (tiles_.empty()) return 0;
    const int columns = columnCount(width);
    // Division rounded up: 7 tiles in 5 columns give (7 + 4) / 5 = 2 rows.
    const int rows = int((tiles_.size() + size_t(columns) - 1) / size_t(columns));
    const qreal cell = qreal(width - spacing * (columns - 1)) / columns;
    // Rounded up so the last row is not cut. At width 520 a cell is (520 - 32) / 5 = 97.6, and two
    // rows need 2 * 97.6 + 8 = 203.2, so 204.
    return int(std::ceil(rows * cell + (rows - 1) * spacing));
}

// Uses the present width, but at least one cell, so that a grid not yet laid out still reports a
// usable size.
QSize TileGrid::sizeHint() const {
    const int w = std::max(width(), minimumCellWidth);
    return {w, heightForWidth(w)};
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Uses the same column and cell formulas as heightForWidth(); the two must stay in step, or the
// tiles would not fit the height the layout granted.
void TileGrid::place() {
    const int w = width();
    const int columns = columnCount(w);
    const qreal cell = qreal(w - spacing * (columns - 1)) / columns;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        // Tiles fill row by row: with 5 columns, tile 6 is at column 1, row 1.
        const int column = int(i % size_t(columns));
        const int row = int(i / size_t(columns));
        const qreal x = column * (cell + spacing);
        const qreal y = row * (cell + spacing);
        // Rounding happens per tile, after the exact position is known, so fractions of a cell do
        // not add up along a row.
        tiles_[i]->setGeometry(QRectF(x, y, cell, cell).toRect());
    }
}

// ---- The tab --------------------------------------------------------------------------------------------------

namespace {

// The button is made without a parent; the layout it is added to gives it one. An empty `help`
// leaves it without a tooltip.
DHButton* actionButton(const QString& title, std::optional<QString> icon, const QString& help,
                       std::function<void()> action) {
    auto* button = new DHButton(title, DHButton::Variant::subtle, DHButton::Size::sm);
    button->setIconName(std::move(icon));
    if (!help.isEmpty()) button->setToolTip(help);
    button->setAction(std::move(action));
    return button;
}

// The context's name is typed by the user, so it is reduced to one line before it goes into the
// sentence.
QString subtitleText(const ContextProfile& context) {
    return QStringLiteral("Select items to keep visible on your desktop in \"") + oneLine(qstr(context.name)) +
           QStringLiteral("\". The rest are safely hidden \u2014 never deleted.");
}

// One listed item with what the filter and the sorts need, read once per listing.
struct ListedItem {
    stdfs::path url;
    std::string name;
    DesktopSettingsTab::KindFilter kind;
    std::optional<stdfs::file_time_type> date;  // none: the distant past
};

}  // namespace

// These words are also the order of the Kind sort, which compares them as text: doc, folder,
// image, video. Changing a word can change that order.
const char* DesktopSettingsTab::rawValue(KindFilter kind) {
    switch (kind) {
        case KindFilter::all: return "all";
        case KindFilter::folder: return "folder";
        case KindFilter::image: return "image";
        case KindFilter::video: return "video";
        case KindFilter::doc: return "doc";
    }
    return "doc";
}

// The folder test comes first, so a folder called "trip.png" is a folder, not an image. If the
// test fails with an error it counts as "not a folder", and the item is classified by its name
// without throwing.
DesktopSettingsTab::KindFilter DesktopSettingsTab::fileKind(const stdfs::path& url) {
    std::error_code ec;
    if (stdfs::is_directory(url, ec)) return KindFilter::folder;
    // The extension is the part after the name's last dot; a name without a dot has none.
    const std::string name = url.filename().string();
    const auto dot = name.rfind('.');
    // Lowercased because the tables below hold lower case: "Trip.JPG" becomes "jpg" and is an
    // image. A name with no dot gives an empty extension, matches neither table and is a doc.
    const std::string extension = dot == std::string::npos ? std::string() : lowercased(name.substr(dot + 1));
    static const std::vector<std::string> images = {"png", "jpg", "jpeg", "heic", "gif", "tiff", "webp"};
    static const std::vector<std::string> videos = {"mov", "mp4", "m4v", "avi", "mkv"};
    if (std::find(images.begin(), images.end(), extension) != images.end()) return KindFilter::image;
    if (std::find(videos.begin(), videos.end(), extension) != videos.end()) return KindFilter::video;
    return KindFilter::doc;
}

// The order matters: refresh() uses the section, badge, field, controls and grid, so all of them
// exist before the first call at the end.
DesktopSettingsTab::DesktopSettingsTab(const TabBodyInputs& inputs, QWidget* parent)
    : QWidget(parent), inputs_(inputs) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Filter row: the search field takes what the two segmented controls leave.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    auto* field = new RoundedCard(7, Color::bg0(), Color::line());
    field->setFixedHeight(30);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->setSpacing(8);
    fieldRow->addWidget(new DHIcon(QStringLiteral("search"), 12, Color::text2(), FontWeight::medium));
    search_ = new QLineEdit;
    search_->setFrame(false);
    search_->setFont(Font::system(12.5));
    search_->setPlaceholderText(QStringLiteral("Search files"));
    QPalette palette = search_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Color::text0());
    palette.setColor(QPalette::PlaceholderText, Color::text2());
    search_->setPalette(palette);
    search_->setAttribute(Qt::WA_TranslucentBackground);
    // textEdited fires for typing only. refresh() may call setText(), which would emit textChanged
    // and lead straight back here.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { setSearchText(text); });
    fieldRow->addWidget(search_, 1);
    filters->addWidget(field, 1);

    // The control keeps no filter of its own that counts: it reads `filter_` through the first
    // function and writes through setFilter(), which also redraws the tiles.
    filterControl_ = new DHSegmented<KindFilter>(
        {{KindFilter::all, QStringLiteral("All")},
         {KindFilter::folder, QStringLiteral("Folders")},
         {KindFilter::image, QStringLiteral("Images")},
         {KindFilter::video, QStringLiteral("Video")},
         {KindFilter::doc, QStringLiteral("Docs")}},
        Binding<KindFilter>{[this] { return filter_; }, [this](const KindFilter& f) { setFilter(f); }});
    filters->addWidget(filterControl_);
    sortControl_ = new DHSegmented<SortKey>(
        {{SortKey::date, QStringLiteral("Date")}, {SortKey::name, QStringLiteral("Name")},
         {SortKey::kind, QStringLiteral("Kind")}},
        Binding<SortKey>{[this] { return sort_; }, [this](const SortKey& s) { setSort(s); }});
    filters->addWidget(sortControl_);
    column->addLayout(filters);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    selectAll_ = actionButton(QStringLiteral("Select All"), std::nullopt, {}, [this] { applyToVisible(true); });
    deselectAll_ = actionButton(QStringLiteral("Deselect All"), std::nullopt, {}, [this] { applyToVisible(false); });
    restoreAll_ = actionButton(
        QStringLiteral("Restore All Hidden Files"), QStringLiteral("arrow.uturn.backward"),
        QStringLiteral("Move every file Nookery has hidden \u2014 for any context \u2014 back onto the Desktop."),
        [this] { restoreAllHidden(); });
    reveal_ = actionButton(
        QStringLiteral("Reveal Storage"), QStringLiteral("folder"),
        QStringLiteral("Show the hidden storage folder in Finder. Files are never deleted \u2014 only moved here."),
        [this] { revealStorage(); });
    actions->addWidget(selectAll_);
    actions->addWidget(deselectAll_);
    actions->addStretch(1);
    actions->addWidget(restoreAll_);
    actions->addWidget(reveal_);
    column->addLayout(actions);

    grid_ = new TileGrid;
    column->addWidget(grid_);

    badge_ = new DHBadge(QString(), DHBadge::Tone::accent);
    section_ = new DHSection(QStringLiteral("Desktop Items"), subtitleText(inputs_.context), 16, badge_, content, this);
    root->addWidget(section_);
    root->addStretch(1);
    // Deliveries are scheduled on the main executor and may run after the tab is gone; the guard
    // is null by then and the call is skipped.
    QPointer<DesktopSettingsTab> guard(this);
    revealSubscription_ = inputs_.manager->storageRevealFailed.subscribeOn(
        inputs_.manager->host().executor->main(), [guard](const bool&) {
            if (guard) guard->refreshReveal();
        });
    // A switch moves Desktop items after the edited context is handed in (the moves follow the Dock's work): the
    // tab is drawn again at each step of a switch, whichever control started it, so that it ends showing the items
    // as the finished switch left them.
    switchSubscription_ = inputs_.manager->switchProgress.subscribeOn(
        inputs_.manager->host().executor->main(), [guard](const std::optional<SwitchPhase>&) {
            if (guard) guard->refresh();
        });
    refresh();
    refreshReveal();
}

// Reads the value as it is now, not the one delivered, so a late delivery still shows the present
// state.
void DesktopSettingsTab::refreshReveal() {
    const bool failed = inputs_.manager->storageRevealFailed.get();
    reveal_->setTitle(failed ? QStringLiteral("Couldn't Open") : QStringLiteral("Reveal Storage"));
    reveal_->setIconName(failed ? QStringLiteral("alert") : QStringLiteral("folder"));
}

// Replaces the whole copy; the kept names, the id used for edits and the name in the subtitle all
// come from it.
void DesktopSettingsTab::showContext(const ContextProfile& context) {
    inputs_.context = context;
    refresh();
}

// Compares the file name only, not its folder, so an item keeps its mark when it moves between the
// Desktop and hidden storage. The match is exact, byte for byte, unlike the search.
bool DesktopSettingsTab::isKept(const stdfs::path& url) const {
    const auto& names = inputs_.context.desktopFileRules.fileNames;
    return std::find(names.begin(), names.end(), url.filename().string()) != names.end();
}

// Filters first, then sorts, reading what the sort needs once per item rather than in each
// comparison. The sorts are stable, so items that compare equal stay in the order the host listed
// them.
std::vector<stdfs::path> DesktopSettingsTab::visibleFiles() const {
    const auto files = inputs_.desktopFiles.get ? inputs_.desktopFiles.get() : std::vector<stdfs::path>{};
    // Folded once here and matched against each folded name, so the search finds a part anywhere
    // in the name. An empty needle lets all names pass.
    const std::string needle = foldedForSearch(searchText_.toStdString());
    std::vector<ListedItem> items;
    items.reserve(files.size());
    for (const auto& url : files) {
        std::string name = url.filename().string();
        if (!needle.empty() && foldedForSearch(name).find(needle) == std::string::npos) continue;
        // Determined even with the filter on "All", since the Kind sort needs it.
        const KindFilter kind = fileKind(url);
        if (filter_ != KindFilter::all && kind != filter_) continue;
        std::optional<stdfs::file_time_type> date;
        // The modification time costs a file system call, so it is read only for the Date sort. A
        // failed read leaves the date empty instead of dropping the item.
        if (sort_ == SortKey::date) {
            std::error_code ec;
            const auto time = stdfs::last_write_time(url, ec);
            if (!ec) date = time;
        }
        items.push_back({url, std::move(name), kind, date});
    }
    switch (sort_) {
        case SortKey::date:
            // Newest first, items without a date last: Tuesday, none, Wednesday become Wednesday,
            // Tuesday, none. Two items without a date compare false both ways, as the sort
            // requires of equal elements.
            std::stable_sort(items.begin(), items.end(), [](const ListedItem& a, const ListedItem& b) {
                if (!a.date) return false;
                return !b.date || *a.date > *b.date;
            });
            break;
        case SortKey::name:
            std::stable_sort(items.begin(), items.end(), [](const ListedItem& a, const ListedItem& b) {
                return localizedCaseInsensitiveLess(a.name, b.name);
            });
            break;
        case SortKey::kind:
            std::stable_sort(items.begin(), items.end(), [](const ListedItem& a, const ListedItem& b) {
                // Wrapped in string_view to compare the letters; the bare pointers would compare
                // addresses.
                return std::string_view(rawValue(a.kind)) < std::string_view(rawValue(b.kind));
            });
            break;
    }
    std::vector<stdfs::path> shown;
    shown.reserve(items.size());
    for (auto& item : items) shown.push_back(std::move(item.url));
    return shown;
}

// Brings everything on the tab in line with the context, the file list and the search, filter and
// sort state. It writes nothing back, so it can be called at any time after construction.
void DesktopSettingsTab::refresh() {
    section_->subtitleView()->setText(subtitleText(inputs_.context));
    const auto files = inputs_.desktopFiles.get ? inputs_.desktopFiles.get() : std::vector<stdfs::path>{};
    // Counts the names stored in the context's rules against the whole file list, regardless of
    // search and filter: 3 names and 10 items give "3 of 10".
    badge_->setText(QString::number(inputs_.context.desktopFileRules.fileNames.size()) + QStringLiteral(" of ") +
                    QString::number(files.size()));
    filterControl_->refresh();
    sortControl_->refresh();
    // Set only when it differs, because setText() would move the cursor to the end while the user
    // is typing.
    if (search_->text() != searchText_) search_->setText(searchText_);

    const auto shown = visibleFiles();
    const auto& current = grid_->tiles();
    // With both ends given, std::equal also compares the lengths. The order counts too, so a new
    // sort order leads to new tiles.
    const bool same = std::equal(shown.begin(), shown.end(), current.begin(), current.end(),
                                 [](const stdfs::path& url, const FileTile* tile) { return tile->url() == url; });
    if (same) {
        // The same names, but an item may have become another kind since (a switch moves folders into storage
        // and brings others out): each tile is classified afresh, as a new one would be.
        for (auto* tile : current) {
            tile->setKind(tileKind(fileKind(tile->url())));
            tile->setSelected(isKept(tile->url()));
        }
        return;
    }
    std::vector<FileTile*> tiles;
    tiles.reserve(shown.size());
    // The click handler captures its own copy of the path, since `shown` ends with this function
    // while the tile lives on.
    for (const auto& url : shown)
        tiles.push_back(new FileTile(url, tileKind(fileKind(url)), isKept(url), [this, url] { toggleKeep(url); }));
    grid_->setTiles(std::move(tiles));
}

void DesktopSettingsTab::setSearchText(const QString& text) {
    searchText_ = text;
    refresh();
}

void DesktopSettingsTab::setFilter(KindFilter filter) {
    filter_ = filter;
    refresh();
}

void DesktopSettingsTab::setSort(SortKey sort) {
    sort_ = sort;
    refresh();
}

// Decides from the tab's copy of the context and changes only the manager's; the tile's mark stays
// as it is until the edited context arrives.
void DesktopSettingsTab::toggleKeep(const stdfs::path& url) {
    if (isKept(url)) inputs_.manager->hideDesktopFile(inputs_.context.id, url);
    else inputs_.manager->keepDesktopFile(inputs_.context.id, url);
}

// The list is worked out again at the click, so it holds just the items that pass the present
// search and filter.
void DesktopSettingsTab::applyToVisible(bool keep) {
    const auto shown = visibleFiles();
    if (keep) inputs_.manager->setKeptDesktopFiles(inputs_.context.id, shown);
    else inputs_.manager->removeKeptDesktopFiles(inputs_.context.id, shown);
}

void DesktopSettingsTab::restoreAllHidden() {
    inputs_.manager->restoreAllHiddenFiles();
    // The reload does not wait for the moves; a tab closed meanwhile is left alone.
    QPointer<DesktopSettingsTab> guard(this);
    inputs_.manager->host().executor->main().scheduleOnce(reloadDelaySeconds, [guard] {
        if (guard) guard->reloadDesktopFiles();
    });
}

// The fresh list has to be stored before refresh(), which reads it back through the same binding.
void DesktopSettingsTab::reloadDesktopFiles() {
    if (inputs_.desktopFiles.set) inputs_.desktopFiles.set(inputs_.manager->desktopItemURLs());
    refresh();
}

// A failure is not returned here; it arrives through the storageRevealFailed subscription and
// changes the button's face.
void DesktopSettingsTab::revealStorage() { inputs_.manager->revealHiddenStorage(); }

}  // namespace nookery
