/*
 * Checks when a time rule comes due and which context it then selects, on a simulated clock with
 * simulated timers. A fixture wires a RuleEvaluator and a TimeTriggerManager to one test host; the
 * evaluator's callback appends matched context ids to a list and the manager's log lines are
 * captured, so a test can read both the outcome and the schedule. The manager defers its work to a
 * later turn, so the queue has to run after a start, an update, a stop or a system event before
 * the result shows. A second fixture repeats this in Berlin around the days when the clocks
 * change.
 */
#include "AutomationTestHost.h"

#include "automation/RuleEvaluator.h"
#include "automation/TimeTriggerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;

class TimeTriggerTest : public ::testing::Test {
protected:
    // The start time and zone are parameters so that a derived fixture can reuse the same wiring
    // elsewhere. The default is a Monday, 30 seconds before 09:00, so a 09:00 rule is first due in
    // 30 seconds.
    explicit TimeTriggerTest(Date start = utc(2024, 1, 1, 8, 59, 30), std::string zone = "UTC")
        : env(start, std::move(zone)),
          evaluator(std::make_shared<RuleEvaluator>(*env.host, [this](const UUID& id) { matches.push_back(id); })),
          manager(std::make_unique<TimeTriggerManager>(*env.host)) {}

    // Starting only queues the scheduling, so the queue is run here. A test that wants to see the
    // state in between calls manager->start itself.
    void start(std::vector<ContextProfile> contexts) {
        manager->start(std::move(contexts), evaluator);
        env.run();
    }
    std::vector<std::string> lines() const { return messagesOf(log, "TimeTriggerManager"); }
    // Moves the clock (and every timer) to the instant.
    void advanceTo(Date instant) { env.advance(instant.timeIntervalSince(env.now())); }

    // Declared first because the evaluator and the manager are built from its host. Members are
    // destroyed in reverse order, so the manager is gone before the host is.
    AutomationTestHost env;
    std::vector<UUID> matches;
    std::shared_ptr<RuleEvaluator> evaluator;
    std::unique_ptr<TimeTriggerManager> manager;
    // Built after the manager, so it holds only what is logged once the fixture is wired.
    LogCapture log;
};

TEST_F(TimeTriggerTest, StartSchedulesOnALaterTurn) {
    manager->start({context("Work", {rule({timeAt("09:00")})})}, evaluator);
    // The work is still queued at this point, so there is no fire date yet.
    EXPECT_FALSE(manager->scheduledFireDate());
    env.run();
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 1, 9, 0));
    EXPECT_THAT(lines(), ElementsAre("Scheduling next time tick in 30 seconds (at 2024-01-01 09:00:00 +0000)"));
    // The timer itself must agree with the logged delay: 09:00:00 less 08:59:30 is 30 seconds.
    EXPECT_EQ(env.executor->nextTimerDelay(), 30.0);
}

TEST_F(TimeTriggerTest, TickEvaluatesTheScheduledInstantThenSchedulesTheNextDay) {
    auto work = context("Work", {rule({timeAt("09:00")})});
    auto late = context("Late", {rule({timeAt("09:00")})});
    start({work, late});
    EXPECT_EQ(env.executor->pendingTimerCount(), 1u);  // one timer for both predicates

    env.advance(30);
    // Both contexts hold at 09:00, yet only the first one is reported, so the order of the
    // contexts decides a tie.
    EXPECT_THAT(matches, ElementsAre(work.id));
    EXPECT_THAT(lines(), ElementsAre("Scheduling next time tick in 30 seconds (at 2024-01-01 09:00:00 +0000)",
                                     "Time tick fired — re-evaluating rules at 2024-01-01 09:00:00 +0000",
                                     "Scheduling next time tick in 86400 seconds (at 2024-01-02 09:00:00 +0000)"));
    // The rule names no weekdays, so it is due again a full day later, 86400 seconds after this
    // tick.
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 2, 9, 0));
}

TEST_F(TimeTriggerTest, AnInstantOfThePresentMinuteThatHasPassedIsSkipped) {
    env.clock().setNow(utc(2024, 1, 1, 9, 0, 30));
    start({context("Work", {rule({timeAt("09:00")})})});
    // Today's 09:00 is 30 seconds past, so the wait is 86400 - 30 = 86370 seconds. The empty match
    // list below shows that starting does not catch up an instant that passed before the start.
    EXPECT_THAT(lines(), ElementsAre("Scheduling next time tick in 86370 seconds (at 2024-01-02 09:00:00 +0000)"));
    EXPECT_TRUE(matches.empty());
}

