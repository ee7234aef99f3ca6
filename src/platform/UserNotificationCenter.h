#pragma once

#include "foundation/Result.h"

#include <functional>
#include <string>

namespace nookery {

// What a user notification shows.
struct NotificationContent {
    std::string title;
    std::string body;
    // The system's default notification sound.
    bool defaultSound = false;

    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

// A notification to deliver at once (no trigger).
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// The kinds of user notification the application asks to post.
struct NotificationAuthorizationOptions {
    bool alert = false;
    bool sound = false;
    bool badge = false;
};

// The system's user-notification centre.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // The answer: whether posting is allowed, or why the request failed.
    using AuthorizationCompletion = std::function<void(Result<bool> granted)>;
    // Returns at once; the completion runs once, on a thread of the centre's choosing.
    virtual void requestAuthorization(NotificationAuthorizationOptions options, AuthorizationCompletion completion) = 0;

    // The outcome of adding a request: why it could not be added, when it could not.
    using AddCompletion = std::function<void(Result<void> added)>;
    // Adds the request without waiting; whether and how it is presented is the system's. The completion runs
    // once, on a thread of the centre's choosing.
    virtual void add(NotificationRequest request, AddCompletion completion) = 0;
    // Adds the request and waits, up to `timeoutSeconds`, until the system has taken it: for the moment the
    // program ends, when no later turn of the event loop comes to finish an `add`. Call on the main thread.
    virtual Result<void> addBeforeExit(NotificationRequest request, double timeoutSeconds) = 0;
};

}  // namespace nookery
