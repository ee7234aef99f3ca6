#pragma once

#include "editor/TabHost.h"
#include "model/ContextProfile.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
#include <QMenu>
class QVBoxLayout;

namespace nookery {

class AutomationRuleRow;
class ContextManager;
class DHButton;
class DHSection;
class WiFiNetworkCache;

// The hot-key card's hint and preview for a context: its key when it has one, else that it has none.
struct HotkeyCardText {
    QString hint;
    QString preview;
};
HotkeyCardText hotkeyCardText(const ContextManager& manager, const UUID& contextID);

// A card of the "Available triggers" grid.
struct TriggerCardSpec {
    QString icon;
    QColor tone;
    QString label;
    QString hint;
    QString preview;
    bool actionable = false;
    std::function<void()> action;
};

class TriggerCard : public QAbstractButton {
public:
    explicit TriggerCard(TriggerCardSpec spec, QWidget* parent = nullptr);
    const TriggerCardSpec& spec() const { return spec_; }
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TriggerCardSpec spec_;
    bool hovering_ = false;
};

// "Add Trigger" / "Add First Trigger": a primary button whose menu adds a time or a Wi-Fi rule. The menu holds
// the manager weakly.
class AddTriggerMenu : public QWidget {
public:
    AddTriggerMenu(std::weak_ptr<ContextManager> manager, QString title, int size, UUID contextID,
                   QWidget* parent = nullptr);
    void setContextID(const UUID& id) { contextID_ = id; }
    DHButton* button() const { return button_; }
    QMenu* menu() const { return menu_.data(); }
    void openMenu();

private:
    std::weak_ptr<ContextManager> manager_;
    UUID contextID_;
    DHButton* button_ = nullptr;
    QPointer<QMenu> menu_;
};

// The Automations tab: the rule cards with "Add Trigger", or, without rules, the introduction and the trigger
// grid; below them how to link a Focus mode. Handed the stored context on every change, it updates in place:
// rule cards are kept by rule id.
class AutomationsSettingsTab : public QWidget, public ContextTabBody {
public:
    struct Options {
        // The name the application shows for itself.
        QString appDisplayName = QStringLiteral("Nookery");
        // The Wi-Fi names for the network pickers; null: the host's shared cache.
        std::shared_ptr<WiFiNetworkCache> networkCache;
    };

    AutomationsSettingsTab(std::shared_ptr<ContextManager> manager, const ContextProfile& context, Options options,
                           QWidget* parent = nullptr);

    void showContext(const ContextProfile& context) override;

    // The rules section, or null while the context has no rules (and the reverse for the introduction).
    DHSection* rulesSection() const { return rules_; }
    QWidget* emptyState() const { return empty_; }
    DHSection* triggerSection() const { return triggers_; }
    DHSection* focusSection() const { return focus_; }
    std::vector<AutomationRuleRow*> ruleRows() const;
    std::vector<TriggerCard*> triggerCards() const { return cards_; }
    AddTriggerMenu* addTriggerMenu() const { return addMenu_; }
    AddTriggerMenu* addFirstTriggerMenu() const { return addFirstMenu_; }
    DHButton* focusSettingsButton() const { return focusButton_; }
    QLabel* focusStep3() const { return step3_; }
    QLabel* emptyTitle() const { return emptyTitle_; }


private:
    void buildRules();
    void buildIntroduction();
    void clearTop();
    void syncRules();
    void refreshTexts();

    std::shared_ptr<ContextManager> manager_;
    ContextProfile context_;
    Options options_;
    QVBoxLayout* root_ = nullptr;
    DHSection* rules_ = nullptr;
    QVBoxLayout* ruleList_ = nullptr;
    std::map<UUID, AutomationRuleRow*> rowByID_;
    AddTriggerMenu* addMenu_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    AddTriggerMenu* addFirstMenu_ = nullptr;
    DHSection* triggers_ = nullptr;
    std::vector<TriggerCard*> cards_;
    DHSection* focus_ = nullptr;
    QLabel* step3_ = nullptr;
    DHButton* focusButton_ = nullptr;
};

}  // namespace nookery
