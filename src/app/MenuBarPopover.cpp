/*
 * Builds the menu bar popover and the row widgets it is made of, and keeps them in step with the
 * context manager's published values. A published change queues one refresh on the main queue; the
 * refresh writes the new values into the header, list, settings and footer, then fits the list's
 * height and the popover's size. User input goes the other way: rows, toggles and the search field
 * call the manager or a service, and what they change comes back through the subscriptions. The
 * list works on shownIndices_, positions in the manager's context list that pass the search, so
 * these must be recomputed before rows are sized or built. Context rows are built on demand for
 * the part in and near sight, and hover is kept in the popover by context id, so it doesn't depend
 * on one row widget.
 */
#include "app/MenuBarPopover.h"

#include "app/AppInfo.h"
#include "app/BackupRestoreSheet.h"
#include "app/LaunchAtLoginManager.h"
#include "app/PermissionStatus.h"
#include "app/UpdateManager.h"
#include "app/AppChrome.h"
#include "design/ChangeNotice.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHKbd.h"
#include "design/DHToggle.h"
#include "design/DHWallpaperThumb.h"
#include "design/DisplayName.h"
#include "design/Elevation.h"
#include "design/Font.h"
#include "design/PlaceholderSeed.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "design/ThumbnailCache.h"
#include "design/WallpaperPreview.h"
#include "design/WindowedLine.h"
#include "engine/ContextManager.h"
#include "engine/HotKeySlots.h"
#include "platform/HotKeys.h"
#include "model/UnicodeText.h"
#include "platform/Displays.h"
#include "platform/Host.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Fetches the thumbnail of a wallpaper for a view, which is redrawn when it arrives (and left alone once gone).
template <class View>
void requestThumbnail(View* view, std::optional<QImage>& slot, const std::optional<URL>& url) {
    // Without a URL the slot keeps what it holds; an empty slot makes paintThumb draw the
    // placeholder.
    if (!url) return;
    // The slot is a member of the view, so the raw pointer to it is valid just as long as the view
    // is. The guard must therefore be tested before the slot is written, not merely before the
    // redraw.
    QPointer<View> guard(view);
    std::optional<QImage>* target = &slot;
    ThumbnailCache::shared().thumbnail(*url, 96, [guard, target](const std::optional<QImage>& image) {
        // A failed fetch also ends here, leaving the picture or placeholder already on show.
        if (!guard || !image) return;
        *target = image;
        guard->update();
    });
}

// The picture of a context: its wallpaper's thumbnail filling the frame, else the placeholder for its seed.
void paintThumb(QPainter& painter, const QRectF& rect, qreal radius, const UUID& id, const std::optional<QImage>& image) {
    // A null image has no width or height, and the scale below divides by both.
    if (image && !image->isNull()) {
        painter.save();
        painter.setClipPath(roundedRect(rect, radius));
        const QSizeF source = image->size();
        // The larger ratio covers the whole frame and the clip cuts off the excess. A 96 by 54
        // picture in a 28 by 22 frame has ratios 0.29 and 0.41; at 0.41 it is drawn about 39 by
        // 22, losing some 5.6 on the left and on the right. The smaller ratio would leave bare
        // bands above and below.
        const qreal scale = std::max(rect.width() / source.width(), rect.height() / source.height());
        const QSizeF drawn = source * scale;
        painter.drawImage(QRectF(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                                 drawn.width(), drawn.height()),
                          *image);
        painter.restore();
    } else {
        // The seed comes from the id alone, so a context keeps its placeholder when it is renamed.
        DHWallpaperThumb::paint(painter, rect, placeholderSeed(id), radius);
    }
}

// Takes a row out of its layout at once (so sizes are right in this turn) and deletes it later, since it may be
// the widget whose event is being handled.
void retire(QLayout* layout, QWidget* row) {
    layout->removeWidget(row);
    // Out of the layout the row would still be painted at its old place until the deferred
    // deletion runs, so it is hidden as well.
    row->hide();
    row->deleteLater();
}

}  // namespace

// ---- MenuBarPopover ---------------------------------------------------------------------------------------------

