#pragma once

#include "engine/ContextStore.h"
#include "model/RuleRecords.h"
#include "foundation/Logger.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace nookery {

struct Host;
class LocationPermissionCoordinator;

// Rule editing: rules and their conditions are changed only here, each change written back whole, saved and
// then announced through `rulesChanged` (which hands the list to the running triggers). Main thread.
class RuleEditor {
public:
    RuleEditor(Host& host, ContextStore& store, LocationPermissionCoordinator& location,
               std::function<void()> rulesChanged);
    RuleEditor(const RuleEditor&) = delete;
    RuleEditor& operator=(const RuleEditor&) = delete;

    void addAutomationRule(const UUID& contextID, TriggerType kind);
    void removeAutomationRule(const UUID& contextID, const UUID& ruleID);
    void addPredicate(const UUID& contextID, const UUID& ruleID, TriggerType kind);
    void removePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID);
    void updatePredicate(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                         const std::function<void(Predicate&)>& change);
    // A time condition's time text, stored unchanged; a Wi-Fi condition is left as it is.
    void setPredicateTime(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string time);
    // A time condition's weekdays: the full week {1..7} is stored as no set (every day), any other set as given,
    // the empty set included. A Wi-Fi condition is left as it is.
    void setPredicateDays(const UUID& contextID, const UUID& ruleID, const UUID& predicateID,
                          std::set<std::int64_t> days);
    // A Wi-Fi condition's network name, stored unchanged (the empty text included); a time condition is left.
    void setPredicateSSID(const UUID& contextID, const UUID& ruleID, const UUID& predicateID, std::string ssid);
    // A new condition of that kind: a time condition at 09:00 every day, or a Wi-Fi condition for the network
    // joined now; none for the other kinds.
    std::optional<Predicate> makePredicate(TriggerType kind);
    std::optional<std::string> currentSSID();

private:
    // Writes the edited context back, saves and announces the change.
    void commit(const std::optional<ContextProfile>& profile, const UUID& contextID);

    Host& host_;
    ContextStore& store_;
    LocationPermissionCoordinator& location_;
    std::function<void()> rulesChanged_;
    Logger logger_{kEngineLogCategory};
};

}  // namespace nookery
