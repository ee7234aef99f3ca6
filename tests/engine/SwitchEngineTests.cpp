/*
 * Drives the switch engine through whole switches on a virtual clock and reads back what it
 * publishes, logs, saves and notifies. A request passes its tests in a fixed order: a known id,
 * not already active unless forced, the heads-up for automation kinds, then whether another switch
 * is running. One that gets through is recorded in the data file before its phases run, and its
 * end is recorded before anything says it is done. Requests made during a switch share one waiting
 * slot. Most tests queue work with switchToContext and then run the executor until idle; timers
 * fire only when a test advances the clock.
 */
#include "SwitchEngineFixture.h"

#include "foundation/Clock.h"
#include "platform/sim/SimDisplays.h"
#include "support/DataFileObstruction.h"
#include "DesktopSandbox.h"

#include <gmock/gmock.h>

#include <thread>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

using Phase = SwitchPhase;

// ---- Names -------------------------------------------------------------------------------------------------

TEST(SwitchNames, TriggerLabelsAndPhaseRawValues) {
    using T = ContextManager::SwitchTrigger;
    // These labels end up in the switching log and in the notification text, as in "via Hotkey",
    // so a changed label changes what the user reads.
    const std::vector<std::pair<T, std::string>> labels = {
        {T::manual, "Manual"},         {T::time, "Time Schedule"}, {T::wifi, "Wi-Fi Network"},
        {T::focusMode, "Focus Mode"}, {T::hotkey, "Hotkey"},       {T::compound, "Automation Rule"}};
    for (const auto& [trigger, label] : labels) EXPECT_EQ(ContextManager::displayName(trigger), label);

    // Collected from the full list of phases and matched as a whole, so an added, missing or
    // reordered phase fails as well as a renamed one.
    std::vector<std::string> raw;
    for (Phase phase : kAllSwitchPhases) raw.emplace_back(rawValue(phase));
    EXPECT_THAT(raw, ElementsAre("wallpapers", "dock", "restartingDock", "files", "quitApps", "launchApps", "complete"));
}

// ---- The request steps -------------------------------------------------------------------------------------

TEST_F(SwitchEngineTest, ARequestOffTheMainThreadRunsLaterOnTheMainQueueWithItsForcedMark) {
    // From a background queue: the call changes nothing itself.
    size_t publishedDuringCall = 99;
    // The counter starts at 99, so the 0 expected below proves that this block ran and saw no
    // progress published during its own call.
    sim.executor->global().post([&] {
        manager->switchToContext(work, Trigger::hotkey, true);  // forced, for the context already active
        publishedDuringCall = progress.size();
    });
    sim.executor->runUntilIdle();
    EXPECT_EQ(publishedDuringCall, 0u);
    // Replayed on the main thread as the same request: forced, so the active context is switched to again.
    EXPECT_EQ(count(switchingLog(), triggered("Work", "Hotkey")), 1u);
    // A hot key's switch posts one notification, so this too shows that the forced request ran
    // once and not twice.
    EXPECT_EQ(sim.notifications->deliveredNotifications().size(), 1u);

    // From a thread of its own.
    std::thread other([&] { manager->switchToContext(home, Trigger::manual); });
    // Joined before the queue is run: by then the request has been handed over, and the next check
    // can tell that handing it over did not switch anything.
    other.join();
    EXPECT_EQ(manager->activeContextID.get(), work) << "nothing happens before the main queue turns";
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), home);
}

TEST_F(SwitchEngineTest, AnUnknownIdIsLoggedAndChangesNothingNotEvenTheWaitingSlot) {
    // Given in lower case; the log line expected below has it in upper case, the form in which the
    // id is written out.
    const UUID unknown = *UUID::fromString("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    manager->switchToContext(unknown, Trigger::compound);
    EXPECT_THAT(switchingLog(), ElementsAre("Error: Context with ID 0A1B2C3D-4E5F-6789-ABCD-EF0123456789 not found."));
    EXPECT_EQ(manager->activeContextID.get(), work);
    EXPECT_THAT(panels.headsUp->shown, IsEmpty());
    EXPECT_THAT(progress, IsEmpty());

    // While a switch runs, the waiting request survives an unknown id.
    manager->switchToContext(home, Trigger::manual);
    manager->switchToContext(gym, Trigger::manual);
    // Home's switch is running and Gym waits. The unknown id is refused before the waiting slot is
    // reached; if it took the slot, Gym would be lost and Home would stay active.
    manager->switchToContext(unknown, Trigger::manual);
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), gym);
}

TEST_F(SwitchEngineTest, TheActiveContextIsSkippedWithASystemLogLineOnly) {
    for (Trigger trigger : {Trigger::manual, Trigger::time, Trigger::wifi, Trigger::focusMode, Trigger::hotkey,
                            Trigger::compound})
        manager->switchToContext(work, trigger, false);
    sim.executor->runUntilIdle();
    // One line for each of the six triggers: the test for the active context comes before any
    // distinction between manual and automatic requests.
    EXPECT_EQ(count(systemLog("ContextManager", LogLevel::info), "Switch skipped — Work is already active"), 6u);
    EXPECT_THAT(switchingLog(), IsEmpty());
    EXPECT_THAT(panels.headsUp->shown, IsEmpty()) << "skipped before the heads-up";
    EXPECT_EQ(panels.headsUp->dismissCalls, 0) << "skipped before a manual request closes the heads-up";
    EXPECT_THAT(progress, IsEmpty());

    // While a switch to Home runs, Home is already the active one: the request is neither queued nor announced.
    manager->switchToContext(home, Trigger::manual);
    // Home became the active context as its switch started, so this request ends at the active
    // test. It reaches neither the heads-up, which a compound trigger would otherwise bring up,
    // nor the waiting slot.
    manager->switchToContext(home, Trigger::compound);
    sim.executor->runUntilIdle();
    const auto lines = switchingLog();
    EXPECT_EQ(count(lines, triggered("Home", "Manual")), 1u);
    EXPECT_EQ(count(lines, "Switch to Home queued — another switch is in progress."), 0u);
    EXPECT_THAT(panels.headsUp->shown, IsEmpty());
}