MenuBarPopover::MenuBarPopover(PopoverServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setFixedWidth(kWidth);
    fillGround(this, Color::bg1());

    // Parts are stacked in the order they are added: warning, main column, welcome panel, footer.
    // refresh() shows either the main column or the welcome panel, while the footer stays under
    // both.
    auto* column = flatColumn(this);

    // While saves fail, the changes exist only in memory: the popover says so above everything else.
    saveWarning_ = makePlainLabel(QString(), Font::system(11.5, FontWeight::medium), Color::red());
    saveWarning_->setObjectName(QStringLiteral("saveWarning"));
    saveWarning_->setWordWrap(true);
    saveWarning_->setContentsMargins(14, 10, 14, 8);
    // The fixed width gives the wrapped text a known measure, which refresh() turns into a height
    // with heightForWidth.
    saveWarning_->setFixedWidth(kWidth);
    saveWarning_->hide();
    column->addWidget(saveWarning_);

    // The main column: header, search field, list, settings.
    main_ = new QWidget;
    auto* mainLayout = new QVBoxLayout(main_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    header_ = new PopoverHeader;
    mainLayout->addWidget(header_);

    auto* searchOuter = new QWidget;
    auto* searchOuterLayout = new QHBoxLayout(searchOuter);
    searchOuterLayout->setContentsMargins(10, 0, 10, 8);
    auto* searchRow = new QWidget;
    searchRow->setObjectName(QStringLiteral("searchRow"));
    searchRow->setFixedHeight(30);
    searchRow->setAttribute(Qt::WA_StyledBackground, false);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 0, 10, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(new DHIcon(QStringLiteral("search"), 12, Color::text2(), FontWeight::medium));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Switch to context…"));
    search_->setAccessibleName(QStringLiteral("Switch to context"));
    search_->setFont(Font::system(12.5));
    search_->setAttribute(Qt::WA_TranslucentBackground);
    QPalette sp = search_->palette();
    // The field paints no ground of its own, so the rounded card drawn on the row behind it shows
    // through.
    sp.setColor(QPalette::Base, Qt::transparent);
    sp.setColor(QPalette::Text, Color::text0());
    sp.setColor(QPalette::PlaceholderText, Color::text2());
    search_->setPalette(sp);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    searchLayout->addWidget(search_, 1);
    searchOuterLayout->addWidget(searchRow);
    mainLayout->addWidget(searchOuter);
    // The field's ground and edge.
    struct SearchGround : QObject {
        using QObject::QObject;
        // The filter sees the row's paint event before the row does, so the card lies under
        // whatever is painted afterwards. Returning false lets the event go on to the row;
        // returning true would swallow it.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* w = static_cast<QWidget*>(watched);
                QPainter painter(w);
                painter.setRenderHint(QPainter::Antialiasing);
                paintRoundedCard(painter, QRectF(w->rect()), 7, Color::withOpacity(Qt::black, 0.25), Color::line(), 1);
            }
            return false;
        }
    };
    // The filter is a child of the row it watches, so it is deleted together with it.
    searchRow->installEventFilter(new SearchGround(searchRow));
    // Typing rebuilds the rows at once instead of queueing a refresh, since a search changes
    // neither the header nor the settings nor the footer. Clearing the field in code comes through
    // here too, which is how switchToFirstMatch brings back the full list.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        rebuildRows();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { switchToFirstMatch(); });

    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("contextList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setWidgetResizable(false);
    // Rows 38 high, 1 apart, as wide as the list less 6 on each side; only those in and near sight are built.
    listLine_ = new WindowedLine(
        Qt::Vertical, QSize(0, kRowHeight), 1, QMargins(6, 0, 6, 0),
        [this](int index, QWidget* parent) -> QWidget* { return buildRow(index, parent); }, list_);
    listLine_->setAutoFillBackground(false);
    list_->setWidget(listLine_);
    listLine_->setAutoFillBackground(false);  // the scroll area turned it on
    mainLayout->addWidget(list_);

    mainLayout->addWidget(paddedHairline(Color::line(), 10, 10, 6));
    auto manager = services_.manager;
    // Each row gets a getter and a setter instead of a value. The toggle reads the manager through
    // the getter, so after a change from elsewhere refreshSettings only has to ask it to refresh.
    auto* automations = new SettingsRowView(
        QStringLiteral("bolt"), Color::amber(), QStringLiteral("Automations"), QStringLiteral("Automations enabled"),
        [manager] { return manager->automationsEnabled.get(); },
        [manager](bool on) { manager->automationsEnabled = on; });
    auto* confirm = new SettingsRowView(
        QStringLiteral("alert"), Color::amber(), QStringLiteral("Confirm automation switches"),
        QStringLiteral("Confirm automation switches"), [manager] { return manager->confirmAutomationSwitches.get(); },
        [manager](bool on) { manager->confirmAutomationSwitches = on; });
    // The login service may be null. The row then reads as off and turning it does nothing.
    auto* launch = services_.launchAtLogin;
    auto* login = new SettingsRowView(
        QStringLiteral("menubar"), Color::accent(), QStringLiteral("Launch at login"), QStringLiteral("Launch at login"),
        [launch] { return launch && launch->state.get() == LaunchAtLoginManager::State::enabled; },
        [launch](bool on) {
            if (launch) launch->setEnabled(on);
        });
    // refreshSettings picks these rows by position, 0 to 2, so this order and the one used there
    // must change together.
    settingsRows_ = {automations, confirm, login};
    for (auto* row : settingsRows_) mainLayout->addWidget(row);
    // The backup's switch and the way to its restore sheet close the settings, a card set in from the edges.
    auto* backupBox = new QWidget;
    auto* backupLayout = new QVBoxLayout(backupBox);
    backupLayout->setContentsMargins(10, 2, 10, 8);
    backupRow_ = new ICloudBackupRow(manager);
    backupLayout->addWidget(backupRow_);
    mainLayout->addWidget(backupBox);
    column->addWidget(main_);

    // The welcome panel, in place of the main column when there is no context.
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(20, 24, 20, 24);
    emptyLayout->setSpacing(12);
    emptyLayout->addWidget(new DHIcon(QStringLiteral("sparkle"), 28, Color::accent(), FontWeight::medium), 0,
                           Qt::AlignHCenter);
    emptyLayout->addWidget(makePlainLabel(qs(welcomeWindowTitle()), Font::system(14, FontWeight::semibold), Color::text0()),
                           0, Qt::AlignHCenter);
    auto* blurb = makePlainLabel(
        QStringLiteral("Create your first context to start switching between desktop environments."),
        Font::system(11.5), Color::text2());
    blurb->setWordWrap(true);
    blurb->setAlignment(Qt::AlignHCenter);
    // A wrapped label needs a set width to break its lines at; 280 also keeps the text narrower
    // than the panel's other limits would require.
    blurb->setFixedWidth(280);
    emptyLayout->addWidget(blurb, 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(4);
    auto* create = new DHButton(QStringLiteral("Create First Context"), DHButton::Variant::primary, DHButton::Size::sm);
    create->setIconName(QStringLiteral("plus"));
    create->setAction([this] { newContext(); });
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    column->addWidget(empty_);

    footerBox_ = new QWidget;
    footerBox_->setObjectName(QStringLiteral("footer"));
    auto* footerOuter = new QVBoxLayout(footerBox_);
    footerOuter->setContentsMargins(0, 0, 0, 0);
    footerOuter->setSpacing(0);
    footerOuter->addWidget(paddedHairline(Color::line(), 10, 10, 0));
    auto* rowsBox = new QWidget;
    footerLayout_ = new QVBoxLayout(rowsBox);
    footerLayout_->setContentsMargins(6, 6, 6, 6);
    footerLayout_->setSpacing(1);
    footerOuter->addWidget(rowsBox);
    column->addWidget(footerBox_);

    // Every published change redraws the content on a later turn of the main queue.
    auto& mainQueue = services_.manager->host().executor->main();
    // The generic parameter lets one lambda serve published values of different types. The value
    // itself is ignored, because refresh() reads the current state again. The weak pointer stops a
    // delivery already queued from touching a popover that has since been destroyed.
    auto redraw = [this, alive = std::weak_ptr<bool>(alive_)](const auto&) {
        if (alive.lock()) scheduleRefresh();
    };
    subscriptions_.push_back(subscribeChangesOn(manager->contexts, mainQueue, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // A rename leaves the number of contexts unchanged, so the size test in matchingIndices
        // can't notice it. The folded names are dropped here for that reason, before the refresh
        // that searches them again.
        foldedNames_.reset();
        scheduleRefresh();
    }));
    subscriptions_.push_back(manager->activeContextID.subscribeOn(mainQueue, redraw));
    subscriptions_.push_back(manager->saveFailure.subscribeOn(mainQueue, redraw));
    subscriptions_.push_back(manager->automationsEnabled.subscribeOn(mainQueue, redraw));
    subscriptions_.push_back(manager->confirmAutomationSwitches.subscribeOn(mainQueue, redraw));
    subscriptions_.push_back(manager->iCloudBackupEnabled.subscribeOn(mainQueue, redraw));
    // The login, update and permission services are optional, and a missing one simply has nothing
    // to watch. The manager is used without a test and must be present.
    if (services_.launchAtLogin) subscriptions_.push_back(services_.launchAtLogin->state.subscribeOn(mainQueue, redraw));
    if (services_.updateManager)
        subscriptions_.push_back(services_.updateManager->canCheckForUpdates.subscribeOn(mainQueue, redraw));
    if (services_.permissions) subscriptions_.push_back(services_.permissions->allGranted.subscribeOn(mainQueue, redraw));
    // Hotkey labels appear in the header and in the rows only while hotkeys are available, so a
    // change of availability has to redraw both.
    subscriptions_.push_back(services_.manager->host().hotKeys->availability().subscribeOn(mainQueue, redraw));
    // The first fill runs directly, so the popover has its content and size before any value
    // changes.
    refresh();
}

