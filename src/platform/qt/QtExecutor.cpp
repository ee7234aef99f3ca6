#include "platform/qt/QtExecutor.h"

#include "foundation/CurrentQueue.h"
#include "foundation/TimerState.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace nookery {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Whole milliseconds, rounded up so that a timer never fires before its time, within what a QTimer holds.
int timerMilliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(ms);
}

}  // namespace

// The part of the loop that posts and timer hooks reach from other threads. `context` is the object that lives on
// the main thread and receives every posted call; once the loop is gone it is null and posts are dropped.
// `timers` is touched on the main thread only.
struct QtRunLoop::Core {
    struct TimerRecord {
        QTimer* timer = nullptr;
        std::shared_ptr<TimerHandle::State> state;
        Task task;
        double deadline = 0;  // one-shot: steady-clock seconds
    };

    std::mutex mutex;
    QObject* context = nullptr;
    QThread* thread = nullptr;
    const Queue* queue = nullptr;
    std::atomic<uint64_t> nextTimer{1};
    std::unordered_map<uint64_t, TimerRecord> timers;

    bool onMainThread() const { return QThread::currentThread() == thread; }

    bool post(std::function<void()> call) {
        std::lock_guard lock(mutex);
        if (!context) return false;
        return QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }

    void runTask(Task& task) {
        CurrentQueueScope scope(queue);
        task();
    }

    void startOneShot(uint64_t id, std::shared_ptr<TimerHandle::State> state, Task task, double deadline) {
        if (!state->isActive() || !context) return;
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timers.emplace(id, TimerRecord{timer, std::move(state), std::move(task), deadline});
        QObject::connect(timer, &QTimer::timeout, context, [this, id] { fireOneShot(id); });
        timer->start(timerMilliseconds(deadline - steadySeconds()));
    }

    void fireOneShot(uint64_t id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        const double remaining = it->second.deadline - steadySeconds();
        if (remaining > 0.0005) {
            // A delay longer than a QTimer holds is covered in several stretches.
            it->second.timer->start(timerMilliseconds(remaining));
            return;
        }
        TimerRecord record = std::move(it->second);
        timers.erase(it);
        record.timer->deleteLater();
        if (!record.state->beginFiring()) return;
        record.state->clearCancelHook();
        runTask(record.task);
    }

    void startRepeating(uint64_t id, std::shared_ptr<TimerHandle::State> state, Task task, double interval,
                        double tolerance) {
        if (!state->isActive() || !context) return;
        auto* timer = new QTimer(context);
        timer->setSingleShot(false);
        // Qt's coarse timers keep within 5 % of the interval.
        timer->setTimerType(tolerance >= interval * 0.05 ? Qt::CoarseTimer : Qt::PreciseTimer);
        timers.emplace(id, TimerRecord{timer, std::move(state), std::move(task), 0});
        QObject::connect(timer, &QTimer::timeout, context, [this, id] { fireRepeating(id); });
        timer->start(std::max(1, timerMilliseconds(interval)));
    }

    void fireRepeating(uint64_t id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        auto state = it->second.state;
        if (!state->beginFiring()) {
            removeTimer(id);
            return;
        }
        // The task may cancel this or other timers, which changes the map: run a copy kept alive meanwhile.
        Task task = it->second.task;
        runTask(task);
    }

    void removeTimer(uint64_t id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        it->second.timer->stop();
        it->second.timer->deleteLater();
        Task dropped = std::move(it->second.task);
        timers.erase(it);
    }

    // Ends a timer's Qt side when its handle is cancelled: at once on the main thread, else by a posted call.
    static void onCancel(const std::weak_ptr<Core>& weak, uint64_t id) {
        auto core = weak.lock();
        if (!core) return;
        if (core->onMainThread()) {
            core->removeTimer(id);
        } else {
            core->post([weak, id] {
                if (auto c = weak.lock()) c->removeTimer(id);
            });
        }
    }
};

QtRunLoop::QtRunLoop() : core_(std::make_shared<Core>()) {
    auto* app = QCoreApplication::instance();
    if (!app) throw std::logic_error("QtRunLoop needs a QCoreApplication");
    core_->thread = app->thread();
    core_->queue = this;
    core_->context = new QObject();
    if (core_->context->thread() != core_->thread) core_->context->moveToThread(core_->thread);
}

QtRunLoop::~QtRunLoop() {
    QObject* context;
    {
        std::lock_guard lock(core_->mutex);
        context = std::exchange(core_->context, nullptr);
    }
    auto timers = std::move(core_->timers);
    core_->timers.clear();
    for (auto& [id, record] : timers) record.state->clearCancelHook();
    // Deleting the context drops the calls still posted to it and its timers.
    delete context;
}

void QtRunLoop::post(Task task) {
    if (!task) return;
    Core* core = core_.get();
    core_->post([core, task = std::move(task)]() mutable { core->runTask(task); });
}

TimerHandle QtRunLoop::scheduleOnce(double seconds, Task task) {
    auto state = std::make_shared<TimerHandle::State>(false);
    if (!task) {
        state->cancel();
        return TimerHandle(state);
    }
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    const double deadline = steadySeconds() + seconds;
    const uint64_t id = core_->nextTimer++;
    std::weak_ptr<Core> weak = core_;
    state->setCancelHook([weak, id] { Core::onCancel(weak, id); });
    if (core_->onMainThread()) {
        core_->startOneShot(id, state, std::move(task), deadline);
    } else {
        core_->post([weak, id, state, task = std::move(task), deadline]() mutable {
            if (auto core = weak.lock()) core->startOneShot(id, state, std::move(task), deadline);
        });
    }
    return TimerHandle(state);
}

TimerHandle QtRunLoop::scheduleRepeating(double interval, double tolerance, Task task) {
    auto state = std::make_shared<TimerHandle::State>(true);
    if (!task) {
        state->cancel();
        return TimerHandle(state);
    }
    if (std::isnan(interval) || interval < 0) interval = 0;
    if (std::isnan(tolerance) || tolerance < 0) tolerance = 0;
    const uint64_t id = core_->nextTimer++;
    std::weak_ptr<Core> weak = core_;
    state->setCancelHook([weak, id] { Core::onCancel(weak, id); });
    if (core_->onMainThread()) {
        core_->startRepeating(id, state, std::move(task), interval, tolerance);
    } else {
        core_->post([weak, id, state, task = std::move(task), interval, tolerance]() mutable {
            if (auto core = weak.lock()) core->startRepeating(id, state, std::move(task), interval, tolerance);
        });
    }
    return TimerHandle(state);
}

bool QtRunLoop::isCurrent() const {
    if (!core_->onMainThread()) return false;
    const Queue* current = currentQueue();
    return current == nullptr || current == this;
}

QtExecutor::QtExecutor(unsigned backgroundThreads) : global_("global.user-initiated", backgroundThreads) {}

QtExecutor::~QtExecutor() {
    global_.shutdown();
}

std::shared_ptr<Queue> QtExecutor::makeSerialQueue(std::string label) {
    return global_.makeSerialQueue(std::move(label));
}

}  // namespace nookery
