/*
 * Edits the automation rules stored inside a context. The editing methods share one path: fetch
 * the context from the store by id, find the rule or condition in it, change it there, and hand
 * the whole context to commit. A lookup that fails on the way ends the edit early, with nothing
 * saved or announced. The three setters for time, days and network name go through updatePredicate
 * and supply only the change itself. New conditions come from makePredicate, which for Wi-Fi
 * starts from the network joined at that moment.
 */
#include "engine/RuleEditor.h"

#include "automation/LocationPermissionCoordinator.h"
#include "foundation/Executor.h"

#include "platform/Host.h"
#include "platform/WiFi.h"

#include <algorithm>

namespace nookery {

namespace {

// The pointer leads into the context's own rule list, so edits through it change that context. It
// is valid only until rules are added to or removed from the list; null means no rule has the id.
AutomationRule* findRule(ContextProfile& context, const UUID& ruleID) {
    auto found = std::find_if(context.automationRules.begin(), context.automationRules.end(),
                              [&](const AutomationRule& r) { return r.id == ruleID; });
    return found == context.automationRules.end() ? nullptr : &*found;
}

}  // namespace

RuleEditor::RuleEditor(Host& host, ContextStore& store, LocationPermissionCoordinator& location,
                       std::function<void()> rulesChanged)
    : host_(host), store_(store), location_(location), rulesChanged_(std::move(rulesChanged)) {}

// The order matters: the store must hold the edited context before it is saved, and the callback
// comes last so that its receiver finds the new rules in the store. An empty callback is skipped.
void RuleEditor::commit(const std::optional<ContextProfile>& profile, const UUID& contextID) {
    store_.updateContext(profile, contextID);
    store_.saveContexts();
    if (rulesChanged_) rulesChanged_();
}

void RuleEditor::addAutomationRule(const UUID& contextID, TriggerType kind) {
    assertOnMainQueue(*host_.executor);
    auto profile = store_.context(contextID);
    if (!profile) return;
    auto predicate = makePredicate(kind);
    // Focus mode and hotkey yield no condition, so no rule is added for them. A new rule thus
    // starts with exactly one condition.
    if (!predicate) return;
    profile->automationRules.push_back(AutomationRule{UUID::random(), {std::move(*predicate)}});
    commit(profile, contextID);
}

void RuleEditor::removeAutomationRule(const UUID& contextID, const UUID& ruleID) {
    assertOnMainQueue(*host_.executor);
    auto profile = store_.context(contextID);
    if (!profile) return;
    // An unknown rule id removes nothing, but the context is still committed and the change
    // announced.
    std::erase_if(profile->automationRules, [&](const AutomationRule& r) { return r.id == ruleID; });
    commit(profile, contextID);
}

void RuleEditor::addPredicate(const UUID& contextID, const UUID& ruleID, TriggerType kind) {
    assertOnMainQueue(*host_.executor);
    auto profile = store_.context(contextID);
    if (!profile) return;
    AutomationRule* rule = findRule(*profile, ruleID);
    if (!rule) return;
    auto predicate = makePredicate(kind);
    if (!predicate) return;
    // A rule takes at most one condition of each kind through this method: a second time condition
    // is refused, while a Wi-Fi condition can join a time condition.
    const bool hasKind = std::any_of(rule->predicates.begin(), rule->predicates.end(),
                                     [&](const Predicate& p) { return p.kind() == kind; });
    if (hasKind) {
        logger_.error("Skipping addPredicate: rule already has a %{public}s predicate", std::string(rawValue(kind)));
        return;
    }
    rule->predicates.push_back(std::move(*predicate));
    commit(profile, contextID);
}

void RuleEditor::removePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID) {
    assertOnMainQueue(*host_.executor);
    auto profile = store_.context(contextID);
    if (!profile) return;
    AutomationRule* rule = findRule(*profile, ruleID);
    if (!rule) return;
    // Removing the last condition leaves the rule in place with an empty list; the rule itself
    // goes through removeAutomationRule.
    std::erase_if(rule->predicates, [&](const Predicate& p) { return p.id() == predicateID; });
    commit(profile, contextID);
}

void RuleEditor::updatePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                                     const std::function<void(Predicate&)>& change) {
    assertOnMainQueue(*host_.executor);
    auto profile = store_.context(contextID);
    if (!profile) return;
    AutomationRule* rule = findRule(*profile, ruleID);
    if (!rule) return;
    auto found = std::find_if(rule->predicates.begin(), rule->predicates.end(),
                              [&](const Predicate& p) { return p.id() == predicateID; });
    // Unlike the removals, an unknown condition id ends here without a commit.
    if (found == rule->predicates.end()) return;
    // The change works directly on the condition inside the fetched context, which is why the
    // commit below carries it. With an empty function the context is committed as it was.
    if (change) change(*found);
    commit(profile, contextID);
}

void RuleEditor::setPredicateTime(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                                      std::string time) {
    // Capturing the argument by reference is fine because updatePredicate runs the function before
    // it returns.
    updatePredicate(contextID, ruleID, predicateID, [&](Predicate& p) {
        if (auto* t = p.time()) t->time = time;
    });
}

void RuleEditor::setPredicateDays(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                                      std::set<std::int64_t> days) {
    // Sets compare by content, so the order in which the days were picked makes no difference.
    static const std::set<std::int64_t> fullWeek{1, 2, 3, 4, 5, 6, 7};
    updatePredicate(contextID, ruleID, predicateID, [&](Predicate& p) {
        auto* t = p.time();
        if (!t) return;
        // No set and an empty set are different values: {1, 2, 3, 4, 5, 6, 7} clears the field,
        // while {} and {2, 3} are stored as sets.
        if (days == fullWeek)
            t->days.reset();
        else
            t->days = days;
    });
}

void RuleEditor::setPredicateSSID(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                                      std::string ssid) {
    updatePredicate(contextID, ruleID, predicateID, [&](Predicate& p) {
        if (auto* w = p.wifi()) w->ssid = ssid;
    });
}

std::optional<Predicate> RuleEditor::makePredicate(TriggerType kind) {
    switch (kind) {
        case TriggerType::time:
            return Predicate(TimePredicate{UUID::random(), "09:00", std::nullopt});
        case TriggerType::wifi: {
            // Without a readable network name the condition is still created, with an empty name
            // that setPredicateSSID can fill in later.
            const std::string ssid = currentSSID().value_or("");
            logger_.debug("makePredicate(.wifi) — defaulting to SSID '%{public}s'", ssid);
            return Predicate(WiFiPredicate{UUID::random(), ssid});
        }
        case TriggerType::focusMode:
        case TriggerType::hotkey:
            return std::nullopt;
    }
    // Reached only by a value that is none of the enumerators, since each case above returns.
    return std::nullopt;
}

std::optional<std::string> RuleEditor::currentSSID() {
    // macOS withholds the network name from apps without location permission, so the request comes
    // before the read. Its outcome is not checked here; a name that cannot be read simply comes
    // back as none.
    location_.requestAuthorizationIfNeeded();
    auto interface = host_.wifiClient->interface();
    if (!interface) return std::nullopt;
    auto ssid = interface->ssid();
    // An empty name counts as no network, so callers have a single case to handle.
    if (!ssid || ssid->empty()) return std::nullopt;
    return ssid;
}

}  // namespace nookery
