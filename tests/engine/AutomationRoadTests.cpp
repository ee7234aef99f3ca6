// From each automation source to a switch of the engine: hot keys, time and Wi-Fi rules, Focus filters and the
// Shortcuts action.

#include "AutomationEngineFixture.h"

#include "intents/AppIntents.h"
#include "automation/FocusModeTriggerManager.h"

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AutomationRoadTest : public AutomationEngineTest {
protected:
    void SetUp() override {
        // Automation switches go ahead without the heads-up.
        UserDefaults::standard().setBool(false, "confirmAutomationSwitches");
    }
    // The switch lines of the switching log.
    std::vector<std::string> switches() const {
        std::vector<std::string> out;
        for (const auto& entry : manager->logEntries.get())
            if (entry.message.rfind("--- CONTEXT SWITCH TRIGGERED", 0) == 0) out.push_back(entry.message);
        return out;
    }
    static std::string line(const std::string& name, const std::string& via) {
        return "--- CONTEXT SWITCH TRIGGERED: Switching to " + name + " (via " + via + ") ---";
    }
};

TEST_F(AutomationRoadTest, AHotKeySwitchesToItsContext) {
    startWith({context("Work"), context("Home")}, /*automations=*/false);
    ASSERT_TRUE(hotKeys->press(19, 0x1100));
    sim.executor->runUntilIdle();
    EXPECT_THAT(switches(), ElementsAre(line("Home", "Hotkey")));
    EXPECT_EQ(manager->activeContextID.get(), at(1).id);
}

TEST_F(AutomationRoadTest, ATimeRuleSwitchesAtItsTime) {
    sim.executor->clock().setNow(mondayAt(8, 59, 30));
    startWith({context("Home"), context("Work", {{timeAt("09:00", std::set<std::int64_t>{2})}})});
    EXPECT_THAT(switches(), IsEmpty());
    sim.executor->advance(30);
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Automation Rule")));
}

// The machine sleeps through a rule's time: the wall clock moves on while the pending timer, which counts
// monotonic time, stands still, so it would fire as late as the sleep was long. Each event that tells of the
// jump switches at once and schedules the next instant; the stale timer does not switch a second time.
struct JumpEvent {
    const char* name;
    Signal<>& (*signal)(SystemEvents&);
};
class MissedTimeRuleTest : public AutomationRoadTest, public ::testing::WithParamInterface<JumpEvent> {};

TEST_P(MissedTimeRuleTest, SwitchesAtOnceAndSchedulesTheNextInstant) {
    sim.executor->clock().setNow(mondayAt(8, 55));
    startWith({context("Home"), context("Work", {{timeAt("09:00")}})});
    ASSERT_EQ(manager->timeTriggerManager().scheduledFireDate(), mondayAt(9, 0));

    sim.executor->clock().setNow(mondayAt(9, 40));  // asleep from 08:55 to 09:40: the timer stood still
    sim.executor->runUntilIdle();
    EXPECT_THAT(switches(), IsEmpty());  // nothing has told of the jump yet

    GetParam().signal(*events).send();
    sim.executor->runUntilIdle();
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Automation Rule")));
    EXPECT_EQ(manager->activeContextID.get(), at(1).id);
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), mondayAt(9, 0, 0, 1));
    EXPECT_TRUE(manager->timeTriggerManager().hasPendingTimer());

    // The five minutes the stale timer still had to run pass: nothing switches again.
    sim.executor->advance(5 * 60);
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Automation Rule")));
    EXPECT_EQ(manager->timeTriggerManager().scheduledFireDate(), mondayAt(9, 0, 0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    EachEvent, MissedTimeRuleTest,
    ::testing::Values(JumpEvent{"Wake", [](SystemEvents& e) -> Signal<>& { return e.didWake; }},
                      JumpEvent{"ClockChange", [](SystemEvents& e) -> Signal<>& { return e.clockDidChange; }},
                      JumpEvent{"TimeZoneChange", [](SystemEvents& e) -> Signal<>& { return e.timeZoneDidChange; }}),
    [](const ::testing::TestParamInfo<JumpEvent>& info) { return std::string(info.param.name); });

TEST_F(AutomationRoadTest, AWiFiRuleSwitchesWhenTheNetworkIsJoined) {
    location->grant();
    startWith({context("Home"), context("Office", {{onWiFi("office")}})});
    EXPECT_THAT(switches(), IsEmpty());
    wifi->setNetworkName("OFFICE");
    sim.executor->advance(5);
    EXPECT_THAT(switches(), ElementsAre(line("Office", "Automation Rule")));
}

TEST_F(AutomationRoadTest, TheShortcutsActionAndFocusFilterSwitchWhileAutomationsRun) {
    startWith({context("Home"), context("Work")});
    const ContextEntity work = ContextEntity::from(at(1));
    std::optional<IntentResult> answer;
    SwitchContextIntent{work}.perform(AppIntentsRuntime{sim.host, manager}, [&](IntentResult r) { answer = r; });
    sim.executor->runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dialog, "Switched to Work");
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Focus Mode")));

    NookeryFocusFilter{ContextEntity::from(at(0))}.perform(AppIntentsRuntime{sim.host, manager}, nullptr);
    sim.executor->advance(10);
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Focus Mode"), line("Home", "Focus Mode")));
}

TEST_F(AutomationRoadTest, NothingAutomaticHappensWhileAutomationsAreOff) {
    location->grant();
    wifi->setNetworkName("Office");
    sim.executor->clock().setNow(mondayAt(8, 59, 30));
    startWith({context("Home"), context("Work", {{timeAt("09:00")}, {onWiFi("Office")}})}, /*automations=*/false);
    NookeryFocusFilter{ContextEntity::from(at(1))}.perform(AppIntentsRuntime{sim.host, manager}, nullptr);
    sim.executor->advance(120);
    EXPECT_THAT(switches(), IsEmpty());
    // Turning them on starts the triggers: the Wi-Fi rule holds at once.
    manager->automationsEnabled = true;
    sim.executor->runUntilIdle();
    EXPECT_THAT(switches(), ElementsAre(line("Work", "Automation Rule")));
}

TEST_F(AutomationRoadTest, AFocusRequestForAnUnknownContextIsLoggedByTheEngine) {
    startWith({context("Home")});
    const UUID nobody = UUID::random();
    notifications->post(focus_notification::kName, UserInfo{{"contextID", nobody.uuidString()}});
    sim.executor->runUntilIdle();
    EXPECT_THAT(switches(), IsEmpty());
    EXPECT_EQ(manager->logEntries->back().message, "Error: Context with ID " + nobody.uuidString() + " not found.");
}

}  // namespace
}  // namespace nookery::test
