/*
 * Drives the context manager through a simulated host to pin down how contexts get their numbered
 * slots and how slots become Command-Control digit hot keys. A test loads contexts with startWith,
 * acts on the manager and, where queued work matters, runs the executor or settles before reading
 * results. Those come from the published list, the JSON file, the registered key codes and the
 * captured log. List and file are checked separately because a slot can be assigned in memory
 * without being saved.
 */
#include "AutomationEngineFixture.h"

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;

// Carbon modifier mask: cmdKey 0x0100 combined with controlKey 0x1000.
constexpr std::uint32_t kCmdCtrl = 0x1100;

class HotkeySlotTest : public AutomationEngineTest {
protected:
    std::vector<std::optional<std::int64_t>> slots() const {
        std::vector<std::optional<std::int64_t>> out;
        for (const auto& c : manager->contexts.get()) out.push_back(c.hotkeySlot);
        return out;
    }
    // Reads what was last written, not what is published, so it can lag behind slots() until a
    // save has run. Call it only once the data file exists and holds this index; a context stored
    // without the key gives nullopt.
    std::optional<JSON> storedSlot(std::size_t index) const {
        auto text = SimulatedHost::read(sim.dataFile());
        const JSON file = JSON::parse(*text);
        const JSON& c = file.at("contexts").at(index);
        if (!c.contains("hotkeySlot")) return std::nullopt;
        return c.at("hotkeySlot");
    }
};

TEST_F(HotkeySlotTest, ContextsWithoutASlotTakeTheLowestFreeOneInListOrder) {
    startWith({context("A", {}, 0), context("B"), context("C", {}, 2), context("D")});
    // Given while the load was applied: published at once, saved only with the next save.
    EXPECT_THAT(slots(), ElementsAre(0, 1, 2, 3));
    settle();
    EXPECT_EQ(saves(), 0u);
    EXPECT_EQ(storedSlot(1), std::nullopt);

    // After the load the assignment saves once.
    for (std::size_t index : {1, 3}) {
        // B and D lose slots 1 and 3 while A and C keep 0 and 2, so the same two gaps have to be
        // filled again.
        ContextProfile cleared = at(index);
        cleared.hotkeySlot.reset();
        manager->updateContext(cleared, cleared.id);
    }
    manager->assignHotkeySlots();
    settle();
    EXPECT_THAT(slots(), ElementsAre(0, 1, 2, 3));
    // The two updates and the assignment fall within one debounce and end in a single write.
    EXPECT_EQ(saves(), 1u);
    EXPECT_EQ(storedSlot(3), JSON(3));
}

TEST_F(HotkeySlotTest, NothingToAssignSavesNothing) {
    // Slots 1 to 3 are free, yet slots already held are neither compacted nor sorted into list
    // order.
    startWith({context("A", {}, 4), context("B", {}, 0)});
    manager->assignHotkeySlots();
    settle();
    EXPECT_EQ(saves(), 0u);
    EXPECT_THAT(slots(), ElementsAre(4, 0));
}

TEST_F(HotkeySlotTest, OnlyTenSlotsExist) {
    std::vector<ContextProfile> list;
    for (int i = 0; i < 11; ++i) list.push_back(context("C" + std::to_string(i)));
    startWith(list);
    // The eleventh context finds 0 to 9 taken and stays without a slot instead of sharing one.
    EXPECT_THAT(slots(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, std::nullopt));
    // Every digit key is registered with Control and Command.
    for (std::uint32_t code : {18u, 19u, 20u, 21u, 23u, 22u, 26u, 28u, 25u, 29u})
        EXPECT_TRUE(hotKeys->isRegistered(code, kCmdCtrl)) << code;
    EXPECT_EQ(hotKeys->registeredCount(), 10u);
}

TEST_F(HotkeySlotTest, OddSlotsFromTheFileStayAsRead) {
    // Out-of-range slots count as used but give no hot key; a shared slot stays shared.
    startWith({context("Minus", {}, -1), context("Ten", {}, 10), context("Twin1", {}, 0), context("Twin2", {}, 0),
               context("Fresh")});
    // Fresh gets 1 because the twins already hold 0.
    EXPECT_THAT(slots(), ElementsAre(-1, 10, 0, 0, 1));
    // Minus and Ten have no digit to show, so just Twin1, Twin2 and Fresh reach registerHotKey.
    EXPECT_EQ(manager->hotkeyLabel(at(0).id), std::nullopt);
    EXPECT_EQ(manager->hotkeyLabel(at(1).id), std::nullopt);
    // Both twins are offered; the platform refuses the second.
    EXPECT_EQ(hotKeys->calls().registerHotKey, 3);
    const auto hotKeyLines = lines("HotKeyManager");
    EXPECT_NE(std::find(hotKeyLines.begin(), hotKeyLines.end(), "Failed to register hotkey (keyCode: 18, status: -9878)"),
              hotKeyLines.end());
    const auto engineLines = lines("ContextManager");
    EXPECT_EQ(std::count(engineLines.begin(), engineLines.end(), "Hotkey ⌘⌃1 registered for context 'Twin1'"), 1);
    EXPECT_EQ(std::count(engineLines.begin(), engineLines.end(), "Hotkey ⌘⌃1 registered for context 'Twin2'"), 0);
}