TEST_F(TimeTriggerTest, SchedulesTheEarliestInstantOverDaysAhead) {
    struct Case {
        std::vector<Predicate> predicates;
        std::optional<Date> expected;
    };
    // Now: Sunday 2024-01-07 10:00 UTC.
    const Date now = utc(2024, 1, 7, 10, 0);
    // Weekday sets count from Sunday as 1 to Saturday as 7. A time without a set may fire on any
    // day.
    const Case cases[] = {
        // Sunday only, after its time today: next Sunday.
        {{timeAt("09:00", std::set<std::int64_t>{1})}, utc(2024, 1, 14, 9, 0)},
        // Later today.
        {{timeAt("10:01", std::set<std::int64_t>{1})}, utc(2024, 1, 7, 10, 1)},
        // Weekdays: Monday.
        {{timeAt("08:00", std::set<std::int64_t>{2, 3, 4, 5, 6})}, utc(2024, 1, 8, 8, 0)},
        // Saturday: six days ahead.
        {{timeAt("23:59", std::set<std::int64_t>{7})}, utc(2024, 1, 13, 23, 59)},
        // The earliest of several predicates wins, whatever their order.
        {{timeAt("18:00"), timeAt("12:00"), timeAt("11:00", std::set<std::int64_t>{3})}, utc(2024, 1, 7, 12, 0)},
        // Weekday numbers outside 1...7 never come.
        {{timeAt("09:00", std::set<std::int64_t>{0})}, std::nullopt},
        {{timeAt("09:00", std::set<std::int64_t>{8})}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Puts the clock back to the same instant for each case, so that no case depends on the
        // ones before it.
        env.clock().setNow(now);
        std::vector<ContextProfile> contexts;
        // Each predicate gets a context of its own, so the earliest instant has to be found across
        // contexts and not just within one rule.
        for (const auto& p : c.predicates) contexts.push_back(context("C", {rule({p})}));
        // The manager has not been started in this test; updating the contexts is enough to make
        // it schedule.
        manager->updateContexts(contexts);
        env.run();
        EXPECT_EQ(manager->scheduledFireDate(), c.expected)
            << (c.expected ? describeInstant(*c.expected) : std::string("none"));
        // The last two cases follow cases that set a timer, so this also checks that an old timer
        // is dropped when no instant is left.
        EXPECT_EQ(manager->hasPendingTimer(), c.expected.has_value());
    }
    EXPECT_TRUE(matches.empty());
    // Seven days less one hour is 604800 - 3600 = 601200 seconds. For Saturday, six days and 13 h
    // 59 min are 518400 + 50340 = 568740 seconds.
    EXPECT_TRUE(log.contains("Scheduling next time tick in 601200 seconds (at 2024-01-14 09:00:00 +0000)"));
    EXPECT_TRUE(log.contains("Scheduling next time tick in 568740 seconds (at 2024-01-13 23:59:00 +0000)"));
}

TEST_F(TimeTriggerTest, NothingToScheduleLeavesItRunningIdle) {
    start({context("Office", {rule({onWiFi("Office")})}), context("Plain")});
    EXPECT_THAT(lines(), ElementsAre("No time predicates configured"));
    EXPECT_FALSE(manager->hasPendingTimer());
    // The observers are in place although there is no timer, so having nothing to schedule is not
    // the same as being stopped.
    EXPECT_TRUE(manager->observersInstalled());
}

TEST_F(TimeTriggerTest, AnUnreadableTimeIsLoggedAndTheOthersAreScheduled) {
    // One text is not in the expected form and the other has an hour out of range. Each costs only
    // its own rule, and the messages follow the order of the contexts and rules.
    start({context("Odd", {rule({timeAt("9am")}), rule({timeAt("25:00")})}), context("Work", {rule({timeAt("09:00")})})});
    EXPECT_THAT(lines(), ElementsAre("Invalid time format: 9am", "Invalid time format: 25:00",
                                     "Scheduling next time tick in 30 seconds (at 2024-01-01 09:00:00 +0000)"));
}

TEST_F(TimeTriggerTest, UpdatingContextsReplacesTheTimerWithoutEvaluating) {
    start({context("Work", {rule({timeAt("09:00")})})});
    auto later = context("Later", {rule({timeAt("10:00")})});
    manager->updateContexts({later});
    EXPECT_EQ(manager->contexts().size(), 1u);
    env.run();
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 1, 10, 0));
    // The count would be 2 if the 09:00 timer had been left beside the new one.
    EXPECT_EQ(env.executor->pendingTimerCount(), 1u);
    env.advance(30);  // the old 09:00 timer is gone
    EXPECT_TRUE(matches.empty());
    advanceTo(utc(2024, 1, 1, 10, 0));
    EXPECT_THAT(matches, ElementsAre(later.id));
}

