#include "engine/DisabledAppsPromptController.h"

#include "foundation/Logger.h"

#include <memory>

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

}  // namespace

std::shared_ptr<DisabledAppsPromptController> DisabledAppsPromptController::makeHeadless() {
    return std::make_shared<HeadlessDisabledAppsPrompt>();
}

}  // namespace nookery
