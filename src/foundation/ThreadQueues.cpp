#include "foundation/ThreadQueues.h"

#include "foundation/CurrentQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace nookery {

// The work list the pool's threads share. Each thread keeps the core alive, so a serial queue that outlives the
// pool, or a job that drops the last reference to a queue, never touches freed state.
struct ThreadPoolQueue::Core {
    using Job = std::function<void()>;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopped = false;

    bool push(Job job) {
        {
            std::lock_guard lock(mutex);
            if (stopped) return false;
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
        return true;
    }

    std::optional<Job> take() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopped || !jobs.empty(); });
        if (stopped) return std::nullopt;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }

    bool isStopped() {
        std::lock_guard lock(mutex);
        return stopped;
    }
};

namespace {

// A serial queue on top of the pool: at most one job of the queue is in the pool at any time, and that job runs
// one task and then hands the rest back to the pool, so serial queues share the threads fairly.
class PoolSerialQueue final : public Queue, public std::enable_shared_from_this<PoolSerialQueue> {
public:
    PoolSerialQueue(std::string label, std::shared_ptr<ThreadPoolQueue::Core> core)
        : label_(std::move(label)), core_(std::move(core)) {}

    void post(Task task) override {
        if (!task || core_->isStopped()) return;
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!scheduled_) scheduled_ = schedule = true;
        }
        if (schedule) scheduleJob();
    }

    bool isCurrent() const override { return currentQueue() == this; }
    const std::string& label() const override { return label_; }

private:
    // The queue's one job in the pool. When the pool drops the job unrun (it stopped), the queue's waiting tasks
    // can never run and are dropped with it.
    struct Turn {
        std::shared_ptr<PoolSerialQueue> queue;
        bool ran = false;
        ~Turn() {
            if (!ran && queue) queue->dropAll();
        }
    };

    void scheduleJob() {
        auto turn = std::make_shared<Turn>();
        turn->queue = shared_from_this();
        core_->push([turn] {
            turn->ran = true;
            turn->queue->runOne();
        });
        // A refused push destroys the only reference to the turn, which drops the tasks.
    }

    void dropAll() {
        std::deque<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(tasks_);
            scheduled_ = false;
        }
    }

    void runOne() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        {
            CurrentQueueScope scope(this);
            task();
            task = nullptr;  // the task's captures go while the mark is still set
        }
        bool more;
        {
            std::lock_guard lock(mutex_);
            more = !tasks_.empty();
            if (!more) scheduled_ = false;
        }
        if (more) scheduleJob();
    }

    std::string label_;
    std::shared_ptr<ThreadPoolQueue::Core> core_;
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool scheduled_ = false;
};

}  // namespace

ThreadPoolQueue::ThreadPoolQueue(std::string label, unsigned threadCount)
    : label_(std::move(label)), core_(std::make_shared<Core>()) {
    if (threadCount == 0) threadCount = std::thread::hardware_concurrency();
    threadCount = std::max(threadCount, 2u);
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([core = core_] {
            while (auto job = core->take()) {
                (*job)();
            }
        });
    }
}

ThreadPoolQueue::~ThreadPoolQueue() {
    shutdown();
}

void ThreadPoolQueue::post(Task task) {
    if (!task) return;
    core_->push([this, task = std::move(task)]() mutable {
        CurrentQueueScope scope(this);
        task();
        task = nullptr;
    });
}

bool ThreadPoolQueue::isCurrent() const {
    return currentQueue() == this;
}

std::shared_ptr<Queue> ThreadPoolQueue::makeSerialQueue(std::string label) {
    return std::make_shared<PoolSerialQueue>(std::move(label), core_);
}

void ThreadPoolQueue::shutdown() {
    std::deque<Core::Job> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopped = true;
        dropped.swap(core_->jobs);
    }
    core_->wake.notify_all();
    dropped.clear();  // outside the lock: a dropped task's captures may post elsewhere as they go
    const auto self = std::this_thread::get_id();
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        // A pool stopped from one of its own tasks cannot wait for that task's thread.
        if (thread.get_id() == self) thread.detach();
        else thread.join();
    }
}

}  // namespace nookery