MenuBarPopover::~MenuBarPopover() { *alive_ = false; }

void MenuBarPopover::scheduleRefresh() {
    // One refresh however many values changed in the same turn.
    if (refreshPending_) return;
    refreshPending_ = true;
    // Posting instead of refreshing on the spot lets further changes of the same turn land first,
    // so that one pass shows them together. The popover may be gone when the task runs, hence the
    // weak pointer.
    services_.manager->host().executor->main().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // The flag is cleared before the refresh. A change published while refresh() runs can then
        // queue another pass; cleared afterwards, that change would find the flag still set and be
        // dropped.
        refreshPending_ = false;
        refresh();
    });
}

std::optional<std::string> MenuBarPopover::shownHotkeyLabel(const ContextProfile& context) const {
    // A key that does nothing in this session is left out; the General tab says why and what to do instead.
    if (!services_.manager->host().hotKeys->availability()->isAvailable()) return std::nullopt;
    return HotKeySlots::label(context);
}

std::optional<URL> MenuBarPopover::previewFor(const ContextProfile& context) const {
    auto& host = services_.manager->host();
    // Without display information no wallpaper can be chosen, and the row or header falls back to
    // its placeholder.
    if (!host.displays) return std::nullopt;
    return previewWallpaperURL(context, host.displays->screens());
}

// Brings every part up to date, and its order matters. The warning's height and the visible parts
// are settled first, then the rows, settings and footer; only after that can the list be fitted
// into the space left and the popover and its window be resized.
void MenuBarPopover::refresh() {
    const auto& manager = *services_.manager;
    const bool empty = manager.contexts->empty();
    main_->setVisible(!empty);
    empty_->setVisible(empty);
    const auto& failure = manager.saveFailure.get();
    saveWarning_->setText(failure ? qs(ContextManager::saveFailureText(*failure)) : QString());
    // The popover's size is fixed from its parts' heights: the wrapped line gets the height its width needs.
    if (failure) saveWarning_->setFixedHeight(saveWarning_->heightForWidth(kWidth));
    saveWarning_->setVisible(failure.has_value());
    // No context may be active, or the active id may match none. The header then gets three empty
    // values and shows its prompt to pick one.
    const auto active = manager.context(manager.activeContextID.get());
    header_->showContext(active, active ? shownHotkeyLabel(*active) : std::nullopt,
                         active ? previewFor(*active) : std::nullopt);
    rebuildRows();
    refreshSettings();
    rebuildFooter();
    // The list's height depends on what the settings and the footer take.
    if (heightLimit_ > 0) fitList();
    adjustSize();
    // The popover may sit inside another window, which has to follow its new size. When it is a
    // window itself, window() returns this, and the line above has done the work.
    if (auto* w = window(); w && w != this) w->adjustSize();
}

