/*
 * Builds the panels, puts two of them into the host as its presenters, and takes them out again
 * when the owning InstalledPanels is destroyed. The host pointer marks who must do that: a move
 * hands it over and leaves null behind, so the emptied object's destructor leaves the host alone.
 */
#include "panels/Panels.h"

#include "engine/DisabledAppsPromptController.h"
#include "engine/SwitchConfirmationController.h"
#include "panels/DisabledAppsPromptPanel.h"
#include "panels/DriftPromptController.h"
#include "panels/SwitchConfirmationPanel.h"
#include "panels/SwitchHUDController.h"
#include "foundation/Executor.h"
#include "platform/Host.h"

#include <utility>

namespace nookery {

InstalledPanels::InstalledPanels(InstalledPanels&& other) noexcept
    : host(std::exchange(other.host, nullptr)),
      progress(std::move(other.progress)),
      drift(std::move(other.drift)),
      headsUp(std::move(other.headsUp)),
      quitPrompt(std::move(other.quitPrompt)) {}

InstalledPanels::~InstalledPanels() {
    if (!host) return;
    // A presenter that someone else has installed since is left in place. Otherwise a headless one
    // goes in, so the host does not keep this panel alive.
    if (headsUp && host->switchConfirmation == headsUp)
        host->switchConfirmation = SwitchConfirmationController::makeHeadless();
    if (quitPrompt && host->disabledAppsPrompt == quitPrompt)
        host->disabledAppsPrompt = DisabledAppsPromptController::makeHeadless();
}

InstalledPanels& InstalledPanels::operator=(InstalledPanels&& other) noexcept {
    if (this == &other) return *this;
    // The old panels die with this local on return, after the new ones have been taken over.
    InstalledPanels old(std::move(*this));
    host = std::exchange(other.host, nullptr);
    progress = std::move(other.progress);
    drift = std::move(other.drift);
    headsUp = std::move(other.headsUp);
    quitPrompt = std::move(other.quitPrompt);
    return *this;
}

InstalledPanels installPanels(Host& host, std::shared_ptr<ContextManager> manager,
                              std::function<bool()> editorWindowIsVisible) {
    RunLoop& main = host.executor->main();
    Clock& clock = host.executor->clock();
    InstalledPanels panels;
    panels.headsUp = std::make_shared<SwitchConfirmationPanel>(main, clock);
    panels.quitPrompt = std::make_shared<DisabledAppsPromptPanel>(main, clock);
    // Set before the installation below, so that if a later step throws, the destructor of
    // `panels` undoes it.
    panels.host = &host;
    host.switchConfirmation = panels.headsUp;
    host.disabledAppsPrompt = panels.quitPrompt;
    panels.progress = std::make_shared<SwitchHUDController>(manager, main, clock, host.displays);
    panels.drift = std::make_shared<DriftPromptController>(manager, main, clock, std::move(editorWindowIsVisible));
    return panels;
}

}  // namespace nookery
