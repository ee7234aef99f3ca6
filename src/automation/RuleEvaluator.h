#pragma once

#include "model/ContextProfile.h"
#include "foundation/Date.h"
#include "foundation/Logger.h"
#include "foundation/UUID.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

class Calendar;
struct Host;

// Decides, for one instant, which context has a rule whose conditions all hold, and reports the first such
// context in list order. It watches nothing itself: the time and Wi-Fi triggers call it, and the Wi-Fi
// trigger keeps its one fact, the current network name. Main thread only.
class RuleEvaluator {
public:
    struct Facts {
        // The Wi-Fi network the Mac is on; none when on no network or when the name cannot be read. Written
        // only by the Wi-Fi trigger.
        std::optional<std::string> currentSSID;
    };

    using OnMatch = std::function<void(const UUID& contextID)>;

    RuleEvaluator(Host& host, OnMatch onMatch);

    Facts facts;

    // At most one call of `onMatch` and one log line: the first rule, in the order of contexts, their rules and
    // their predicates, whose predicates all hold at `at`.
    void evaluate(const std::vector<ContextProfile>& contexts, Date at);

private:
    bool holds(const Predicate& predicate, const Calendar& calendar, Date at) const;

    Host& host_;
    Logger logger_{"RuleEvaluator"};
    OnMatch onMatch_;
};

}  // namespace nookery
