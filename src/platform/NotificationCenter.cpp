#include "platform/NotificationCenter.h"

#include "foundation/Executor.h"

#include <atomic>

namespace nookery {

NotificationCenter::NotificationCenter(std::shared_ptr<Executor> executor) : executor_(std::move(executor)) {}

void NotificationCenter::post(std::string name, std::optional<UserInfo> userInfo) {
    posted_.send(Notification{std::move(name), std::move(userInfo)});
}

Subscription NotificationCenter::observe(std::string name, std::function<void(const Notification&)> handler) {
    auto shared = std::make_shared<std::function<void(const Notification&)>>(std::move(handler));
    auto alive = std::make_shared<std::atomic<bool>>(true);
    RunLoop* main = &executor_->main();
    // Only notifications of the observed name are handed to the main queue.
    Subscription inner = posted_.subscribe([main, name = std::move(name), shared, alive](const Notification& n) {
        if (n.name != name) return;
        main->post([shared, alive, n] {
            if (alive->load()) (*shared)(n);
        });
    });
    auto holder = std::make_shared<Subscription>(std::move(inner));
    return Subscription([holder, alive] {
        alive->store(false);
        holder->cancel();
    });
}

}  // namespace nookery
