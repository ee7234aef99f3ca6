/*
 * Draws the context editor from the context manager's published state and turns what the person
 * does into calls on that manager. Manager notices, selections and tab changes all lead to
 * refresh(), which rereads the state, updates the strip, the sub-header and the body or
 * placeholder, and ends with the drift sheet. The selection runs both ways: setSelection() tells
 * the manager, and managerSelectionChanged() takes the manager's choice back. The drift sheet has
 * a life of its own: updateDriftSheet() opens, refills or closes it, and a flag tells a close by
 * the program from a close by the person, which dismisses the report.
 */
#include "editor/ContextEditorWindow.h"

#include "platform/HotKeys.h"

#include "design/WheelNeedsFocus.h"

#include "design/Color.h"
#include "design/ChangeNotice.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/WallpaperPreview.h"
#include "editor/ContextStrip.h"
#include "editor/EditorText.h"
#include "editor/OverviewTab.h"
#include "editor/SubHeader.h"
#include "engine/ContextManager.h"
#include "engine/DockPreferences.h"
#include "engine/HotKeySlots.h"
#include "model/AutomationRule.h"
#include "platform/Host.h"
#include "platform/PreferencesDomain.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace nookery {

namespace {

// Overview has no legacy kind and falls through to general; refreshBody() builds an OverviewTab
// for it and does not call this. With no default case, a compiler that warns about switches can
// point out a tab added later.
LegacyTabKind kindOf(EditorTab tab) {
    switch (tab) {
    case EditorTab::general: return LegacyTabKind::general;
    case EditorTab::desktop: return LegacyTabKind::desktop;
    case EditorTab::apps: return LegacyTabKind::apps;
    case EditorTab::dock: return LegacyTabKind::dock;
    case EditorTab::automations: return LegacyTabKind::automations;
    case EditorTab::overview: break;
    }
    return LegacyTabKind::general;
}

// Lies over the whole editor under its drift sheet: it dims what is under it and takes the clicks, the wheel and the
// hovering meant for it, so that nothing under the sheet reacts until the report is answered.
class DriftSheetVeil : public QWidget {
public:
    explicit DriftSheetVeil(QWidget* parent) : QWidget(parent) {
        // Keeps Qt from filling the background first, so that the half-transparent paint lies over
        // the content below.
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_Hover);
        // Without tracking, moves arrive only while a button is held, and event() would not get to
        // take the others.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Color::withOpacity(Qt::black, 0.45));
    }
    // Accepting the event and returning true ends its journey; an ignored mouse or wheel event
    // would go on to the parent, which is the editor window. The rest, painting among it, must
    // still reach QWidget.
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

QWidget* groundWidget(const QColor& color, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

}  // namespace

// Builds the widgets first, then subscribes, then draws once, because refresh() touches nearly all
// of these members. No selection is made yet: that waits for the first showing.
ContextEditorWindow::ContextEditorWindow(std::shared_ptr<ContextManager> manager, Options options, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), options_(std::move(options)) {
    makeWheelNeedFocus();
    setWindowTitle(options_.title);
    setMinimumSize(minimumWidth, minimumHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::bg0());
    setPalette(palette);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The title bar's item, in a row of its own since the window manager draws the title bar.
    auto* toolbar = groundWidget(Color::bg1(), this);
    auto* toolbarRow = new QHBoxLayout(toolbar);
    toolbarRow->setContentsMargins(20, 10, 20, 0);
    toolbarRow->setSpacing(12);
    toolbarRow->addStretch(1);
    newContext_ = new DHButton(QStringLiteral("New Context"), DHButton::Variant::default_, DHButton::Size::sm, toolbar);
    newContext_->setIconName(QStringLiteral("plus"));
    newContext_->setToolTip(QStringLiteral("Add a new context"));
    newContext_->setAction([this] { addNewContext(); });
    toolbarRow->addWidget(newContext_);
    root->addWidget(toolbar);

    strip_ = new ContextStrip([this](const UUID& id) { select(id); }, [this] { addNewContext(); }, this);
    root->addWidget(strip_);

    subHeader_ = new SubHeader([this](EditorTab tab) { setTab(tab); }, this);
    root->addWidget(subHeader_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto* bodyGround = groundWidget(Color::bg0(), nullptr);
    bodyLayout_ = new QVBoxLayout(bodyGround);
    bodyLayout_->setContentsMargins(24, 20, 24, 20);
    bodyLayout_->setSpacing(0);
    // The stretch stays last: refreshBody() inserts each body at index 0, above it, so a short
    // body sits at the top.
    bodyLayout_->addStretch(1);
    scroll_->setWidget(bodyGround);
    scroll_->viewport()->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(palette);
    // The scroll area and the placeholder both have stretch 1, but refresh() shows one of them at
    // a time, and that one gets all the height left over.
    root->addWidget(scroll_, 1);

    placeholder_ = groundWidget(Color::bg0(), this);
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(14);
    column->addStretch(1);
    placeholderIcon_ = new DHIcon(QString(), 32, Color::text2(), FontWeight::medium, placeholder_);
    column->addWidget(placeholderIcon_, 0, Qt::AlignHCenter);
    placeholderTitle_ = makePlainLabel(QString(), Font::system(18, FontWeight::semibold), Color::text0(), placeholder_);
    column->addWidget(placeholderTitle_, 0, Qt::AlignHCenter);
    placeholderDescription_ = makePlainLabel(QString(), Font::system(12.5), Color::text2(), placeholder_);
    placeholderDescription_->setWordWrap(true);
    placeholderDescription_->setAlignment(Qt::AlignHCenter);
    placeholderDescription_->setFixedWidth(420);
    column->addWidget(placeholderDescription_, 0, Qt::AlignHCenter);
    // The button's wrapper adds 4 pixels above it and is hidden as a whole, so the gap goes away
    // with the button.
    createFirstSpacer_ = new QWidget(placeholder_);
    auto* buttonBox = new QVBoxLayout(createFirstSpacer_);
    buttonBox->setContentsMargins(0, 4, 0, 0);
    createFirst_ = new DHButton(QStringLiteral("Create First Context"), DHButton::Variant::primary, DHButton::Size::md,
                                createFirstSpacer_);
    createFirst_->setIconName(QStringLiteral("plus"));
    createFirst_->setAction([this] { createFirstContext(); });
    buttonBox->addWidget(createFirst_);
    column->addWidget(createFirstSpacer_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    root->addWidget(placeholder_, 1);

    // Every subscription names the main run loop, since the callbacks change widgets and Qt allows
    // that only on the GUI thread.
    RunLoop& main = manager_->host().executor->main();
    // The new value is ignored: refresh() reads the current state itself, so one callback fits
    // publishers of different types.
    auto redraw = [this](const auto&) { refresh(); };
    subscriptions_.push_back(subscribeChangesOn(manager_->contexts, main, [this] { refresh(); }));
    subscriptions_.push_back(manager_->activeContextID.subscribeOn(main, redraw));
    subscriptions_.push_back(manager_->saveFailure.subscribeOn(main, redraw));
    subscriptions_.push_back(manager_->driftReport.subscribeOn(main, redraw));
    subscriptions_.push_back(manager_->connectedScreens.subscribeOn(main, redraw));
    subscriptions_.push_back(manager_->host().hotKeys->availability().subscribeOn(main, redraw));
    // The selection needs a handler of its own, because the id must be taken over before drawing.
    subscriptions_.push_back(manager_->selectedContextID.subscribeOn(
        main, [this](const std::optional<UUID>& id) { managerSelectionChanged(id); }));
    refresh();
}

// The callbacks hold a bare pointer to this window, so the subscriptions go first. The sheet is
// closed here, while the members still exist; Qt would delete it as a child only in QWidget's
// destructor, after they are gone.
ContextEditorWindow::~ContextEditorWindow() {
    subscriptions_.clear();
    closeDriftSheetQuietly();
}

// ---- Selection -------------------------------------------------------------------------------------------------

std::optional<UUID> ContextEditorWindow::shownID() const {
    if (selection_) return selection_;
    if (manager_->selectedContextID.get()) return manager_->selectedContextID.get();
    return manager_->activeContextID.get();
}

// The fallback in shownID() is by id alone. If the chosen id no longer names a context, the next
// choice is not tried and refresh() shows the placeholder.
std::optional<ContextProfile> ContextEditorWindow::shownContext() const { return manager_->context(shownID()); }

void ContextEditorWindow::setSelection(std::optional<UUID> id) {
    const bool changed = id != selection_;
    // Stored before the manager is told, so that the notice coming back finds the same id and is
    // dropped by managerSelectionChanged().
    selection_ = id;
    // A change to an id is passed on to the manager; a change to none is not.
    if (changed && id) manager_->setSelectedContextID(id);
    refresh();
}

// Runs its choice once, at the first showing, and keeps a selection made before that. With nothing
// selected or active and contexts A and B, it picks A; with no contexts the selection stays empty.
// The choice is written straight to selection_, so the manager is not told of it.
void ContextEditorWindow::selectInitialContext() {
    if (initialSelectionDone_) return;
    initialSelectionDone_ = true;
    if (selection_) return;
    std::optional<UUID> initial = manager_->selectedContextID.get();
    if (!initial) initial = manager_->activeContextID.get();
    if (!initial && !manager_->contexts.get().empty()) initial = manager_->contexts.get().front().id;
    selection_ = initial;
    refresh();
}

void ContextEditorWindow::managerSelectionChanged(const std::optional<UUID>& id) {
    // The echo of this window's own selection, passed on to the manager, changes nothing shown: a click on a card
    // draws the window once, not twice.
    if (id && id == selection_) return;
    // When the manager's selection is cleared, the window keeps its own and only redraws.
    if (id) selection_ = id;
    refresh();
}

void ContextEditorWindow::select(const UUID& id) { setSelection(id); }

void ContextEditorWindow::setTab(EditorTab tab) {
    // Only the value changes here; refreshBody() sees that it differs from bodyTab_ and swaps the
    // body, provided a context is shown.
    tab_ = tab;
    refresh();
}

// ---- Operations ------------------------------------------------------------------------------------------------

void ContextEditorWindow::addNewContext() {
    manager_->createContext(std::nullopt, "person");
    const auto& contexts = manager_->contexts.get();
    // Takes the last entry for the new context, which relies on createContext() having appended it
    // by the time it returns.
    if (!contexts.empty()) setSelection(contexts.back().id);
}

void ContextEditorWindow::switchTo(const UUID& id) {
    manager_->switchToContext(id, ContextManager::SwitchTrigger::manual, false);
}

// Neither the active context nor the last one left may go. With A active and B beside it, B can be
// deleted and A cannot; after that one context remains and the answer is no for it too.
bool ContextEditorWindow::canDelete(const UUID& id) const {
    return manager_->contexts.get().size() >= 2 && manager_->activeContextID.get() != std::optional<UUID>(id);
}

void ContextEditorWindow::confirmDelete(const ContextProfile& context) {
    // Copied before the alert: the argument can be the copy held by the sub-header's delete
    // callback, and a refresh during the alert hands the sub-header a new callback. Nothing after
    // the alert reads the argument.
    const UUID id = context.id;
    AlertSpec alert;
    alert.message = QStringLiteral("Delete \"") + oneLine(qstr(context.name)) + QStringLiteral("\"?");
    alert.informative = QStringLiteral(
        "This removes the context, its captured Dock layout, and any automation rules. This action cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // An index into the buttons above; the answer is compared with the same 0, so the order of the
    // buttons matters.
    alert.destructiveButton = 0;
    alert.warning = true;
    // The window can be destroyed while the alert is up, so this pointer is checked before any
    // member is used.
    QPointer<ContextEditorWindow> self(this);
    // Without an alert runner the answer is -1, which counts as not confirmed, and nothing is
    // deleted.
    const int answer = options_.services.runAlert ? options_.services.runAlert(this, alert) : -1;
    // The alert ran a nested event loop: a switch, a hot key or another window may have changed things.
    if (!self || answer != 0) return;
    if (!manager_->context(id) || !canDelete(id)) return;
    manager_->deleteContext(id);
    // The manager's own selection after the deletion comes first, then the first context. The
    // check above asked for at least two contexts, so one is left to fall back on.
    std::optional<UUID> next = manager_->selectedContextID.get();
    if (!next && !manager_->contexts.get().empty()) next = manager_->contexts.get().front().id;
    setSelection(next);
}

void ContextEditorWindow::restoreActiveContext() {
    // Switches to the context that is already active, with true as the last argument where
    // switchTo() passes false.
    if (const auto active = manager_->activeContextID.get())
        manager_->switchToContext(*active, ContextManager::SwitchTrigger::manual, true);
}

// ---- Drawing ---------------------------------------------------------------------------------------------------

std::optional<QString> ContextEditorWindow::shortcutOf(const ContextProfile& context) const {
    if (!manager_->host().hotKeys->availability()->isAvailable()) return std::nullopt;
    if (const auto label = HotKeySlots::label(context)) return qstr(*label);
    return std::nullopt;
}

std::optional<URL> ContextEditorWindow::previewURLOf(const ContextProfile& context) const {
    const auto& displays = manager_->host().displays;
    // Without a display service the preview is worked out from an empty list of screens.
    return previewWallpaperURL(context, displays ? displays->screens() : std::vector<Display>{});
}

// At most one of the two is set, since refreshBody() clears both before it makes one. Null until a
// context has been shown for the first time.
QWidget* ContextEditorWindow::body() const {
    if (overview_) return overview_;
    return tabHost_;
}

// Redraws from the current state rather than from what changed, so it can be called after any
// change and repeated without harm. The drift sheet comes last, so that it is updated whether a
// context or the placeholder is shown.
void ContextEditorWindow::refresh() {
    const auto& contexts = manager_->contexts.get();
    const auto& active = manager_->activeContextID.get();

    const auto& saveFailure = manager_->saveFailure.get();
    // A save failure keeps the strip in sight even with no contexts, because the warning is drawn
    // in it.
    strip_->setVisible(!contexts.empty() || saveFailure.has_value());
    {
        // The strip asks for a card's inputs only when the card comes into sight, and reads the state of then.
        strip_->setCards(
            int(contexts.size()),
            [this](int index) -> std::optional<GalleryCard::Inputs> {
                const auto& all = manager_->contexts.get();
                // This can run long after refresh() returned, when the list may be shorter than
                // the count given; such an index yields no card.
                if (index < 0 || index >= int(all.size())) return std::nullopt;
                const ContextProfile& c = all[size_t(index)];
                // The third value is compared with selection_, not shownID(), so it is false for a
                // context that is shown only as a fallback.
                return GalleryCard::Inputs{c,
                                           manager_->activeContextID.get() == std::optional<UUID>(c.id),
                                           selection_ == std::optional<UUID>(c.id),
                                           shortcutOf(c),
                                           previewURLOf(c),
                                           dock::shownPosition(c.dockConfig, *manager_->host().dockPreferences)};
            },
            int(contexts.size()), active ? 1 : 0,
            saveFailure ? QString::fromStdString(ContextManager::saveFailureText(*saveFailure)) : QString());
    }

    const auto shown = shownContext();
    subHeader_->setVisible(shown.has_value());
    scroll_->setVisible(shown.has_value());
    placeholder_->setVisible(!shown.has_value());
    if (shown) {
        const bool isActive = active == std::optional<UUID>(shown->id);
        const auto shortcut = shortcutOf(*shown);
        std::function<void()> onDelete;
        // Left empty when the context may not be deleted. The callback holds its own copy of the
        // context, as it outlives this call, and confirmDelete() asks canDelete() again.
        if (canDelete(shown->id)) onDelete = [this, c = *shown] { confirmDelete(c); };
        const UUID id = shown->id;
        subHeader_->setContent(*shown, isActive, shortcut, tab_, [this, id] { switchTo(id); }, std::move(onDelete));
        refreshBody(*shown, isActive, shortcut);
    } else {
        refreshPlaceholder(contexts.empty());
    }
    updateDriftSheet();
}

void ContextEditorWindow::refreshBody(const ContextProfile& shown, bool isActive,
                                      const std::optional<QString>& shortcut) {
    // bodyTab_ starts empty, so the first call always builds a body. While the tab stays the same,
    // a refresh only passes new inputs to the existing widget, which keeps its view state, even
    // when another context is shown.
    if (bodyTab_ != tab_) {
        // Each tab is a body of its own: entering a tab starts from fresh view state.
        if (QWidget* old = body()) {
            bodyLayout_->removeWidget(old);
            // Hidden at once but deleted on a later turn of the event loop, so that a call which
            // came from inside the old body can still return into it.
            old->hide();
            old->deleteLater();
        }
        overview_ = nullptr;
        tabHost_ = nullptr;
        bodyTab_ = tab_;
        if (tab_ == EditorTab::overview) {
            // Looks the id up at the time of the click: this widget is kept when the shown context
            // changes, but it is given its callback just once.
            overview_ = new OverviewTab([this] {
                if (const auto id = shownID()) switchTo(*id);
            });
            bodyLayout_->insertWidget(0, overview_);
        } else {
            tabHost_ = new LegacyTabHost(manager_, kindOf(tab_), options_.tabBodies, options_.services);
            bodyLayout_->insertWidget(0, tabHost_);
        }
    }
    if (overview_) {
        // Rule conflicts depend on the other contexts too, so they are worked out against the
        // whole list at each refresh.
        overview_->setInputs({shown, isActive, shortcut, contextHasRuleConflicts(shown.id, manager_->contexts.get()),
                              previewURLOf(shown),
                              dock::shownPosition(shown.dockConfig, *manager_->host().dockPreferences)});
    } else if (tabHost_) {
        tabHost_->setContext(shown);
    }
}

void ContextEditorWindow::refreshPlaceholder(bool noContexts) {
    placeholderIcon_->setName(noContexts ? QStringLiteral("sparkle") : QStringLiteral("grid"));
    placeholderIcon_->setColor(noContexts ? Color::accent() : Color::text2());
    placeholderTitle_->setText(noContexts ? options_.welcomeTitle : QStringLiteral("No context selected"));
    placeholderDescription_->setText(
        noContexts ? QStringLiteral("Create your first context to start switching between desktop environments. Each "
                                    "context can have its own wallpaper, dock, and visible files.")
                   : QStringLiteral("Pick a context from the gallery above."));
    // A centred label is given its preferred size, not its height for the width: ask for every line.
    placeholderDescription_->setMinimumHeight(placeholderDescription_->heightForWidth(420));
    createFirstSpacer_->setVisible(noContexts);
}

// ---- Visibility and the drift sheet ----------------------------------------------------------------------------

bool ContextEditorWindow::isVisibleToPerson() const { return isVisible() && !isMinimized(); }

// Finds the window by title among the application's top-level widgets, so the caller needs no
// pointer to it. An editor embedded in another widget is not found.
bool ContextEditorWindow::isEditorVisible(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowTitle() == title && window->isVisible() && !window->isMinimized()) return true;
    return false;
}

void ContextEditorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    selectInitialContext();
    // Needed for later showings, when selectInitialContext() returns early without a refresh: a
    // report still waiting opens its sheet again here.
    updateDriftSheet();
}

void ContextEditorWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding is no answer to the report, which stays with the manager.
    closeDriftSheetQuietly();
}

void ContextEditorWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimising closes the sheet through the visibility check, and restoring opens it again if
    // the report is still there.
    if (event->type() == QEvent::WindowStateChange) updateDriftSheet();
}

