/*
 * Checks how saved contexts are offered to Shortcuts, and how a switch requested by a Shortcuts
 * action or a Focus filter is answered and posted. A test usually loads contexts into a manager on
 * a simulated host, starts a query or an action with a completion, and runs the executor until
 * idle so that the answer can arrive. A subscription made in SetUp collects the context ID of each
 * focus notification, which tells a request that was posted from one that was refused.
 */
#include "AutomationEngineFixture.h"

#include "intents/AppIntents.h"
#include "automation/FocusModeTriggerManager.h"

#include "foundation/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <fstream>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AppIntentsTest : public AutomationEngineTest {
protected:
    void SetUp() override {
        posted = notifications->observe(focus_notification::kName, [this](const Notification& n) {
            const auto& info = *n.userInfo;
            postedIDs.push_back(std::get<std::string>(info.at(focus_notification::kContextIDKey)));
        });
    }

    // The completion writes into a local variable, so the executor has to run before this returns.
    // An answer that never comes fails the expectation here; without it, the empty list returned
    // in its place would pass for a real empty answer.
    std::vector<ContextEntity> run(std::function<void(ContextEntityQuery::Completion)> query) {
        std::optional<std::vector<ContextEntity>> result;
        query([&](std::vector<ContextEntity> entities) { result = std::move(entities); });
        sim.executor->runUntilIdle();
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::vector<ContextEntity>{});
    }
    std::vector<std::string> names(const std::vector<ContextEntity>& entities) {
        std::vector<std::string> out;
        for (const auto& e : entities) out.push_back(e.name);
        return out;
    }
    // `leftMain` also stays false when the completion never runs, so the one expectation covers
    // both a missing answer and an answer given on the main thread.
    IntentResult perform(const SwitchContextIntent& intent) {
        std::optional<IntentResult> result;
        bool leftMain = false;
        intent.perform(runtime(), [&](IntentResult r) {
            leftMain = !sim.executor->main().isCurrent();
            result = std::move(r);
        });
        sim.executor->runUntilIdle();
        EXPECT_TRUE(leftMain) << "the answer is handed back off the main thread";
        return result.value_or(IntentResult{});
    }
    // Built anew for each call from the current `manager`, so a runtime made after
    // `manager.reset()` carries no manager.
    AppIntentsRuntime runtime() { return AppIntentsRuntime{sim.host, manager}; }

    ContextEntityQuery query;
    Subscription posted;
    std::vector<std::string> postedIDs;
};

TEST_F(AppIntentsTest, EntitiesComeFromTheSavedDataInStoredOrder) {
    startWith({context("A"), context("B"), context("C")});
    const UUID a = at(0).id, c = at(2).id;
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A", "B", "C"));
    EXPECT_THAT(names(run([&](auto done) { query.suggestedEntities(sim.host, done); })), ElementsAre("A", "B", "C"));
    // Asking for C, A, C gives A, C: the stored order wins over the order asked for, and a
    // repeated ID is answered once. An unknown ID is left out without an error.
    EXPECT_THAT(names(run([&](auto done) { query.entities(sim.host, {c, a, c}, done); })), ElementsAre("A", "C"));
    EXPECT_THAT(run([&](auto done) { query.entities(sim.host, {UUID::random()}, done); }), IsEmpty());
}

TEST_F(AppIntentsTest, AContextNotYetSavedIsNotOffered) {
    startWith({context("A")});
    // The manager has the new context at once, but the query answers from the saved data, so
    // "Fresh" appears only after the clock moves on and the save is done.
    manager->createContext("Fresh", "star");
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A"));
    sim.executor->advance(1);  // the save
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A", "Fresh"));
}

// A request does not decode the data file again while it is the file already read (same file, size and time):
// bytes changed in place behind the saves' back are not seen, a save is.
TEST_F(AppIntentsTest, AnUnchangedDataFileIsNotReadAgain) {
    startWith({context("A"), context("B")});
    const auto file = *paths::applicationSupport() / "NookeryData.json";
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A", "B"));

    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Opening for both reading and writing does not truncate, so seven bytes are overwritten and
    // the size stays the same. The temporary stream closes at the end of the statement, so the
    // bytes are written before the times are put back below.
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "garbage";
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // The write moved the modification time; setting it back to the nanosecond makes the file look
    // like the one already read.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A", "B"));

    // The save writes the manager's own contexts over the damaged bytes, so the next read finds A
    // and B again beside the new one.
    manager->createContext("Fresh", "star");
    sim.executor->advance(1);  // the save
    EXPECT_THAT(names(run([&](auto done) { query.allEntities(sim.host, done); })), ElementsAre("A", "B", "Fresh"));
}

TEST_F(AppIntentsTest, NoDataFileOffersNothing) {
    EXPECT_THAT(run([&](auto done) { query.allEntities(sim.host, done); }), IsEmpty());
}

TEST_F(AppIntentsTest, EntityDisplayIsTheNameAndTheSymbol) {
    ContextEntity entity{UUID::random(), "Work", "briefcase"};
    EXPECT_EQ(entity.displayRepresentation(), (DisplayRepresentation{"Work", std::nullopt, "briefcase"}));
    EXPECT_STREQ(ContextEntity::kTypeDisplayName, "Context");
}

