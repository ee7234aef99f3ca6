#pragma once

#include "editor/EditorServices.h"
#include "editor/EditorTab.h"
#include "editor/TabHost.h"
#include "model/ContextProfile.h"
#include "foundation/Published.h"
#include "foundation/UUID.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace nookery {

class ContextManager;
class ContextStrip;
class DHButton;
class DHIcon;
class OverviewTab;
class SubHeader;

// The context editor window (the "context_editor" scene): the strip of context cards, the sub-header with the
// tab strip, the body of the current tab for the shown context, the placeholder when there is nothing to show,
// and the drift sheet while a drift report is waiting and the window is in front of the person. The sheet is part
// of the window itself, at its top and above everything else in it, over a veil that keeps clicks and hovering from
// what lies under it: no window manager can stack the window over its own sheet, and the sheet moves with it.
//
// It owns two values of its own, the selection and the current tab; everything else it reads from the
// context manager, and every change goes back through the manager's operations.
class ContextEditorWindow : public QWidget {
public:
    struct Options {
        // The window's title: the application's display name followed by " Editor".
        QString title;
        // The onboarding window's title ("Welcome to " and the display name), the placeholder's title while
        // there are no contexts.
        QString welcomeTitle;
        // The alert runner and the image chooser; tests replace them.
        EditorServices services{messageBoxAlertRunner(), imageFileDialogChooser()};
        // Builds the drift card of the sheet (the floating panels' drift prompt view).
        DriftCardFactory driftCard;
        // The bodies of the tabs other than Overview.
        TabBodyFactories tabBodies = standardTabBodies();
    };

    static constexpr int minimumWidth = 880;
    static constexpr int minimumHeight = 620;

    ContextEditorWindow(std::shared_ptr<ContextManager> manager, Options options, QWidget* parent = nullptr);
    ~ContextEditorWindow() override;

    // ---- State -------------------------------------------------------------------------------------------------
    const std::optional<UUID>& selection() const { return selection_; }
    EditorTab tab() const { return tab_; }
    void setTab(EditorTab tab);
    // The selection, else the manager's selected context, else the active one.
    std::optional<UUID> shownID() const;
    std::optional<ContextProfile> shownContext() const;

    // ---- Operations --------------------------------------------------------------------------------------------
    void select(const UUID& id);
    void addNewContext();
    void createFirstContext() { addNewContext(); }
    void switchTo(const UUID& id);
    bool canDelete(const UUID& id) const;
    // Asks in an alert and deletes on "Delete"; nothing happens when, by the time the alert is answered, the
    // context is gone, has become the active one, or is the only one left.
    void confirmDelete(const ContextProfile& context);
    void restoreActiveContext();

    // Shown and not minimised.
    bool isVisibleToPerson() const;
    // True when a window titled exactly `title` is shown and not minimised.
    static bool isEditorVisible(const QString& title);

    // ---- Parts (for tests and the gallery) ---------------------------------------------------------------------
    ContextStrip* strip() const { return strip_; }
    SubHeader* subHeader() const { return subHeader_; }
    OverviewTab* overview() const { return overview_; }
    LegacyTabHost* tabHost() const { return tabHost_; }
    QWidget* body() const;
    QWidget* placeholder() const { return placeholder_; }
    QLabel* placeholderTitle() const { return placeholderTitle_; }
    QLabel* placeholderDescription() const { return placeholderDescription_; }
    DHIcon* placeholderIcon() const { return placeholderIcon_; }
    DHButton* createFirstButton() const { return createFirst_; }
    DHButton* newContextButton() const { return newContext_; }
    QScrollArea* bodyScrollArea() const { return scroll_; }
    // The sheet: a dialog that lives inside this window (not a window of its own); Escape closes it.
    QDialog* driftSheet() const { return driftSheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // While the sheet is up, Tab moves only among the sheet's controls.
    bool focusNextPrevChild(bool next) override;

private:
    void setSelection(std::optional<UUID> id);
    void selectInitialContext();
    void managerSelectionChanged(const std::optional<UUID>& id);
    void refresh();
    void refreshBody(const ContextProfile& shown, bool isActive, const std::optional<QString>& shortcut);
    void refreshPlaceholder(bool noContexts);
    // The context's hot-key label, while the session's hot keys work: a key that does nothing is not shown.
    std::optional<QString> shortcutOf(const ContextProfile& context) const;
    std::optional<URL> previewURLOf(const ContextProfile& context) const;
    void updateDriftSheet();
    // Lays the veil over the whole window and the sheet at its top, centred, as tall as its card up to the window.
    void placeDriftSheet();
    void closeDriftSheetQuietly();
    void driftSheetFinished();
    void removeDriftSheet(QDialog* sheet);

    std::shared_ptr<ContextManager> manager_;
    Options options_;
    std::optional<UUID> selection_;
    EditorTab tab_ = EditorTab::overview;
    bool initialSelectionDone_ = false;

    DHButton* newContext_ = nullptr;
    ContextStrip* strip_ = nullptr;
    SubHeader* subHeader_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    std::optional<EditorTab> bodyTab_;
    OverviewTab* overview_ = nullptr;
    LegacyTabHost* tabHost_ = nullptr;
    QWidget* placeholder_ = nullptr;
    DHIcon* placeholderIcon_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QLabel* placeholderDescription_ = nullptr;
    DHButton* createFirst_ = nullptr;
    QWidget* createFirstSpacer_ = nullptr;

    QPointer<QDialog> driftSheet_;
    QPointer<QWidget> driftVeil_;
    // What the sheet's card shows, so that only a new report or name builds a new card.
    std::optional<std::pair<QString, DriftReport>> sheetShows_;
    bool closingSheetByProgram_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace nookery
