#include "engine/SwitchConfirmationController.h"

#include "foundation/Logger.h"

#include <mutex>

namespace nookery {

namespace {

// A process without a display cannot show the heads-up, so nobody can confirm it.
class HeadlessSwitchConfirmation final : public SwitchConfirmationController {
public:
    void show(const ContextProfile& context, ContextManager::SwitchTrigger trigger, Callback, Callback) override {
        logger_.notice("No heads-up panel — automation switch to %{public}s (via %{public}s) not confirmed",
                       context.name, std::string(ContextManager::displayName(trigger)));
    }
    void dismiss() override {}

private:
    Logger logger_{"SwitchConfirmationController"};
};

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SwitchConfirmationController>& sharedSlot() {
    static std::shared_ptr<SwitchConfirmationController> instance;
    return instance;
}

}  // namespace

std::shared_ptr<SwitchConfirmationController> SwitchConfirmationController::shared() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedSlot();
    if (!instance) instance = std::make_shared<HeadlessSwitchConfirmation>();
    return instance;
}

void SwitchConfirmationController::setShared(std::shared_ptr<SwitchConfirmationController> controller) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(controller);
}

}  // namespace nookery
