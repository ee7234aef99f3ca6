#include "engine/AutomationTriggers.h"

#include "automation/TimeSchedule.h"
#include "engine/ContextStore.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "platform/Host.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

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

namespace {

// What the triggers and the rule evaluator read of each context: its id, its name (for the log) and its rules.
// Without the captured Docks, wallpapers, Desktop lists and apps, the one list the triggers share is a small
// part of the store instead of another full copy of it.
SharedContextList contextRulesForTriggers(const std::vector<ContextProfile>& contexts) {
    std::vector<ContextProfile> rules;
    rules.reserve(contexts.size());
    for (const auto& context : contexts) {
        ContextProfile slim;
        slim.id = context.id;
        slim.name = context.name;
        slim.automationRules = context.automationRules;
        rules.push_back(std::move(slim));
    }
    return SharedContextList(std::move(rules));
}

}  // namespace

void AutomationTriggers::start(const std::vector<ContextProfile>& contexts) {
    logger_.info("Starting automation triggers with %ld contexts", contexts.size());
    // In practice the evaluator's first use, which builds it.
    ruleEvaluator();
    const auto rules = contextRulesForTriggers(contexts);
    time_->start(rules, ruleEvaluator_);
    wifi_->start(rules, ruleEvaluator_);
    focus_->start(actionFor_(SwitchTrigger::focusMode));
}

void AutomationTriggers::stop() {
    time_->stop();
    wifi_->stop();
    focus_->stop();
}

void AutomationTriggers::refresh(const std::vector<ContextProfile>& contexts) {
    const auto rules = contextRulesForTriggers(contexts);
    time_->updateContexts(rules);
    wifi_->setContexts(rules);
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
    // The next instant depends on the time and the days only, which many contexts share: each distinct pair is
    // worked out on the calendar once, however many contexts there are.
    time_schedule::NextInstants nextInstants(calendar, clock.now());
    // The live list, searched again here rather than asking the time trigger for its pending instant.
    time_schedule::forEachTimePredicate(contexts, [&](const ContextProfile& context, const TimePredicate& time) {
        const auto& next = nextInstants.of(time).instant;
        if (next && (!best || *next < best->instant))
            best = Candidate{*next, context.name, formatTimeOfDay12(*parseTimeOfDay(time.time))};
    });
    if (!best) return std::nullopt;

    const auto seconds = static_cast<std::int64_t>(best->instant.timeIntervalSince(clock.now()));
    return "Next: " + best->name + " at " + best->clockText + " (" + relativeText(seconds) + ")";
}

}  // namespace nookery