TEST_F(TimeTriggerTest, WakeCatchesUpTheMissedInstantAndSchedulesAgain) {
    auto work = context("Work", {rule({timeAt("09:00")})});
    env.clock().setNow(utc(2024, 1, 1, 8, 55));
    start({work});
    env.sleep(15 * 60);  // asleep from 08:55 to 09:10: the timer could not fire
    env.events->didWake.send();
    EXPECT_TRUE(matches.empty());  // handled on a later turn
    env.run();
    EXPECT_THAT(matches, ElementsAre(work.id));
    // The wake comes at 09:10, so the next 09:00 is 86400 - 600 = 85800 seconds away. The missed
    // instant is evaluated as 09:00 and not as the present 09:10, at which the rule would not
    // hold.
    EXPECT_THAT(lines(), ElementsAre("Scheduling next time tick in 300 seconds (at 2024-01-01 09:00:00 +0000)",
                                     "Rescheduling time trigger (wake)",
                                     "Catching up missed time trigger from 2024-01-01 09:00:00 +0000",
                                     "Scheduling next time tick in 85800 seconds (at 2024-01-02 09:00:00 +0000)"));
    // The old timer does not fire the same instant again.
    env.advance(300);
    // Sleep held the old timer with its 300 seconds still to run. Left in place it would come due
    // at 09:15, which is where the clock now stands.
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(TimeTriggerTest, WakeBeforeTheInstantOnlySchedulesAgain) {
    start({context("Work", {rule({timeAt("09:00")})})});
    // Ten seconds asleep bring the clock to 08:59:40, with 20 seconds to go. The suspended timer
    // still has 30 and would be 10 seconds late, so the wake has to replace it.
    env.sleep(10);
    env.events->didWake.send();
    env.run();
    EXPECT_TRUE(matches.empty());
    EXPECT_THAT(lines(), ElementsAre("Scheduling next time tick in 30 seconds (at 2024-01-01 09:00:00 +0000)",
                                     "Rescheduling time trigger (wake)",
                                     "Scheduling next time tick in 20 seconds (at 2024-01-01 09:00:00 +0000)"));
}

TEST_F(TimeTriggerTest, LongSleepCatchesUpTheLatestPassedInstant) {
    // Friday 2024-01-05 17:00: the evening rule is due at 18:00; the Mac sleeps until Monday 09:30, after the
    // Monday 09:00 rule. The morning rule is the one in force.
    auto evening = context("Evening", {rule({timeAt("18:00", std::set<std::int64_t>{6})})});
    auto morning = context("Morning", {rule({timeAt("09:00", std::set<std::int64_t>{2})})});
    env.clock().setNow(utc(2024, 1, 5, 17, 0));
    start({evening, morning});
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 5, 18, 0));
    env.sleep(utc(2024, 1, 8, 9, 30).timeIntervalSince(env.now()));
    env.events->didWake.send();
    env.run();
    // Friday 18:00 and Monday 09:00 have both passed. Evaluating them one after the other would
    // report the evening context too; just the latest one counts.
    EXPECT_THAT(matches, ElementsAre(morning.id));
    EXPECT_TRUE(log.contains("Catching up missed time trigger from 2024-01-08 09:00:00 +0000"));
    // Seen from Monday 09:30, Friday 18:00 comes before the next Monday 09:00.
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 12, 18, 0));
}

