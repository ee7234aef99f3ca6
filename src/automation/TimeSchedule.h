#pragma once

#include "model/ContextProfile.h"
#include "model/RuleRecords.h"
#include "foundation/Calendar.h"
#include "foundation/Date.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace nookery {

// The search over a time predicate's instants that the time trigger, its catch-up and the next-switch text
// share. Days are tried in the calendar, so a clock time that the day skips moves to the next valid time and
// one that occurs twice takes its first occurrence.
namespace time_schedule {

// Whether the weekday (1 = Sunday ... 7 = Saturday) is allowed: `days` when present and not empty, otherwise
// every day.
bool weekdayAllowed(const TimePredicate& predicate, int weekday);

// The first instant strictly after `now` at `time` on an allowed weekday, trying today and the seven days
// after it (eight days). None when no such day exists (for example `days` holding no number from 1 to 7).
std::optional<Date> nextInstant(const Calendar& calendar, TimeOfDay time, const TimePredicate& predicate, Date now);

// The last instant at or before `now`, and not before `notBefore`, at `time` on an allowed weekday, trying
// today and the seven days before it. None when there is none in that span.
std::optional<Date> latestInstant(const Calendar& calendar, TimeOfDay time, const TimePredicate& predicate,
                                  Date notBefore, Date now);

// The next instants after one moment of many time predicates: each distinct time and set of days is read and
// worked out on the calendar once, however many rules share it. The calendar and the predicates asked about must
// outlive it.
class NextInstants {
public:
    struct Next {
        // Whether the predicate's time of day can be read at all.
        bool readable = false;
        // nextInstant's answer for it.
        std::optional<Date> instant;
    };

    NextInstants(const Calendar& calendar, Date now) : calendar_(calendar), now_(now) {}
    const Next& of(const TimePredicate& predicate);

private:
    // Looked up by the predicates' own values, not copies of them.
    struct Key {
        const std::string* time;
        const std::optional<std::set<std::int64_t>>* days;
    };
    struct ByValue {
        bool operator()(const Key& a, const Key& b) const {
            return std::tie(*a.time, *a.days) < std::tie(*b.time, *b.days);
        }
    };
    const Calendar& calendar_;
    Date now_;
    std::map<Key, Next, ByValue> known_;
};

// Calls `visit(context, predicate)` with every time predicate of every rule of every context, in list order.
template <class Visit>
void forEachTimePredicate(const std::vector<ContextProfile>& contexts, Visit&& visit) {
    for (const auto& context : contexts)
        for (const auto& rule : context.automationRules)
            for (const auto& predicate : rule.predicates)
                if (const auto* time = predicate.time()) visit(context, *time);
}

}  // namespace time_schedule

}  // namespace nookery
