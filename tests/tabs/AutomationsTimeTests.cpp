// The time condition: the stored day set and time text behind the chip, its popover and its pills.
#include "AutomationsFixture.h"

#include "tabs/ConditionChip.h"
#include "design/DHButton.h"
#include "tabs/TimeRuleChip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QLineEdit>
#include <QTimeEdit>
#include <QWindow>

namespace nookery::test {
namespace {

using Days = std::optional<std::set<std::int64_t>>;

class AutomationsTimeTest : public AutomationsTest {
protected:
    // Context 1 with one rule (10) whose time condition (11) is `at` on `days`.
    TimeRuleChip& openChip(const std::string& at = "09:00", const std::string& days = "") {
        load({{1, "Work", {rule(10, {timeCondition(11, at, days)})}}});
        open(1);
        return chip();
    }
    TimeRuleChip& chip() { return *conditionRow(0, 0)->timeChip(); }
    TimeRulePopover& popover() {
        if (!chip().popover()) QTest::mouseClick(chip().button(), Qt::LeftButton);
        settle();
        return *chip().popover();
    }
    // The pill of weekday d (1 = Sunday).
    DayPill* pill(std::int64_t day) { return popover().pills().at(size_t(day == 1 ? 6 : day - 2)); }
    std::vector<bool> pillStates() {
        std::vector<bool> states;
        for (auto* p : popover().pills()) states.push_back(p->isOn());
        return states;
    }
};

TEST(AutomationsDaysSummary, NamesTheDaysFromSunday) {
    const std::vector<std::pair<Days, QString>> cases{
        {std::nullopt, "Every day"},
        {std::set<std::int64_t>{}, "Every day"},
        {std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7}, "Every day"},
        {std::set<std::int64_t>{2, 3, 4, 5, 6}, QString::fromUtf8("Mon\u2013Fri")},
        {std::set<std::int64_t>{1, 7}, "Weekends"},
        {std::set<std::int64_t>{2, 3, 4, 5, 6, 7}, "Mon, Tue, Wed, Thu, Fri, Sat"},
        {std::set<std::int64_t>{1, 2}, "Sun, Mon"},
        {std::set<std::int64_t>{2, 4, 6}, "Mon, Wed, Fri"},
        {std::set<std::int64_t>{2, 9}, "Mon, 9"},  // a hand-edited number does not break the chip
    };
    for (const auto& [days, text] : cases) EXPECT_EQ(daysSummary(days), text);
}

TEST(AutomationsTimeLabel, FormatsOnlyTheExactStoredForm) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::vector<std::pair<std::string, QString>> cases{
        {"17:05", "5:05 PM"}, {"09:00", "9:00 AM"}, {"00:15", "12:15 AM"}, {"12:00", "12:00 PM"},
        // Texts the evaluator can never match are shown as stored, so the person sees and fixes them.
        {"9:00", "9:00"},     {"9am", "9am"},       {"24:00", "24:00"},     {" 09:00", " 09:00"},
        {"", "9:00 AM"},
    };
    for (const auto& [stored, label] : cases) EXPECT_EQ(timeChipLabel(stored, english), label) << stored;
    EXPECT_EQ(rule_time::format(QTime(7, 30)), "07:30");
    EXPECT_FALSE(rule_time::parse("7:30"));
    EXPECT_EQ(rule_time::parse("23:59"), QTime(23, 59));
}

