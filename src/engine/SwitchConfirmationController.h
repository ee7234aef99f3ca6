#pragma once

#include "engine/SwitchTypes.h"
#include "model/ContextProfile.h"

#include <functional>
#include <memory>

namespace nookery {

// The automation heads-up: announces a switch that an automation asked for and lets the user confirm or cancel
// it before it happens. At most one heads-up shows at a time. Main thread only.
class SwitchConfirmationController {
public:
    using Callback = std::function<void()>;

    virtual ~SwitchConfirmationController() = default;

    // Shows the heads-up for that context and trigger with a ten-second countdown and the buttons "Cancel" and
    // "Switch", and returns at once. `onConfirm` runs when "Switch" is pressed or the countdown ends, `onCancel`
    // when "Cancel" is pressed: each at most once, on the main thread, after which the heads-up closes. A
    // heads-up already showing has its content replaced, and its callbacks are never called.
    virtual void show(const ContextProfile& context, SwitchTrigger trigger, Callback onConfirm,
                      Callback onCancel) = 0;
    // Closes a heads-up that is showing without calling either of its callbacks; nothing when none shows.
    virtual void dismiss() = 0;

    // The presenter of a process without a display, which shows nothing and so never confirms: an automation
    // switch that asks first does not happen there (a notice line says so). The host's presenter until the
    // views put their panel in.
    static std::shared_ptr<SwitchConfirmationController> makeHeadless();
};

}  // namespace nookery