// Finds the positions of the contexts whose name contains the query, in the manager's order. With
// the names Work, Home and Network, the query "wo" gives 0 and 2. The result is valid only until
// the context list changes, so callers turn a position into an id before doing anything that could
// change the list.
std::vector<std::size_t> MenuBarPopover::matchingIndices() const {
    const auto& all = services_.manager->contexts.get();
    std::vector<std::size_t> out;
    out.reserve(query_.isEmpty() ? all.size() : 0);
    // An empty query matches everything and skips the folding altogether, so names are folded only
    // once somebody searches.
    if (query_.isEmpty()) {
        for (std::size_t i = 0; i < all.size(); ++i) out.push_back(i);
        return out;
    }
    // Each name is case-folded once per change of the contexts, not at every key typed.
    if (!foldedNames_ || foldedNames_->size() != all.size()) {
        foldedNames_.emplace();
        foldedNames_->reserve(all.size());
        for (const auto& c : all) foldedNames_->push_back(foldedForSearch(c.name));
    }
    // The query is folded by the same function as the names, or the two could not be compared byte
    // for byte.
    const std::string needle = foldedForSearch(query_.toStdString());
    for (std::size_t i = 0; i < all.size(); ++i)
        if ((*foldedNames_)[i].find(needle) != std::string::npos) out.push_back(i);
    return out;
}

std::vector<ContextProfile> MenuBarPopover::filteredContexts() const {
    const auto& all = services_.manager->contexts.get();
    std::vector<ContextProfile> out;
    // Copies whole contexts, so the result stays usable after the manager's list changes, unlike
    // the positions it is made from.
    for (std::size_t i : matchingIndices()) out.push_back(all[i]);
    return out;
}

// Handles Return in the search field. With an empty field the first match is the first context of
// the list; with no match the query stays, so it can be corrected.
void MenuBarPopover::switchToFirstMatch() {
    const auto matches = matchingIndices();
    if (matches.empty()) return;
    // The id is copied out before the switch, as switching may change the list the reference
    // points into.
    const UUID first = services_.manager->contexts.get()[matches.front()].id;
    services_.manager->switchToContext(first, ContextManager::SwitchTrigger::manual, false);
    search_->clear();
}

std::optional<std::string> MenuBarPopover::ruleCountText(const ContextProfile& context) {
    const auto n = context.automationRules.size();
    // No rules gives no text at all rather than "0 rules", and the row then centres its name
    // alone. One gives "1 rule", three give "3 rules".
    if (n == 0) return std::nullopt;
    return std::to_string(n) + " rule" + (n == 1 ? "" : "s");
}

void MenuBarPopover::setHovered(bool hovering, const UUID& id) {
    hoveredID_ = hovering ? std::optional<UUID>(id) : std::nullopt;
    // Both the row that loses the highlight and the one that gains it must be repainted. Each asks
    // for hoveredID_ while painting, so redrawing the built rows is enough.
    for (auto* row : rows()) row->update();
}

std::vector<ContextRowView*> MenuBarPopover::rows() const { return listLine_->builtOf<ContextRowView>(); }

// Called by the windowed line for a position in the filtered list, which shownIndices_ maps to a
// position in the manager's list. With shownIndices_ holding 0 and 2, index 1 builds the row of
// the third context.
QWidget* MenuBarPopover::buildRow(int index, QWidget* parent) {
    const auto& all = services_.manager->contexts.get();
    // The manager's list can shrink before the queued refresh recomputes shownIndices_, so both
    // lookups are checked and a position that no longer exists yields no row.
    if (index < 0 || std::size_t(index) >= shownIndices_.size() || shownIndices_[std::size_t(index)] >= all.size())
        return nullptr;
    const ContextProfile& c = all[shownIndices_[std::size_t(index)]];
    auto manager = services_.manager;
    // The callbacks keep the id and not the index, because positions shift when contexts are
    // added, removed or filtered while the row lives on.
    const UUID id = c.id;
    return new ContextRowView(
        c, manager->activeContextID.get() == id, shownHotkeyLabel(c), ruleCountText(c), previewFor(c),
        [this, id] { return hoveredID_ == id; }, [this, id](bool inside) { setHovered(inside, id); },
        [manager, id] { manager->switchToContext(id, ContextManager::SwitchTrigger::manual, false); }, parent);
}

QSize MenuBarPopover::sizeHint() const {
    QLayout* column = layout();
    // Wrapped text makes the height depend on the width, so the column is measured at the fixed
    // width where it supports that. Its plain hint could assume other line breaks.
    const int height =
        column->hasHeightForWidth() ? column->totalHeightForWidth(kWidth) : column->totalSizeHint().height();
    return {kWidth, height};
}

void MenuBarPopover::setHeightLimit(int height) {
    // Zero means no limit, and a negative height is treated the same way. The limit is kept, since
    // later refreshes fit the list against it again.
    heightLimit_ = std::max(height, 0);
    fitList();
    adjustSize();
}

