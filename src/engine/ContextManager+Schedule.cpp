// The one-line description of the next timed switch, for the menu bar.

#include "engine/ContextManager.h"

#include "automation/TimeSchedule.h"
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

std::optional<std::string> ContextManager::nextScheduledSwitchText() {
    assertOnMainQueue(*host_.executor);
    if (!automationsEnabled.get()) return std::nullopt;
    Clock& clock = host_.executor->clock();
    const Calendar calendar = Calendar::current(clock);

    struct Candidate {
        Date instant;
        std::string name;
        std::string clockText;
    };
    std::optional<Candidate> best;
    // The live list, searched again here rather than asking the time trigger for its pending instant.
    for (const auto& context : contexts.get())
        for (const auto& rule : context.automationRules)
            for (const auto& predicate : rule.predicates) {
                const auto* time = predicate.time();
                if (!time) continue;
                auto parsed = parseTimeOfDay(time->time);
                if (!parsed) continue;
                auto next = time_schedule::nextInstant(calendar, *parsed, *time, clock.now());
                if (next && (!best || *next < best->instant))
                    best = Candidate{*next, context.name, formatTimeOfDay12(*parsed)};
            }
    if (!best) return std::nullopt;

    const auto seconds = static_cast<std::int64_t>(best->instant.timeIntervalSince(clock.now()));
    return "Next: " + best->name + " at " + best->clockText + " (" + relativeText(seconds) + ")";
}

}  // namespace nookery