// One request for Home while Work is active, and what should come of it. The first fields are the
// input, the last three the outcome.
struct HeadsUpCase {
    const char* name;
    ContextManager::SwitchTrigger trigger;
    bool confirmSetting;
    bool force;
    bool announced;  // the heads-up is shown and the switch waits for it
    // How often a showing heads-up was asked to close. A manual request asks for it even when none
    // is showing, so its rows expect 1.
    int dismissals;
    // True where the switch runs and was not started by hand. An announced switch has not run yet,
    // so it has posted nothing.
    bool notified;
};

// Lets a failing case be reported by its name instead of by the bytes of the struct.
void PrintTo(const HeadsUpCase& c, std::ostream* os) { *os << c.name; }

class SwitchHeadsUp : public SwitchEngineTest, public ::testing::WithParamInterface<HeadsUpCase> {};

TEST_P(SwitchHeadsUp, AutomationKindsAskFirstWhenTheSettingIsOnAndTheRequestIsNotForced) {
    const HeadsUpCase& c = GetParam();
    // Set on the manager itself, because the fixture has already started it with the setting on.
    manager->confirmAutomationSwitches = c.confirmSetting;
    manager->switchToContext(home, c.trigger, c.force);
    sim.executor->runUntilIdle();

    EXPECT_EQ(panels.headsUp->shown.size(), c.announced ? 1u : 0u);
    EXPECT_EQ(panels.headsUp->dismissCalls, c.dismissals);
    // Running until idle does not answer the heads-up, so an announced switch leaves Work active
    // and writes no "triggered" line.
    EXPECT_EQ(manager->activeContextID.get(), c.announced ? work : home);
    const std::string label(ContextManager::displayName(c.trigger));
    EXPECT_EQ(count(switchingLog(), triggered("Home", label)), c.announced ? 0u : 1u);
    EXPECT_EQ(sim.notifications->deliveredNotifications().size(), c.notified ? 1u : 0u);
    if (c.announced) {
        EXPECT_EQ(panels.headsUp->shown[0].contextID, home);
        EXPECT_EQ(panels.headsUp->shown[0].trigger, c.trigger);
    }
}

// Asking takes three things at once: an automation trigger, the setting on, and no force. The rows
// take away one at a time: manual and hotkey are not automation kinds here, the two "SettingOff"
// rows drop the setting, and the forced rows bypass it. The forced manual row shows that force
// does not stop a manual request from closing the heads-up.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchHeadsUp,
    ::testing::Values(HeadsUpCase{"manual", ContextManager::SwitchTrigger::manual, true, false, false, 1, false},
                      HeadsUpCase{"time", ContextManager::SwitchTrigger::time, true, false, true, 0, false},
                      HeadsUpCase{"wifi", ContextManager::SwitchTrigger::wifi, true, false, true, 0, false},
                      HeadsUpCase{"focusMode", ContextManager::SwitchTrigger::focusMode, true, false, true, 0, false},
                      HeadsUpCase{"compound", ContextManager::SwitchTrigger::compound, true, false, true, 0, false},
                      HeadsUpCase{"hotkey", ContextManager::SwitchTrigger::hotkey, true, false, false, 0, true},
                      HeadsUpCase{"focusModeSettingOff", ContextManager::SwitchTrigger::focusMode, false, false, false,
                                  0, true},
                      HeadsUpCase{"compoundSettingOff", ContextManager::SwitchTrigger::compound, false, false, false,
                                  0, true},
                      HeadsUpCase{"compoundForced", ContextManager::SwitchTrigger::compound, true, true, false, 0, true},
                      HeadsUpCase{"timeForced", ContextManager::SwitchTrigger::time, true, true, false, 0, true},
                      HeadsUpCase{"manualForced", ContextManager::SwitchTrigger::manual, true, true, false, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitchEngineTest, TheHeadsUpConfirmsWithAForcedRequestOrLogsTheCancellation) {
    manager->switchToContext(home, Trigger::compound);
    ASSERT_TRUE(panels.headsUp->isShowing());
    // The confirmation comes back as a forced request. Were it unforced, the setting, still on,
    // would show the heads-up again and Home would not become active.
    panels.headsUp->confirm();
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), home);
    EXPECT_EQ(count(switchingLog(), triggered("Home", "Automation Rule")), 1u);

    clearSwitchingLog();
    manager->switchToContext(gym, Trigger::focusMode);
    // No queue is run before the next check: the cancellation is logged within the call itself.
    panels.headsUp->cancel();
    EXPECT_THAT(switchingLog(), ElementsAre("Automation switch to Gym cancelled by user."));
    EXPECT_EQ(manager->activeContextID.get(), home);
}

TEST_F(SwitchEngineTest, AManualRequestClosesTheHeadsUpAndTheAnnouncedSwitchIsDroppedSilently) {
    manager->switchToContext(home, Trigger::compound);
    ASSERT_TRUE(panels.headsUp->isShowing());
    // The manual request takes the place of the announced one. Closing the heads-up this way is
    // not a cancellation by the user, so no line about Home is expected.
    manager->switchToContext(gym, Trigger::manual);
    EXPECT_FALSE(panels.headsUp->isShowing());
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), gym);
    EXPECT_THAT(switchingLog(), ::testing::Not(::testing::Contains("Automation switch to Home cancelled by user.")));

    // A hot key neither closes nor shows it.
    manager->switchToContext(home, Trigger::compound);
    // The hot key's request leaves the heads-up for Home open. The count of two shown covers the
    // two compound requests and none for the hot key.
    manager->switchToContext(work, Trigger::hotkey);
    EXPECT_TRUE(panels.headsUp->isShowing());
    EXPECT_EQ(panels.headsUp->shown.size(), 2u);
}

