#include "engine/SwitchConfirmationController.h"

#include "foundation/Logger.h"

#include <memory>

namespace nookery {

namespace {

// A process without a display cannot show the heads-up, so nobody can confirm it.
class HeadlessSwitchConfirmation final : public SwitchConfirmationController {
public:
    void show(const ContextProfile& context, SwitchTrigger trigger, Callback, Callback) override {
        logger_.notice("No heads-up panel — automation switch to %{public}s (via %{public}s) not confirmed",
                       context.name, std::string(displayName(trigger)));
    }
    void dismiss() override {}

private:
    Logger logger_{"SwitchConfirmationController"};
};

}  // namespace

std::shared_ptr<SwitchConfirmationController> SwitchConfirmationController::makeHeadless() {
    return std::make_shared<HeadlessSwitchConfirmation>();
}

}  // namespace nookery
