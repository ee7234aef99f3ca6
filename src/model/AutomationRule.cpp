/*
 * Turns automation rules and their predicates to and from JSON, and tells which rules could fire
 * together. Decoding runs from rule to predicate to payload, and a value that doesn't fit throws
 * out of the whole read. The conflict test is built in layers: two predicates are compared first,
 * then two rules through their shared kinds, then one rule or one context against the rules of all
 * contexts. Nothing is cached between calls, so an answer holds only for the contexts passed in.
 */
#include "model/AutomationRule.h"

#include "model/UnicodeText.h"

#include <algorithm>

namespace nookery {

namespace {

using Kind = DecodingError::Kind;

// Being static, the set outlives the call, which lets effectiveDays return a reference to it.
const std::set<std::int64_t>& everyDay() {
    static const std::set<std::int64_t> days{1, 2, 3, 4, 5, 6, 7};
    return days;
}

// Missing days and an empty set both mean every day. The result may refer into `p`, so it must not
// outlive the predicate.
const std::set<std::int64_t>& effectiveDays(const TimePredicate& p) {
    return p.days && !p.days->empty() ? *p.days : everyDay();
}

// Walks both sets in step, which works because std::set iterates in ascending order. For {2,4} and
// {3,4}: 2 < 3 moves `i` to 4, 4 > 3 moves `j` to 4, and the two match. An empty set shares
// nothing.
bool shareAnElement(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j) return true;
        if (*i < *j) ++i; else ++j;
    }
    return false;
}

// The pointer leads into `contexts` and is good only while that vector stays unchanged; null when
// no context has the id.
const ContextProfile* findContext(const UUID& id, const std::vector<ContextProfile>& contexts) {
    auto it = std::find_if(contexts.begin(), contexts.end(), [&](const ContextProfile& c) { return c.id == id; });
    return it == contexts.end() ? nullptr : &*it;
}

}  // namespace

// --- TriggerType -----------------------------------------------------------------------------------------------

std::string_view rawValue(TriggerType type) {
    switch (type) {
    case TriggerType::time: return "time";
    case TriggerType::wifi: return "wifi";
    case TriggerType::focusMode: return "focusMode";
    case TriggerType::hotkey: return "hotkey";
    }
    return "time";
}

// Matching goes through rawValue, so the two directions cannot disagree, but a new trigger type
// must also be added to this list to be found. Case counts: "Time" gives none.
std::optional<TriggerType> triggerTypeFromRawValue(std::string_view text) {
    for (auto type : {TriggerType::time, TriggerType::wifi, TriggerType::focusMode, TriggerType::hotkey})
        if (rawValue(type) == text) return type;
    return std::nullopt;
}

// The lambda spells out its return type because plain deduction would return a copy, leaving the
// reference dangling.
const UUID& Predicate::id() const {
    return std::visit([](const auto& payload) -> const UUID& { return payload.id; }, value);
}

// --- JSON ------------------------------------------------------------------------------------------------------

JSON toJSON(const TimePredicate& predicate) {
    JSON object{{"id", encodeUUID(predicate.id)}, {"time", predicate.time}};
    // An empty set is still written, as [], so it reads back as present and empty, not as missing.
    if (predicate.days) object["days"] = JSON(std::vector<std::int64_t>(predicate.days->begin(), predicate.days->end()));
    return object;
}

JSON toJSON(const WiFiPredicate& predicate) {
    return JSON{{"id", encodeUUID(predicate.id)}, {"ssid", predicate.ssid}};
}

// The kind is the single outer key and the payload sits under "_0", as in
// {"wifi":{"_0":{"id":…,"ssid":"Home"}}}. The last line relies on a predicate that isn't a time
// one holding a Wi-Fi payload.
JSON toJSON(const Predicate& predicate) {
    if (auto time = predicate.time()) return JSON{{"time", JSON{{"_0", toJSON(*time)}}}};
    return JSON{{"wifi", JSON{{"_0", toJSON(*predicate.wifi())}}}};
}

JSON toJSON(const AutomationRule& rule) {
    return JSON{{"id", encodeUUID(rule.id)}, {"predicates", encodeArray(rule.predicates)}};
}

template <>
TimePredicate fromJSON<TimePredicate>(JSONRead value) {
    expectObject(value);
    TimePredicate predicate;
    predicate.id = decodeKey(value, "id", decodeUUID);
    predicate.time = decodeKey(value, "time", decodeString);
    predicate.days = decodeKeyIfPresent(value, "days", [](JSONRead v) {
        auto numbers = decodeArray(v, decodeInt);
        // The set sorts the numbers and drops repeats: [3,1,3] becomes {1,3}.
        return std::set<std::int64_t>(numbers.begin(), numbers.end());
    });
    return predicate;
}

template <>
WiFiPredicate fromJSON<WiFiPredicate>(JSONRead value) {
    expectObject(value);
    WiFiPredicate predicate;
    predicate.id = decodeKey(value, "id", decodeUUID);
    predicate.ssid = decodeKey(value, "ssid", decodeString);
    return predicate;
}

