#pragma once

#include "model/RuleRecords.h"
#include "foundation/UUID.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QTimeEdit;

namespace nookery {

class ContextManager;
class ConditionChip;
class DHButton;

// The stored time of a time condition is always "HH:mm" (two-digit 24-hour hours, two-digit minutes), whatever
// the user's locale: the rule evaluator matches that text exactly.
namespace rule_time {
// The time of a stored text that is exactly "HH:mm" with hours 00-23 and minutes 00-59; none otherwise
// ("9:00", "9am", "24:00", " 09:00").
std::optional<QTime> parse(const QString& stored);
// "HH:mm" of `time` (seconds dropped).
QString format(const QTime& time);
}  // namespace rule_time

// The chip's time: "h:mm" with the locale's AM/PM marker for a well-formed stored text, the stored text as it is
// otherwise (so a text the evaluator can never match is seen and fixed), "9:00 AM" for an empty text.
QString timeChipLabel(const std::string& stored, const QLocale& locale);
// "Every day", "Mon–Fri", "Weekends" or the short day names from Sunday on ("Sun, Mon").
QString daysSummary(const std::optional<std::set<std::int64_t>>& days);
// The days a condition holds on: its set, or the full week without one.
std::set<std::int64_t> effectiveDays(const std::optional<std::set<std::int64_t>>& days);

// Where a condition lives: the manager, and the ids of its context and rule.
struct ConditionRef {
    std::shared_ptr<ContextManager> manager;
    UUID contextID;
    UUID ruleID;
};

// One weekday button of the time popover: a 28 × 28 pt rounded square, accent-filled when on.
class DayPill : public QAbstractButton {
public:
    DayPill(QString label, bool isOn, std::function<void()> action, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

// The popover of a time condition: the time field and the weekday pills with two presets. Every change is
// stored at once; `show` redraws it from the stored condition without writing anything back.
class TimeRulePopover : public QWidget {
public:
    static constexpr int kWidth = 280;

    TimeRulePopover(ConditionRef ref, TimePredicate predicate, QWidget* anchor);

    void showPredicate(const TimePredicate& predicate);

    QTimeEdit* timeField() const { return time_; }
    // The pills in their order, Monday first.
    const std::vector<DayPill*>& pills() const { return pills_; }
    QAbstractButton* everyDayButton() const { return everyDay_; }
    QAbstractButton* weekdaysButton() const { return weekdays_; }

    void toggleDay(std::int64_t day);
    void selectEveryDay();
    void selectWeekdays();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void storeDays(std::set<std::int64_t> days);

    ConditionRef ref_;
    TimePredicate predicate_;
    QPointer<QWidget> anchor_;
    QTimeEdit* time_ = nullptr;
    QAbstractButton* everyDay_ = nullptr;
    QAbstractButton* weekdays_ = nullptr;
    std::vector<DayPill*> pills_;
    bool showing_ = false;
};

// The time condition's chip: "9:00 AM · Mon–Fri ⌄". A click opens the popover below it; a click on the chip
// while the popover is open closes it.
class TimeRuleChip : public QWidget {
public:
    TimeRuleChip(ConditionRef ref, TimePredicate predicate, QWidget* parent = nullptr);
    ~TimeRuleChip() override;

    void showPredicate(const TimePredicate& predicate);
    const TimePredicate& predicate() const { return predicate_; }

    ConditionChip* button() const { return chip_; }
    QString timeLabel() const;
    QString summary() const;
    // The open popover, or null.
    TimeRulePopover* popover() const;
    bool showPopover() const { return popover() != nullptr; }
    void togglePopover();

private:
    void redraw();

    ConditionRef ref_;
    TimePredicate predicate_;
    ConditionChip* chip_ = nullptr;
    QPointer<TimeRulePopover> popover_;
};

}  // namespace nookery