TEST_F(SwitchEngineTest, TheHeadsUpCallbacksHoldTheManagerWeakly) {
    manager->switchToContext(home, Trigger::compound);
    manager->switchToContext(home, Trigger::time);  // replaces the first heads-up
    ASSERT_TRUE(panels.headsUp->isShowing());
    std::weak_ptr<ContextManager> weak = manager;
    // The fixture's recorder is released before the manager it listens to goes.
    progressRecording.cancel();
    manager.reset();
    sim.executor->runUntilIdle();
    // The double still holds the callbacks of the heads-up at this point. If one of them held the
    // manager strongly, the weak pointer would not have expired.
    EXPECT_TRUE(weak.expired()) << "a showing heads-up does not keep the manager alive";

    const size_t linesBefore = logs.entries().size();
    panels.headsUp->cancel();
    sim.executor->runUntilIdle();
    EXPECT_EQ(logs.entries().size(), linesBefore) << "a cancel after the manager is gone writes nothing";

    // A second manager is needed because each heads-up can be answered only one way: the first one
    // was cancelled, this one is confirmed.
    manager = ContextManager::create(sim.host);
    sim.executor->runUntilIdle();
    manager->switchToContext(home, Trigger::wifi);
    weak = manager;
    manager.reset();
    sim.executor->runUntilIdle();
    ASSERT_TRUE(weak.expired());
    panels.headsUp->confirm();  // nothing to switch: must not touch the manager
    // The executor reports how many tasks it ran; zero means the confirmation queued nothing for a
    // manager that no longer exists.
    EXPECT_EQ(sim.executor->runUntilIdle(), 0u);
}

// ---- The waiting slot --------------------------------------------------------------------------------------

TEST_F(SwitchEngineTest, OnlyTheNewestWaitingRequestRunsAndEachQueuedOneIsLogged) {
    // Home starts at once. Gym takes the slot, Work replaces it, and the second Gym replaces Work.
    // That makes two "queued" lines for Gym and one for Work, but only Home and the last Gym run.
    manager->switchToContext(home, Trigger::manual);
    manager->switchToContext(gym, Trigger::manual);
    manager->switchToContext(work, Trigger::hotkey);
    manager->switchToContext(gym, Trigger::manual);
    sim.executor->runUntilIdle();

    const auto lines = switchingLog();
    EXPECT_EQ(count(lines, "Switch to Gym queued — another switch is in progress."), 2u);
    EXPECT_EQ(count(lines, "Switch to Work queued — another switch is in progress."), 1u);
    EXPECT_EQ(count(lines, triggered("Home", "Manual")), 1u);
    EXPECT_EQ(count(lines, triggered("Gym", "Manual")), 1u);
    EXPECT_EQ(count(lines, triggered("Work", "Hotkey")), 0u);
    EXPECT_EQ(manager->activeContextID.get(), gym);
    EXPECT_TRUE(sim.notifications->deliveredNotifications().empty()) << "the replaced hot-key request never ran";
}

TEST_F(SwitchEngineTest, TheWaitingSlotDropsTheForcedMark) {
    // A forced request for the context being switched to waits, and is replayed unforced: then it is the active
    // one and is skipped.
    manager->switchToContext(home, Trigger::manual);
    // Force carries this request past the active test, which would have dropped it, and on to the
    // busy test, where it is queued. An unforced request for Home would leave no "queued" line.
    manager->switchToContext(home, Trigger::manual, true);
    sim.executor->runUntilIdle();
    EXPECT_EQ(count(switchingLog(), "Switch to Home queued — another switch is in progress."), 1u);
    EXPECT_EQ(count(switchingLog(), triggered("Home", "Manual")), 1u);
    EXPECT_EQ(count(systemLog("ContextManager"), "Switch skipped — Home is already active"), 1u);

    // A confirmed automation request that had to wait asks again when it is replayed.
    manager->switchToContext(work, Trigger::manual);
    // Work's switch is running, yet the heads-up is shown at once. Only after it is confirmed does
    // the request meet the busy test and go into the slot.
    manager->switchToContext(gym, Trigger::compound);
    ASSERT_EQ(panels.headsUp->shown.size(), 1u) << "the heads-up comes before the busy test";
    panels.headsUp->confirm();
    EXPECT_EQ(count(switchingLog(), "Switch to Gym queued — another switch is in progress."), 1u);
    // Work's switch finishes and Gym's request is replayed as an unforced compound one. With the
    // setting on it is announced a second time, so Work stays active until that second heads-up is
    // confirmed.
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), work);
    ASSERT_EQ(panels.headsUp->shown.size(), 2u);
    EXPECT_EQ(panels.headsUp->shown[1].contextID, gym);
    panels.headsUp->confirm();
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->activeContextID.get(), gym);
}

// ---- The start of a switch ---------------------------------------------------------------------------------

