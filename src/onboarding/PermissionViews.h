#pragma once

#include "foundation/Published.h"
#include "platform/HotKeys.h"
#include "platform/SystemSettings.h"

#include <QString>
#include <QWidget>

#include <array>
#include <vector>

class QLabel;

namespace nookery {

class DHButton;
class DHIcon;
class PermissionChecker;

// One permission as a row: icon, title, state and description, and while it is missing, "Grant…" and "Settings".
class PermissionRow : public QWidget {
public:
    enum class Kind { desktop, accessibility, location };

    PermissionRow(Kind kind, PermissionChecker& checker, const QString& displayName, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    bool isGranted() const { return granted_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* descriptionLabel() const { return description_; }
    DHButton* grantButton() const { return grant_; }
    DHButton* settingsButton() const { return settings_; }

    // Draws the row for the checker's current flag.
    void refresh();

    static QString title(Kind kind);
    static QString iconName(Kind kind);
    static QString description(Kind kind, const QString& displayName);
    static SettingsPane settingsPane(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool flag() const;
    void grant();

    Kind kind_;
    PermissionChecker& checker_;
    bool granted_ = false;
    DHIcon* icon_;
    QLabel* title_;
    QWidget* dot_;
    QLabel* status_;
    QLabel* description_;
    DHButton* grant_;
    DHButton* settings_;
};

// The three permission rows. They re-check all three every time they come on screen.
class PermissionRowsView : public QWidget {
public:
    PermissionRowsView(PermissionChecker& checker, const QString& displayName, QWidget* parent = nullptr);

    PermissionRow* row(PermissionRow::Kind kind) const { return rows_[static_cast<int>(kind)]; }

    // The Desktop check, the Accessibility trust asked without a prompt, the Wi-Fi check, in that order.
    static void recheckPermissions(PermissionChecker& checker);
    // Asks for the Accessibility trust with the system's prompt; the answer at that moment is the new flag.
    static void requestAccessibilityAccess(PermissionChecker& checker);

protected:
    void showEvent(QShowEvent* event) override;

private:
    PermissionChecker& checker_;
    std::array<PermissionRow*, 3> rows_{};
    std::vector<Subscription> subscriptions_;
};

// Shown under the permission rows while the session's global hot keys do not work (none can be registered, the
// desktop refused them, or it has not answered yet): a card in the rows' style that says so and what to do
// instead, so a window of three "Granted" rows does not suggest that everything works.
class HotKeysStatusCard : public QWidget {
public:
    explicit HotKeysStatusCard(QWidget* parent = nullptr);

    // Shows the card for `availability`; hidden while hot keys are available.
    void showAvailability(const HotKeyAvailability& availability);
    QLabel* statusLabel() const { return status_; }
    QLabel* descriptionLabel() const { return description_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* status_;
    QLabel* description_;
};

// The content of the "Permissions" window: a header, the rows, and a footer that re-checks or relaunches.
// Without a parent it is the window itself (titled "Permissions", 480 wide, its height following the content;
// closing it never ends the program).
class PermissionsView : public QWidget {
public:
    static constexpr int kWidth = 480;

    PermissionsView(PermissionChecker& checker, const QString& displayName, QWidget* parent = nullptr);

    PermissionRowsView* rows() const { return rows_; }
    HotKeysStatusCard* hotKeysCard() const { return hotKeys_; }
    QLabel* headerText() const { return headerText_; }
    DHButton* recheckButton() const { return recheck_; }
    DHButton* relaunchButton() const { return relaunch_; }

    static QString headerDescription(const QString& displayName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    PermissionChecker& checker_;
    PermissionRowsView* rows_;
    HotKeysStatusCard* hotKeys_;
    QLabel* headerText_;
    DHButton* recheck_;
    DHButton* relaunch_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace nookery
