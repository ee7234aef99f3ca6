#pragma once

#include "engine/ContextManager.h"
#include "panels/FloatingPanel.h"
#include "panels/SwitchHUDView.h"
#include "foundation/LifetimeGuard.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class Clock;
class Displays;

// Shows the progress of every switch in a panel near the bottom of the main screen, from its first phase to a
// short while after it completes: 2 s, or 6 s when the switch met problems.
//
// It follows the manager's published values on later turns of the main queue, in the order they were
// published, and keeps its own copy of the active id and the issues as they stood when each phase was
// published. So with two switches back to back, the first one's completion is shown with its own target and
// issues, and the hide it schedules is called off by the next switch's phases.
class SwitchHUDController {
public:
    static constexpr double kHideDelay = 2.0;
    static constexpr double kHideDelayWithIssues = 6.0;
    static constexpr int kPanelWidth = 460;
    static constexpr int kPanelMinHeight = 200;
    static constexpr int kBottomOffset = 92;

    SwitchHUDController(std::shared_ptr<ContextManager> manager, RunLoop& main, Clock& clock,
                        std::shared_ptr<Displays> displays = nullptr);
    ~SwitchHUDController();
    SwitchHUDController(const SwitchHUDController&) = delete;
    SwitchHUDController& operator=(const SwitchHUDController&) = delete;

    // The panel while it is up or fading out.
    FloatingPanel* panel() const { return panel_.get(); }
    SwitchHUDView* view() const { return view_; }
    bool hidePending() const { return hideTimer_.has_value(); }

private:
    void activeChanged(const std::optional<UUID>& id);
    void handlePhase(const std::optional<SwitchPhase>& phase);
    SwitchHUDState stateFor(const ContextProfile& target, SwitchPhase phase) const;
    void showPanel(const SwitchHUDState& state);
    void updatePanel(const SwitchHUDState& state);
    void scheduleHide(double seconds);
    void cancelHide();
    void hide();
    std::vector<Display> screens() const;

    std::shared_ptr<ContextManager> manager_;
    RunLoop& main_;
    std::shared_ptr<Displays> displays_;
    std::vector<Subscription> cancellables_;

    // The published values as of the phase being handled.
    std::optional<UUID> activeID_;
    std::vector<std::string> issues_;
    std::vector<SwitchPhase> stepsNotTaken_;
    std::optional<SwitchPhase> phase_;
    // The context active before the latest switch began.
    std::optional<UUID> previousActiveID_;
    std::optional<ContextProfile> fromContext_;

    PanelSlot panel_;
    QPointer<SwitchHUDView> view_;
    std::optional<TimerHandle> hideTimer_;
    LifetimeGuard guard_;
};

}  // namespace nookery
