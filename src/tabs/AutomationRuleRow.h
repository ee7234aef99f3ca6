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

#include <QBoxLayout>
#include <QMenu>

class QLabel;

namespace nookery {

class RuleIconButton;
class WiFiNetworkCache;
class WiFiPicker;

// Shows one row widget per item in `layout`, in the items' order, keeping the row of an id shown before (handed
// its item by `update`, so its own state lives on) and making one for a new id (`make`); rows of ids no longer
// present are removed. An id that appears twice (a hand-edited file) is shown once, at its first place.
template <class Item, class Row, class IdOf, class Make, class Update>
void syncRowsByID(QBoxLayout* layout, std::map<UUID, Row*>& rows, const std::vector<Item>& items, IdOf idOf,
                  Make make, Update update) {
    std::map<UUID, Row*> kept;
    std::vector<Row*> ordered;
    for (const auto& item : items) {
        const UUID id = idOf(item);
        if (kept.count(id)) continue;
        Row* row = nullptr;
        if (auto found = rows.find(id); found != rows.end()) {
            row = found->second;
            rows.erase(found);
            update(row, item);
        } else {
            row = make(item);
        }
        kept[id] = row;
        ordered.push_back(row);
    }
    for (auto& [id, row] : rows) {
        layout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows = std::move(kept);
    for (int index = 0; index < int(ordered.size()); ++index) {
        if (layout->indexOf(ordered[size_t(index)]) == index) continue;
        layout->removeWidget(ordered[size_t(index)]);
        layout->insertWidget(index, ordered[size_t(index)]);
    }
}

// "Can fire at the same time as a rule in "Home"" or "… as rules in "Home", "Work"": the names of the contexts
// of the conflicting rules, quoted, each once, in plain text order.
QString conflictText(const std::vector<std::string>& contextNames);

// The small amber "Conflict" badge; its tooltip is the conflict text.
class ConflictBadge : public QWidget {
public:
    explicit ConflictBadge(QWidget* parent = nullptr);
    void setConflictText(const QString& text);
    const QString& conflictText() const { return text_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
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
