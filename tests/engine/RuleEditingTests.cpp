/*
 * Exercises adding, removing and changing automation rules and their conditions, then follows the
 * effects into the context list, the debounced save and the time and Wi-Fi triggers. Lookups go by
 * id from context to rule to condition, and the level at which one fails decides whether anything
 * is committed. The rule list can be read straight after an edit, whereas saves are counted after
 * settle and fire dates once queued work has run.
 */
#include "AutomationEngineFixture.h"

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RuleEditingTest : public AutomationEngineTest {
protected:
    void SetUp() override {
        // Access and the network name are in place before the load, so a new Wi-Fi condition can
        // start from Office. The existing Wi-Fi rule names Lab and so does not match the current
        // network.
        location->grant();
        wifi->setNetworkName("Office", false);
        // The clock stands at Monday 08:00, so 07:00 next comes tomorrow and a time later today
        // can move ahead of it.
        startWith({context("Work", {{timeAt("07:00")}, {onWiFi("Lab")}}), context("Home")});
        workID = at(0).id;
        firstRule = at(0).automationRules[0].id;
        secondRule = at(0).automationRules[1].id;
    }
    // Looks the rules up again on each call, so a test sees the list as it stands after an edit.
    const std::vector<AutomationRule>& rules() const { return at(0).automationRules; }

    UUID workID;
    UUID firstRule;
    UUID secondRule;
};

TEST_F(RuleEditingTest, AddingATimeRuleGivesNineOClockEveryDayAndReschedules) {
    manager->addAutomationRule(workID, TriggerType::time);
    ASSERT_EQ(rules().size(), 3u);
    ASSERT_EQ(rules()[2].predicates.size(), 1u);
    const TimePredicate* t = rules()[2].predicates[0].time();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->time, "09:00");
    // No day set means every day, unlike a set of chosen weekdays.
    EXPECT_EQ(t->days, std::nullopt);
    settle();
    EXPECT_EQ(saves(), 1u);
    // The time trigger took the new list: 09:00 today is the earliest instant now.
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), mondayAt(9, 0));
}

TEST_F(RuleEditingTest, AddingAWiFiRuleStartsFromTheCurrentNetwork) {
    manager->addAutomationRule(workID, TriggerType::wifi);
    ASSERT_EQ(rules().size(), 3u);
    EXPECT_EQ(rules()[2].predicates[0].wifi()->ssid, "Office");
    const auto engineLines = lines("ContextManager");
    EXPECT_NE(std::find(engineLines.begin(), engineLines.end(), "makePredicate(.wifi) — defaulting to SSID 'Office'"),
              engineLines.end());
    // The Wi-Fi trigger has the new list without evaluating it.
    EXPECT_EQ(manager->wifiTriggerManager().contexts()[0].automationRules.size(), 3u);
}

TEST_F(RuleEditingTest, WithoutLocationAccessANewWiFiConditionIsEmptyAndAccessIsAskedFor) {
    location->setAuthorizationStatus(location_status::kNotDetermined);
    // The status change is drained before the count is taken, so the difference below belongs to
    // the add alone.
    sim.executor->runUntilIdle();
    const int before = location->authorizationRequestCount();
    manager->addAutomationRule(workID, TriggerType::wifi);
    // The rule is added at once with an empty name instead of waiting for access to be granted.
    EXPECT_EQ(rules()[2].predicates[0].wifi()->ssid, "");
    EXPECT_EQ(location->authorizationRequestCount(), before + 1);
    EXPECT_TRUE(manager->locationCoordinator().didRequest());
}

TEST_F(RuleEditingTest, KindsWithoutConditionsChangeNothing) {
    // Neither kind yields a condition, so no empty rule is left behind and no save is requested.
    for (TriggerType kind : {TriggerType::focusMode, TriggerType::hotkey}) {
        manager->addAutomationRule(workID, kind);
        manager->addPredicate(workID, firstRule, kind);
    }
    settle();
    EXPECT_EQ(rules().size(), 2u);
    EXPECT_EQ(rules()[0].predicates.size(), 1u);
    EXPECT_EQ(saves(), 0u);
}

TEST_F(RuleEditingTest, ASecondConditionOfAKindIsRefused) {
    manager->addPredicate(workID, firstRule, TriggerType::time);
    settle();
    EXPECT_EQ(rules()[0].predicates.size(), 1u);
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(lines("ContextManager").back(), "Skipping addPredicate: rule already has a time predicate");

    // A second Wi-Fi condition still reads the network first (and may ask for Location access).
    const int before = location->authorizationRequestCount();
    // The count was taken before this change, so the one extra request covers the status change
    // and the refused add together.
    location->setAuthorizationStatus(location_status::kNotDetermined);
    sim.executor->runUntilIdle();
    manager->addPredicate(workID, secondRule, TriggerType::wifi);
    EXPECT_EQ(location->authorizationRequestCount(), before + 1);
    EXPECT_EQ(lines("ContextManager").back(), "Skipping addPredicate: rule already has a wifi predicate");
    EXPECT_EQ(rules()[1].predicates.size(), 1u);
}