TEST_F(SwitchEngineTest, AStartedSwitchStampsSavesLogsAndNotifies) {
    // Kept to compare afterwards: a switch moves the active context but not the one selected in
    // the editor.
    const auto selected = manager->selectedContextID.get();
    // The virtual clock moves only when advanced, so the activation time can be compared for
    // equality, in memory here and in the file further down.
    const Date now = sim.executor->clock().now();
    manager->switchToContext(home, Trigger::hotkey);
    EXPECT_EQ(manager->activeContextID.get(), home);
    EXPECT_THAT(manager->context(home)->lastActivatedAt, Optional(now));
    EXPECT_EQ(manager->selectedContextID.get(), selected) << "the editor's selection stays";

    // Moves past the save debounce, so that a save still waiting for it has been written before
    // the file is read.
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    AppData saved = fromJSON<AppData>(JSON::parse(*SimulatedHost::read(sim.dataFile())));
    EXPECT_EQ(saved.activeContextID, home);
    ASSERT_EQ(saved.contexts.size(), 3u);
    EXPECT_EQ(saved.contexts[1].lastActivatedAt, now);

    const auto lines = switchingLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "--- CONTEXT SWITCH TRIGGERED: Switching to Home (via Hotkey) ---");

    const auto delivered = sim.notifications->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].content.title, "Context Switched");
    EXPECT_EQ(delivered[0].content.body, "Switched to \"Home\" via Hotkey");
    EXPECT_TRUE(delivered[0].content.defaultSound);
    // The identifier is not a fixed text but a readable UUID.
    EXPECT_TRUE(UUID::fromString(delivered[0].identifier).has_value());

    // A manual switch posts nothing.
    manager->switchToContext(gym, Trigger::manual);
    sim.executor->runUntilIdle();
    EXPECT_EQ(sim.notifications->deliveredNotifications().size(), 1u);
    EXPECT_EQ(count(switchingLog(), "--- CONTEXT SWITCH TRIGGERED: Switching to Gym (via Manual) ---"), 1u);
}

TEST_F(SwitchEngineTest, AFinishedSwitchIsWrittenAtOnceWhileEditsWaitForTheDebounce) {
    // Reads the file anew at each call, so each check sees what is on disk at that moment and not
    // what the manager holds in memory.
    const auto saved = [this] { return fromJSON<AppData>(JSON::parse(*SimulatedHost::read(sim.dataFile()))); };
    const auto names = [](const AppData& data) {
        std::vector<std::string> out;
        for (const auto& c : data.contexts) out.push_back(c.name);
        return out;
    };
    // A program killed right after "Switched to" must find the new context active at its next start: the data
    // file holds it as soon as the switch has finished, without the clock moving.
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_EQ(manager->lastSwitchNotification.get(), "Switched to Home");
    EXPECT_EQ(saved().activeContextID, home);

    // An edit is still written only once the debounce has passed.
    change(gym, [](ContextProfile& c) { c.name = "Pool"; });
    // Asks for a save of the edit. Running until idle does not move the clock, so the file must
    // still have the old name; only the advance below lets the debounce pass.
    manager->saveContexts();
    sim.executor->runUntilIdle();
    EXPECT_THAT(names(saved()), ElementsAre("Work", "Home", "Gym"));
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_THAT(names(saved()), ElementsAre("Work", "Home", "Pool"));
}

// The program may be killed the moment it says a switch is done: the answer to the request, the progress
// panel's "complete", the "Switched to" text. At each of them the data file on disk already names the new context,
// with no switch under way.
TEST_F(SwitchEngineTest, NothingSaysASwitchIsDoneBeforeTheDataFileNamesItsContext) {
    // What the file held at each announcement, in the order they came. An empty record means that
    // the file was missing or could not be decoded, which fails below.
    std::vector<std::pair<std::string, std::optional<AppData>>> onDisk;
    const auto look = [&](const std::string& when) {
        const auto text = SimulatedHost::read(sim.dataFile());
        auto decoded = text ? readAppData(*text) : std::nullopt;
        onDisk.emplace_back(when, decoded ? std::optional(decoded->data) : std::nullopt);
    };
    // The three observers read the file from inside the callback. Looking only after the switch
    // would miss a save that came a moment too late.
    Subscription answered = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
        if (event.kind == SwitchRequestEvent::Kind::finished) look("finished");
    });
    Subscription completed = manager->switchProgress.subscribe([&](const auto& phase) {
        if (phase == Phase::complete) look("complete");
    });
    Subscription text = manager->lastSwitchNotification.subscribe([&](const auto& shown) {
        // The text is empty while nothing is shown; only a real text counts as saying the switch
        // is done.
        if (shown) look(*shown);
    });

    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();
    std::vector<std::string> moments;
    for (const auto& [when, record] : onDisk) {
        moments.push_back(when);
        ASSERT_TRUE(record) << when;
        EXPECT_EQ(record->activeContextID, home) << when;
        EXPECT_FALSE(record->unfinishedSwitch) << when;
    }
    // Checks the order of the announcements, and also that each of the three came exactly once.
    // Without it, an announcement that failed to come would pass the loop unnoticed.
    EXPECT_THAT(moments, ElementsAre("complete", "Switched to Home", "finished"));
}

TEST_F(SwitchEngineTest, AnEndThatCannotBeRecordedIsAmongTheSwitchsProblems) {
    // The start is recorded; once the apps' turn has come, no save can write the data file any more.
    std::optional<DataFileObstruction> inTheWay;
    // By the apps' turn the start of the switch has been recorded, so the switch is past the point
    // where it could still stop without changes. Blocking the file from the beginning would test
    // that stop instead.
    Subscription obstructing = manager->switchProgress.subscribe([&](const auto& phase) {
        if (phase == Phase::quitApps && !inTheWay)
            inTheWay.emplace(sim.dataFile(), DataFileObstruction::Kind::folderInPlaceOfTheFile);
    });
    std::vector<std::string> answered;
    Subscription heard = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
        if (event.kind == SwitchRequestEvent::Kind::finished) answered = event.issues;
    });
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_TRUE(inTheWay);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].rfind("Changes not saved: ", 0), 0u) << answered[0];
    // The failed save reaches the one who made the request and the published issues alike.
    EXPECT_EQ(manager->lastSwitchIssues.get(), answered);
    // A failed record at the end does not hold the switch back: the machine has already changed,
    // so it completes with Home active.
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    EXPECT_EQ(manager->activeContextID.get(), home);
}

