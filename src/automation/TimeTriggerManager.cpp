/*
 * Keeps a single timer on the earliest coming instant among the contexts' time predicates. Each
 * firing evaluates the rules at an instant and then computes the next timer from the current
 * contexts, clock and calendar. Wake, clock and time-zone events take the same route, with an
 * evaluation first only if the pending instant has passed. scheduledFireDate_ links these steps:
 * it records what the timer stands for, so lateness can be measured against it. Public calls post
 * their work to the main queue, where tasks run after the new contexts are stored.
 */
#include "automation/TimeTriggerManager.h"

#include "automation/RuleEvaluator.h"
#include "automation/TimeSchedule.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "platform/Host.h"
#include "platform/SystemEvents.h"

namespace nookery {

TimeTriggerManager::TimeTriggerManager(Host& host) : host_(host) {}

void TimeTriggerManager::start(SharedContextList contexts, std::weak_ptr<RuleEvaluator> evaluator) {
    contexts_ = std::move(contexts);
    evaluator_ = std::move(evaluator);
    host_.executor->main().post([this, token = guard_.token()] {
        if (!LifetimeGuard::alive(token)) return;
        installObservers();
        scheduleNextTick();
    });
}

void TimeTriggerManager::stop() {
    // The token matters because the manager may be destroyed before the posted task runs.
    host_.executor->main().post([this, token = guard_.token()] {
        if (!LifetimeGuard::alive(token)) return;
        timer_.cancel();
        timer_ = {};
        scheduledFireDate_.reset();
        removeObservers();
        logger_.info("Time trigger manager stopped");
    });
}

void TimeTriggerManager::updateContexts(SharedContextList contexts) {
    contexts_ = std::move(contexts);
    host_.executor->main().post([this, token = guard_.token()] {
        if (!LifetimeGuard::alive(token)) return;
        scheduleNextTick();
    });
}

void TimeTriggerManager::installObservers() {
    // Removing first keeps a repeated start from subscribing twice, which would reschedule twice
    // for each event.
    removeObservers();
    auto& main = host_.executor->main();
    auto token = guard_.token();
    workspaceObserver_ = host_.systemEvents->didWake.subscribeOn(main, [this, token] {
        if (LifetimeGuard::alive(token)) reschedule("wake");
    });
    clockObservers_.push_back(host_.systemEvents->clockDidChange.subscribeOn(main, [this, token] {
        if (LifetimeGuard::alive(token)) reschedule(SystemEvents::kClockDidChangeName);
    }));
    clockObservers_.push_back(host_.systemEvents->timeZoneDidChange.subscribeOn(main, [this, token] {
        if (LifetimeGuard::alive(token)) reschedule(SystemEvents::kTimeZoneDidChangeName);
    }));
}

void TimeTriggerManager::removeObservers() {
    workspaceObserver_.cancel();
    for (auto& observer : clockObservers_) observer.cancel();
    clockObservers_.clear();
}

void TimeTriggerManager::reschedule(const std::string& reason) {
    logger_.info("Rescheduling time trigger (%{public}s)", reason);
    const Date now = host_.executor->clock().now();
    // An instant still ahead needs no catch-up; it is simply worked out again below, which may
    // give another time after a clock or zone change.
    if (scheduledFireDate_ && *scheduledFireDate_ <= now) {
        const Date missed = *scheduledFireDate_;
        // The timer and its date are dropped before evaluating, so the missed instant cannot also
        // be fired by the old timer.
        timer_.cancel();
        timer_ = {};
        scheduledFireDate_.reset();
        // With a pending 09:00, rules at 09:00, 12:00 and 17:00, and a wake at 18:30, this gives
        // 17:00, and only that instant is evaluated.
        const Date catchUp = latestPassedInstant(missed, now);
        logger_.info("Catching up missed time trigger from %{public}s", describeInstant(catchUp));
        evaluate(catchUp);
    }
    scheduleNextTick();
}

Date TimeTriggerManager::latestPassedInstant(Date missed, Date now) const {
    // Several scheduled instants may have passed while the timer could not fire (a long sleep, the clock
    // set forward). The latest of them is the one whose rules are in force now; an earlier one would
    // switch to a context whose time has already been superseded.
    Date latestPassed = missed;
    const Calendar calendar = Calendar::current(host_.executor->clock());
    time_schedule::forEachTimePredicate(contexts_.get(), [&](const ContextProfile&, const TimePredicate& time) {
        auto parsed = parseTimeOfDay(time.time);
        if (!parsed) return;
        // The missed instant is the lower bound, so nothing before it is evaluated again; the
        // search itself reaches back at most seven days.
        auto latest = time_schedule::latestInstant(calendar, *parsed, time, missed, now);
        if (latest && *latest > latestPassed) latestPassed = *latest;
    });
    return latestPassed;
}

void TimeTriggerManager::scheduleNextTick() {
    // Clearing everything first means that returning early below leaves no timer and no date
    // behind.
    timer_.cancel();
    timer_ = {};
    scheduledFireDate_.reset();

    const Date now = host_.executor->clock().now();
    // Read afresh on each call, so a changed time zone takes effect with the next schedule.
    const Calendar calendar = Calendar::current(host_.executor->clock());
    std::optional<Date> best;
    // Its keys point into the predicates of contexts_, which is not replaced during this loop.
    time_schedule::NextInstants nextInstants(calendar, now);
    time_schedule::forEachTimePredicate(contexts_.get(), [&](const ContextProfile&, const TimePredicate& time) {
        const auto& next = nextInstants.of(time);
        if (!next.readable) {
            // One unreadable time is logged and passed over; the other predicates still compete
            // for the timer.
            logger_.error("Invalid time format: %{public}s", time.time);
            return;
        }
        // Keeps the minimum: for candidates 17:00, 09:00 and 12:00 on the same day, best ends at
        // 09:00.
        if (next.instant && (!best || *next.instant < *best)) best = next.instant;
    });

    // Also reached when predicates exist but none yields an instant, such as unreadable times or
    // days without a valid weekday.
    if (!best) {
        logger_.info("No time predicates configured");
        return;
    }
    const double interval = best->timeIntervalSince(now);
    logger_.info("Scheduling next time tick in %ld seconds (at %{public}s)", static_cast<int64_t>(interval),
                 describeInstant(*best));
    // Stored along with the timer because tick() compares it with the clock to tell a late firing
    // from a punctual one.
    scheduledFireDate_ = best;
    timer_ = host_.executor->main().scheduleOnce(interval, [this, token = guard_.token()] {
        if (LifetimeGuard::alive(token)) tick();
    });
}

void TimeTriggerManager::tick() {
    const Date now = host_.executor->clock().now();
    // A timer that fires late (it stood still while the machine slept, and no wake was reported) evaluates
    // the latest instant that has passed, as the catch-up does; one on time evaluates its own instant.
    const Date fire = scheduledFireDate_ ? latestPassedInstant(*scheduledFireDate_, now) : now;
    scheduledFireDate_.reset();
    logger_.info("Time tick fired — re-evaluating rules at %{public}s", describeInstant(fire));
    evaluate(fire);
    // The search accepts only instants strictly after now, so one that has just passed is not
    // scheduled again.
    scheduleNextTick();
}

void TimeTriggerManager::evaluate(Date at) {
    // The lock keeps the evaluator alive for the whole call; if it is already gone, the instant
    // passes without evaluation.
    if (auto evaluator = evaluator_.lock()) evaluator->evaluate(contexts_.get(), at);
}

}  // namespace nookery