void MenuBarPopover::fitList() {
    const int n = static_cast<int>(shownIndices_.size());
    // With no matches this is 0 and the list collapses. The loop below needs more than one row to
    // start, so it never shortens such a list.
    int rows = std::min(n, kVisibleRows);
    const auto showRows = [&] {
        list_->setFixedHeight(rows * kRowHeight);
        // The scroll bar is allowed only when there are more contexts than visible rows. It is set
        // again at each step, because taking a row away can turn a complete list into one that
        // scrolls.
        list_->setVerticalScrollBarPolicy(n > rows ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    };
    showRows();
    // One row fewer at a time (seven at most) until the popover fits; one row stays. The column is measured part by
    // part, since its own measure is kept from when it was last laid out, and each part at the popover's width, where
    // wrapped lines (the backup card's status) make it taller than its plain measure.
    const auto measure = [](QWidget* part) {
        return part->hasHeightForWidth() ? part->heightForWidth(kWidth) : part->sizeHint().height();
    };
    const auto height = [&] {
        // isVisibleTo asks whether the warning would show if the popover did. isVisible would be
        // false while the popover is still closed, and the warning's height would be left out.
        return (saveWarning_->isVisibleTo(this) ? saveWarning_->height() : 0) + measure(main_) + measure(footerBox_);
    };
    // With rows of 38, a limit of 500 and 300 taken by the other parts, seven rows make 566 and
    // six make 528, so the loop stops at five, which make 490. If even one row is too much, the
    // popover stays taller than the limit.
    while (heightLimit_ > 0 && rows > 1 && height() > heightLimit_) {
        --rows;
        showRows();
    }
}

void MenuBarPopover::rebuildRows() {
    // Must come first: fitList counts these positions, and buildRow looks them up when the line
    // asks for new rows.
    shownIndices_ = matchingIndices();
    const int n = static_cast<int>(shownIndices_.size());
    fitList();
    // A row that still stands for its context shows the change in place; only rows of another context or picture
    // are made again.
    const auto& all = services_.manager->contexts.get();
    const auto& active = services_.manager->activeContextID.get();
    listLine_->update(n, [&](int index, QWidget* item) {
        auto* row = dynamic_cast<ContextRowView*>(item);
        // Returning false tells the line that the row can't be kept and has to be built anew.
        if (!row || shownIndices_[std::size_t(index)] >= all.size()) return false;
        const ContextProfile& c = all[shownIndices_[std::size_t(index)]];
        return row->showInPlace(c, active == c.id, shownHotkeyLabel(c), ruleCountText(c), previewFor(c));
    });
}

// Sets the captions first and then has the toggles read their values again. Calling it repeatedly
// is harmless, since each caption replaces the one before.
void MenuBarPopover::refreshSettings() {
    const auto& manager = *services_.manager;
    auto* automations = settingsRows_[0];
    auto* confirm = settingsRows_[1];
    auto* login = settingsRows_[2];
    // Pausing is tested first, so a switch that is still scheduled isn't announced while
    // automations are off.
    if (!manager.automationsEnabled.get()) {
        automations->setCaption(QStringLiteral("Paused"));
    } else if (auto next = services_.manager->nextScheduledSwitchText()) {
        // The text holds a context's name: bounded like every name shown.
        automations->setCaption(displayName(*next));
    } else {
        automations->setCaption(QStringLiteral("No upcoming triggers"));
    }
    confirm->setCaption(manager.confirmAutomationSwitches.get() ? QStringLiteral("10s heads-up before switching")
                                                                : QStringLiteral("Switches immediately"));
    using State = LaunchAtLoginManager::State;
    // A missing service counts as unsupported, which is captioned "Off" just like a login item
    // that is turned off.
    const State state = services_.launchAtLogin ? services_.launchAtLogin->state.get() : State::unsupported;
    if (state == State::requiresApproval) {
        auto* launch = services_.launchAtLogin;
        // The pointer can't be null here: this state is only reached by reading it from the
        // service.
        login->setApproval([launch] { launch->openLoginItemsSettings(); });
    } else {
        login->setCaption(state == State::enabled ? QStringLiteral("Enabled") : QStringLiteral("Off"));
    }
    for (auto* row : settingsRows_) row->toggle()->refresh();
    backupRow_->refresh();
}

void MenuBarPopover::rebuildFooter() {
    const bool granted = services_.permissions && services_.permissions->allGranted.get();
    auto* updates = services_.updateManager;
    const bool canCheck = updates && updates->canCheckForUpdates.get();
    // These four values are everything the footer's rows depend on. As long as they are equal the
    // widgets stay, and with them the hover state of the row under the pointer. A footer row that
    // comes to depend on something else needs that value in this tuple, or it will go stale.
    auto shows = std::make_tuple(!services_.manager->contexts->empty(), granted, canCheck,
                                 updates ? updates->feedProblem() : QString());
    if (footerShows_ == shows) return;
    footerShows_ = std::move(shows);
    // A row's own action can lead to this rebuild, and so old rows are retired and not deleted on
    // the spot.
    for (auto* row : footerRows_) retire(footerLayout_, row);
    footerRows_.clear();
    auto add = [this](QString label, QString icon, std::optional<QString> kbd, bool disabled, std::function<void()> action) {
        auto* row = new FooterRowView(std::move(label), std::move(icon), std::move(kbd), disabled, std::move(action));
        footerLayout_->addWidget(row);
        footerRows_.push_back(row);
    };
    // With no contexts the welcome panel already offers its own button for creating one.
    if (!services_.manager->contexts->empty())
        add(QStringLiteral("New Context…"), QStringLiteral("plus"), std::nullopt, false, [this] { newContext(); });
    add(QStringLiteral("Editor…"), QStringLiteral("settings"), std::nullopt, false,
        [this] { openOrFocusWindow(editorWindowTitle(), kEditorSceneID); });
    add(QStringLiteral("Switching Log"), QStringLiteral("list"), std::nullopt, false,
        [this] { openOrFocusWindow(kSwitchingLogTitle, kLogSceneID); });
    add(granted ? QStringLiteral("Permissions") : QStringLiteral("Permissions — action needed"), QStringLiteral("shield"),
        std::nullopt, false, [this] { openOrFocusWindow(kPermissionsTitle, kPermissionsSceneID); });
    // The row stays in place when no check is possible and is only disabled, so the rows below it
    // don't move.
    add(QStringLiteral("Check for Updates…"), QStringLiteral("cloud"), std::nullopt, !canCheck, [updates] {
        if (updates) updates->checkForUpdates();
    });
    // Relies on the update row being the last one added, so this has to stay directly after its
    // add call.
    if (updates) footerRows_.back()->setToolTip(updates->feedProblem());
    // The key is merely drawn at the end of the row; nothing here registers it as a shortcut.
    add(QStringLiteral("Quit ") + qs(appDisplayName()), QStringLiteral("x"), QStringLiteral("⌘Q"), false, [this] {
        if (services_.quit) services_.quit();
    });
}

void MenuBarPopover::newContext() {
    // The context is created before the editor is brought up, so the editor opens on a list that
    // already contains it.
    services_.manager->createContext(std::nullopt, "person");
    openOrFocusWindow(editorWindowTitle(), kEditorSceneID);
}

void MenuBarPopover::openOrFocusWindow(const std::string& title, const std::string& sceneID) {
    // The window opener is an optional callback. Without one, the footer rows and the create
    // buttons open nothing, though newContext still creates its context.
    if (services_.openOrFocusWindow) services_.openOrFocusWindow(title, sceneID);
}

void MenuBarPopover::focusSearch() {
    search_->setFocus(Qt::PopupFocusReason);
}

// ---- ContextRowView --------------------------------------------------------------------------------------------

ContextRowView::Colors ContextRowView::colors(bool hovered) {
    const QColor dark = Color::onAccent();
    if (hovered)
        return {dark, dark, dark, Color::withOpacity(dark, 0.65), dark, Color::withOpacity(dark, 0.18), Qt::white, true};
    return {Color::text2(), Color::text0(), Color::accent(), Color::text2(), Color::text1(), Color::bg3(),
            Color::accent(), false};
}

ContextRowView::ContextRowView(ContextProfile context, bool isActive, std::optional<std::string> shortcut,
                               std::optional<std::string> nextRule, std::optional<URL> preview,
                               std::function<bool()> isHovered, std::function<void(bool)> onHover,
                               std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), isActive_(isActive), shortcut_(std::move(shortcut)),
      nextRule_(std::move(nextRule)), preview_(preview), isHovered_(std::move(isHovered)), onHover_(std::move(onHover)),
      onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("contextRow"));
    setFixedHeight(MenuBarPopover::kRowHeight);
    setAttribute(Qt::WA_Hover);
    pointingHandCursor(this);
    setAccessibleName(displayName(context_.name));
    // The picture is requested once, here, and the row is painted with its placeholder until it
    // arrives. showInPlace relies on this: it never asks for another picture.
    requestThumbnail(this, thumbnail_, preview);
}