// ---- A start that cannot be recorded -------------------------------------------------------------------------

// A switch from Work to Home that would change every part of the machine: the desktop picture, the Dock, the
// Desktop's items, an app quit and one opened.
class UnrecordedSwitchTest : public SwitchEngineTest {
protected:
    // The screen's id is the key for Home's picture below, so the screen must be connected for
    // that picture to apply.
    const Display screen{"display-1", "Studio Display", {0, 0, 800, 600}};

    void SetUp() override {
        SwitchEngineTest::SetUp();
        sim.displays->setScreens({screen});
        const auto picture = sim.home.root() / "Pictures" / "beach.jpg";
        SimulatedHost::write(picture, "beach");
        SimulatedHost::write(sim.home.desktop() / "plan.md", "Work's plan");
        // Work keeps the item, so a switch to Home has something to hide from the Desktop.
        change(work, [](ContextProfile& c) { c.desktopFileRules.fileNames = {"plan.md"}; });
        // Mail is already running, so Home's disabled list has an app to quit; Maps is only
        // installed, so the launch list has one to open.
        sim.workspace->launch("com.apple.mail", "Mail");
        const std::string maps = sim.workspace->installApplication("com.apple.Maps", "Maps");
        change(home, [&](ContextProfile& c) {
            c.wallpaperPaths[screenID(screen)] = URL::fileURL(picture.string());
            c.dockConfig.pinnedApps = tileArchive({"Safari", "Mail"});
            c.disabledApps = {DisabledApp{"com.apple.mail", "/Applications/Mail.app", "Mail", false}};
            c.launchApps = {LaunchApp{"com.apple.Maps", maps, "Maps"}};
        });
        // The edits are saved and the debounce is waited out here. Otherwise the record a test
        // takes as its starting point could still change through this pending save.
        manager->saveContexts();
        sim.executor->advance(ContextManager::kSaveDebounceSeconds);
        sim.executor->runUntilIdle();
        // What the set-up itself logged and published is dropped, so that a test sees only its own
        // switch.
        clearSwitchingLog();
        progress.clear();
    }

    // What the user meets of the machine, part by part.
    struct Machine {
        std::optional<std::string> picture;
        std::optional<std::string> dockDomain;
        int dockRestarts = 0;
        std::string desktop;
        std::vector<std::string> runningApps;
        size_t commands = 0;
    };
    Machine machine() const {
        Machine now;
        now.picture = sim.pictures->desktopImageURL(screen);
        // Taken from the preferences file as text, so a change to any key in it counts as a
        // difference.
        now.dockDomain = SimulatedHost::read(sim.hostRoot / "Preferences" / "com.apple.dock.plist");
        now.dockRestarts = sim.dock->restartCount();
        now.desktop = treeSignature(sim.home.desktop());
        for (const auto& app : sim.workspace->runningApplications()) now.runningApps.push_back(app.localizedName);
        // A count of the commands run so far, so even a command that left no trace elsewhere makes
        // a difference.
        now.commands = sim.processes->calls().size();
        return now;
    }
    // With same set, each part must equal the earlier snapshot; without it, each part must differ.
    // The second form proves that the switch really has something to change in every part. Without
    // that, finding all parts equal after a stopped switch would say little.
    void expectMachine(const Machine& now, const Machine& before, bool same) {
        const auto expect = [same](const auto& a, const auto& b, const char* part) {
            if (same) {
                EXPECT_EQ(a, b) << part;
            } else {
                EXPECT_NE(a, b) << part;
            }
        };
        expect(now.picture, before.picture, "the desktop picture");
        expect(now.dockDomain, before.dockDomain, "the Dock's preferences");
        expect(now.dockRestarts, before.dockRestarts, "the Dock's restarts");
        expect(now.desktop, before.desktop, "the Desktop");
        expect(now.runningApps, before.runningApps, "the running apps");
        expect(now.commands, before.commands, "the commands run");
    }

    std::vector<std::string> notificationTitles() const {
        std::vector<std::string> titles;
        for (const auto& request : sim.notifications->deliveredNotifications()) titles.push_back(request.content.title);
        return titles;
    }
};

// One way of keeping the data file from being written, together with the trigger of the request
// and the ending of the reason to expect.
struct UnrecordedCase {
    const char* name;
    DataFileObstruction::Kind obstruction;
    ContextManager::SwitchTrigger trigger;
    // What the file system said, at the end of the reason.
    const char* refusal;
};

void PrintTo(const UnrecordedCase& c, std::ostream* os) { *os << c.name; }

class UnrecordedSwitch : public UnrecordedSwitchTest, public ::testing::WithParamInterface<UnrecordedCase> {};