TEST_F(AppIntentsTest, TheShortcutsActionPostsTheRequestAndAnswers) {
    startWith({context("Work"), context("Home")});
    SwitchContextIntent intent{ContextEntity::from(at(0))};
    const IntentResult result = perform(intent);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.dialog, "Switched to Work");
    EXPECT_THAT(postedIDs, ElementsAre(at(0).id.uuidString()));
    // The running Focus trigger heard it.
    const auto focusLines = lines("FocusModeTriggerManager");
    EXPECT_EQ(focusLines.back(), "Focus filter fired for context " + at(0).id.uuidString());
}

// Each step sets up one reason for refusal and checks its message; the empty list at the end shows
// that none of the four requests was posted. `work` is taken before the context is deleted, so the
// message can still name it.
TEST_F(AppIntentsTest, TheShortcutsActionFailsWhenNoSwitchCanFollow) {
    startWith({context("Work"), context("Home")});
    const ContextEntity work = ContextEntity::from(at(0));

    manager->automationsEnabled = false;
    IntentResult off = perform(SwitchContextIntent{work});
    EXPECT_FALSE(off.succeeded());
    EXPECT_EQ(off.errorMessage, "Can't switch to Work: automations are turned off in Nookery.");
    EXPECT_EQ(off.dialog, std::nullopt);

    // Turned on again so that the next refusal comes from the deleted context and not from the
    // automations.
    manager->automationsEnabled = true;
    manager->deleteContext(work.id);
    sim.executor->runUntilIdle();
    IntentResult gone = perform(SwitchContextIntent{work});
    EXPECT_EQ(gone.errorMessage, "Can't switch to Work: this context no longer exists.");

    IntentResult none = perform(SwitchContextIntent{});
    EXPECT_FALSE(none.succeeded());

    manager.reset();
    sim.executor->runUntilIdle();
    IntentResult noEngine = perform(SwitchContextIntent{work});
    EXPECT_EQ(noEngine.errorMessage, "Can't switch to Work: Nookery isn't running.");
    EXPECT_THAT(postedIDs, IsEmpty());
}

TEST_F(AppIntentsTest, TheShortcutsActionFailsBeforeTheLoadIsApplied) {
    AppData data;
    data.contexts = {context("Work")};
    SimulatedHost::write(sim.dataFile(), toJSON(data).dump());
    manager = ContextManager::create(sim.host);
    // The load is queued on a background queue; the action's main-queue step runs first.
    sim.executor->setBackgroundPaused(true);
    std::optional<IntentResult> result;
    // The intent is a temporary that is gone before the executor runs, so the queued step cannot
    // lean on it.
    SwitchContextIntent{ContextEntity::from(data.contexts[0])}.perform(runtime(), [&](IntentResult r) { result = r; });
    sim.executor->runUntilIdle();
    // Now the load can finish. The refusal must stand all the same, and no late request may be
    // posted for it.
    sim.executor->setBackgroundPaused(false);
    sim.executor->runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorMessage, "Can't switch to Work: Nookery is still loading its contexts. Try again in a moment.");
    EXPECT_THAT(postedIDs, IsEmpty());
}

TEST_F(AppIntentsTest, TheFocusFilterPostsOnlyWithAContext) {
    startWith({context("Work")});
    NookeryFocusFilter empty;
    EXPECT_EQ(empty.displayRepresentation(), (DisplayRepresentation{"Switch Context", std::nullopt, std::nullopt}));
    bool done = false;
    // A filter without a context counts as a success with no dialog, not as an error.
    empty.perform(runtime(), [&](IntentResult r) { done = r.succeeded() && !r.dialog; });
    sim.executor->runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_THAT(postedIDs, IsEmpty());

    NookeryFocusFilter work{ContextEntity{at(0).id, "Work", "briefcase"}};
    EXPECT_EQ(work.displayRepresentation(), (DisplayRepresentation{"Switch to Work", std::nullopt, "briefcase"}));
    // The filter posts whatever the engine's state; the listener decides.
    manager->automationsEnabled = false;
    // The filter takes a null completion, for a caller that wants no answer.
    work.perform(runtime(), nullptr);
    sim.executor->runUntilIdle();
    EXPECT_THAT(postedIDs, ElementsAre(at(0).id.uuidString()));
    const auto focusLines = lines("FocusModeTriggerManager");
    // Turning the automations off stopped the trigger, and its stop line is still the last one:
    // the request was posted, but the trigger did not act on it.
    EXPECT_EQ(focusLines.back(), "Focus filter monitoring stopped");
}

TEST_F(AppIntentsTest, TheShortcutsProviderPublishesOneActionWithTwoPhrases) {
    const auto shortcuts = NookeryShortcuts::appShortcuts();
    ASSERT_EQ(shortcuts.size(), 1u);
    EXPECT_EQ(shortcuts[0].intent, "SwitchContextIntent");
    // The placeholders are compared as plain text, so they must reach the provider's caller
    // unfilled.
    EXPECT_THAT(shortcuts[0].phrases, ElementsAre("Switch context in ${applicationName}",
                                                  "Change context to ${context} in ${applicationName}"));
    EXPECT_EQ(shortcuts[0].shortTitle, "Switch Context");
    EXPECT_EQ(shortcuts[0].systemImage, "arrow.left.arrow.right");
    EXPECT_STREQ(SwitchContextIntent::kTitle, "Switch Context");
    EXPECT_STREQ(NookeryFocusFilter::kContextParameterDescription, "The context to switch to");
}

}  // namespace
}  // namespace nookery::test
