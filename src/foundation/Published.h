#pragma once

#include "foundation/Executor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace nookery {

// Keeps a subscription alive; dropping it (or calling cancel) ends the subscription. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// A stream of events (a subject or a notification). `send` calls every current subscriber synchronously on the
// sending thread; `subscribeOn` re-delivers on a later turn of a queue (the receive-on-main form), and an event
// whose subscription ended before that turn is dropped. The signal may be destroyed before its subscriptions.
template <class... Args>
class Signal {
public:
    using Handler = std::function<void(const Args&...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Subscription subscribe(Handler handler) const {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        uint64_t id;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextID++;
            state_->handlers.emplace(id, Entry{std::make_shared<Handler>(std::move(handler)), alive});
        }
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id, alive] {
            alive->store(false);
            if (auto s = weak.lock()) {
                std::lock_guard lock(s->mutex);
                s->handlers.erase(id);
            }
        });
    }

    // Delivers each event on a later turn of `queue` (a copy of the arguments is kept until then).
    Subscription subscribeOn(Queue& queue, Handler handler) const {
        auto shared = std::make_shared<Handler>(std::move(handler));
        auto alive = std::make_shared<std::atomic<bool>>(true);
        Queue* q = &queue;
        Subscription inner = subscribe([q, shared, alive](const Args&... args) {
            q->post([shared, alive, tuple = std::make_tuple(args...)] {
                if (alive->load()) std::apply(*shared, tuple);
            });
        });
        auto innerHolder = std::make_shared<Subscription>(std::move(inner));
        return Subscription([innerHolder, alive] {
            alive->store(false);
            innerHolder->cancel();
        });
    }

    // Whether anyone subscribes now.
    bool hasSubscribers() const {
        std::lock_guard lock(state_->mutex);
        return !state_->handlers.empty();
    }

    void send(const Args&... args) const {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(state_->mutex);
            entries.reserve(state_->handlers.size());
            for (const auto& [id, e] : state_->handlers) entries.push_back(e);
        }
        // Handlers run outside the lock, so a handler may subscribe, cancel or send again.
        for (const auto& e : entries)
            if (e.alive->load()) (*e.handler)(args...);
    }

private:
    struct Entry {
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    struct State {
        std::mutex mutex;
        uint64_t nextID = 0;
        std::map<uint64_t, Entry> handlers;  // ordered: subscribers hear events in the order they subscribed
    };
    // Shared with the subscriptions; subscribing changes the subscriber list, not the signal itself.
    std::shared_ptr<State> state_;
};

// An observable value changed on the main thread. Subscribers hear a change *before* the value is stored
// (they receive the new value; `get()` still answers the old one), which is the order views and controllers
// that compare old and new state rely on. `subscribeOn` delivers on a later turn of a queue instead.
//
// Reading and subscribing are const, so an owner can hand out a `const Published<T>&` that others observe but
// cannot assign.
template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value) {
        willChange_.send();
        willSet_.send(value);
        value_ = std::move(value);
    }
    // Changes the stored value with `change(T&)`. The subscribers hear it as they hear set(): before the value
    // changes, those that take the value with the new value. While none takes the value, the value is changed in
    // place, so that changing one element of a large value does not copy the whole.
    template <class Change>
    void modify(Change&& change) {
        if (!willSet_.hasSubscribers()) {
            willChange_.send();
            change(value_);
            return;
        }
        T next = value_;
        change(next);
        set(std::move(next));
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Synchronous, before the value is stored.
    Subscription subscribe(std::function<void(const T&)> handler) const {
        return willSet_.subscribe(std::move(handler));
    }
    // On a later turn of `queue`, with the value that was set.
    Subscription subscribeOn(Queue& queue, std::function<void(const T&)> handler) const {
        return willSet_.subscribeOn(queue, std::move(handler));
    }
    // Synchronous, before the value changes, without the value (ahead of the subscribers that take it): for one
    // who reads the owner's state later, or only needs to know that it changes.
    Subscription subscribeToChanges(std::function<void()> handler) const {
        return willChange_.subscribe(std::move(handler));
    }

private:
    T value_{};
    Signal<> willChange_;
    Signal<T> willSet_;
};

}  // namespace nookery
