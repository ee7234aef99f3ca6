#include "engine/DesktopWorkQueue.h"

#include "foundation/Logger.h"

#include <deque>
#include <exception>
#include <mutex>

namespace nookery {

struct DesktopWorkQueue::Entry {
    bool ready = false;
    Task task;
};

struct DesktopWorkQueue::State : std::enable_shared_from_this<DesktopWorkQueue::State> {
    std::shared_ptr<Queue> serial;
    std::mutex mutex;
    std::deque<std::shared_ptr<Entry>> entries;
    bool drainPosted = false;

    // Called with the mutex held: posts one drain when the head of the line can run and none is on its way.
    void scheduleDrainLocked() {
        if (drainPosted || entries.empty() || !entries.front()->ready) return;
        drainPosted = true;
        serial->post([self = shared_from_this()] { self->drain(); });
    }

    // Runs ready blocks from the head of the line until it is empty or reaches a place not yet filled.
    void drain() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex);
                if (entries.empty() || !entries.front()->ready) {
                    drainPosted = false;
                    return;
                }
                task = std::move(entries.front()->task);
                entries.pop_front();
            }
            if (!task) continue;
            try {
                task();
            } catch (const std::exception& e) {
                // A block must not stop the ones behind it.
                Logger("DesktopWorkQueue").error("Desktop work failed: %{public}s", std::string(e.what()));
            } catch (...) {
                Logger("DesktopWorkQueue").error("Desktop work failed");
            }
        }
    }

    void fill(const std::shared_ptr<Entry>& entry, Task task) {
        std::lock_guard lock(mutex);
        if (entry->ready) return;
        entry->task = std::move(task);
        entry->ready = true;
        scheduleDrainLocked();
    }
};

struct DesktopWorkQueue::Slot::Holder {
    std::weak_ptr<State> state;
    std::shared_ptr<Entry> entry;

    ~Holder() {
        // An unfilled place must never hold the queue up for good.
        if (auto s = state.lock()) s->fill(entry, nullptr);
    }
};

void DesktopWorkQueue::Slot::fill(Task task) const {
    if (!holder_) return;
    if (auto s = holder_->state.lock()) s->fill(holder_->entry, std::move(task));
}

DesktopWorkQueue::DesktopWorkQueue(std::shared_ptr<Queue> serial) : state_(std::make_shared<State>()) {
    state_->serial = std::move(serial);
}

DesktopWorkQueue::~DesktopWorkQueue() = default;

void DesktopWorkQueue::submit(Task task) {
    auto entry = std::make_shared<Entry>();
    entry->ready = true;
    entry->task = std::move(task);
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(std::move(entry));
    state_->scheduleDrainLocked();
}

DesktopWorkQueue::Slot DesktopWorkQueue::reserve() {
    auto holder = std::make_shared<Slot::Holder>();
    holder->state = state_;
    holder->entry = std::make_shared<Entry>();
    std::lock_guard lock(state_->mutex);
    state_->entries.push_back(holder->entry);
    return Slot(std::move(holder));
}

void DesktopWorkQueue::runAheadAndWait(Executor& executor, Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    executor.runSync(*state_->serial, std::move(task));
}

bool DesktopWorkQueue::isCurrent() const { return state_->serial->isCurrent(); }

}  // namespace nookery
