#pragma once

#include "platform/UserNotificationCenter.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class Queue;

// The simulated notification centre. Its authorization answer is the text of
// `<host root>/Notifications/authorization`: no file or "granted" grants, "denied" refuses, and
// "error: <text>" fails with that text. The answer comes on the given queue (a background queue), never
// inside the call.
// Added notifications are kept, in order, in `<host root>/Notifications/delivered.json` (an array of objects
// {"identifier", "title", "body", "sound"}); while `<host root>/Notifications/add-error` exists, adding fails with
// its text and nothing is kept. The outcome of adding comes on the same queue.
class SimUserNotificationCenter final : public UserNotificationCenter {
public:
    SimUserNotificationCenter(std::filesystem::path hostRoot, Queue& answerQueue);

    void requestAuthorization(NotificationAuthorizationOptions options, AuthorizationCompletion completion) override;
    void add(NotificationRequest request, AddCompletion completion) override;
    Result<void> addBeforeExit(NotificationRequest request, double timeoutSeconds) override;

    // Driving the simulation: "granted", "denied" or "error: <text>".
    void setAuthorizationAnswer(const std::string& answer);
    // Makes adding fail with this text (none: adding succeeds).
    void setAddError(std::optional<std::string> error);
    // The notifications added so far, oldest first.
    std::vector<NotificationRequest> deliveredNotifications() const;

private:
    // Keeps the request with the delivered ones; the add error's text instead while one is set.
    std::optional<std::string> deliver(const NotificationRequest& request);

    std::filesystem::path folder_;
    Queue& answerQueue_;
    mutable std::mutex mutex_;
};

}  // namespace nookery
