#pragma once

#include "engine/DisabledAppsPromptController.h"
#include "panels/DisabledAppsPromptView.h"
#include "panels/FloatingPanel.h"
#include "foundation/Executor.h"
#include "foundation/LifetimeGuard.h"

#include <QPointer>

#include <memory>

namespace nookery {

class Clock;

// The quit prompt in its floating panel, centred on the main screen: the engine's DisabledAppsPromptController.
// The first answer, or a replacement, ends a prompt: later clicks on it are ignored, so its callback runs at most
// once.
class DisabledAppsPromptPanel final : public DisabledAppsPromptController {
public:
    static constexpr int kPanelWidth = 460;
    static constexpr int kPanelMaxHeight = 800;

    DisabledAppsPromptPanel(RunLoop& main, Clock& clock);
    ~DisabledAppsPromptPanel() override;

    void show(const std::string& contextName, std::vector<QuitCandidate> running, OnQuit onQuit) override;
    // Fades the panel out; the prompt showing, if any, is dropped unanswered.
    void dismiss();

    FloatingPanel* panel() const { return panel_.get(); }
    DisabledAppsPromptView* view() const { return view_; }

private:
    struct Request;
    void quitSelected(const std::shared_ptr<Request>& request, const std::vector<DisabledApp>& chosen);
    void keepAll(const std::shared_ptr<Request>& request);
    // Ends `request` and answers it with `chosen`, if it is still the one showing and unanswered.
    void finish(const std::shared_ptr<Request>& request, std::vector<QuitCandidate> chosen);

    PanelSlot panel_;
    QPointer<DisabledAppsPromptView> view_;
    std::shared_ptr<Request> current_;
    LifetimeGuard guard_;
};

}  // namespace nookery
