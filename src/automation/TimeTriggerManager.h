#pragma once

#include "automation/SharedContextList.h"
#include "model/ContextProfile.h"
#include "foundation/Date.h"
#include "foundation/Executor.h"
#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class RuleEvaluator;
struct Host;

// Makes time-of-day rules fire: one one-shot timer at the earliest upcoming instant named by any time
// predicate; when it fires, the rules are evaluated at that instant and the next timer is set. A wake, a clock
// change or a time-zone change catches up an instant that passed meanwhile and computes the schedule again.
// Main thread only.
class TimeTriggerManager {
public:
    explicit TimeTriggerManager(Host& host);

    // Keeps the contexts and the evaluator (weakly); on a later turn installs the observers and schedules.
    void start(SharedContextList contexts, std::weak_ptr<RuleEvaluator> evaluator);
    // On a later turn: drops the timer and the observers. The contexts and the evaluator stay.
    void stop();
    // Keeps the new list at once and schedules again on a later turn; evaluates nothing.
    void updateContexts(SharedContextList contexts);

    void installObservers();
    void removeObservers();
    // Catches up the latest scheduled instant that has passed, when the pending one has, then schedules.
    void reschedule(const std::string& reason);
    void scheduleNextTick();
    // The timer's action: evaluates the scheduled instant, or the latest one that has passed since.
    void tick();

    // The instant the pending timer stands for; none when nothing is scheduled.
    std::optional<Date> scheduledFireDate() const { return scheduledFireDate_; }
    bool hasPendingTimer() const { return timer_.isActive(); }
    bool observersInstalled() const { return workspaceObserver_.isActive(); }
    const std::vector<ContextProfile>& contexts() const { return contexts_.get(); }

private:
    void evaluate(Date at);
    // The latest instant named by a time predicate from `missed` up to `now`; `missed` when none is later.
    Date latestPassedInstant(Date missed, Date now) const;

    Host& host_;
    Logger logger_{"TimeTriggerManager"};
    TimerHandle timer_;
    SharedContextList contexts_;
    std::weak_ptr<RuleEvaluator> evaluator_;
    std::optional<Date> scheduledFireDate_;
    Subscription workspaceObserver_;
    std::vector<Subscription> clockObservers_;
    LifetimeGuard guard_;
};

}  // namespace nookery