// Takes over new values without replacing the widget, and returns false when it can't. The
// callbacks hold the context's id and the picture was fetched for one URL, so a change of either
// needs a new row.
bool ContextRowView::showInPlace(const ContextProfile& context, bool isActive,
                                 const std::optional<std::string>& shortcut,
                                 const std::optional<std::string>& nextRule, const std::optional<URL>& preview) {
    if (context.id != context_.id || preview != preview_) return false;
    // Compares only what the row paints, and has to do so before the members are overwritten.
    // Adding a second rule changes the text and causes a repaint; editing the one existing rule
    // doesn't.
    const bool changed = context.name != context_.name || context.icon != context_.icon || isActive != isActive_ ||
                         shortcut != shortcut_ || nextRule != nextRule_;
    if (context.name != context_.name) setAccessibleName(displayName(context.name));
    // The context is stored even when nothing visible changed, so the row doesn't hold on to
    // outdated data.
    context_ = context;
    isActive_ = isActive;
    shortcut_ = shortcut;
    nextRule_ = nextRule;
    if (changed) update();
    return true;
}

// Lays the row out by hand from both ends. The picture fixes the left edge of the text, the hotkey
// chip moves the right edge inwards, and the name gets what remains, shortened if need be. Hover
// is asked for at each paint, not stored in the row.
void ContextRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = isHovered();
    const Colors c = colors(hovered);
    const QRectF bounds(rect());
    if (c.gradient) {
        QLinearGradient g(bounds.topLeft(), bounds.bottomLeft());
        g.setColorAt(0, Color::accentBright());
        g.setColorAt(1, Color::accentDeep());
        painter.fillPath(roundedRect(bounds, 7), g);
    }
    // Padding 8 left and right, 7 top and bottom; items centred vertically.
    const qreal cy = bounds.center().y();
    const QRectF thumb(8, cy - 11, 28, 22);
    paintThumb(painter, thumb, 4, context_.id, thumbnail_);
    if (isActive_) strokeInside(painter, roundedRect(thumb, 4), c.thumbBorder, 1.5);

    // The right edge still free. It starts at the padding and moves left past the chip when there
    // is one, so name and caption can't run under it.
    qreal right = bounds.width() - 8;
    if (shortcut_) {
        const QFont chipFont = Font::mono(10, FontWeight::medium);
        const QString text = QString::fromStdString(*shortcut_);
        const QFontMetricsF fm(chipFont);
        const QRectF chip(right - (fm.horizontalAdvance(text) + 10), cy - (fm.height() + 4) / 2,
                          fm.horizontalAdvance(text) + 10, fm.height() + 4);
        painter.fillPath(roundedRect(chip, 4), c.chipFill);
        painter.setFont(chipFont);
        painter.setPen(c.chipText);
        painter.drawText(chip, Qt::AlignCenter, text);
        right = chip.left() - 10;
    }

    const qreal x0 = thumb.right() + 10;
    const QFont nameFont = Font::system(12.5, FontWeight::semibold);
    const QFont captionFont = Font::system(10);
    const QFontMetricsF nfm(nameFont), cfm(captionFont);
    // The line is at least as high as the 11 point icon beside the name, even with a smaller font.
    const qreal nameHeight = std::max<qreal>(nfm.height(), 11);
    // Name and caption are centred as one block, with 1 between them. Without a caption the name
    // alone is centred.
    const qreal total = nextRule_ ? nameHeight + 1 + cfm.height() : nameHeight;
    const qreal top = cy - total / 2;
    const QRectF iconRect(x0, top + (nameHeight - 11) / 2, 11, 11);
    DHIcon::paint(painter, iconRect, QString::fromStdString(context_.icon), 11, c.icon, FontWeight::medium);
    const qreal nameX = iconRect.right() + 6;
    const qreal checkSpace = isActive_ ? 6 + 11 : 0;
    // The check's 11 and its gap of 6 are set aside before the name is shortened. In a row 300
    // wide without a chip, the picture ends at 36, the icon starts at 46 and the name at 63; the
    // right edge is 292, leaving an active name 212. The lower bound of zero keeps a long hotkey
    // from making the width negative.
    const qreal nameRoom = std::max<qreal>(0, right - nameX - checkSpace);
    const QString name = nfm.elidedText(displayName(context_.name), Qt::ElideRight, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(c.name);
    painter.drawText(QRectF(nameX, top, nameRoom, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (isActive_) {
        // The check follows the text as drawn, after shortening, so it sits next to a short name
        // instead of at the far edge. The space set aside above keeps it clear of the chip after a
        // long one.
        const qreal checkX = nameX + nfm.horizontalAdvance(name) + 6;
        DHIcon::paint(painter, QRectF(checkX, top + (nameHeight - 11) / 2, 11, 11), QStringLiteral("check"), 11,
                      c.check, FontWeight::medium);
    }
    if (nextRule_) {
        painter.setFont(captionFont);
        painter.setPen(c.caption);
        painter.drawText(QRectF(x0, top + nameHeight + 1, right - x0, cfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         cfm.elidedText(QString::fromStdString(*nextRule_), Qt::ElideRight, right - x0));
    }
}

void ContextRowView::enterEvent(QEnterEvent*) {
    // The hover goes to the popover, which keeps it by id. A row rebuilt for the same context is
    // thus painted as hovered without a new enter event.
    if (onHover_) onHover_(true);
}

void ContextRowView::leaveEvent(QEvent*) {
    if (onHover_) onHover_(false);
}

void ContextRowView::mouseReleaseEvent(QMouseEvent* event) {
    // The tap counts on release and only inside the row, so dragging out before letting go cancels
    // it. It comes last, as the switch it starts can lead to the rows being rebuilt.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// ---- PopoverHeader ---------------------------------------------------------------------------------------------

PopoverHeader::PopoverHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popoverHeader"));
    // Padding of 12 above and 10 below a content height of 30, 52 in all. paintEvent uses the same
    // paddings to find the middle, so they have to change together.
    setFixedHeight(12 + 30 + 10);
}

void PopoverHeader::showContext(const std::optional<ContextProfile>& active, const std::optional<std::string>& hotkey,
                                const std::optional<URL>& preview) {
    const bool sameContext = active && active_ && active->id == active_->id;
    // Another context must not appear with the previous one's picture, so that is dropped and the
    // placeholder shows until the new one arrives. For the same context the old picture stays,
    // which avoids a flash of the placeholder at each refresh.
    if (!sameContext) thumbnail_.reset();
    active_ = active;
    hotkey_ = hotkey;
    if (active_) requestThumbnail(this, thumbnail_, preview);
    update();
}

QString PopoverHeader::titleText() const {
    return active_ ? QStringLiteral("ACTIVE CONTEXT") : QStringLiteral("NO ACTIVE CONTEXT");
}

QString PopoverHeader::subtitleText() const {
    return active_ ? displayName(active_->name) : QStringLiteral("Pick one below to switch");
}

// Empty when no context is active or the active one has no hotkey to show.
QString PopoverHeader::keyText() const { return active_ && hotkey_ ? QString::fromStdString(*hotkey_) : QString(); }

// Draws the picture or an empty tile on the left and the key hint on the right, then the two text
// lines in between. The hint comes before the texts because its width decides where they must end.
void PopoverHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Padding 12 left and right, 12 on top, 10 at the bottom; the row is as high as its tallest child.
    const qreal top = 12, bottom = height() - 10;
    // At the header's height of 52 the content runs from 12 to 42 and its middle is 27, which puts
    // the 26 high picture between 14 and 40.
    const qreal cy = (top + bottom) / 2;
    const QRectF thumb(12, cy - 13, 34, 26);
    if (active_) {
        paintThumb(painter, thumb, 5, active_->id, thumbnail_);
        // The status dot over the top-right corner, 4 right and 4 up, with its ring and glow.
        const QPointF centre(thumb.right() - 4.5 + 4, thumb.top() + 4.5 - 4);
        QRadialGradient glow(centre, 4.5 + 4);
        // The glow's radius is 8.5, so this stop lies at 4.25, just inside the dot's rim. The fade
        // is therefore seen outside the dot, which is painted over the middle afterwards.
        glow.setColorAt(0.5, Color::accentFaint());
        glow.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, 4.5 + 4, 4.5 + 4);
        painter.setBrush(Color::accent());
        painter.setPen(QPen(Color::bg1(), 2));
        painter.drawEllipse(centre, 4.5, 4.5);
    } else {
        painter.fillPath(roundedRect(thumb, 5), Color::bg3());
        DHIcon::paint(painter, thumb, QStringLiteral("grid"), 12, Color::text2(), FontWeight::medium);
    }
    qreal right = width() - 12;
    if (active_ && hotkey_) {
        // A temporary key widget is drawn into this painter instead of being kept as a child. It
        // is never shown, so no layout gives it a size and it has to be resized to its hint first.
        // The render flags leave out the window background, which would otherwise be filled in
        // behind the key.
        DHKbd kbd(QString::fromStdString(*hotkey_), 10.5);
        const QSize hint = kbd.sizeHint();
        kbd.resize(hint);
        const QPoint at(int(right - hint.width()), int(cy - hint.height() / 2.0));
        kbd.render(&painter, at, QRegion(), QWidget::DrawChildren);
        right -= hint.width() + 10;
    }
    const QFont label = [] {
        QFont f = Font::mono(10, FontWeight::semibold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return f;
    }();
    const QFont name = active_ ? Font::system(13, FontWeight::semibold) : Font::system(12.5);
    const QFontMetricsF lfm(label), nfm(name);
    const qreal total = lfm.height() + 1 + nfm.height();
    const qreal x = thumb.right() + 10;
    const qreal y = cy - total / 2;
    painter.setFont(label);
    painter.setPen(Color::text2());
    painter.drawText(QRectF(x, y, right - x, lfm.height()), Qt::AlignLeft | Qt::AlignVCenter, titleText());
    painter.setFont(name);
    painter.setPen(active_ ? Color::text0() : Color::text1());
    // Only the second line is shortened, as it can hold a context's name of some length; the first
    // is one of two fixed headings.
    painter.drawText(QRectF(x, y + lfm.height() + 1, right - x, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nfm.elidedText(subtitleText(), Qt::ElideRight, right - x));
}

// ---- SettingsRowView -------------------------------------------------------------------------------------------

SettingsRowView::SettingsRowView(QString icon, QColor iconColor, QString title, QString accessibleName,
                                 std::function<bool()> isOn, std::function<void(bool)> turn, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(new DHIcon(std::move(icon), 13, std::move(iconColor), FontWeight::medium));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = makePlainLabel(title, Font::system(12, FontWeight::medium), Color::text0());
    // The caption and the approval button share one place under the title. setCaption and
    // setApproval each show one and hide the other, and the caption stays empty until the first
    // refresh.
    caption_ = makePlainLabel({}, Font::system(10), Color::text2());
    approve_ = new QPushButton;
    approve_->setFlat(true);
    approve_->setFont(Font::system(10));
    approve_->setCursor(Qt::PointingHandCursor);
    approve_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; background: transparent; color: %1; }")
                                .arg(Color::accent().name()));
    approve_->setText(QStringLiteral("Approve in System Settings…"));
    approve_->hide();
    texts->addWidget(title_);
    texts->addWidget(caption_);
    texts->addWidget(approve_, 0, Qt::AlignLeft);
    row->addLayout(texts);
    row->addStretch(1);
    // The toggle owns the getter and setter, and the row keeps no on or off value of its own.
    toggle_ = new DHToggle(Binding<bool>{std::move(isOn), std::move(turn)});
    toggle_->setAccessibleName(accessibleName);
    row->addWidget(toggle_);
}

void SettingsRowView::setCaption(const QString& caption) {
    caption_->setText(caption);
    caption_->show();
    approve_->hide();
    // Drops the handler of an earlier setApproval along with the button it belonged to.
    approve_->disconnect();
    // Undoes the disabling in setApproval, so the toggle works again once approval is no longer
    // awaited.
    toggle_->setEnabled(true);
}

void SettingsRowView::setApproval(std::function<void()> approve) {
    caption_->hide();
    // Refreshes can call this many times while approval is pending. Without the disconnect each
    // call would add a handler, and one click would run the action several times.
    approve_->disconnect();
    QObject::connect(approve_, &QPushButton::clicked, approve_, [approve = std::move(approve)] { approve(); });
    approve_->show();
    // The switch can't take effect before the system's approval, so the button is the only control
    // left in the row.
    toggle_->setEnabled(false);
}

QString SettingsRowView::title() const { return title_->text(); }

// Reports whichever of the two is in use. Visibility is asked relative to the row, so the answer
// is right even while the popover is closed.
QString SettingsRowView::caption() const { return approve_->isVisibleTo(this) ? approve_->text() : caption_->text(); }

// ---- FooterRowView ---------------------------------------------------------------------------------------------

FooterRowView::FooterRowView(QString label, QString icon, std::optional<QString> kbd, bool disabled,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), disabled_(disabled), action_(std::move(action)) {
    setObjectName(QStringLiteral("footerRow"));
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addWidget(new DHIcon(std::move(icon), 11, Color::text2(), FontWeight::medium));
    row->addWidget(makePlainLabel(label_, Font::system(12), Color::text1()));
    row->addStretch(1);
    if (kbd) row->addWidget(new DHKbd(*kbd, 10));
    // Disabling is done by hand: the row is dimmed, keeps the ordinary cursor and ignores clicks
    // in click(), while the widget itself isn't disabled in Qt's sense. The row takes ownership of
    // the effect.
    if (disabled_) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.4);
        setGraphicsEffect(dim);
    }
    pointingHandCursorIfEnabled(this, !disabled_);
    setAccessibleName(label_);
}

void FooterRowView::click() {
    // The one place where disabling takes effect, so a call from code is ignored just like a mouse
    // click.
    if (!disabled_ && action_) action_();
}

void FooterRowView::paintEvent(QPaintEvent*) {
    // Unhovered rows paint nothing, and the popover's ground shows through.
    if (!hovered_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(QRectF(rect()), 5), Color::bg2());
}

void FooterRowView::enterEvent(QEnterEvent*) {
    // Unlike a context row, a footer row keeps its hover to itself, so a rebuilt row starts
    // without it until the pointer enters.
    hovered_ = true;
    update();
}

void FooterRowView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void FooterRowView::mouseReleaseEvent(QMouseEvent* event) {
    // The action may open a window, quit or cause the footer to be rebuilt, so nothing is done
    // with the row after it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

}  // namespace nookery
