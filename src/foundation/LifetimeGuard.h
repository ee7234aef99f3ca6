#pragma once

#include <memory>

namespace nookery {

// A weak handle on an object's life for closures that must do nothing once the object is gone (timers,
// queued blocks, subscriptions, callbacks of host services). The object keeps the guard as a member; a
// closure captures `token()` next to the raw pointer and checks `alive(token)` before using the pointer.
// Only for objects that are used and destroyed on one thread (the main thread), so that the check and the
// use cannot be separated by the destruction.
class LifetimeGuard {
public:
    using Token = std::weak_ptr<const void>;

    LifetimeGuard() = default;
    // A copy or a move is a different object with a life of its own.
    LifetimeGuard(const LifetimeGuard&) : LifetimeGuard() {}
    LifetimeGuard& operator=(const LifetimeGuard&) { return *this; }

    Token token() const { return anchor_; }
    static bool alive(const Token& token) { return !token.expired(); }

private:
    std::shared_ptr<const void> anchor_ = std::make_shared<char>(0);
};

}  // namespace nookery