TEST_F(AutomationsTimeTest, MondayOffFromEveryDayStoresTheOtherSixDays) {
    openChip();
    EXPECT_EQ(chip().summary(), "Every day");
    EXPECT_EQ(chip().button()->shownText(), QString::fromUtf8("9:00 AM · Every day"));
    EXPECT_EQ(pillStates(), std::vector<bool>(7, true));
    QTest::mouseClick(pill(2), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedTime(1).days, (Days{{1, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(chip().summary(), "Sun, Tue, Wed, Thu, Fri, Sat");
    EXPECT_EQ(pillStates(), (std::vector<bool>{false, true, true, true, true, true, true}));
    // Switching the last missing pill on again stores no set at all, never the seven days.
    QTest::mouseClick(pill(2), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedTime(1).days, std::nullopt);
}

TEST_F(AutomationsTimeTest, PresetsAndTheLastPillOff) {
    openChip("09:00", "[3]");
    QTest::mouseClick(popover().weekdaysButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedTime(1).days, (Days{{2, 3, 4, 5, 6}}));
    EXPECT_EQ(chip().summary(), QString::fromUtf8("Mon\u2013Fri"));
    QTest::mouseClick(popover().everyDayButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedTime(1).days, std::nullopt);

    manager->setPredicateDays(id(1), id(10), id(11), {4});
    settle();
    QTest::mouseClick(pill(4), Qt::LeftButton);
    settle();
    // The empty set is stored as such: every pill off, and the chip still reads every day.
    EXPECT_EQ(storedTime(1).days, (Days{std::set<std::int64_t>{}}));
    EXPECT_EQ(pillStates(), std::vector<bool>(7, false));
    EXPECT_EQ(chip().summary(), "Every day");
}

TEST_F(AutomationsTimeTest, PopoverStaysOpenAcrossThreePillClicks) {
    openChip();
    TimeRulePopover* first = &popover();
    ASSERT_TRUE(first->isVisible());
    for (std::int64_t day : {2, 3, 4}) {
        QTest::mouseClick(pill(day), Qt::LeftButton);
        settle();
        ASSERT_EQ(chip().popover(), first) << "the popover was closed or rebuilt after the pill " << day;
        EXPECT_TRUE(first->isVisible());
    }
    EXPECT_EQ(storedTime(1).days, (Days{{1, 5, 6, 7}}));
}

TEST_F(AutomationsTimeTest, AClickOnTheChipClosesTheOpenPopoverWithoutReopening) {
    openChip();
    popover();
    ASSERT_TRUE(chip().showPopover());
    // A real click on the window, so that the application's popup handling sees it.
    QWindow* window = host->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint overChip = chip().button()->mapTo(host->window(), chip().button()->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, overChip);
    settle();
    EXPECT_FALSE(chip().showPopover());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, overChip);
    settle();
    EXPECT_TRUE(chip().showPopover());
}

TEST_F(AutomationsTimeTest, PickingHalfPastSevenStoresTwoDigitTwentyFourHourText) {
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        load({{1, "Work", {rule(10, {timeCondition(11, "9am")})}}});
        open(1);
        QTimeEdit* field = popover().timeField();
        // A text the formatter cannot read starts the picker at 09:00 and stays as it is until a pick.
        EXPECT_EQ(field->time(), QTime(9, 0));
        EXPECT_EQ(storedTime(1).time, "9am");
        // Picked with the keyboard as a person would: the hour section down twice, the minutes up by 30.
        field->setFocus();
        field->setCurrentSection(QDateTimeEdit::HourSection);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        field->setCurrentSection(QDateTimeEdit::MinuteSection);
        for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_PageUp);
        settle();
        EXPECT_EQ(field->time(), QTime(7, 30));
        EXPECT_EQ(storedTime(1).time, "07:30");
        EXPECT_EQ(chip().timeLabel(), QString("7:30 ") + QLocale().amText());
        redraw.cancel();
        host.reset();
        manager.reset();
        settle();
    }
}

TEST_F(AutomationsTimeTest, ATimeTypedAfterOneClickIsTakenWhole) {
    const QLocale german(QLocale::German, QLocale::Germany), american(QLocale::English, QLocale::UnitedStates);
    struct Case { QLocale locale; const char* typed; QTime shown; const char* stored; };
    for (const Case& c : {Case{german, "2345", QTime(23, 45), "23:45"}, Case{german, "00", QTime(0, 0), "00:00"},
                          Case{german, "0730", QTime(7, 30), "07:30"}, Case{american, "0730", QTime(7, 30), "07:30"}}) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.typed);
        QLocale::setDefault(c.locale);
        openChip("09:00");
        QTimeEdit* field = popover().timeField();
        QLineEdit* text = field->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // One click where the person points, past the digits, then the digits.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 4, text->height() / 2));
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        settle();
        EXPECT_EQ(field->time(), c.shown) << field->text().toStdString();
        EXPECT_EQ(storedTime(1).time, c.stored);
        chip().popover()->close();
        settle();
    }
}

TEST_F(AutomationsTimeTest, ShowingTheStoredConditionWritesNothingBack) {
    openChip("9:00", "[2]");
    popover();
    advance(5);
    // Opening and redrawing never rewrote the text the picker could not read, nor the days.
    EXPECT_EQ(storedTime(1).time, "9:00");
    EXPECT_EQ(storedTime(1).days, (Days{{2}}));
    EXPECT_EQ(chip().timeLabel(), "9:00");
}

TEST_F(AutomationsTimeTest, AnEditSurvivesASwitchThatArrivesWhileThePopoverIsOpen) {
    load({{1, "Work", {rule(10, {timeCondition(11, "09:00")})}}, {2, "Home", {}}});
    open(1);
    TimeRulePopover* shown = &popover();
    // A switch stamps the context (a change of the published contexts) while the popover is open.
    manager->switchToContext(id(1), ContextManager::SwitchTrigger::manual);
    advance(1);
    ASSERT_TRUE(stored(1).lastActivatedAt.has_value());
    ASSERT_EQ(chip().popover(), shown);
    QTest::mouseClick(pill(7), Qt::LeftButton);
    advance(1);
    EXPECT_EQ(storedTime(1).days, (Days{{1, 2, 3, 4, 5, 6}}));
    // The switch's own change is kept: the edit was made on the stored context, not on an old copy.
    EXPECT_TRUE(stored(1).lastActivatedAt.has_value());
    EXPECT_EQ(chip().popover(), shown);
    EXPECT_EQ(chip().summary(), "Sun, Mon, Tue, Wed, Thu, Fri");
}

}  // namespace
}  // namespace nookery::test
