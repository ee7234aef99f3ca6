#pragma once

// The automation rule records. Include "model/AutomationRule.h", which also gives the conflict test; this
// header exists so that the context record can hold rules without the conflict test's view of contexts.

#include "model/Hashing.h"
#include "model/JSONCoding.h"
#include "foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nookery {

// The kinds of automatic switch. Only `time` and `wifi` have predicates; `focusMode` and `hotkey` name the
// switches made by a Focus filter and by a global hot key.
enum class TriggerType { time, wifi, focusMode, hotkey };

// "time", "wifi", "focusMode", "hotkey".
std::string_view rawValue(TriggerType type);
// The case of one of the four texts; any other text gives none.
std::optional<TriggerType> triggerTypeFromRawValue(std::string_view text);

// A time of day, optionally limited to weekdays.
struct TimePredicate {
    UUID id;
    // "HH:mm" on the 24-hour clock. Not checked here; the evaluator and the time trigger read it.
    std::string time;
    // Weekdays as the calendar numbers them, 1 = Sunday through 7 = Saturday. Absent or empty: every day
    // (but an absent and an empty set are different values).
    std::optional<std::set<std::int64_t>> days;

    friend bool operator==(const TimePredicate&, const TimePredicate&) = default;
};

// The name of the Wi-Fi network the Mac is on. Equality counts letter case; matching ignores it.
struct WiFiPredicate {
    UUID id;
    std::string ssid;

    friend bool operator==(const WiFiPredicate&, const WiFiPredicate&) = default;
};

// One condition of a rule: a time predicate or a Wi-Fi predicate.
struct Predicate {
    using Value = std::variant<TimePredicate, WiFiPredicate>;

    Predicate(TimePredicate p) : value(std::move(p)) {}  // NOLINT: a payload is a predicate
    Predicate(WiFiPredicate p) : value(std::move(p)) {}  // NOLINT

    Value value;

    TriggerType kind() const { return std::holds_alternative<TimePredicate>(value) ? TriggerType::time : TriggerType::wifi; }
    // The id of the payload.
    const UUID& id() const;
    const TimePredicate* time() const { return std::get_if<TimePredicate>(&value); }
    TimePredicate* time() { return std::get_if<TimePredicate>(&value); }
    const WiFiPredicate* wifi() const { return std::get_if<WiFiPredicate>(&value); }
    WiFiPredicate* wifi() { return std::get_if<WiFiPredicate>(&value); }

    friend bool operator==(const Predicate&, const Predicate&) = default;
};

// Switches the Mac to its context when it has at least one predicate and all of them hold. Files may hold
// several predicates of one kind; the editor keeps at most one of each.
struct AutomationRule {
    UUID id;
    std::vector<Predicate> predicates;

    friend bool operator==(const AutomationRule&, const AutomationRule&) = default;
};

// JSON forms: {"id":…,"time":"09:00","days":[2,3]}, {"id":…,"ssid":"Home"}, a predicate as
// {"time":{"_0":{…}}} or {"wifi":{"_0":{…}}}, a rule as {"id":…,"predicates":[…]}. Days are written in
// ascending order and only when present; other keys are ignored on reading.
NOOKERY_JSON_FORM(TimePredicate)
NOOKERY_JSON_FORM(WiFiPredicate)
// Reading a predicate fails with a type mismatch "Invalid number of keys found, expected one." unless exactly
// one of "time" and "wifi" is present.
NOOKERY_JSON_FORM(Predicate)
NOOKERY_JSON_FORM(AutomationRule)

}  // namespace nookery

template <>
struct std::hash<nookery::TriggerType> {
    std::size_t operator()(nookery::TriggerType type) const noexcept {
        return std::hash<std::string_view>{}(nookery::rawValue(type));
    }
};

template <>
struct std::hash<nookery::TimePredicate> {
    std::size_t operator()(const nookery::TimePredicate& p) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, p.id);
        nookery::hashCombine(seed, p.time);
        nookery::hashCombine(seed, p.days.has_value());
        if (p.days) {
            nookery::hashCombine(seed, p.days->size());
            for (auto day : *p.days) nookery::hashCombine(seed, day);
        }
        return seed;
    }
};

template <>
struct std::hash<nookery::WiFiPredicate> {
    std::size_t operator()(const nookery::WiFiPredicate& p) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, p.id);
        nookery::hashCombine(seed, p.ssid);
        return seed;
    }
};

template <>
struct std::hash<nookery::Predicate> {
    std::size_t operator()(const nookery::Predicate& p) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, p.value.index());  // time 0, wifi 1
        if (auto t = p.time()) nookery::hashCombine(seed, *t);
        if (auto w = p.wifi()) nookery::hashCombine(seed, *w);
        return seed;
    }
};

template <>
struct std::hash<nookery::AutomationRule> {
    std::size_t operator()(const nookery::AutomationRule& rule) const noexcept {
        std::size_t seed = 0;
        nookery::hashCombine(seed, rule.id);
        nookery::hashCombine(seed, rule.predicates.size());
        for (const auto& p : rule.predicates) nookery::hashCombine(seed, p);
        return seed;
    }
};
