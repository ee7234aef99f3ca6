#include "automation/RuleEvaluator.h"

#include "automation/TimeSchedule.h"
#include "model/UnicodeText.h"
#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "platform/Host.h"

namespace nookery {

RuleEvaluator::RuleEvaluator(Host& host, OnMatch onMatch) : host_(host), onMatch_(std::move(onMatch)) {}

void RuleEvaluator::evaluate(const std::vector<ContextProfile>& contexts, Date at) {
    // The user's current calendar and time zone, read once for this evaluation.
    const Calendar calendar = Calendar::current(host_.executor->clock());
    for (const auto& context : contexts) {
        for (const auto& rule : context.automationRules) {
            if (rule.predicates.empty()) continue;
            bool all = true;
            for (const auto& predicate : rule.predicates) {
                if (!holds(predicate, calendar, at)) {
                    all = false;
                    break;
                }
            }
            if (!all) continue;
            logger_.info("Rule matched for context '%{public}s' (%ld predicate(s))", context.name,
                         static_cast<int64_t>(rule.predicates.size()));
            if (onMatch_) onMatch_(context.id);
            return;
        }
    }
}

bool RuleEvaluator::holds(const Predicate& predicate, const Calendar& calendar, Date at) const {
    if (const auto* wifi = predicate.wifi()) {
        if (!facts.currentSSID) return false;
        if (wifi->ssid.empty()) return false;
        return equalIgnoringCase(*facts.currentSSID, wifi->ssid);
    }
    const auto* time = predicate.time();
    if (!time) return false;
    bool timeMatches = calendar.formatHHmm(at) == time->time;
    if (!timeMatches) {
        // On a day whose clocks jump forward over the predicate's time, the trigger fires at the next valid
        // time; the minute that time resolves to counts as the predicate's minute that day. Only texts in the
        // exact "HH:mm" form take part, so "9:00" keeps never holding.
        auto parsed = parseTimeOfDay(time->time);
        if (parsed && formatTimeOfDay24(*parsed) == time->time) {
            auto resolved = calendar.dateBySettingTime(*parsed, at);
            timeMatches = resolved && at >= *resolved && at < resolved->addingTimeInterval(60);
        }
    }
    if (!timeMatches) return false;
    return time_schedule::weekdayAllowed(*time, calendar.weekday(at));
}

}  // namespace nookery
