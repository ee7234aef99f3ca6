/*
 * Builds a tab that edits two app lists of one context and turns clicks into edits of the stored
 * context, not of the rows on screen. Adding, removing and toggling all go through
 * editStoredContext with the context's id. The rows change when showContext brings in a context:
 * it replaces the local copy, and refresh rebuilds both lists from it. That copy supplies the
 * rows, the id for edits and the identifiers of the opposite list when apps are added. The
 * conflict warning is kept apart from the rows, and a generation counter decides which timer may
 * clear it.
 */
#include "tabs/AppsSettingsTab.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "design/DHSection.h"
#include "design/DHToggle.h"
#include "design/Font.h"
#include "design/PlainLabel.h"
#include "design/Shapes.h"
#include "editor/EditorText.h"
#include "engine/ContextManager.h"
#include "model/UnicodeText.h"
#include "foundation/Executor.h"
#include "platform/Host.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

// Each title serves both as a section heading and as the list name inside the conflict warning, so
// the warning names the section exactly as the user sees it.
const QString kOpenTitle = QStringLiteral("Open on Switch");
const QString kCloseTitle = QStringLiteral("Close on Switch");
const QString kAskOnHelp = QStringLiteral("Show a confirmation prompt before quitting this app on switch.");
const QString kAskOffHelp = QStringLiteral("Quit this app silently on switch, no prompt.");

// The row's remove button: an "x" in a 22 pt square that takes clicks over its whole area.
class RemoveButton : public QAbstractButton {
public:
    // The button carries no text or icon of its own, as paintEvent draws the "x". The layout
    // therefore depends on the fixed size, and assistive tools on the accessible name.
    explicit RemoveButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Remove"));
        setAccessibleName(QStringLiteral("Remove app"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DHIcon::paint(painter, rect(), QStringLiteral("x"), 12, Color::text2(), FontWeight::medium);
    }
};

// The app's name as stored: the file's display name with every ".app" taken out.
std::string appName(const stdfs::path& bundle) {
    std::string name = bundle.filename().string();
    // The search resumes at the erased position because the rest of the name has moved up to it:
    // "My.app.app" loses four characters at index 2, matches at 2 again and ends as "My". The
    // match is case-sensitive and not tied to the end of the name.
    for (auto at = name.find(".app"); at != std::string::npos; at = name.find(".app", at)) name.erase(at, 4);
    return name;
}

// Returns pointers into the given vector, which must outlive the result and stay unchanged while
// it is in use. The stored order is not touched, and entries whose names compare equal keep that
// order among themselves.
template <class Entry>
std::vector<const Entry*> sortedByName(const std::vector<Entry>& entries) {
    std::vector<const Entry*> sorted;
    for (const auto& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry* a, const Entry* b) { return localizedCaseInsensitiveLess(a->name, b->name); });
    return sorted;
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------------------------------

AppRowView::AppRowView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
    // The body reads inputs_ throughout, because the parameter has already been moved from.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setFixedSize(24, 24);
    icon->setPixmap(fileIcon(inputs_.iconPath, 24, devicePixelRatioF()));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = makePlainLabel(oneLine(qstr(inputs_.name)), Font::system(13), Color::text0(), this);
    texts->addWidget(name_);
    texts->addWidget(makePlainLabel(oneLine(qstr(inputs_.bundleID)), Font::system(10), Color::text2(), this));
    // The stretch gives the spare width to the texts, which keeps the switch and the remove button
    // at the right edge.
    row->addLayout(texts, 1);

