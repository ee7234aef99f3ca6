/*
 * Checks the text announcing the next time-driven switch: which conditions count, which context
 * wins and how the time left is worded. A test sets up the simulated clock and contexts, then
 * reads nextScheduledSwitchText. The answer follows the current clock, zone and context list, so
 * no executor run is needed between an edit and the read. Unless a test moves it, the clock stands
 * at Monday 08:00 UTC.
 */
#include "AutomationEngineFixture.h"

namespace nookery::test {
namespace {

class NextSwitchTextTest : public AutomationEngineTest {};

TEST_F(NextSwitchTextTest, NamesTheContextTheClockTimeAndHowSoon) {
    sim.executor->clock().setNow(mondayAt(8, 0, 30));
    startWith({context("Work", {{timeAt("10:15")}})});
    // From 08:00:30 to 10:15:00 is 2h 14m 30s; the odd seconds are dropped, not rounded up.
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Work at 10:15 AM (in 2h 14m)");
}

TEST_F(NextSwitchTextTest, NothingWhileAutomationsAreOff) {
    startWith({context("Work", {{timeAt("10:15")}})}, /*automations=*/false);
    EXPECT_EQ(manager->nextScheduledSwitchText(), std::nullopt);
}

TEST_F(NextSwitchTextTest, RelativeTextByWholeSecondsLeft) {
    startWith({context("Work", {{timeAt("10:15")}})});
    struct Case {
        double secondsLeft;
        const char* text;
    };
    // The cases sit on the edges. The time left is cut to whole seconds, so 59.9 counts as 59 and
    // reads as soon. Minutes appear from 60, hours from 3600, and zero minutes are still written
    // after an hour.
    const Case cases[] = {
        {0.5, "Next: Work at 10:15 AM (soon)"},      {59, "Next: Work at 10:15 AM (soon)"},
        {59.9, "Next: Work at 10:15 AM (soon)"},     {60, "Next: Work at 10:15 AM (in 1m)"},
        {3599, "Next: Work at 10:15 AM (in 59m)"},   {3600, "Next: Work at 10:15 AM (in 1h 0m)"},
        {3659, "Next: Work at 10:15 AM (in 1h 0m)"}, {7 * 3600 + 5 * 60, "Next: Work at 10:15 AM (in 7h 5m)"},
    };
    for (const auto& c : cases) {
        sim.executor->clock().setNow(mondayAt(10, 15).addingTimeInterval(-c.secondsLeft));
        EXPECT_EQ(manager->nextScheduledSwitchText(), c.text) << c.secondsLeft;
    }
}

TEST_F(NextSwitchTextTest, OnlyTimeConditionsCount) {
    startWith({context("Office", {{onWiFi("Office")}}), context("Lab", {{timeAt("13:00"), onWiFi("Lab")}})});
    // The Wi-Fi condition of the second rule is not looked at.
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Lab at 1:00 PM (in 5h 0m)");
}

TEST_F(NextSwitchTextTest, NothingWithoutAnUpcomingTime) {
    // Odd gives no instant: 9am is not in the hour:minute form, and weekdays run from 1 for Sunday
    // to 7, so 0 and 8 match no day.
    startWith({context("Office", {{onWiFi("Office")}}), context("Plain"),
               context("Odd", {{timeAt("9am")}, {timeAt("09:00", std::set<std::int64_t>{0, 8})}})});
    EXPECT_EQ(manager->nextScheduledSwitchText(), std::nullopt);
}

TEST_F(NextSwitchTextTest, TheEarlierContextWinsATie) {
    // First leads the list but is due at 12:00, so the instant decides and list order only settles
    // the tie at 09:30.
    startWith({context("First", {{timeAt("12:00")}}), context("Second", {{timeAt("09:30")}}),
               context("Third", {{timeAt("09:30")}})});
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Second at 9:30 AM (in 1h 30m)");
}

TEST_F(NextSwitchTextTest, TheSameTimeOnOtherDaysIsWorkedOutApart) {
    // Monday 08:00: Wednesday's 09:30 is two days off, the daily one today.
    startWith({context("Midweek", {{timeAt("09:30", std::set<std::int64_t>{4})}}), context("Daily", {{timeAt("09:30")}}),
               context("Again", {{timeAt("09:30", std::set<std::int64_t>{4})}})});
    // Midweek's instant is 49h 30m away. If equal clock times shared one result regardless of
    // their days, Midweek would tie with Daily and win by list order.
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Daily at 9:30 AM (in 1h 30m)");
}

TEST_F(NextSwitchTextTest, APassedTimeIsDescribedOnItsNextAllowedDay) {
    // Monday 08:00; the hours go past 24.
    startWith({context("Midweek", {{timeAt("08:10", std::set<std::int64_t>{4})}}),
               context("Sunday", {{timeAt("07:00", std::set<std::int64_t>{1})}})});
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Midweek at 8:10 AM (in 48h 10m)");
    // Sunday's 07:00 passed yesterday: next Sunday, six days less an hour ahead.
    manager->deleteContext(manager->contexts->front().id);
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Sunday at 7:00 AM (in 143h 0m)");
}

TEST_F(NextSwitchTextTest, FollowsTheLiveListAndTheClockZone) {
    startWith({context("Work", {{timeAt("10:15")}})});
    manager->createContext("Early", "person");
    ContextProfile early = manager->contexts->back();
    // Only the rules are borrowed from the built context; early keeps its own id, under which the
    // update is made.
    early.automationRules = context("Early", {{timeAt("08:45")}}).automationRules;
    manager->updateContext(early, early.id);
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Early at 8:45 AM (in 45m)");
    // 08:00 UTC is 09:00 in Berlin: 10:15 Berlin is 75 minutes away, 08:45 tomorrow.
    sim.executor->clock().setTimeZoneID("Europe/Berlin");
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Work at 10:15 AM (in 1h 15m)");
}

TEST_F(NextSwitchTextTest, ASkippedTimeShowsItsOwnClockTime) {
    // Saturday 2024-03-30 12:00 in Berlin; 02:30 on Sunday falls in the skipped hour and comes at 03:00.
    sim.executor->clock().setTimeZoneID("Europe/Berlin");
    sim.executor->clock().setNow(mondayAt(11, 0, 0, 89));  // 2024-03-30 11:00 UTC
    startWith({context("Night", {{timeAt("02:30")}})});
    // The label keeps the rule's 2:30, while the duration runs to the real instant: 03:00 summer
    // time is 01:00 UTC, 14 hours after 11:00 UTC.
    EXPECT_EQ(manager->nextScheduledSwitchText(), "Next: Night at 2:30 AM (in 14h 0m)");
}

}  // namespace
}  // namespace nookery::test
