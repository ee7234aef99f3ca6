#pragma once

#include "foundation/Published.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace nookery {

class Executor;

// A value in a notification's user info.
using UserInfoValue = std::variant<std::string, std::int64_t, double, bool>;
using UserInfo = std::map<std::string, UserInfoValue>;

struct Notification {
    std::string name;
    std::optional<UserInfo> userInfo;
};

// The process's own notification centre: any code can post a named notification with user info, and
// observers of that name hear it on a later turn of the main queue, also when it was posted on the main
// thread. Posting is safe from any thread.
class NotificationCenter {
public:
    explicit NotificationCenter(std::shared_ptr<Executor> executor);

    void post(std::string name, std::optional<UserInfo> userInfo = std::nullopt);
    // Observes one name from any sender until the subscription ends; a notification whose delivery turn comes
    // after the subscription ended is dropped.
    Subscription observe(std::string name, std::function<void(const Notification&)> handler);

private:
    std::shared_ptr<Executor> executor_;
    Signal<Notification> posted_;
};

}  // namespace nookery