    // Tests whether a value is present, not whether it is true: a stored false still builds the
    // switch, in the off position. Without a value ask_ stays null, so callers of askToggle() must
    // expect that.
    if (inputs_.askBeforeQuit) {
        auto* ask = new QHBoxLayout;
        ask->setSpacing(6);
        ask->addWidget(makePlainLabel(QStringLiteral("Ask first"), Font::system(11), Color::text2(), this));
        const bool on = *inputs_.askBeforeQuit;
        // The getter returns the value captured at construction and the setter only reports the
        // new one. The row does not update inputs_ or the tooltip itself; both follow when the tab
        // builds a new row.
        ask_ = new DHToggle(Binding<bool>{[on] { return on; },
                                          [this](const bool& value) {
                                              // Calling an empty std::function throws, so this
                                              // callback and onRemove are tested first.
                                              if (inputs_.onToggleAsk) inputs_.onToggleAsk(value);
                                          }},
                            this);
        ask_->setToolTip(on ? kAskOnHelp : kAskOffHelp);
        ask->addWidget(ask_);
        row->addLayout(ask);
    }
    auto* remove = new RemoveButton(this);
    QObject::connect(remove, &QAbstractButton::clicked, this, [this] {
        // The running callback is a member of this row, so the row has to stay alive until it
        // returns, even when the removal rebuilds the list.
        if (inputs_.onRemove) inputs_.onRemove();
    });
    remove_ = remove;
    row->addWidget(remove_);
}

// Paints the card under the child widgets. The translucent background lets whatever lies behind
// show at the rounded corners.
void AppRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedCard(painter, rect(), 8, Color::bg0(), Color::line(), 1);
}

// ---- The tab --------------------------------------------------------------------------------------------------

namespace {

// Supplies only the amber card; the tab's constructor lays out the icon and text inside it.
class WarningBanner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedCard(painter, rect(), 8, Color::withOpacity(Color::amber(), 0.10),
                         Color::withOpacity(Color::amber(), 0.40), 1);
    }
};


}  // namespace

// Delegates with a chooser made from the host's workspace. The manager is dereferenced here, so it
// must not be null.
AppsSettingsTab::AppsSettingsTab(const TabBodyInputs& inputs, QWidget* parent)
    : AppsSettingsTab(inputs, installedApplicationsChooser(inputs.manager->host().workspace), parent) {}

// Builds the widget tree once; later updates only swap rows and change the banner. The two refresh
// calls stand last because they use the banner, both lists and both empty texts.
AppsSettingsTab::AppsSettingsTab(const TabBodyInputs& inputs, ApplicationChooser chooser, QWidget* parent)
    : QWidget(parent), inputs_(inputs), chooser_(std::move(chooser)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    banner_ = new WarningBanner(this);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(10, 10, 10, 10);
    bannerRow->setSpacing(8);
    auto* alert = new DHIcon(QStringLiteral("alert"), 12, Color::amber(), FontWeight::medium, banner_);
    alert->setContentsMargins(0, 2, 0, 0);
    auto* alertColumn = new QVBoxLayout;
    alertColumn->setContentsMargins(0, 2, 0, 0);
    alertColumn->addWidget(alert);
    alertColumn->addStretch(1);
    bannerRow->addLayout(alertColumn);
    bannerText_ = makePlainLabel(QString(), Font::system(12), Color::text0(), banner_);
    // Wrapping lets a warning that names many apps grow downwards instead of widening the tab.
    bannerText_->setWordWrap(true);
    bannerRow->addWidget(bannerText_, 1);
    root->addWidget(banner_);

    // Builds one section and hands its button, list and empty text back through the reference
    // parameters, so the same steps fill either set of members. The action captures launch by
    // value because it runs long after this call has returned.
    auto makeSection = [this](const QString& title, const QString& subtitle, const QString& empty, bool launch,
                              DHButton*& add, QVBoxLayout*& list, QLabel*& emptyLabel) {
        add = new DHButton(QStringLiteral("Add Apps\u2026"), DHButton::Variant::ghost, DHButton::Size::sm);
        add->setIconName(QStringLiteral("plus"));
        add->setAction([this, launch] { launch ? addLaunchApps() : addDisabledApps(); });
        auto* content = new QWidget;
        content->setAttribute(Qt::WA_TranslucentBackground);
        list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        emptyLabel = emptyListText(empty);
        // The empty text stays in the layout for good as its first item; refresh adds rows after
        // it and only switches its visibility.
        list->addWidget(emptyLabel);
        return new DHSection(title, subtitle, 16, add, content);
    };
    openSection_ = makeSection(kOpenTitle,
                               QStringLiteral("Launched in the background. Some apps (e.g. Slack, Teams) still come to front."),
                               QStringLiteral("Nothing to open on switch yet."), true, addLaunch_, launchList_,
                               launchEmpty_);
    closeSection_ = makeSection(kCloseTitle,
                                QStringLiteral("Quit (or confirm before quitting) when switching INTO this context."),
                                QStringLiteral("Nothing to close on switch yet."), false, addDisabled_,
                                disabledList_, disabledEmpty_);
    auto* sections = new QHBoxLayout;
    sections->setSpacing(16);
    // Equal stretch shares the width evenly, and top alignment keeps the shorter section level
    // with the top of the longer one.
    sections->addWidget(openSection_, 1, Qt::AlignTop);
    sections->addWidget(closeSection_, 1, Qt::AlignTop);
    root->addLayout(sections);
    root->addStretch(1);

    refreshWarning();
    refresh();
}