TEST_F(RuleEditingTest, AWiFiConditionJoinsATimeRuleAfterIt) {
    manager->addPredicate(workID, firstRule, TriggerType::wifi);
    ASSERT_EQ(rules()[0].predicates.size(), 2u);
    // A new condition goes to the end, so the time condition keeps index 0.
    EXPECT_EQ(rules()[0].predicates[0].kind(), TriggerType::time);
    EXPECT_EQ(rules()[0].predicates[1].wifi()->ssid, "Office");
    settle();
    EXPECT_EQ(saves(), 1u);
}

TEST_F(RuleEditingTest, RemovingTheOnlyConditionLeavesAnEmptyRule) {
    const UUID conditionID = rules()[0].predicates[0].id();
    // The rule outlives its last condition and keeps its place, so the Wi-Fi rule stays at index
    // 1.
    manager->removePredicate(workID, firstRule, conditionID);
    ASSERT_EQ(rules().size(), 2u);
    EXPECT_THAT(rules()[0].predicates, IsEmpty());
    settle();
    EXPECT_EQ(saves(), 1u);
    // With no time condition left, nothing is scheduled.
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), std::nullopt);
}

// A removal commits once its context, and for a condition also its rule, is found, even if the
// last id matches nothing. Callers therefore cannot take a save as proof that something was
// removed.
TEST_F(RuleEditingTest, RemovingUnknownIdsOfAFoundContextStillCommits) {
    manager->removeAutomationRule(workID, UUID::random());
    manager->removePredicate(workID, firstRule, UUID::random());
    settle();
    EXPECT_EQ(rules().size(), 2u);
    EXPECT_EQ(saves(), 1u);  // two requests within the debounce: one write
    manager->removeAutomationRule(workID, firstRule);
    ASSERT_EQ(rules().size(), 1u);
    EXPECT_EQ(rules()[0].id, secondRule);
}

TEST_F(RuleEditingTest, UpdatingAConditionInPlace) {
    const UUID conditionID = rules()[0].predicates[0].id();
    // The callback edits the stored condition; rescheduling and saving follow from the same call.
    // Day 2 is Monday, so 08:30 is still ahead today.
    manager->rules().updatePredicate(workID, firstRule, conditionID, [](Predicate& p) {
        p.time()->time = "08:30";
        p.time()->days = std::set<std::int64_t>{2};
    });
    EXPECT_EQ(rules()[0].predicates[0].time()->time, "08:30");
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), mondayAt(8, 30));
    settle();
    EXPECT_EQ(saves(), 1u);
}

TEST_F(RuleEditingTest, AConditionOfAnotherRuleIsNotChanged) {
    const UUID wifiCondition = rules()[1].predicates[0].id();
    bool called = false;
    // The condition exists, but under secondRule. The search stays within firstRule, so the
    // callback does not run and, unlike a removal with an unknown condition id, nothing is saved.
    manager->rules().updatePredicate(workID, firstRule, wifiCondition, [&](Predicate&) { called = true; });
    settle();
    EXPECT_FALSE(called);
    EXPECT_EQ(saves(), 0u);
}

// The first five calls fail at the context and the last three at the rule; both stop before a
// commit. The condition id is a real one, so matching on it alone would remove the condition or
// turn its time into 01:00.
TEST_F(RuleEditingTest, UnknownContextOrRuleMakesEveryOperationANoOp) {
    const UUID nobody = UUID::random();
    const UUID conditionID = rules()[0].predicates[0].id();
    manager->addAutomationRule(nobody, TriggerType::time);
    manager->removeAutomationRule(nobody, firstRule);
    manager->addPredicate(nobody, firstRule, TriggerType::wifi);
    manager->removePredicate(nobody, firstRule, conditionID);
    manager->rules().updatePredicate(nobody, firstRule, conditionID, [](Predicate& p) { p.time()->time = "01:00"; });
    manager->addPredicate(workID, UUID::random(), TriggerType::wifi);
    manager->removePredicate(workID, UUID::random(), conditionID);
    manager->rules().updatePredicate(workID, UUID::random(), conditionID, [](Predicate& p) { p.time()->time = "01:00"; });
    settle();
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(rules().size(), 2u);
    EXPECT_EQ(rules()[0].predicates[0].time()->time, "07:00");
}

TEST_F(RuleEditingTest, EditsWhileAutomationsAreOffReachNoTrigger) {
    manager->automationsEnabled = false;
    sim.executor->runUntilIdle();
    manager->addAutomationRule(workID, TriggerType::time);
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), std::nullopt);
    // The Wi-Fi trigger still holds the two rules it had before automations were turned off; the
    // added third has not reached it.
    EXPECT_EQ(manager->wifiTriggerManager().contexts()[0].automationRules.size(), 2u);
}

}  // namespace
}  // namespace nookery::test