TEST_P(UnrecordedSwitch, ChangesNothingAndSaysWhy) {
    const UnrecordedCase& c = GetParam();
    // Taken before the file is blocked, and used twice: the stopped switch must match it, the
    // later successful one must differ from it in every part.
    const Machine before = machine();
    const std::optional<std::string> recordBefore = SimulatedHost::read(sim.dataFile());
    ASSERT_TRUE(recordBefore);
    // May be empty, since Home need not have been activated before. Stopping has to bring back
    // this very value, not merely the old active context.
    const std::optional<Date> homeActivated = manager->context(home)->lastActivatedAt;
    std::vector<SwitchRequestEvent> told;
    Subscription heard =
        manager->observeSwitchRequests([&](const SwitchRequestEvent& event) { told.push_back(event); });

    {
        // Blocks the file for this inner scope only. The checks after it need the file to be
        // readable and writable again.
        DataFileObstruction inTheWay(sim.dataFile(), c.obstruction);
        manager->switchToContext(home, c.trigger);
        sim.executor->runUntilIdle();

        expectMachine(machine(), before, true);
        EXPECT_THAT(progress, IsEmpty()) << "no phase ran";
        EXPECT_EQ(manager->activeContextID.get(), work);
        EXPECT_EQ(manager->context(home)->lastActivatedAt, homeActivated);

        // One event in all: a switch that cannot be recorded is answered as stopped, without
        // having been reported as started.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, SwitchRequestEvent::Kind::stopped);
        ASSERT_EQ(told[0].issues.size(), 1u);
        const std::string& reason = told[0].issues[0];
        EXPECT_EQ(reason.rfind("Changes not saved: ", 0), 0u) << reason;
        EXPECT_THAT(reason, ::testing::EndsWith(c.refusal));
        EXPECT_EQ(count(switchingLog(), "Switch to Home stopped before changing anything — " + reason), 1u);
        // The first title comes from the failed save and the second from the stopped switch.
        // "Context Switched" must be missing even in the hot key case, which would post it on
        // success.
        EXPECT_THAT(notificationTitles(), ElementsAre("Changes not saved", "Context Not Switched"))
            << "nothing says the context switched";
        EXPECT_EQ(sim.notifications->deliveredNotifications().back().content.body,
                  "The switch to \"Home\" stopped before changing anything.\n" + reason);
    }

    // The record on disk is the one from before; the next save writes Work as the active context, with no switch
    // under way and Home never activated.
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), recordBefore);
    // Long enough for the failed save to be tried again. This shows what the manager holds after
    // the stop: had it kept Home as active, the retry would now write that to the file.
    sim.executor->advance(ContextManager::kSaveRetrySeconds);
    sim.executor->runUntilIdle();
    const auto record = readAppData(SimulatedHost::read(sim.dataFile()).value_or(""));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data.activeContextID, work);
    EXPECT_FALSE(record->data.unfinishedSwitch);
    const auto savedHome = std::find_if(record->data.contexts.begin(), record->data.contexts.end(),
                                        [&](const ContextProfile& p) { return p.id == home; });
    ASSERT_NE(savedHome, record->data.contexts.end());
    EXPECT_EQ(savedHome->lastActivatedAt, homeActivated);

    // Now that it can be recorded, the same switch changes every part of the machine.
    told.clear();
    // The same request with the same trigger, so the blocked file is the only thing that was
    // different.
    manager->switchToContext(home, c.trigger);
    sim.executor->runUntilIdle();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().kind, SwitchRequestEvent::Kind::finished);
    expectMachine(machine(), before, false);
}

// The two obstructions fail at different places: a folder stands where the file itself should go,
// or a file stands where its parent folder should be. The endings are the system's own texts for
// these errors. The two triggers also cover a switch made by hand and one that would notify.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnrecordedSwitch,
    ::testing::Values(UnrecordedCase{"AFolderWhereTheDataFileGoes", DataFileObstruction::Kind::folderInPlaceOfTheFile,
                                     ContextManager::SwitchTrigger::manual, "Is a directory"},
                      UnrecordedCase{"AFileWhereItsFolderGoes", DataFileObstruction::Kind::fileInPlaceOfTheFolder,
                                     ContextManager::SwitchTrigger::hotkey, "Not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnrecordedSwitchTest, TheRequestWaitingBehindItRunsOnceItHasStopped) {
    std::optional<DataFileObstruction> inTheWay;
    // Held in an optional so that the callback below can take it away in the middle of the run.
    inTheWay.emplace(sim.dataFile(), DataFileObstruction::Kind::folderInPlaceOfTheFile);
    std::vector<std::pair<SwitchRequestEvent::Kind, UUID>> told;
    Subscription heard = manager->observeSwitchRequests([&](const SwitchRequestEvent& event) {
        told.emplace_back(event.kind, event.contextID);
        // The file system takes writes again before the waiting request starts.
        if (event.kind == SwitchRequestEvent::Kind::stopped) inTheWay.reset();
    });
    // Home's request is still being recorded when Gym's comes, so Gym goes into the slot although
    // Home's switch will not get beyond its start.
    manager->switchToContext(home, Trigger::manual);
    manager->switchToContext(gym, Trigger::manual);
    sim.executor->runUntilIdle();

    using Kind = SwitchRequestEvent::Kind;
    // Gym is told it is queued during its own call, before the queue has run and Home has failed.
    // Home has no started event, and Gym starts only after Home's stop.
    EXPECT_THAT(told, ElementsAre(std::pair{Kind::queued, gym}, std::pair{Kind::stopped, home},
                                  std::pair{Kind::started, gym}, std::pair{Kind::finished, gym}));
    EXPECT_EQ(manager->activeContextID.get(), gym);
    // Gym has no captured Dock, so the two Dock phases are absent. Any phase of Home's would make
    // the list longer.
    EXPECT_THAT(progress, ElementsAre(Phase::wallpapers, Phase::files, Phase::quitApps, Phase::launchApps,
                                      Phase::complete)) << "Gym's switch alone ran its phases";
    const auto record = readAppData(SimulatedHost::read(sim.dataFile()).value_or(""));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data.activeContextID, gym);
}

TEST_F(SwitchEngineTest, ANotificationThatCannotBePostedReachesOnlyTheSystemLog) {
    // The refusal concerns only the message about the switch. It is logged as an error, but is not
    // listed among the issues, and the switch completes as usual.
    sim.notifications->setAddError("Notifications are not allowed for this application");
    manager->switchToContext(home, Trigger::hotkey);
    sim.executor->runUntilIdle();
    EXPECT_THAT(systemLog("ContextManager", LogLevel::error),
                ElementsAre("Failed to show notification: Notifications are not allowed for this application"));
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    EXPECT_THAT(manager->lastSwitchIssues.get(), IsEmpty());
}

// ---- The phases --------------------------------------------------------------------------------------------