template <>
Predicate fromJSON<Predicate>(JSONRead value) {
    expectObject(value);
    const bool hasTime = value.find("time").has_value();
    const bool hasWiFi = value.find("wifi").has_value();
    // Equal flags mean neither key or both, and either way the kind would be undecided. Other keys
    // are not looked at.
    if (hasTime == hasWiFi) throw DecodingError(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    if (hasTime)
        return decodeKey(value, "time", [](JSONRead v) { return decodeKey(v, "_0", fromJSON<TimePredicate>); });
    return decodeKey(value, "wifi", [](JSONRead v) { return decodeKey(v, "_0", fromJSON<WiFiPredicate>); });
}

template <>
AutomationRule fromJSON<AutomationRule>(JSONRead value) {
    expectObject(value);
    AutomationRule rule;
    rule.id = decodeKey(value, "id", decodeUUID);
    rule.predicates = decodeKey(value, "predicates", [](JSONRead v) { return decodeArray<Predicate>(v); });
    return rule;
}

// --- The conflict test -----------------------------------------------------------------------------------------

bool predicatesCompatible(const Predicate& a, const Predicate& b) {
    if (auto wa = a.wifi(), wb = b.wifi(); wa && wb) return equalIgnoringCase(wa->ssid, wb->ssid);
    if (auto ta = a.time(), tb = b.time(); ta && tb) {
        if (!canonicallyEquivalent(ta->time, tb->time)) return false;
        return shareAnElement(effectiveDays(*ta), effectiveDays(*tb));
    }
    return false;
}

// Groups hold copies in their original order, and a kind without predicates gets no entry.
std::map<TriggerType, std::vector<Predicate>> groupPredicatesByTriggerType(const std::vector<Predicate>& predicates) {
    std::map<TriggerType, std::vector<Predicate>> groups;
    for (const auto& p : predicates) groups[p.kind()].push_back(p);
    return groups;
}

// Rules overlap when they share at least one kind and are compatible in every kind they share.
// Kinds found in only one rule don't count, so a rule with time and Wi-Fi can overlap one with the
// same time alone. A rule without predicates overlaps nothing.
bool rulesCanOverlap(const AutomationRule& candidate, const AutomationRule& target) {
    // The first predicate of each kind stands for its group, as `groupPredicatesByTriggerType` groups them; found
    // in place, since this runs for every rule of every context when a rule is shown.
    const auto firstOfKind = [](const std::vector<Predicate>& predicates, TriggerType kind) -> const Predicate* {
        for (const auto& p : predicates)
            if (p.kind() == kind) return &p;
        return nullptr;
    };
    bool sharedKind = false;
    for (const Predicate& first : target.predicates) {
        // Compares addresses, not values, so the loop variable must stay a reference; a copy would
        // never match and every predicate would be skipped.
        if (firstOfKind(target.predicates, first.kind()) != &first) continue;  // a later one of a kind seen
        const Predicate* other = firstOfKind(candidate.predicates, first.kind());
        if (!other) continue;
        sharedKind = true;
        if (!predicatesCompatible(first, *other)) return false;
    }
    return sharedKind;
}

// Visits in the order of contexts, then of rules, and includes other rules of the owning context.
// An unknown context or rule id visits nothing. The references passed to `visit` lead into
// `allContexts`, which the callback must not change.
void forEachRuleConflict(const UUID& ruleID, const UUID& contextID, const std::vector<ContextProfile>& allContexts,
                         const std::function<void(const ContextProfile&, const AutomationRule&)>& visit) {
    const ContextProfile* owner = findContext(contextID, allContexts);
    if (!owner) return;
    auto targetIt = std::find_if(owner->automationRules.begin(), owner->automationRules.end(),
                                 [&](const AutomationRule& r) { return r.id == ruleID; });
    if (targetIt == owner->automationRules.end()) return;
    const AutomationRule& target = *targetIt;
    for (const auto& context : allContexts)
        for (const auto& rule : context.automationRules)
            if (rule.id != ruleID && rulesCanOverlap(rule, target)) visit(context, rule);
}

std::vector<RuleConflict> ruleConflicts(const UUID& ruleID, const UUID& contextID,
                                        const std::vector<ContextProfile>& allContexts) {
    std::vector<RuleConflict> conflicts;
    forEachRuleConflict(ruleID, contextID, allContexts, [&](const ContextProfile& context, const AutomationRule& rule) {
        conflicts.push_back(RuleConflict{context, rule});
    });
    return conflicts;
}

bool contextHasRuleConflicts(const UUID& contextID, const std::vector<ContextProfile>& allContexts) {
    const ContextProfile* context = findContext(contextID, allContexts);
    if (!context) return false;
    // The first overlap answers: no list of conflicts is made, each of which would copy its whole context (a
    // thousand contexts with the same weekday rule would otherwise be copied at every redraw).
    for (const auto& target : context->automationRules)
        for (const auto& other : allContexts)
            for (const auto& rule : other.automationRules)
                if (rule.id != target.id && rulesCanOverlap(rule, target)) return true;
    return false;
}

}  // namespace nookery
