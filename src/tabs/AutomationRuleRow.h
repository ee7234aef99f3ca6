#pragma once

#include "model/AutomationRule.h"
#include "model/ContextProfile.h"
#include "tabs/TimeRuleChip.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QLabel;
#include <QMenu>
class QVBoxLayout;

namespace nookery {

class RuleIconButton;
class WiFiNetworkCache;
class WiFiPicker;

// "Can fire at the same time as a rule in "Home"" or "… as rules in "Home", "Work"": the other contexts'
// names, quoted, each once, in plain text order.
QString conflictText(const std::vector<RuleConflict>& conflicts);
// A tooltip that shows `text` literally, whatever it holds.
QString plainTextToolTip(const QString& text);

// The small amber "Conflict" badge; its tooltip is the conflict text.
class ConflictBadge : public QWidget {
public:
    explicit ConflictBadge(QWidget* parent = nullptr);
    void setConflictText(const QString& text);
    const QString& conflictText() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// One condition of a rule: its kind tile and caption, its editor and a remove button.
class PredicateRow : public QWidget {
public:
    PredicateRow(ConditionRef ref, const Predicate& predicate, std::shared_ptr<WiFiNetworkCache> cache,
                 QWidget* parent = nullptr);
    void showPredicate(const Predicate& predicate);

    const UUID& predicateID() const { return id_; }
    QString caption() const;
    TimeRuleChip* timeChip() const { return timeChip_; }
    WiFiPicker* wifiPicker() const { return wifiPicker_; }
    RuleIconButton* removeButton() const { return remove_; }
    void removeCondition();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConditionRef ref_;
    UUID id_;
    QLabel* caption_ = nullptr;
    TimeRuleChip* timeChip_ = nullptr;
    WiFiPicker* wifiPicker_ = nullptr;
    RuleIconButton* remove_ = nullptr;
};

// "+ Add condition": a menu of the condition kinds the rule lacks; dimmed and closed when it has both.
class AddPredicateMenu : public QAbstractButton {
public:
    AddPredicateMenu(ConditionRef ref, QWidget* parent = nullptr);
    void showRule(const AutomationRule& rule);

    bool hasTime() const { return hasTime_; }
    bool hasWiFi() const { return hasWiFi_; }
    QMenu* menu() const { return menu_.data(); }
    void openMenu();
    void addPredicate(TriggerType kind);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConditionRef ref_;
    bool hasTime_ = false;
    bool hasWiFi_ = false;
    QPointer<QMenu> menu_;
};

// The card of one automation rule: "When all of these…", the conflict badge, the delete button, one row per
// condition and the add menu. Redrawn in place: condition rows are kept by condition id, so an editor's open
// popover or manual entry survives a change.
class AutomationRuleRow : public QWidget {
public:
    AutomationRuleRow(std::shared_ptr<ContextManager> manager, const AutomationRule& rule,
                      const ContextProfile& context, std::shared_ptr<WiFiNetworkCache> cache,
                      QWidget* parent = nullptr);

    void showRule(const AutomationRule& rule, const ContextProfile& context);

    const UUID& ruleID() const { return rule_.id; }
    // The badge, or null when the rule has no conflict.
    ConflictBadge* conflictBadge() const;
    RuleIconButton* deleteButton() const { return delete_; }
    AddPredicateMenu* addMenu() const { return addMenu_; }
    // The condition rows in their order.
    std::vector<PredicateRow*> predicateRows() const;
    void deleteRule();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<ContextManager> manager_;
    AutomationRule rule_;
    ContextProfile context_;
    std::shared_ptr<WiFiNetworkCache> cache_;
    ConflictBadge* badge_ = nullptr;
    RuleIconButton* delete_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::map<UUID, PredicateRow*> rowByID_;
    AddPredicateMenu* addMenu_ = nullptr;
};

}  // namespace nookery
