#pragma once

#include "automation/FocusModeTriggerManager.h"
#include "automation/RuleEvaluator.h"
#include "automation/TimeTriggerManager.h"
#include "automation/WiFiTriggerManager.h"
#include "engine/SwitchTypes.h"
#include "model/ContextProfile.h"
#include "foundation/Logger.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The time, Wi-Fi and Focus triggers, the rule evaluator the first two share, and the text of the next timed
// switch. Main thread.
class AutomationTriggers {
public:
    using SwitchAction = std::function<void(const UUID&)>;
    // Makes the action that asks for a switch of that kind; called only while the owner exists, and the action
    // it makes must stay safe to call after the owner is gone.
    using ActionFactory = std::function<SwitchAction(SwitchTrigger)>;

    AutomationTriggers(Host& host, ActionFactory actionFor);
    AutomationTriggers(const AutomationTriggers&) = delete;
    AutomationTriggers& operator=(const AutomationTriggers&) = delete;

    // Starts the time, Wi-Fi and Focus triggers with the contexts.
    void start(const std::vector<ContextProfile>& contexts);
    // Stops the time, Wi-Fi and Focus triggers, in that order.
    void stop();
    // Hands the contexts to the time and Wi-Fi triggers.
    void refresh(const std::vector<ContextProfile>& contexts);
    // "Next: <name> at <time> (<in how long>)" for the earliest coming time condition; none without one.
    std::optional<std::string> nextScheduledSwitchText(const std::vector<ContextProfile>& contexts) const;

    // The rule evaluator shared by the time and Wi-Fi triggers, built on first use and then kept.
    RuleEvaluator& ruleEvaluator();
    TimeTriggerManager& timeTriggerManager() { return *time_; }
    WiFiTriggerManager& wifiTriggerManager() { return *wifi_; }
    FocusModeTriggerManager& focusModeTriggerManager() { return *focus_; }

private:
    Host& host_;
    ActionFactory actionFor_;
    Logger logger_;
    std::unique_ptr<TimeTriggerManager> time_;
    std::unique_ptr<WiFiTriggerManager> wifi_;
    std::unique_ptr<FocusModeTriggerManager> focus_;
    // Built on first use; the triggers hold it weakly.
    std::shared_ptr<RuleEvaluator> ruleEvaluator_;
};

}  // namespace nookery