TEST_F(TimeTriggerTest, ALateTickWithoutAWakeEvaluatesTheLatestPassedInstant) {
    // The same long sleep, but no wake arrives: the suspended timer goes on counting after the sleep and
    // fires an hour later, on Monday at 10:30. The Friday instant it stood for has been superseded.
    auto evening = context("Evening", {rule({timeAt("18:00", std::set<std::int64_t>{6})})});
    auto morning = context("Morning", {rule({timeAt("09:00", std::set<std::int64_t>{2})})});
    env.clock().setNow(utc(2024, 1, 5, 17, 0));
    start({evening, morning});
    env.sleep(utc(2024, 1, 8, 9, 30).timeIntervalSince(env.now()));
    // On Friday at 17:00 the timer had one hour to run. That hour passes on Monday from 09:30 to
    // 10:30.
    env.advance(3600);
    ASSERT_EQ(env.now(), utc(2024, 1, 8, 10, 30));
    // A tick must not simply evaluate the date it was set for. It looks for the latest instant due
    // by now, here Monday 09:00.
    EXPECT_THAT(matches, ElementsAre(morning.id));
    EXPECT_TRUE(log.contains("Time tick fired — re-evaluating rules at 2024-01-08 09:00:00 +0000"));
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 12, 18, 0));

    // A tick on time still evaluates its own instant.
    advanceTo(utc(2024, 1, 12, 18, 0));
    EXPECT_THAT(matches, ElementsAre(morning.id, evening.id));
    EXPECT_TRUE(log.contains("Time tick fired — re-evaluating rules at 2024-01-12 18:00:00 +0000"));
}

TEST_F(TimeTriggerTest, ClockSetForwardCatchesUpWithTheNotificationNameAsReason) {
    auto work = context("Work", {rule({timeAt("09:00")})});
    start({work});
    // The clock jumps over 09:00 while the timer still has its 30 seconds to run, so the change
    // event and not a tick has to deliver the missed instant.
    env.clock().setNow(utc(2024, 1, 1, 9, 0, 40));
    env.events->clockDidChange.send();
    env.run();
    EXPECT_THAT(matches, ElementsAre(work.id));
    // Clock and zone changes give the notification name as the reason, where a wake gives the
    // plain word.
    EXPECT_TRUE(log.contains("Rescheduling time trigger (NSSystemClockDidChangeNotification)"));
}

TEST_F(TimeTriggerTest, ClockSteppedBackNeverSwitchesEarly) {
    auto work = context("Work", {rule({timeAt("09:00")})});
    start({work});  // 08:59:30, timer in 30 s
    // The target remains 09:00 but is now 3630 seconds away, so the 30-second timer has to be
    // replaced.
    env.clock().setNow(utc(2024, 1, 1, 7, 59, 30));
    env.events->clockDidChange.send();
    env.run();
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 1, 9, 0));
    env.advance(30);  // when the old timer would have fired: 08:00 on the wall clock
    EXPECT_TRUE(matches.empty());
    // Stops one second short, to pin the switch to 09:00:00 itself.
    advanceTo(utc(2024, 1, 1, 8, 59, 59));
    EXPECT_TRUE(matches.empty());
    env.advance(1);
    EXPECT_THAT(matches, ElementsAre(work.id));
}

TEST_F(TimeTriggerTest, TimeZoneChangeRecomputesTheInstantInTheNewZone) {
    auto work = context("Work", {rule({timeAt("09:00")})});
    env.clock().setNow(utc(2024, 1, 1, 7, 30));
    start({work});
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 1, 9, 0));
    // Only the zone changes; the instant is still 07:30 UTC. In January 09:00 in Berlin is 08:00
    // UTC, an hour earlier than the old target, and it has not passed yet, so there is nothing to
    // catch up.
    env.clock().setTimeZoneID("Europe/Berlin");  // now 08:30 in Berlin
    env.events->timeZoneDidChange.send();
    env.run();
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(log.contains("Rescheduling time trigger (NSSystemTimeZoneDidChangeNotification)"));
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 1, 8, 0));
    advanceTo(utc(2024, 1, 1, 8, 0));
    EXPECT_THAT(matches, ElementsAre(work.id));
}