TEST_F(SwitchEngineTest, WithoutACapturedDockBothDockPhasesArePassedOverWithTheirLine) {
    // A drift of the active context that the user dismissed: the switch clears it.
    const Display screen{"display-1", "Studio Display", {0, 0, 800, 600}};
    sim.displays->setScreens({screen});
    // Work's captured picture is a.jpg, while the next line puts b.jpg on the screen by hand. That
    // mismatch is the drift, which is noticed when the app becomes active.
    change(work, [&](ContextProfile& c) { c.wallpaperPaths[screenID(screen)] = URL::fileURL("/Pictures/a.jpg"); });
    sim.pictures->setPictureByHand(screen.identifier, URL::fileURL("/Pictures/b.jpg").absoluteString());
    sim.events->didBecomeActive.send();
    sim.executor->runUntilIdle();
    manager->dismissDrift();
    // Both flags must be set before the switch, or finding them cleared afterwards would prove
    // nothing.
    ASSERT_TRUE(manager->hasDrift.get());
    ASSERT_TRUE(manager->driftBannerDismissed.get());
    clearSwitchingLog();

    manager->switchToContext(home, Trigger::manual);
    EXPECT_THAT(progress, IsEmpty()) << "no phase runs before the data file records the switch";
    sim.executor->runUntilIdle();

    EXPECT_THAT(progress, ElementsAre(Phase::wallpapers, Phase::files, Phase::quitApps, Phase::launchApps, Phase::complete));
    EXPECT_THAT(switchingLog(), ElementsAre(triggered("Home", "Manual"),
                                            "Dock switching skipped — no captured Dock for this context"));
    EXPECT_EQ(sim.dock->restartCount(), 0);
    EXPECT_THAT(manager->lastSwitchIssues.get(), IsEmpty()) << "a skipped Dock is not a problem";
    EXPECT_FALSE(manager->hasDrift.get());
    EXPECT_FALSE(manager->driftBannerDismissed.get());
    // Five lines for five phases. The clock has not been advanced, so the later clearing of the
    // progress has not happened and adds no line.
    EXPECT_THAT(systemLog("ContextManager", LogLevel::debug),
                ElementsAre("switchProgress -> wallpapers", "switchProgress -> files", "switchProgress -> quitApps",
                            "switchProgress -> launchApps", "switchProgress -> complete"));
}

TEST_F(SwitchEngineTest, WithACapturedDockThePhasesRunInOrderAndTheStateClearsAfterward) {
    // Pinned tiles alone are enough for the Dock to count as captured, which brings in the dock
    // and restartingDock phases.
    change(home, [](ContextProfile& c) { c.dockConfig.pinnedApps = tileArchive({"Safari", "Mail"}); });
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();

    EXPECT_THAT(progress, ElementsAre(Phase::wallpapers, Phase::dock, Phase::restartingDock, Phase::files,
                                      Phase::quitApps, Phase::launchApps, Phase::complete));
    EXPECT_EQ(sim.dock->restartCount(), 1);
    EXPECT_EQ(count(switchingLog(), "Dock switching skipped — no captured Dock for this context"), 0u);
    EXPECT_EQ(manager->lastSwitchNotification.get(), "Switched to Home");

    // Counted from the end of the switch: at 0.9 s the progress still shows, at 1.1 s its 1.0 s
    // timer has cleared it, and at 2.1 s the 2.0 s timer has cleared the text too.
    sim.executor->advance(0.9);
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    sim.executor->advance(0.2);
    EXPECT_EQ(manager->switchProgress.get(), std::nullopt);
    EXPECT_EQ(manager->lastSwitchNotification.get(), "Switched to Home");
    sim.executor->advance(1.0);
    EXPECT_EQ(manager->lastSwitchNotification.get(), std::nullopt);
}

TEST_F(SwitchEngineTest, IssuesArePublishedTogetherAtCompleteInTheOrderMet) {
    const Display studio{"display-1", "Studio Display", {0, 0, 800, 600}};
    sim.displays->setScreens({studio});
    sim.executor->runUntilIdle();
    change(home, [&](ContextProfile& c) {
        // The key is the screen's name and its size with one decimal, here 800.0x600.0. It has to
        // match the connected screen, or the missing file would not be reported for it.
        c.wallpaperPaths["Studio Display-800.0x600.0"] = URL::fileURL((sim.home.root() / "Gone" / "beach.jpg").string());
        c.dockConfig.pinnedApps = tileArchive({"Safari"});
    });
    sim.dock->setRestartCommandMissing(true);
    // The Desktop folder is empty here, and this call removes only an empty folder.
    std::filesystem::remove(sim.home.desktop());

    std::vector<std::vector<std::string>> published;
    auto recording = manager->lastSwitchIssues.subscribe([&](const auto& issues) { published.push_back(issues); });
    manager->switchToContext(home, Trigger::manual);
    sim.executor->runUntilIdle();

    // The order is that of the phases: wallpapers, then the Dock, then the files.
    const std::vector<std::string> expected = {
        "Wallpaper missing on Studio Display: beach.jpg — recapture it on this Mac",
        "Couldn't restart the Dock: The file \u201Ckillall\u201D doesn\u2019t exist.",
        "Couldn't locate the Desktop folder — file phase skipped."};
    EXPECT_THAT(published, ElementsAre(IsEmpty(), expected)) << "emptied at the start, set once at complete";
    EXPECT_EQ(count(switchingLog(), "Couldn't locate the Desktop folder — file phase skipped."), 1u);
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete) << "no problem stops the switch";
}

