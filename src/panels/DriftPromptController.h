#pragma once

#include "engine/ContextManager.h"
#include "panels/DriftPromptView.h"
#include "panels/FloatingPanel.h"
#include "foundation/LifetimeGuard.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace nookery {

class Clock;

// Puts each drift report of the manager in a floating panel in the middle of the main screen, unless the
// editor window is visible: the editor answers the report in a sheet of its own, and the panel keeps away.
// The panel goes when the manager publishes that there is no report any more. Its height follows the card, up
// to the screen's; beyond that the rows scroll.
class DriftPromptController {
public:
    static constexpr int kPanelWidth = 460;

    // `editorWindowIsVisible` tells whether the editor window is on screen now.
    DriftPromptController(std::shared_ptr<ContextManager> manager, RunLoop& main, Clock& clock,
                          std::function<bool()> editorWindowIsVisible);
    DriftPromptController(const DriftPromptController&) = delete;
    DriftPromptController& operator=(const DriftPromptController&) = delete;

    FloatingPanel* panel() const { return panel_.get(); }
    DriftPromptView* view() const { return view_; }

    void handleDriftReport(const std::optional<DriftReport>& report);
    void show(const DriftReport& report, const std::string& contextName);
    void dismiss();
    // "Reset to Saved": a forced manual switch to the active context.
    void restore();

private:
    std::shared_ptr<ContextManager> manager_;
    std::function<bool()> editorWindowIsVisible_;
    std::vector<Subscription> cancellables_;
    PanelSlot panel_;
    QPointer<DriftPromptView> view_;
    LifetimeGuard guard_;
};

}  // namespace nookery
