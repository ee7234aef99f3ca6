#pragma once

#include "foundation/Executor.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace nookery {

// The shared state behind a TimerHandle. A run loop makes one per timer, checks it before every firing and
// may attach a hook that releases its own resources (a Qt timer object, a queue entry) when the timer is
// cancelled. Every member is safe to use from any thread.
struct TimerHandle::State {
    explicit State(bool repeating) : repeating(repeating) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const bool repeating;

    // Called by the run loop just before it runs the task. A one-shot timer moves to "fired" and answers true
    // exactly once; a repeating timer answers true while it is not cancelled. False means: do not run.
    bool beginFiring() {
        if (!repeating) {
            int expected = kActive;
            return phase_.compare_exchange_strong(expected, kFired);
        }
        return phase_.load() == kActive;
    }

    // Marks the timer cancelled. Only the first call that finds the timer active runs the cancel hook (outside
    // any lock of the timer). Answers whether this call ended the timer.
    bool cancel() {
        int expected = kActive;
        if (!phase_.compare_exchange_strong(expected, kCancelled)) return false;
        std::function<void()> hook;
        {
            std::lock_guard lock(hookMutex_);
            hook = std::move(onCancel_);
            onCancel_ = nullptr;
        }
        if (hook) hook();
        return true;
    }

    bool isActive() const { return phase_.load() == kActive; }
    bool isCancelled() const { return phase_.load() == kCancelled; }

    // Sets what to do when the timer is cancelled. When the timer is already cancelled the hook runs at once.
    void setCancelHook(std::function<void()> hook) {
        {
            std::lock_guard lock(hookMutex_);
            if (phase_.load() != kCancelled) {
                onCancel_ = std::move(hook);
                return;
            }
        }
        if (hook) hook();
    }
    // Drops the hook without running it (the run loop released the resources itself, e.g. after a one-shot
    // timer fired).
    void clearCancelHook() {
        std::lock_guard lock(hookMutex_);
        onCancel_ = nullptr;
    }

private:
    static constexpr int kActive = 0;
    static constexpr int kFired = 1;
    static constexpr int kCancelled = 2;
    std::atomic<int> phase_{kActive};
    std::mutex hookMutex_;
    std::function<void()> onCancel_;
};

}  // namespace nookery