TEST_F(HotkeySlotTest, LabelsAreCommandControlAndTheDigit) {
    std::vector<ContextProfile> list;
    // Slots run backwards, from 9 for C0 to 0 for C9, so a label derived from the list position
    // would fail. Slot s shows the digit s + 1, except slot 9, which shows 0.
    for (int i = 0; i < 10; ++i) list.push_back(context("C" + std::to_string(i), {}, 9 - i));
    list.push_back(context("None", {}, std::nullopt));
    startWith(list, true);
    const char* expected[] = {"⌘⌃0", "⌘⌃9", "⌘⌃8", "⌘⌃7", "⌘⌃6", "⌘⌃5", "⌘⌃4", "⌘⌃3", "⌘⌃2", "⌘⌃1"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(manager->hotkeyLabel(at(i).id), expected[i]);
    EXPECT_EQ(manager->hotkeyLabel(at(10).id), std::nullopt);
    EXPECT_EQ(manager->hotkeyLabel(UUID::random()), std::nullopt);
}

TEST_F(HotkeySlotTest, RebuildLogsAndRegistersTheSlotKeyCodes) {
    startWith({context("Work", {}, 0), context("Home", {}, 9)});
    EXPECT_TRUE(hotKeys->isRegistered(18, kCmdCtrl));
    EXPECT_TRUE(hotKeys->isRegistered(29, kCmdCtrl));
    const auto engineLines = lines("ContextManager");
    EXPECT_NE(std::find(engineLines.begin(), engineLines.end(), "Rebuilding hotkeys for 2 contexts"), engineLines.end());
    EXPECT_NE(std::find(engineLines.begin(), engineLines.end(), "Hotkey ⌘⌃1 registered for context 'Work'"),
              engineLines.end());
    EXPECT_NE(std::find(engineLines.begin(), engineLines.end(), "Hotkey ⌘⌃0 registered for context 'Home'"),
              engineLines.end());
}

// A rebuild registers the whole list again under fresh ids. Three contexts use 1 to 3, the two
// left after the deletion 4 and 5, and the three after the creation 6 to 8, so the next id is 4, 6
// and then 9.
TEST_F(HotkeySlotTest, RebuildsNeverReuseIdsAndFollowDeletions) {
    startWith({context("A"), context("B"), context("C")});
    EXPECT_EQ(manager->hotKeyManager().nextHotKeyID(), 4u);
    const UUID second = at(1).id;
    manager->deleteContext(second);  // frees slot 1
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->hotKeyManager().nextHotKeyID(), 6u);
    EXPECT_FALSE(hotKeys->isRegistered(19, kCmdCtrl));
    manager->createContext("D", "person");
    sim.executor->runUntilIdle();
    // D takes the freed slot 1 although it is last in the list; C keeps 2, so its key does not
    // move.
    EXPECT_THAT(slots(), ElementsAre(0, 2, 1));
    EXPECT_TRUE(hotKeys->isRegistered(19, kCmdCtrl));
    EXPECT_EQ(manager->hotKeyManager().nextHotKeyID(), 9u);
}

TEST_F(HotkeySlotTest, HotKeysDoNotDependOnAutomations) {
    startWith({context("Work")}, /*automations=*/false);
    EXPECT_TRUE(hotKeys->isRegistered(18, kCmdCtrl));
}

TEST_F(HotkeySlotTest, RefreshHandsTheListToRunningTriggersOnly) {
    startWith({context("Work", {{timeAt("09:00")}})}, /*automations=*/false);
    auto& time = manager->timeTriggerManager();
    auto& wifiTrigger = manager->wifiTriggerManager();
    manager->refreshTriggerContexts();
    sim.executor->runUntilIdle();
    EXPECT_TRUE(time.contexts().empty());
    EXPECT_TRUE(wifiTrigger.contexts().empty());
    EXPECT_FALSE(time.scheduledFireDate());

    manager->automationsEnabled = true;
    sim.executor->runUntilIdle();
    EXPECT_EQ(time.scheduledFireDate(), mondayAt(9, 0));
    ContextProfile changed = at(0);
    changed.automationRules[0].predicates[0].time()->time = "10:00";
    manager->updateContext(changed, changed.id);
    manager->refreshTriggerContexts();
    // The new list is visible before the executor runs; the new fire date is checked after it.
    EXPECT_EQ(wifiTrigger.contexts()[0].automationRules[0].predicates[0].time()->time, "10:00");
    EXPECT_EQ(&time.contexts(), &wifiTrigger.contexts()) << "one list, shared by the triggers";
    sim.executor->runUntilIdle();
    EXPECT_EQ(time.scheduledFireDate(), mondayAt(10, 0));
}

}  // namespace
}  // namespace nookery::test