TEST_F(TimeTriggerTest, StopDropsTimerAndObserversOnALaterTurn) {
    start({context("Work", {rule({timeAt("09:00")})})});
    manager->stop();
    // Stopping is deferred like starting, so the timer is still there until the queue runs.
    EXPECT_TRUE(manager->hasPendingTimer());
    env.run();
    EXPECT_FALSE(manager->hasPendingTimer());
    EXPECT_FALSE(manager->scheduledFireDate());
    EXPECT_FALSE(manager->observersInstalled());
    EXPECT_EQ(lines().back(), "Time trigger manager stopped");
    // A sleep, a wake and another hour of timers cover the ways in which the manager could still
    // act. The stop message must remain the last line.
    env.sleep(3600);
    env.events->didWake.send();
    env.advance(3600);
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(lines().back(), "Time trigger manager stopped");
}

TEST_F(TimeTriggerTest, WithoutTheEvaluatorTicksStillReschedule) {
    start({context("Work", {rule({timeAt("09:00")})})});
    // The fixture gives up its reference. The missing match at 09:00 shows that the manager does
    // not keep the evaluator alive, and the new date shows that the tick goes on to schedule all
    // the same.
    evaluator.reset();
    env.advance(30);
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 1, 2, 9, 0));
}

TEST_F(TimeTriggerTest, ReleasedManagerLeavesNothingBehindThatActs) {
    start({context("Work", {rule({timeAt("09:00")})})});
    // Released without a stop, with a timer and observers outstanding. Neither the wake nor the
    // passing of 09:00 may reach the destroyed manager.
    manager.reset();
    env.events->didWake.send();
    env.advance(60);
    EXPECT_TRUE(matches.empty());
}

class BerlinTimeTriggerTest : public TimeTriggerTest {
protected:
    // Noon on the day before the spring change. Berlin is at UTC+1 then, and at UTC+2 from 01:00
    // UTC on the 31st.
    BerlinTimeTriggerTest() : TimeTriggerTest(local("Europe/Berlin", 2024, 3, 30, 12, 0), "Europe/Berlin") {}
};

TEST_F(BerlinTimeTriggerTest, SkippedTimeFiresAtTheNextValidTimeAndSwitches) {
    // 02:30 does not exist on Sunday 2024-03-31; the clocks jump from 02:00 to 03:00 (01:00 UTC).
    auto night = context("Night", {rule({timeAt("02:30")})});
    start({night});
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 3, 31, 1, 0));
    EXPECT_TRUE(log.contains("(at 2024-03-31 01:00:00 +0000)"));
    advanceTo(utc(2024, 3, 31, 1, 0));
    // The tick comes at 03:00 local time and the rule says 02:30, so the evaluation has to accept
    // this instant as standing for the skipped time.
    EXPECT_THAT(matches, ElementsAre(night.id));
    // The next day has 02:30 again (00:30 UTC in summer time).
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 4, 1, 0, 30));
}

TEST_F(BerlinTimeTriggerTest, RepeatedTimeFiresOnceAtItsFirstOccurrence) {
    env.clock().setNow(local("Europe/Berlin", 2024, 10, 26, 12, 0));
    auto night = context("Night", {rule({timeAt("02:30")})});
    start({night});
    // On 27 October 02:30 comes first in summer time, at 00:30 UTC, and again one hour later in
    // winter time.
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 10, 27, 0, 30));
    advanceTo(utc(2024, 10, 27, 0, 30));
    EXPECT_THAT(matches, ElementsAre(night.id));
    // Not again at the second 02:30 (01:30 UTC): the next tick is Monday 02:30 in winter time.
    EXPECT_EQ(manager->scheduledFireDate(), utc(2024, 10, 28, 1, 30));
    // One minute past the second 02:30, so a repeated tick would have shown by now.
    advanceTo(utc(2024, 10, 27, 1, 31));
    EXPECT_EQ(matches.size(), 1u);
}

TEST_F(BerlinTimeTriggerTest, ADayThatSkipsAnHourIsAnHourShorter) {
    auto morning = context("Morning", {rule({timeAt("09:00")})});
    env.clock().setNow(local("Europe/Berlin", 2024, 3, 30, 9, 0, 30));
    start({morning});
    // The wait is a day less the skipped hour and the 30 seconds already gone: 86400 - 3600 - 30 =
    // 82770. Adding a fixed 24 hours to the last 09:00 would give 08:00 UTC, an hour late.
    EXPECT_TRUE(log.contains("Scheduling next time tick in 82770 seconds (at 2024-03-31 07:00:00 +0000)"));
}

}  // namespace
}  // namespace nookery
