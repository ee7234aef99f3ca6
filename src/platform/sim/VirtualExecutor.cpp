/*
 * Runs posted tasks and timers deterministically on whichever thread drives the executor. The
 * queues hold no work themselves: they pass it to one shared scheduler, which sorts it by due time
 * and then by order of insertion. The executor's run methods take entries from that list one at a
 * time, set the current-queue mark and call the task with no lock held, so a task may post,
 * schedule or cancel freely. Time passes only when the clock is moved, and advance moves it from
 * one due time to the next. The queues refer to the scheduler weakly, so work posted after the
 * executor is gone is dropped.
 */
#include "platform/sim/VirtualExecutor.h"

#include "foundation/CurrentQueue.h"
#include "foundation/TimerState.h"

#include <cmath>
#include <stdexcept>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nookery {

namespace {

// The shortest repeating interval the loop accepts, so that a zero or negative interval cannot spin forever.
constexpr double kMinimumInterval = 0.0001;

// NaN and negative delays become 0, which makes the timer due at once.
double sanitizedDelay(double seconds) {
    if (std::isnan(seconds) || seconds < 0) return 0;
    return seconds;  // +infinity stays: such a timer never becomes due
}

}  // namespace

// Everything the virtual queues share: one time-ordered list of work. Each entry is keyed by its due time on the
// clock's monotonic scale and a sequence number, so entries due at the same moment run in the order they were
// made. Posted tasks are due at the moment of posting.
class VirtualScheduler : public std::enable_shared_from_this<VirtualScheduler> {
public:
    using Key = std::pair<double, uint64_t>;
    using TimerState = TimerHandle::State;

    struct Entry {
        const Queue* queue = nullptr;     // the queue whose mark is set while the task runs
        std::shared_ptr<Queue> keepQueue; // serial queues stay alive while they have work
        bool background = false;
        Task task;
        std::shared_ptr<TimerState> timer;  // set for timers
        double interval = 0;                // repeating timers
    };

    VirtualScheduler(Date start, std::string timeZone) : clock(start, std::move(timeZone)) {}

    VirtualClock clock;
    const Queue* mainQueue = nullptr;

    void post(const Queue* queue, std::shared_ptr<Queue> keep, bool background, Task task) {
        if (!task) return;
        Entry entry{queue, std::move(keep), background, std::move(task), nullptr, 0};
        std::lock_guard lock(mutex_);
        // The time is read under the list's lock, so due time and sequence number are given out
        // together. The clock's own lock is always taken inside this one, never the other way
        // round.
        insertLocked(clock.monotonicSeconds(), std::move(entry));
    }

    TimerHandle schedule(double delay, double interval, bool repeating, Task task) {
        auto state = std::make_shared<TimerState>(repeating);
        if (!task) {
            // Without a task nothing is queued, and the caller gets a handle that is already
            // cancelled.
            state->cancel();
            return TimerHandle(state);
        }
        {
            Entry entry{mainQueue, nullptr, false, std::move(task), state, interval};
            std::lock_guard lock(mutex_);
            const double due = clock.monotonicSeconds() + delay;
            // Remembers the entry's key so that a cancel can find it without searching the list.
            timerKeys_[state.get()] = insertLocked(due, std::move(entry));
        }
        // The list owns the timer state and the state owns this hook, so a strong reference to the
        // scheduler would form a cycle. For the same reason the state is captured as a bare
        // pointer, which serves only as a lookup key.
        std::weak_ptr<VirtualScheduler> weak = weak_from_this();
        TimerState* raw = state.get();
        state->setCancelHook([weak, raw] {
            if (auto self = weak.lock()) self->removeTimer(raw);
        });
        return TimerHandle(state);
    }

    enum class Step { none, skipped, ran };