TEST_F(SwitchEngineTest, AHangingDockRestartIsEndedSoTheSwitchAndLaterDesktopWorkGoOn) {
    change(home, [](ContextProfile& c) {
        c.dockConfig.pinnedApps = tileArchive({"Safari"});
        c.desktopFileRules.fileNames = {"later.txt"};
    });
    const SimProcessPort::Call restart{"/usr/bin/killall", {"Dock"}};
    // Makes exactly this command hang: the right path with other arguments would not match.
    sim.processes->setHangs(restart, true);
    const auto desktop = sim.home.desktop();
    SimulatedHost::write(desktop / "later.txt", "L");

    manager->switchToContext(home, Trigger::manual);
    // Asked for while the switch waits for the Dock, whose file phase still keeps the item: the hide runs after
    // that phase, once the restart has been ended.
    manager->hideDesktopFile(home, desktop / "later.txt");
    sim.executor->runUntilIdle();

    const std::string issue = "Couldn't restart the Dock: The command \u201Ckillall\u201D didn\u2019t finish within 10 seconds and was "
        "stopped.";
    // The limit of 10 seconds is reached on the virtual clock, so the test itself does not wait.
    // One entry means the restart was not tried a second time.
    EXPECT_EQ(sim.processes->timeOuts(), (std::vector<SimProcessPort::TimeOut>{{restart, 10.0}}));
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    EXPECT_THAT(manager->lastSwitchIssues.get(), ElementsAre(issue));
    EXPECT_EQ(count(switchingLog(), issue), 1u);
    EXPECT_EQ(sim.dock->restartCount(), 0);
    // Home's own rule keeps this item on the Desktop, so only the hide request can have moved it.
    // Finding it in Home's storage folder shows that work queued behind the hanging restart still
    // ran.
    EXPECT_FALSE(std::filesystem::exists(desktop / "later.txt"));
    EXPECT_EQ(SimulatedHost::read(desktop / ".nookery_storage" / home.uuidString() / "later.txt"), "L");
}

// ---- Clearing after a switch, and the switch that follows at once -------------------------------------------

// Pauses the background queues as soon as the switch to the given context reaches its first phase, so that it
// stays there until the test resumes them.
Subscription holdSwitchTo(ContextManager& manager, VirtualExecutor& executor, UUID id) {
    // The id is compared because other switches pass through the same first phase; only the wanted
    // one may be held. The manager and the executor are captured by reference, so both must
    // outlive the subscription, and the caller has to keep the returned value or the hold is lost.
    return manager.switchProgress.subscribe([&manager, &executor, id](const std::optional<SwitchPhase>& phase) {
        if (phase == SwitchPhase::wallpapers && manager.activeContextID.get() == id) executor.setBackgroundPaused(true);
    });
}

TEST_F(SwitchEngineTest, AFinishedSwitchDoesNotClearTheProgressOfTheSwitchThatFollowsIt) {
    // Set before either request, because Gym's switch reaches its first phase within the same run
    // that finishes Home's.
    auto hold = holdSwitchTo(*manager, *sim.executor, gym);
    manager->switchToContext(home, Trigger::manual);
    manager->switchToContext(gym, Trigger::manual);  // waits, and starts as Home finishes
    sim.executor->runUntilIdle();
    ASSERT_EQ(manager->activeContextID.get(), gym);
    ASSERT_EQ(manager->switchProgress.get(), Phase::wallpapers) << "Gym's switch is under way";

    // Home finished at 0 s, so its timers are due at 1.0 s and 2.0 s. The clock goes to 1.1 s and
    // then 2.1 s, passing each in turn while Gym is held in its first phase.
    sim.executor->advance(1.1);
    EXPECT_EQ(manager->switchProgress.get(), Phase::wallpapers) << "Home's 1.0 s clearing leaves Gym's progress";
    sim.executor->advance(1.0);
    EXPECT_EQ(manager->lastSwitchNotification.get(), "Switched to Home")
        << "Home's 2.0 s clearing leaves the text while a newer switch runs";

    // Lets Gym finish at 2.1 s. Its own two timers count from there, so progress is gone at 3.2 s
    // and the text at 4.2 s.
    sim.executor->setBackgroundPaused(false);
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    EXPECT_EQ(manager->lastSwitchNotification.get(), "Switched to Gym");
    sim.executor->advance(1.1);
    EXPECT_EQ(manager->switchProgress.get(), std::nullopt);
    sim.executor->advance(1.0);
    EXPECT_EQ(manager->lastSwitchNotification.get(), std::nullopt);
}

TEST_F(SwitchEngineTest, AFinishedSwitchDoesNotCutShortTheTextOfTheSwitchThatFollowsIt) {
    auto hold = holdSwitchTo(*manager, *sim.executor, gym);
    manager->switchToContext(home, Trigger::manual);
    manager->switchToContext(gym, Trigger::manual);
    sim.executor->runUntilIdle();
    // Home finished at 0 s and Gym will finish at 0.5 s. Home's timers are due at 1.0 s and 2.0 s,
    // Gym's at 1.5 s and 2.5 s. The steps below stop at 1.2, 1.7, 2.2 and 2.7 s, once after each
    // of them, so a timer that clears the wrong switch's state is caught.
    sim.executor->advance(0.5);
    sim.executor->setBackgroundPaused(false);
    sim.executor->runUntilIdle();  // Gym finishes 0.5 s after Home
    ASSERT_EQ(manager->lastSwitchNotification.get(), "Switched to Gym");

    sim.executor->advance(0.7);  // past Home's progress timer
    EXPECT_EQ(manager->switchProgress.get(), Phase::complete);
    sim.executor->advance(0.5);  // past Gym's own
    EXPECT_EQ(manager->switchProgress.get(), std::nullopt);
    sim.executor->advance(0.5);  // past Home's text timer
    EXPECT_EQ(manager->lastSwitchNotification.get(), "Switched to Gym");
    sim.executor->advance(0.5);  // past Gym's own
    EXPECT_EQ(manager->lastSwitchNotification.get(), std::nullopt);
}

}  // namespace
}  // namespace nookery::test
