#include "engine/DisabledAppsPromptController.h"

#include "foundation/Logger.h"

#include <mutex>

namespace nookery {

namespace {

// A process without a display cannot show the prompt, so nobody can choose an app to quit.
class HeadlessDisabledAppsPrompt final : public DisabledAppsPromptController {
public:
    void show(const std::string& contextName, std::vector<QuitCandidate> running, OnQuit) override {
        if (running.empty()) return;
        logger_.notice("No quit prompt — %ld app(s) of %{public}s that ask first keep running", running.size(),
                       contextName);
    }

private:
    Logger logger_{"DisabledAppsPromptController"};
};

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DisabledAppsPromptController>& sharedSlot() {
    static std::shared_ptr<DisabledAppsPromptController> instance;
    return instance;
}

}  // namespace

std::shared_ptr<DisabledAppsPromptController> DisabledAppsPromptController::shared() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedSlot();
    if (!instance) instance = std::make_shared<HeadlessDisabledAppsPrompt>();
    return instance;
}

void DisabledAppsPromptController::setShared(std::shared_ptr<DisabledAppsPromptController> controller) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(controller);
}

}  // namespace nookery
