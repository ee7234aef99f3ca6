#pragma once

#include "model/ContextProfile.h"
#include "model/URL.h"
#include "foundation/Published.h"
#include "foundation/UUID.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QLabel;
class QPushButton;

namespace nookery {

class ContextManager;
class DHButton;
class WindowedLine;

class DHToggle;
class LaunchAtLoginManager;
class UpdateManager;
struct PermissionStatus;
class ContextRowView;
class FooterRowView;
class ICloudBackupRow;
class SettingsRowView;
class PopoverHeader;

// What the popover is given by its host: the four shared objects, the window-opening routine and the way to quit.
struct PopoverServices {
    std::shared_ptr<ContextManager> manager;
    UpdateManager* updateManager = nullptr;
    LaunchAtLoginManager* launchAtLogin = nullptr;
    PermissionStatus* permissions = nullptr;
    // Brings the first window with that exact title forward, or opens the scene with that id.
    std::function<void(const std::string& title, const std::string& sceneID)> openOrFocusWindow;
    std::function<void()> quit;
};

// The content of the menu-bar popover: the active context, the search field, the list of contexts, the three
// settings rows with the iCloud backup card under them and the footer of commands; the welcome panel and the
// footer when there is no context.
class MenuBarPopover : public QWidget {
public:
    static constexpr int kWidth = 340;
    static constexpr int kRowHeight = 38;
    static constexpr int kVisibleRows = 7;

    explicit MenuBarPopover(PopoverServices services, QWidget* parent = nullptr);
    ~MenuBarPopover() override;

    // The contexts the list shows: those whose name contains the query, ignoring letter case; all for an
    // empty query; in the user's order.
    std::vector<ContextProfile> filteredContexts() const;
    // Return in the search field.
    void switchToFirstMatch();
    static std::optional<std::string> ruleCountText(const ContextProfile& context);
    void setHovered(bool hovering, const UUID& id);
    void newContext();
    void openOrFocusWindow(const std::string& title, const std::string& sceneID);

