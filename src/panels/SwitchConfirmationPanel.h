#pragma once

#include "engine/SwitchConfirmationController.h"
#include "panels/FloatingPanel.h"
#include "panels/SwitchConfirmationView.h"
#include "foundation/LifetimeGuard.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace nookery {

class Clock;

// The automation heads-up in its floating panel, centred on the main screen: the engine's
// SwitchConfirmationController. The countdown ticks every 0.1 s on the main run loop.
//
// The first answer ("Switch", "Cancel" or the end of the countdown), a dismissal or a replacement ends a
// request: its countdown stops there and every later click or tick of it is ignored, so each callback runs at
// most once and never after the other.
class SwitchConfirmationPanel final : public SwitchConfirmationController {
public:
    static constexpr int kPanelWidth = 420;

    SwitchConfirmationPanel(RunLoop& main, Clock& clock);
    ~SwitchConfirmationPanel() override;

    void show(const ContextProfile& context, ContextManager::SwitchTrigger trigger, Callback onConfirm,
              Callback onCancel) override;
    void dismiss() override;

    FloatingPanel* panel() const { return panel_.get(); }
    SwitchConfirmationView* view() const { return view_; }
    bool isCountingDown() const { return tick_.has_value(); }

private:
    struct Request;
    // Runs `action` of `request` if that request is still the one showing and unanswered, then dismisses.
    void answer(const std::shared_ptr<Request>& request, const Callback& action);
    void stopCountdown();

    RunLoop& main_;
    PanelSlot panel_;
    QPointer<SwitchConfirmationView> view_;
    std::shared_ptr<Request> current_;
    std::optional<TimerHandle> tick_;
    LifetimeGuard guard_;
};

}  // namespace nookery
