/*
 * Finds the nearest allowed instant of a daily time by walking day by day away from now, forward
 * for scheduling and backward for catching up. Both walks skip days the calendar cannot resolve
 * and share one weekday test.
 */
#include "automation/TimeSchedule.h"

namespace nookery::time_schedule {

bool weekdayAllowed(const TimePredicate& predicate, int weekday) {
    if (!predicate.days || predicate.days->empty()) return true;
    return predicate.days->count(weekday) > 0;
}

std::optional<Date> nextInstant(const Calendar& calendar, TimeOfDay time, const TimePredicate& predicate, Date now) {
    // Offset 7 is needed when only today's weekday is allowed and its time has passed: on a Monday
    // at 10:00, a Monday 09:00 rule fails at offset 0, offsets 1 to 6 are other weekdays, and 7
    // gives next Monday.
    for (int offset = 0; offset <= 7; ++offset) {
        auto day = calendar.addingDays(offset, now);
        if (!day) continue;
        auto instant = calendar.dateBySettingTime(time, *day);
        if (!instant) continue;
        if (*instant <= now) continue;
        if (!weekdayAllowed(predicate, calendar.weekday(*instant))) continue;
        return instant;
    }
    return std::nullopt;
}

const NextInstants::Next& NextInstants::of(const TimePredicate& predicate) {
    // The key points into the predicate, so the predicate must stay in place and unchanged while
    // this object is used.
    const Key key{&predicate.time, &predicate.days};
    auto known = known_.find(key);
    if (known == known_.end()) {
        // An unreadable time is stored too, so it is parsed only once.
        const auto parsed = parseTimeOfDay(predicate.time);
        known = known_
                    .emplace(key, Next{parsed.has_value(),
                                       parsed ? nextInstant(calendar_, *parsed, predicate, now_) : std::nullopt})
                    .first;
    }
    return known->second;
}

std::optional<Date> latestInstant(const Calendar& calendar, TimeOfDay time, const TimePredicate& predicate,
                                  Date notBefore, Date now) {
    for (int offset = 0; offset >= -7; --offset) {
        auto day = calendar.addingDays(offset, now);
        if (!day) continue;
        auto instant = calendar.dateBySettingTime(time, *day);
        if (!instant) continue;
        if (*instant > now) continue;
        if (*instant < notBefore) return std::nullopt;  // earlier days only go further back
        if (!weekdayAllowed(predicate, calendar.weekday(*instant))) continue;
        return instant;
    }
    return std::nullopt;
}

}  // namespace nookery::time_schedule
