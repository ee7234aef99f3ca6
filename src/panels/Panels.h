#pragma once

#include <functional>
#include <memory>

namespace nookery {

struct Host;
class ContextManager;
class DisabledAppsPromptPanel;
class DriftPromptController;
class SwitchConfirmationPanel;
class SwitchHUDController;

// The four floating panels of a running application.
struct InstalledPanels {
    // The host the heads-up and the quit prompt were installed into.
    Host* host = nullptr;
    std::shared_ptr<SwitchHUDController> progress;
    std::shared_ptr<DriftPromptController> drift;
    std::shared_ptr<SwitchConfirmationPanel> headsUp;
    std::shared_ptr<DisabledAppsPromptPanel> quitPrompt;

    InstalledPanels() = default;
    InstalledPanels(InstalledPanels&& other) noexcept;
    // The panels assigned over are uninstalled as if destroyed.
    InstalledPanels& operator=(InstalledPanels&& other) noexcept;
    // Puts the headless heads-up and quit prompt back, if these are still the ones installed.
    ~InstalledPanels();
};

// Makes the floating panels on the host's main queue and installs the heads-up and the quit prompt as the
// engine's presenters, so automation switches that ask first and apps that ask before quitting reach the user.
// Call on the main thread, once, right after the manager is made and before the main loop runs; keep the result
// for the life of the process. `editorWindowIsVisible` tells whether the editor window is on screen; while it is,
// drift reports go to the editor instead of a panel.
InstalledPanels installPanels(Host& host, std::shared_ptr<ContextManager> manager,
                              std::function<bool()> editorWindowIsVisible);

}  // namespace nookery