    // Runs one entry due at or before `limit`.
    Step runNext(double limit) {
        Entry entry;
        double due;
        {
            std::lock_guard lock(mutex_);
            auto it = firstRunnableLocked();
            if (it == entries_.end() || it->first.first > limit) return Step::none;
            due = it->first.first;
            // The entry leaves the list before its task runs. A timer cancelled from inside its
            // own task therefore has no key left to remove, and the isActive check further down is
            // what stops it from repeating.
            entry = std::move(it->second);
            entries_.erase(it);
            if (entry.timer) timerKeys_.erase(entry.timer.get());
        }
        // A timer that declines to fire is reported as skipped, so callers go on to the next entry
        // without counting it.
        if (entry.timer && !entry.timer->beginFiring()) return Step::skipped;
        {
            CurrentQueueScope scope(entry.queue);
            entry.task();
        }
        if (entry.timer && entry.timer->repeating) {
            std::lock_guard lock(mutex_);
            if (entry.timer->isActive()) {
                // Firings missed because the clock jumped past them are skipped, not run in a burst.
                const double now = clock.monotonicSeconds();
                double next = due + entry.interval;
                // Picks the first multiple of the interval after now, keeping the original rhythm.
                // With due 10, interval 2 and now 15, floor(5 / 2) + 1 is 3, so the next firing is
                // at 16.
                if (next <= now) next = due + entry.interval * (std::floor((now - due) / entry.interval) + 1);
                // Taken before the move below, which empties entry.timer. The entry gets a fresh
                // sequence number, so it runs after work already listed for the same moment.
                auto* raw = entry.timer.get();
                timerKeys_[raw] = insertLocked(next, std::move(entry));
                return Step::ran;
            }
        } else if (entry.timer) {
            // A one-shot timer is finished, so a later cancel has nothing to take out of the list.
            entry.timer->clearCancelHook();
        }
        return Step::ran;
    }

    // Runs the earliest posted task of `queue` whatever the pause; false when the queue has none.
    bool runFirstOf(const Queue* queue) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            // Walks in key order and passes over timers, so a blocking runSync on the main queue
            // does not fire them.
            auto it = entries_.begin();
            while (it != entries_.end() && (it->second.queue != queue || it->second.timer)) ++it;
            if (it == entries_.end()) return false;
            entry = std::move(it->second);
            entries_.erase(it);
        }
        CurrentQueueScope scope(entry.queue);
        entry.task();
        return true;
    }

    std::optional<double> nextRunnableDue() {
        std::lock_guard lock(mutex_);
        // Must skip the same entries as runNext. If a paused background task were reported here,
        // advance would keep finding it due, run nothing and loop forever.
        auto it = firstRunnableLocked();
        if (it == entries_.end()) return std::nullopt;
        return it->first.first;
    }

    size_t timerCount() const {
        std::lock_guard lock(mutex_);
        return timerKeys_.size();
    }

    size_t taskCount() const {
        std::lock_guard lock(mutex_);
        // Holds because each listed timer has exactly one key, and both containers change under
        // the same lock.
        return entries_.size() - timerKeys_.size();
    }

    std::optional<double> nextTimerDue() const {
        std::lock_guard lock(mutex_);
        std::optional<double> best;
        // Keys are unordered here, so all of them are compared. A timer with an infinite delay
        // gives infinity when it is the only one.
        for (const auto& [state, key] : timerKeys_)
            if (!best || key.first < *best) best = key.first;
        return best;
    }

    void setBackgroundPaused(bool paused) {
        std::lock_guard lock(mutex_);
        backgroundPaused_ = paused;
    }

    // Empties the list; the tasks are destroyed outside the lock, and whatever their destruction posts goes too.
    void clear() {
        // Destroying a task can post new work, hence the repeated rounds; the cap ends the loop
        // even if each round posts more.
        for (int round = 0; round < 100; ++round) {
            std::map<Key, Entry> dropped;
            {
                std::lock_guard lock(mutex_);
                if (entries_.empty()) return;
                dropped.swap(entries_);
                timerKeys_.clear();
            }
        }
    }

