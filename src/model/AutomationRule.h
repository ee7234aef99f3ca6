#pragma once

// Automation rules, their predicates, and the conflict test: which other rules, in any context, could fire at
// the same moment as a given rule. The test only informs (badges, a banner); it never changes rules.

#include "model/ContextProfile.h"
#include "model/RuleRecords.h"
#include "foundation/UUID.h"

#include <functional>
#include <map>
#include <vector>

namespace nookery {

// A rule that can fire at the same moment as the rule under test, with the context it belongs to. Both are
// copies taken when the test ran.
struct RuleConflict {
    ContextProfile otherContext;
    AutomationRule otherRule;
};

// Could both predicates hold at the same moment? Two Wi-Fi predicates: when their SSIDs are canonically
// equivalent after full lower-casing. Two time predicates: when the time texts are canonically equivalent (no
// parsing: "9:00" is not "09:00") and the weekday sets share a day, an absent or empty set meaning all of 1
// to 7. Predicates of different kinds: never. The result does not depend on the order of the arguments.
bool predicatesCompatible(const Predicate& a, const Predicate& b);

// The predicates of each kind, in the given order; a kind without predicates has no entry.
std::map<TriggerType, std::vector<Predicate>> groupPredicatesByTriggerType(const std::vector<Predicate>& predicates);

// Could both rules fire at the same moment? False when either has no predicate or they share no kind;
// otherwise true when, for every shared kind, the first predicate of that kind in each rule is compatible.
// Later predicates of a kind, and kinds only one rule has, are not looked at. Symmetric.
bool rulesCanOverlap(const AutomationRule& candidate, const AutomationRule& target);

// The rules, in every context (the rule's own included), that can overlap the rule `ruleID` of the context
// `contextID`, in context order and then rule order. Empty when the context or the rule is not found.
std::vector<RuleConflict> ruleConflicts(const UUID& ruleID, const UUID& contextID,
                                        const std::vector<ContextProfile>& allContexts);
// The same rules, each handed to `visit` with its context where they stand, in the same order, without a copy.
void forEachRuleConflict(const UUID& ruleID, const UUID& contextID, const std::vector<ContextProfile>& allContexts,
                         const std::function<void(const ContextProfile&, const AutomationRule&)>& visit);

// True when some rule of the context `contextID` has a conflict; false when the context is not found.
bool contextHasRuleConflicts(const UUID& contextID, const std::vector<ContextProfile>& allContexts);

}  // namespace nookery
