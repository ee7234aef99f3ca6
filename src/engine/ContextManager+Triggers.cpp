// Starting and stopping the automation triggers, and the rule evaluator they share.

#include "engine/ContextManager.h"

#include "platform/Host.h"

namespace nookery {

void ContextManager::startTriggers() {
    logger_.info("Starting automation triggers with %ld contexts", contexts->size());
    // In practice the evaluator's first use, which builds it.
    ruleEvaluator();
    timeTriggerManager_->start(contexts.get(), ruleEvaluator_);
    wifiTriggerManager_->start(contexts.get(), ruleEvaluator_);
    focusModeTriggerManager_->start(triggerSwitchAction(SwitchTrigger::focusMode));
}

void ContextManager::stopTriggers() {
    timeTriggerManager_->stop();
    wifiTriggerManager_->stop();
    focusModeTriggerManager_->stop();
}

RuleEvaluator& ContextManager::ruleEvaluator() {
    if (!ruleEvaluator_)
        ruleEvaluator_ = std::make_shared<RuleEvaluator>(host_, triggerSwitchAction(SwitchTrigger::compound));
    return *ruleEvaluator_;
}

}  // namespace nookery