    const QString& query() const { return query_; }
    const std::optional<UUID>& hoveredID() const { return hoveredID_; }
    QLineEdit* searchField() const { return search_; }
    QScrollArea* listArea() const { return list_; }
    // The rows built now (those in and near sight), in order.
    std::vector<ContextRowView*> rows() const;
    const std::vector<FooterRowView*>& footerRows() const { return footerRows_; }
    const std::vector<SettingsRowView*>& settingsRows() const { return settingsRows_; }
    // The iCloud backup card under the settings rows.
    ICloudBackupRow* backupRow() const { return backupRow_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* mainColumn() const { return main_; }
    PopoverHeader* header() const { return header_; }
    // The line that says the changes are not saved; hidden while saves succeed.
    QLabel* saveWarning() const { return saveWarning_; }
    // Puts the keyboard focus into the search field (when the popover opens).
    void focusSearch();
    // Rebuilds the content from the observed objects now (it also happens on a later turn after every change).
    void refresh();
    // The tallest the popover may be: the height of the screen that its panels leave. Where seven rows of the list
    // would make it taller, the list shows fewer and scrolls, so that the settings and the footer stay in sight.
    void setHeightLimit(int height);

    // The popover is as tall as its parts are at its width, wrapped lines (the backup card's status) included, so
    // that the window that holds it, the pop-up or a window of its own, is given that whole height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void rebuildRows();
    // Gives the list the height of the rows it shows: up to seven, fewer where the height limit asks for it.
    void fitList();
    // Where the contexts the list shows stand in ContextManager::contexts, in order.
    std::vector<std::size_t> matchingIndices() const;
    QWidget* buildRow(int index, QWidget* parent);
    void rebuildFooter();
    void refreshSettings();
    void scheduleRefresh();
    // The context's hot-key label while the session's hot keys work; none otherwise.
    std::optional<std::string> shownHotkeyLabel(const ContextProfile& context) const;
    std::optional<URL> previewFor(const ContextProfile& context) const;

    PopoverServices services_;
    QString query_;
    std::optional<UUID> hoveredID_;
    QWidget* main_;
    QLabel* saveWarning_;
    PopoverHeader* header_;
    QLineEdit* search_;
    QScrollArea* list_;
    WindowedLine* listLine_;
    std::vector<std::size_t> shownIndices_;
    // The names case-folded for the search, made at the first search after a change of the contexts.
    mutable std::optional<std::vector<std::string>> foldedNames_;
    std::vector<SettingsRowView*> settingsRows_;
    ICloudBackupRow* backupRow_;
    QWidget* empty_;
    QWidget* footerBox_;
    QVBoxLayout* footerLayout_;
    std::vector<FooterRowView*> footerRows_;
    // What the footer's rows were made from: whether there are contexts, whether the permissions are granted,
    // whether updates can be checked and the feed's problem. The rows are made again only when it changes.
    std::optional<std::tuple<bool, bool, bool, QString>> footerShows_;
    std::vector<Subscription> subscriptions_;
    bool refreshPending_ = false;
    // No limit while 0.
    int heightLimit_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One row of the context list: a chrome-less button drawn by hand.
class ContextRowView : public QWidget {
public:
    struct Colors {
        QColor icon, name, check, caption, chipText, chipFill, thumbBorder;
        bool gradient;
    };
    static Colors colors(bool hovered);

    ContextRowView(ContextProfile context, bool isActive, std::optional<std::string> shortcut,
                   std::optional<std::string> nextRule, std::optional<URL> preview,
                   std::function<bool()> isHovered, std::function<void(bool)> onHover, std::function<void()> onTap,
                   QWidget* parent = nullptr);

    const ContextProfile& context() const { return context_; }
    bool isActive() const { return isActive_; }
    bool isHovered() const { return isHovered_(); }
    const std::optional<std::string>& shortcut() const { return shortcut_; }
    const std::optional<std::string>& caption() const { return nextRule_; }
    void tap() { if (onTap_) onTap_(); }
    // Shows the new facts in place when they are of the same context with the same picture, and answers true;
    // false, changing nothing, when the row has to be made again.
    bool showInPlace(const ContextProfile& context, bool isActive, const std::optional<std::string>& shortcut,
                     const std::optional<std::string>& nextRule, const std::optional<URL>& preview);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    ContextProfile context_;
    bool isActive_;
    std::optional<std::string> shortcut_;
    std::optional<std::string> nextRule_;
    std::optional<URL> preview_;
    std::optional<QImage> thumbnail_;
    std::function<bool()> isHovered_;
    std::function<void(bool)> onHover_;
    std::function<void()> onTap_;
};

// The popover's header: the active context (thumbnail with its dot, name, key label) or "NO ACTIVE CONTEXT".
class PopoverHeader : public QWidget {
public:
    explicit PopoverHeader(QWidget* parent = nullptr);
    void showContext(const std::optional<ContextProfile>& active, const std::optional<std::string>& hotkey,
                     const std::optional<URL>& preview);
    QString titleText() const;
    QString subtitleText() const;
    QString keyText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<ContextProfile> active_;
    std::optional<std::string> hotkey_;
    std::optional<QImage> thumbnail_;
};

// One of the three settings rows: icon, title, caption (or the approval button), toggle.
class SettingsRowView : public QWidget {
public:
    SettingsRowView(QString icon, QColor iconColor, QString title, QString accessibleName, std::function<bool()> isOn,
                    std::function<void(bool)> turn, QWidget* parent = nullptr);
    void setCaption(const QString& caption);
    // Replaces the caption with the "Approve in System Settings…" button and disables the toggle.
    void setApproval(std::function<void()> approve);
    QString title() const;
    QString caption() const;
    DHToggle* toggle() const { return toggle_; }
    QPushButton* approvalButton() const { return approve_; }

private:
    QLabel* title_;
    QLabel* caption_;
    QPushButton* approve_;
    DHToggle* toggle_;
};

// One command of the footer.
class FooterRowView : public QWidget {
public:
    FooterRowView(QString label, QString icon, std::optional<QString> kbd, bool disabled, std::function<void()> action,
                  QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    bool isDisabled() const { return disabled_; }
    bool isHovered() const { return hovered_; }
    void click();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString label_;
    bool disabled_;
    std::function<void()> action_;
    bool hovered_ = false;
};

}  // namespace nookery