private:
    // The caller holds the mutex. The rising sequence number makes every key unique, so the
    // insertion cannot collide.
    Key insertLocked(double due, Entry entry) {
        Key key{due, nextSequence_++};
        entries_.emplace(key, std::move(entry));
        return key;
    }

    // The caller holds the mutex. While background work is paused, its entries are stepped over
    // but keep their place.
    std::map<Key, Entry>::iterator firstRunnableLocked() {
        auto it = entries_.begin();
        while (it != entries_.end() && backgroundPaused_ && it->second.background) ++it;
        return it;
    }

    void removeTimer(const TimerState* state) {
        Entry dropped;
        std::lock_guard lock(mutex_);
        // A timer that has already fired, or is firing now, has no key, and cancelling it changes
        // nothing here.
        auto key = timerKeys_.find(state);
        if (key == timerKeys_.end()) return;
        auto it = entries_.find(key->second);
        timerKeys_.erase(key);
        if (it == entries_.end()) return;
        dropped = std::move(it->second);
        entries_.erase(it);
        // `dropped` is destroyed after the lock is released (declared first, destroyed last).
    }

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    // The bare pointers stay valid because the listed entry shares ownership of its timer state.
    std::unordered_map<const TimerState*, Key> timerKeys_;
    uint64_t nextSequence_ = 0;
    bool backgroundPaused_ = false;
};

namespace {

// A background queue of the virtual executor: the global one or a serial one. Both run on the test's thread in
// posting order, which is one of the orders a real pool could choose.
class VirtualBackgroundQueue final : public Queue, public std::enable_shared_from_this<VirtualBackgroundQueue> {
public:
    // keepAlive is set for serial queues, whose owner may let go of them while tasks wait; the
    // global queue is owned by the executor and does not need it.
    VirtualBackgroundQueue(std::weak_ptr<VirtualScheduler> scheduler, std::string label, bool keepAlive)
        : scheduler_(std::move(scheduler)), label_(std::move(label)), keepAlive_(keepAlive) {}

    void post(Task task) override {
        if (auto scheduler = scheduler_.lock())
            scheduler->post(this, keepAlive_ ? shared_from_this() : nullptr, true, std::move(task));
    }
    bool isCurrent() const override { return currentQueue() == this; }
    const std::string& label() const override { return label_; }

private:
    std::weak_ptr<VirtualScheduler> scheduler_;
    std::string label_;
    bool keepAlive_;
};

}  // namespace

VirtualRunLoop::VirtualRunLoop(std::weak_ptr<VirtualScheduler> scheduler, std::thread::id owner)
    : scheduler_(std::move(scheduler)), owner_(owner) {}

void VirtualRunLoop::post(Task task) {
    if (auto scheduler = scheduler_.lock()) scheduler->post(this, nullptr, false, std::move(task));
}

TimerHandle VirtualRunLoop::scheduleOnce(double seconds, Task task) {
    auto scheduler = scheduler_.lock();
    if (!scheduler) return TimerHandle(std::make_shared<TimerHandle::State>(false));
    return scheduler->schedule(sanitizedDelay(seconds), 0, false, std::move(task));
}

TimerHandle VirtualRunLoop::scheduleRepeating(double interval, double /*tolerance*/, Task task) {
    auto scheduler = scheduler_.lock();
    if (!scheduler) return TimerHandle(std::make_shared<TimerHandle::State>(true));
    // The negated test also replaces NaN with the minimum.
    if (!(interval >= kMinimumInterval)) interval = kMinimumInterval;
    return scheduler->schedule(interval, interval, true, std::move(task));
}

bool VirtualRunLoop::isCurrent() const {
    if (std::this_thread::get_id() != owner_) return false;
    const Queue* current = currentQueue();
    // No mark at all means code running outside any task, which on the owner thread counts as the
    // main queue.
    return current == nullptr || current == this;
}