// Brings the sheet in line with the manager's report. It closes the sheet, leaves it alone when
// the same name and report are already on it, or fills it with a new card, making the sheet first
// if there is none.
void ContextEditorWindow::updateDriftSheet() {
    const auto& report = manager_->driftReport.get();
    const auto active = manager_->context(manager_->activeContextID.get());
    // The sheet answers a report only while the person can see the window; otherwise the floating panel does.
    if (!report || !active || !isVisibleToPerson() || !options_.driftCard) {
        closeDriftSheetQuietly();
        return;
    }
    // The name is part of the comparison because the card shows it: renaming the active context
    // also builds a new card.
    const auto shows = std::make_pair(qstr(active->name), *report);
    if (driftSheet_ && sheetShows_ == shows) return;
    sheetShows_ = shows;
    // The card's callbacks check this pointer, so one that fires after the window is gone does
    // nothing.
    QPointer<ContextEditorWindow> self(this);
    DriftCardActions actions{
        [self] { if (self) self->restoreActiveContext(); },
        [self] { if (self) self->manager_->updateActiveContextFromCurrentSetup(); },
        [self] { if (self) self->manager_->dismissDrift(); },
    };
    QWidget* card = options_.driftCard(qstr(active->name), *report, std::move(actions));
    // Noted before the sheet is made, because the showing and focusing at the end are for a new
    // sheet only.
    const bool opening = !driftSheet_;
    if (opening) {
        // The veil first, then the sheet above it; both are children of this window, above all its other content.
        auto* veil = new DriftSheetVeil(this);
        driftVeil_ = veil;
        driftSheet_ = new QDialog(this);
        // A QDialog is a top-level window by default. As a plain child it is placed in this
        // window's coordinates, which placeDriftSheet() counts on.
        driftSheet_->setWindowFlags(Qt::Widget);
        driftSheet_->setAutoFillBackground(true);
        driftSheet_->setFocusPolicy(Qt::StrongFocus);
        QPalette palette = driftSheet_->palette();
        palette.setColor(QPalette::Window, Color::bg0());
        driftSheet_->setPalette(palette);
        auto* layout = new QVBoxLayout(driftSheet_);
        layout->setContentsMargins(20, 20, 20, 20);
        // finished is emitted for a close by the program as well as by the person;
        // driftSheetFinished() tells the two apart.
        connect(driftSheet_, &QDialog::finished, this, [this] { driftSheetFinished(); });
    }
    // A new report replaces the card in place.
    QLayout* layout = driftSheet_->layout();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The old card is deleted later because one of its own buttons may have led here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (card) {
        layout->addWidget(card);
        // A widget added to a sheet already on screen stays hidden until a later turn, and a hidden widget counts
        // for nothing in the layout's size: it is shown now, so that the sheet is sized from it and draws it.
        card->show();
    }
    // Works the layout out now, so that the sizes read in placeDriftSheet() are those of the new
    // card.
    layout->activate();
    placeDriftSheet();
    if (opening) {
        driftVeil_->show();
        driftSheet_->show();
        // What the person types goes to the sheet (Escape closes it), not to the controls under the veil.
        driftSheet_->setFocus(Qt::OtherFocusReason);
    }
}

