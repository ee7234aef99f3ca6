#include "engine/AutomationTriggers.h"

#include "automation/TimeSchedule.h"
#include "engine/ContextStore.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "platform/Host.h"

#include <cstdint>

namespace nookery {

namespace {

// "soon", "in 14m", "in 2h 14m" for the whole seconds left.
std::string relativeText(std::int64_t seconds) {
    if (seconds < 60) return "soon";
    if (seconds < 3600) return "in " + std::to_string(seconds / 60) + "m";
    return "in " + std::to_string(seconds / 3600) + "h " + std::to_string((seconds % 3600) / 60) + "m";
}

}  // namespace

AutomationTriggers::AutomationTriggers(Host& host, ActionFactory actionFor)
    : host_(host),
      actionFor_(std::move(actionFor)),
      logger_(kEngineLogCategory),
      time_(std::make_unique<TimeTriggerManager>(host)),
      wifi_(std::make_unique<WiFiTriggerManager>(host)),
      focus_(std::make_unique<FocusModeTriggerManager>(host)) {}

void AutomationTriggers::start(const std::vector<ContextProfile>& contexts) {
    logger_.info("Starting automation triggers with %ld contexts", contexts.size());
    // In practice the evaluator's first use, which builds it.
    ruleEvaluator();
    time_->start(contexts, ruleEvaluator_);
    wifi_->start(contexts, ruleEvaluator_);
    focus_->start(actionFor_(SwitchTrigger::focusMode));
}

void AutomationTriggers::stop() {
    time_->stop();
    wifi_->stop();
    focus_->stop();
}

void AutomationTriggers::refresh(const std::vector<ContextProfile>& contexts) {
    time_->updateContexts(contexts);
    wifi_->setContexts(contexts);
}

RuleEvaluator& AutomationTriggers::ruleEvaluator() {
    if (!ruleEvaluator_) ruleEvaluator_ = std::make_shared<RuleEvaluator>(host_, actionFor_(SwitchTrigger::compound));
    return *ruleEvaluator_;
}

std::optional<std::string> AutomationTriggers::nextScheduledSwitchText(const std::vector<ContextProfile>& contexts) const {
    Clock& clock = host_.executor->clock();
    const Calendar calendar = Calendar::current(clock);

    struct Candidate {
        Date instant;
        std::string name;
        std::string clockText;
    };
    std::optional<Candidate> best;
    // The live list, searched again here rather than asking the time trigger for its pending instant.
    time_schedule::forEachTimePredicate(contexts, [&](const ContextProfile& context, const TimePredicate& time) {
        auto parsed = parseTimeOfDay(time.time);
        if (!parsed) return;
        auto next = time_schedule::nextInstant(calendar, *parsed, time, clock.now());
        if (next && (!best || *next < best->instant)) best = Candidate{*next, context.name, formatTimeOfDay12(*parsed)};
    });
    if (!best) return std::nullopt;

    const auto seconds = static_cast<std::int64_t>(best->instant.timeIntervalSince(clock.now()));
    return "Next: " + best->name + " at " + best->clockText + " (" + relativeText(seconds) + ")";
}

}  // namespace nookery