VirtualExecutor::VirtualExecutor(Date start, std::string timeZone)
    : scheduler_(std::make_shared<VirtualScheduler>(start, std::move(timeZone))),
      main_(new VirtualRunLoop(scheduler_, std::this_thread::get_id())),
      global_(std::make_shared<VirtualBackgroundQueue>(scheduler_, "global.user-initiated", false)) {
    // Timer entries carry this pointer as their queue, so it has to be set before anything is
    // scheduled.
    scheduler_->mainQueue = main_.get();
}

VirtualExecutor::~VirtualExecutor() {
    // Clearing here, while both queues still exist, lets tasks being destroyed post to them
    // without harm.
    scheduler_->clear();
}

void VirtualExecutor::discardPendingWork() {
    scheduler_->clear();
}

Queue& VirtualExecutor::global() {
    return *global_;
}

std::shared_ptr<Queue> VirtualExecutor::makeSerialQueue(std::string label) {
    return std::make_shared<VirtualBackgroundQueue>(scheduler_, std::move(label), true);
}

VirtualClock& VirtualExecutor::clock() {
    // Moving this clock directly runs nothing; entries that become due wait until the executor is
    // next driven.
    return scheduler_->clock;
}

void VirtualExecutor::runSync(Queue& queue, Task task) {
    auto done = std::make_shared<bool>(false);
    queue.post([done, task = std::move(task)] {
        if (task) task();
        *done = true;
    });
    // The new task sits behind the queue's earlier ones, so those run first. If the queue runs
    // empty before the flag is set, for example because one of them discarded the pending work,
    // this throws instead of looping forever.
    while (!*done)
        if (!scheduler_->runFirstOf(&queue)) throw std::logic_error("VirtualExecutor::runSync: the task was dropped");
}

bool VirtualExecutor::runNextDueTask() {
    for (;;) {
        auto step = scheduler_->runNext(scheduler_->clock.monotonicSeconds());
        if (step != VirtualScheduler::Step::skipped) return step == VirtualScheduler::Step::ran;
    }
}

size_t VirtualExecutor::runUntilIdle() {
    size_t ran = 0;
    for (;;) {
        // The time is read again for each step, so a task that moves the clock makes later entries
        // due in the same run. A task that keeps reposting itself keeps this from returning.
        auto step = scheduler_->runNext(scheduler_->clock.monotonicSeconds());
        if (step == VirtualScheduler::Step::none) return ran;
        if (step == VirtualScheduler::Step::ran) ++ran;
    }
}

size_t VirtualExecutor::advance(double seconds) {
    if (!std::isfinite(seconds)) throw std::invalid_argument("VirtualExecutor::advance needs a finite duration");
    if (seconds < 0) seconds = 0;
    const double target = scheduler_->clock.monotonicSeconds() + seconds;
    size_t ran = runUntilIdle();
    while (auto due = scheduler_->nextRunnableDue()) {
        if (*due > target) break;
        // Lands exactly on the due time, so tasks see that moment as now. Advancing by 5 from 0
        // with a timer repeating every 2 stops at 2 and 4, ends at 5 and answers 2.
        scheduler_->clock.advanceTo(*due);
        ran += runUntilIdle();
    }
    scheduler_->clock.advanceTo(target);
    return ran + runUntilIdle();
}

size_t VirtualExecutor::pendingTimerCount() const {
    return scheduler_->timerCount();
}

size_t VirtualExecutor::pendingTaskCount() const {
    return scheduler_->taskCount();
}

std::optional<double> VirtualExecutor::nextTimerDelay() const {
    auto due = scheduler_->nextTimerDue();
    if (!due) return std::nullopt;
    double delay = *due - scheduler_->clock.monotonicSeconds();
    // An overdue timer, possible when the clock was moved directly, gives 0 and not a negative
    // delay.
    return delay > 0 ? delay : 0;
}

void VirtualExecutor::setBackgroundPaused(bool paused) {
    scheduler_->setBackgroundPaused(paused);
}

}  // namespace nookery