// Also runs on every resize, so it has to cope with there being no sheet. The veil is raised
// before the sheet; the other way round it would cover the sheet and take its clicks.
void ContextEditorWindow::placeDriftSheet() {
    if (!driftSheet_) return;
    if (driftVeil_) {
        driftVeil_->setGeometry(rect());
        driftVeil_->raise();
    }
    // The sheet takes the card's whole height; only a card taller than the window makes the sheet scroll it.
    QLayout* layout = driftSheet_->layout();
    // The size hint includes the 20-pixel margins. A card 400 wide gives 440, and in a window 1000
    // wide the sheet starts at (1000 - 440) / 2 = 280. A natural height of 700 in a window 620
    // high is cut to 620.
    const int width = std::min(layout->sizeHint().width(), this->width());
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    driftSheet_->setGeometry((this->width() - width) / 2, 0, width, std::min(natural, height()));
    driftSheet_->raise();
}

void ContextEditorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDriftSheet();
}

// QWidget passes a child's Tab up to its window, so this one override serves the controls inside
// the sheet. Returning true tells Qt that the move is done.
bool ContextEditorWindow::focusNextPrevChild(bool next) {
    if (!driftSheet_ || !driftSheet_->isVisible()) return QWidget::focusNextPrevChild(next);
    // The sheet's controls that take the focus by Tab, in the window's focus order; round from the last to the first.
    std::vector<QWidget*> chain;
    QWidget* start = driftSheet_;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // sheet.
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain())
        if (driftSheet_->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain.push_back(w);
    // With no control to go to, the sheet itself takes the focus, so Escape still reaches it.
    if (chain.empty()) {
        driftSheet_->setFocus(Qt::TabFocusReason);
        return true;
    }
    const auto at = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
    // When the focus is on none of the controls, -1 makes Tab land on the first and 0 makes
    // Backtab land on the last.
    std::ptrdiff_t index = at == chain.end() ? (next ? -1 : 0) : at - chain.begin();
    const std::ptrdiff_t count = std::ptrdiff_t(chain.size());
    // The remainder of a negative number is negative in C++, hence the added count. With three
    // controls, Tab from index 2 gives 3 % 3 = 0, and Backtab from 0 gives (-1 + 3) % 3 = 2.
    index = ((index + (next ? 1 : -1)) % count + count) % count;
    chain[std::size_t(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Takes the sheet as an argument because both callers have already cleared driftSheet_. Deletion
// waits for the event loop, since one caller runs inside the sheet's own finished signal.
void ContextEditorWindow::removeDriftSheet(QDialog* sheet) {
    if (sheet) sheet->deleteLater();
    if (QWidget* veil = driftVeil_) {
        driftVeil_ = nullptr;
        veil->hide();
        veil->deleteLater();
    }
}

void ContextEditorWindow::closeDriftSheetQuietly() {
    sheetShows_.reset();
    if (!driftSheet_) return;
    QDialog* sheet = driftSheet_;
    // Cleared before done(), which emits finished before it returns, so that code run from there
    // finds no sheet to close a second time.
    driftSheet_ = nullptr;
    // Set around done() alone: it makes driftSheetFinished() return at once, so the report is not
    // dismissed.
    closingSheetByProgram_ = true;
    sheet->done(QDialog::Rejected);
    closingSheetByProgram_ = false;
    removeDriftSheet(sheet);
}

void ContextEditorWindow::driftSheetFinished() {
    // Closing the sheet because the report went away (kept, reset or dismissed) is not a dismissal; only the
    // person closing it while a report is present dismisses that report.
    if (closingSheetByProgram_) return;
    sheetShows_.reset();
    QDialog* sheet = driftSheet_;
    driftSheet_ = nullptr;
    removeDriftSheet(sheet);
    // Comes last, when the sheet is already forgotten, because the dismissal changes the report
    // and leads back to updateDriftSheet(). Were the report left in place, the next refresh would
    // open the sheet again.
    if (manager_->driftReport.get()) manager_->dismissDrift();
}

}  // namespace nookery