// The id changes along with the lists, so later edits go to the context given here. A warning on
// display is left alone and outlives the rebuild.
void AppsSettingsTab::showContext(const ContextProfile& context) {
    inputs_.context = context;
    refresh();
}

void AppsSettingsTab::refresh() {
    // Rows go on a later turn: the click that led here may still be running in one of them.
    for (auto* row : launchRows_) {
        // Leaving the layout and hiding take effect at once. Without them the old rows would
        // remain on screen beside the new ones until the event loop deletes them.
        launchList_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (auto* row : disabledRows_) {
        disabledList_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // The vectors hold plain pointers, so they are emptied before the queued deletions can leave
    // them dangling.
    launchRows_.clear();
    disabledRows_.clear();

    for (const auto* app : sortedByName(inputs_.context.launchApps)) {
        // The callback outlives this loop and the list the pointer refers to may be replaced, so
        // it keeps its own copy of the identifier.
        const std::string bundleID = app->bundleID;
        auto* row = new AppRowView({app->bundlePath, app->name, app->bundleID, std::nullopt, nullptr,
                                    [this, bundleID] { removeLaunchApp(bundleID); }});
        launchList_->addWidget(row);
        launchRows_.push_back(row);
    }
    for (const auto* app : sortedByName(inputs_.context.disabledApps)) {
        const std::string bundleID = app->bundleID;
        auto* row = new AppRowView({app->bundlePath, app->name, app->bundleID, app->askBeforeQuit,
                                    [this, bundleID](bool value) { setAskBeforeQuit(value, bundleID); },
                                    [this, bundleID] { removeDisabledApp(bundleID); }});
        disabledList_->addWidget(row);
        disabledRows_.push_back(row);
    }
    launchEmpty_->setVisible(launchRows_.empty());
    disabledEmpty_->setVisible(disabledRows_.empty());
}

// Derives the banner from warning_ alone, so any code that changes warning_ must call this
// afterwards.
void AppsSettingsTab::refreshWarning() {
    banner_->setVisible(warning_.has_value());
    bannerText_->setText(warning_.value_or(QString()));
}

void AppsSettingsTab::addLaunchApps() { addApps(true); }
void AppsSettingsTab::addDisabledApps() { addApps(false); }

// Adds the picked apps to the launch list or the disabled list. An app without an identifier is
// skipped, one held by the opposite list is refused and one already in this list is passed over;
// the rest are appended in picked order.
void AppsSettingsTab::addApps(bool toLaunch) {
    if (!chooser_) return;
    const auto picked = chooser_(this);
    // No result and an empty result both end here, before the stored context is edited.
    if (!picked || picked->empty()) return;

    std::set<std::string> other;
    if (toLaunch) for (const auto& app : inputs_.context.disabledApps) other.insert(app.bundleID);
    else for (const auto& app : inputs_.context.launchApps) other.insert(app.bundleID);

    const auto& workspace = inputs_.manager->host().workspace;
    // An application bundle is named after its folder; another installed application (a desktop entry) by the
    // name the workspace gives it.
    std::map<std::string, std::string> installedNames;
    // If two installed applications report the same path, emplace keeps the first name. Without a
    // workspace the map stays empty.
    if (workspace)
        for (auto& app : workspace->installedApplications()) installedNames.emplace(app.bundlePath, std::move(app.name));
    std::vector<std::string> refused;
    // The callback captures locals by reference and fills refused, so it must have run by the time
    // this call returns.
    editStoredContext(*inputs_.manager, inputs_.context.id, [&](ContextProfile& copy) {
        std::set<std::string> held;
        if (toLaunch) for (const auto& app : copy.launchApps) held.insert(app.bundleID);
        else for (const auto& app : copy.disabledApps) held.insert(app.bundleID);
        for (const auto& bundle : *picked) {
            const auto bundleID = workspace ? workspace->bundleIdentifier(bundle.string()) : std::nullopt;
            // The lists tell apps apart by identifier, so one without it cannot be stored. Without
            // a workspace this skips every picked app.
            if (!bundleID || bundleID->empty()) continue;
            const auto installed = installedNames.find(bundle.string());
            // A path missing from the map also falls back to the file name; installed->second is
            // read only after the lookup has succeeded.
            std::string name = installed == installedNames.end() || isApplicationBundlePath(bundle.string())
                                   ? appName(bundle)
                                   : installed->second;
            // Tested before the own-list check, so an app present in both lists is reported rather
            // than passed over silently.
            if (other.count(*bundleID)) {
                refused.push_back(std::move(name));
                continue;
            }
            // insert returns false for an app already listed and also for one picked twice: two
            // bundles with the same identifier give one entry, taken from the first.
            if (!held.insert(*bundleID).second) continue;
            if (toLaunch) copy.launchApps.push_back(LaunchApp{*bundleID, bundle.string(), std::move(name)});
            else copy.disabledApps.push_back(DisabledApp{*bundleID, bundle.string(), std::move(name), true});
        }
    });
    // Names the opposite list, which caused the refusal: adding to Open on Switch warns about
    // Close on Switch. Apps that were not refused have been added regardless.
    if (!refused.empty()) showConflict(refused, toLaunch ? kCloseTitle : kOpenTitle);
}

// Needs at least one name. "Mail" and "Notes" with the Close on Switch title give "Mail, Notes are
// already in the Close on Switch list for this context. Remove from there first."
void AppsSettingsTab::showConflict(const std::vector<std::string>& names, const QString& listTitle) {
    QStringList shown;
    for (const auto& name : names) shown << oneLine(qstr(name));
    warning_ = shown.join(QStringLiteral(", ")) + (names.size() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
               QStringLiteral(" already in the ") + listTitle +
               QStringLiteral(" list for this context. Remove from there first.");
    refreshWarning();
    // Each warning stays its own full time: an older warning's delay does not end a newer one.
    const auto generation = ++warningGeneration_;
    // The timer may fire after the tab is gone; the QPointer is null by then, where a captured
    // this would dangle.
    QPointer<AppsSettingsTab> guard(this);
    inputs_.manager->host().executor->main().scheduleOnce(warningSeconds, [guard, generation] {
        // With a second warning 3 s after the first, the counter goes from 1 to 2. At 5 s the
        // first timer still holds 1 and leaves; at 8 s the second matches and clears the banner.
        if (!guard || guard->warningGeneration_ != generation) return;
        guard->warning_.reset();
        guard->refreshWarning();
    });
}

// Changes the stored context, not inputs_.context, so the rows stay as they are until showContext
// is called.
void AppsSettingsTab::edit(const std::function<void(ContextProfile&)>& change) {
    editStoredContext(*inputs_.manager, inputs_.context.id, change);
}

// Drops every entry with this identifier; an unknown identifier leaves the list as it was.
void AppsSettingsTab::removeLaunchApp(const std::string& bundleID) {
    edit([&](ContextProfile& c) {
        std::erase_if(c.launchApps, [&](const LaunchApp& app) { return app.bundleID == bundleID; });
    });
}

void AppsSettingsTab::removeDisabledApp(const std::string& bundleID) {
    edit([&](ContextProfile& c) {
        std::erase_if(c.disabledApps, [&](const DisabledApp& app) { return app.bundleID == bundleID; });
    });
}

void AppsSettingsTab::setAskBeforeQuit(bool value, const std::string& bundleID) {
    edit([&](ContextProfile& c) {
        const auto found = std::find_if(c.disabledApps.begin(), c.disabledApps.end(),
                                        [&](const DisabledApp& app) { return app.bundleID == bundleID; });
        // The app may have left the list since its row was built; then nothing is changed.
        if (found != c.disabledApps.end()) found->askBeforeQuit = value;
    });
}

}  // namespace nookery
