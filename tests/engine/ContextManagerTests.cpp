/*
 * Runs a real ContextManager on a simulated host whose executor holds back queued blocks and
 * timers until a test releases them, so the timing of loads, saves and log entries can be checked
 * exactly. A test usually seeds the data file, creates the manager, lets the queued load run,
 * calls the manager, then moves the simulated clock past the 0.75 s save delay. Results are read
 * back from the data file, the manager's published values and the captured system log. Seeding has
 * to come before the load runs, and the failing-save tests block the data folder only after it,
 * since the load needs the file.
 */
#include "engine/ContextManager.h"

#include "model/PersistenceManager.h"
#include "foundation/Logger.h"
#include "foundation/UserDefaults.h"
#include "support/DataFileObstruction.h"
#include "support/SimulatedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <fstream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

// Fixed ids let a test write out the values it expects. kIDC is left out of the seed where a test
// needs an id that names no context.
const char* const kIDA = "AAAAAAAA-1111-1111-1111-111111111111";
const char* const kIDB = "BBBBBBBB-2222-2222-2222-222222222222";
const char* const kIDC = "CCCCCCCC-3333-3333-3333-333333333333";

// The name goes into the JSON without escaping, so a quote or backslash in it would make the
// seeded file unreadable.
std::string contextText(const char* id, const std::string& name) {
    return std::string(R"({"id":")") + id + R"(","name":")" + name + R"(","icon":"person"})";
}

// Dereferences the parse result unchecked, so the text must be a well-formed UUID, as the
// constants above are.
UUID managerUUID(const char* text) { return *UUID::fromString(text); }

class ContextManagerTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the manager, declared last, goes before the log
    // capture and the host it works on.
    SimulatedHost sim;
    LogCapture logs;
    // Null until start() runs, and again after a test resets or moves it; the helpers that read
    // published values need it set.
    std::shared_ptr<ContextManager> manager;

    // Seeds the data file with contexts (id, name) and an optional active id.
    void seed(const std::vector<std::pair<const char*, std::string>>& contexts, const char* active = nullptr) {
        // One context kIDA named Work that is also active gives
        // {"contexts":[{"id":"AAAA...","name":"Work","icon":"person"}],"activeContextID":"AAAA..."}.
        std::string text = R"({"contexts":[)";
        for (size_t i = 0; i < contexts.size(); ++i) text += (i ? "," : "") + contextText(contexts[i].first, contexts[i].second);
        text += "]";
        // Without an active id the key is left out altogether, not written as null.
        if (active) text += std::string(R"(,"activeContextID":")") + active + "\"";
        text += "}";
        SimulatedHost::write(sim.dataFile(), text);
    }

    // Queued blocks may still hold the manager: let them run while the host is there.
    void TearDown() override {
        manager.reset();
        sim.executor->runUntilIdle();
    }

    // Creates the manager without running the executor, so a test can look at the state before the
    // load has been applied.
    void start() { manager = ContextManager::create(sim.host); }
    // A failed ASSERT_TRUE leaves only this helper; the calling test carries on with its next
    // line.
    void startLoaded() {
        start();
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }

    // Reads the file afresh on each call. An empty result means there was nothing to read, which
    // tests without a seed use as proof that no save has happened.
    std::optional<JSON> dataFile() const {
        auto text = SimulatedHost::read(sim.dataFile());
        if (!text) return std::nullopt;
        return JSON::parse(*text);
    }

    // Counts the log line of a successful save instead of looking at the file, so repeated writes
    // of the same file can be told apart. It depends on the exact wording of that line.
    size_t writes() const {
        size_t n = 0;
        for (const auto& e : logs.entries()) n += e.message == "Saved app data locally";
        return n;
    }

    // All three parts must match exactly, and the whole captured history is searched, so a line
    // logged earlier in the same test also counts.
    bool logged(LogLevel level, const std::string& category, const std::string& message) const {
        for (const auto& e : logs.entries())
            if (e.level == level && e.category == category && e.message == message) return true;
        return false;
    }

    // Reads the entries the manager publishes, not the captured system log. New entries appear
    // here only after the executor has run.
    std::vector<std::string> logMessages() const {
        std::vector<std::string> out;
        for (const auto& entry : manager->logEntries.get()) out.push_back(entry.message);
        return out;
    }

    std::vector<std::string> contextNames() const {
        std::vector<std::string> out;
        for (const auto& c : manager->contexts.get()) out.push_back(c.name);
        return out;
    }
};

// ---- Settings ----------------------------------------------------------------------------------------------

struct SettingsCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // characters that GoogleTest allows in names.
    const char* name;
    // Fills the user defaults before the manager is created.
    std::function<void(UserDefaults&)> store;
    bool automations;
    bool confirm;
    bool iCloud;
};

class ContextManagerSettings : public ContextManagerTest, public ::testing::WithParamInterface<SettingsCase> {};

// The executor is not run between start() and the checks, so the settings must already be in force
// when create() returns.
TEST_P(ContextManagerSettings, FollowTheThreeUserDefaultsKeys) {
    const SettingsCase& c = GetParam();
    c.store(UserDefaults::standard());
    start();
    EXPECT_EQ(manager->automationsEnabled.get(), c.automations);
    EXPECT_EQ(manager->confirmAutomationSwitches.get(), c.confirm);
    EXPECT_EQ(manager->iCloudBackupEnabled.get(), c.iCloud);
    EXPECT_EQ(manager->persistenceManager().cloudBackupEnabled(), c.iCloud) << "the persistence manager is told";
}

// Missing keys read as true. Text is treated differently by key: "no" for iCloud is passed over
// and leaves the default true, while "maybe" for automations reads as false. For iCloud, the
// number 0 is false and 2 is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextManagerSettings,
    ::testing::Values(
        SettingsCase{"nothingStored", [](UserDefaults&) {}, true, true, true},
        SettingsCase{"allFalse",
                     [](UserDefaults& d) {
                         d.setBool(false, "automationsEnabled");
                         d.setBool(false, "confirmAutomationSwitches");
                         d.setBool(false, "icloudSync.enabled");
                     },
                     false, false, false},
        SettingsCase{"iCloudText", [](UserDefaults& d) { d.setString("no", "icloudSync.enabled"); }, true, true, true},
        SettingsCase{"iCloudZero", [](UserDefaults& d) { d.setInteger(0, "icloudSync.enabled"); }, true, true, false},
        SettingsCase{"iCloudTwo", [](UserDefaults& d) { d.setInteger(2, "icloudSync.enabled"); }, true, true, true},
        SettingsCase{"automationsTextZero", [](UserDefaults& d) { d.setString("0", "automationsEnabled"); }, false, true,
                     true},
        SettingsCase{"automationsTextGarbage", [](UserDefaults& d) { d.setString("maybe", "automationsEnabled"); },
                     false, true, true},
        SettingsCase{"confirmTextYes",
                     [](UserDefaults& d) {
                         d.setString("YES", "confirmAutomationSwitches");
                         d.setBool(false, "automationsEnabled");
                     },
                     false, true, true},
        SettingsCase{"confirmNumberZero", [](UserDefaults& d) { d.setDouble(0.0, "confirmAutomationSwitches"); }, true,
                     false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextManagerTest, SettingAssignmentsAreStoredAndTheBackupSettingAsksForASaveWhenTurnedOn) {
    startLoaded();
    UserDefaults& defaults = UserDefaults::standard();

    manager->automationsEnabled = false;
    manager->confirmAutomationSwitches = false;
    // Checks the stored type as well as the value: the setting has to be kept as a boolean, not as
    // text or a number.
    EXPECT_TRUE(defaults.isBoolean("automationsEnabled"));
    EXPECT_FALSE(defaults.boolForKey("automationsEnabled"));
    EXPECT_FALSE(defaults.boolForKey("confirmAutomationSwitches"));

    manager->iCloudBackupEnabled = false;
    EXPECT_FALSE(defaults.boolForKey("icloudSync.enabled"));
    EXPECT_FALSE(manager->persistenceManager().cloudBackupEnabled());
    // Two seconds is well past the 0.75 s save delay, so a save that had been asked for would have
    // been written by now.
    sim.executor->advance(2);
    EXPECT_EQ(writes(), 0u) << "turning backup off asks for no save";

    manager->iCloudBackupEnabled = true;
    EXPECT_TRUE(manager->persistenceManager().cloudBackupEnabled());
    // 0.74 s stops just short of the delay and the next 0.01 s reaches it, which pins the write to
    // 0.75 s after the assignment.
    sim.executor->advance(0.74);
    EXPECT_EQ(writes(), 0u);
    sim.executor->advance(0.01);
    EXPECT_EQ(writes(), 1u) << "turning backup on saves 0.75 s later";

    // Only the change from false to true asks for a save, so the count stays at the one write made
    // above.
    manager->iCloudBackupEnabled = true;
    sim.executor->advance(2);
    EXPECT_EQ(writes(), 1u) << "true while already true asks for no save";
}

struct StatusCase {
    bool enabled;
    bool signedIn;
    const char* text;
};

// One manager serves all four cases and the executor never runs between them, so the text has to
// follow the account and the setting at once. With the setting off, the account makes no
// difference.
TEST_F(ContextManagerTest, BackupStatusTextFollowsTheSettingAndTheAccount) {
    start();
    for (const StatusCase& c : {StatusCase{false, false, "Off — this Mac only"}, StatusCase{false, true, "Off — this Mac only"},
                                StatusCase{true, false, "iCloud unavailable — local only"},
                                StatusCase{true, true, "Backing up to iCloud"}}) {
        if (c.signedIn) sim.cloud->signIn();
        else sim.cloud->signOut();
        manager->iCloudBackupEnabled = c.enabled;
        EXPECT_EQ(manager->iCloudBackupStatusText(), c.text) << c.enabled << c.signedIn;
    }
}

// ---- Loading -----------------------------------------------------------------------------------------------

TEST_F(ContextManagerTest, TheLoadIsAppliedOnALaterTurnWithIsLoadedSetLast) {
    seed({{kIDA, "Work"}, {kIDB, "Home"}}, kIDB);
    start();
    EXPECT_FALSE(manager->isLoaded.get());
    EXPECT_TRUE(manager->contexts->empty());

    // Captured inside the subscriber, because the state after the load could not show whether the
    // contexts and the active id were in place before isLoaded turned true.
    std::vector<std::string> namesWhenLoaded;
    std::optional<UUID> activeWhenLoaded;
    auto subscription = manager->isLoaded.subscribe([&](const bool& loaded) {
        if (!loaded) return;
        namesWhenLoaded = contextNames();
        activeWhenLoaded = manager->activeContextID.get();
    });
    sim.executor->runUntilIdle();

    EXPECT_TRUE(manager->isLoaded.get());
    EXPECT_EQ(namesWhenLoaded, (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(activeWhenLoaded, managerUUID(kIDB));
    EXPECT_EQ(manager->selectedContextID.get(), managerUUID(kIDB)) << "the active context is selected";
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "Loaded 2 contexts from storage"));
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "Restored active context: Home"));
    // Long enough for a delayed save to come due, had applying the load asked for one.
    sim.executor->advance(5);
    EXPECT_EQ(writes(), 0u) << "the load saves nothing";
}

TEST_F(ContextManagerTest, AnActiveIdThatNamesNoContextIsDroppedAndTheFirstContextSelected) {
    // kIDC is not among the seeded contexts. The active id then stays empty instead of falling
    // back to a context, while the selection does fall back to the first.
    seed({{kIDA, "Work"}, {kIDB, "Home"}}, kIDC);
    startLoaded();
    EXPECT_FALSE(manager->activeContextID.get());
    EXPECT_EQ(manager->selectedContextID.get(), managerUUID(kIDA));
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "No saved active context — leaving inactive until user switches"));
}

TEST_F(ContextManagerTest, NoDataFileGivesAnEmptyLoadedManager) {
    startLoaded();
    EXPECT_TRUE(manager->contexts->empty());
    EXPECT_FALSE(manager->activeContextID.get());
    EXPECT_FALSE(manager->selectedContextID.get());
}

TEST_F(ContextManagerTest, ASelectionMadeBeforeTheLoadSurvivesIt) {
    seed({{kIDA, "Work"}}, kIDA);
    start();
    // A random id names no seeded context, yet the load keeps it: a selection that is already set
    // is neither checked nor replaced, while the active id is still restored from the file.
    const UUID elsewhere = UUID::random();
    manager->setSelectedContextID(elsewhere);
    sim.executor->runUntilIdle();
    EXPECT_EQ(manager->selectedContextID.get(), elsewhere);
    EXPECT_EQ(manager->activeContextID.get(), managerUUID(kIDA));
}

TEST_F(ContextManagerTest, PublishedChangesAreAnnouncedBeforeTheValueIsSet) {
    seed({{kIDA, "Work"}}, kIDA);
    start();
    std::vector<std::string> order;
    auto whole = manager->objectWillChange.subscribe([&] { order.push_back("object"); });
    auto active = manager->activeContextID.subscribe([&](const std::optional<UUID>& next) {
        order.push_back("active");
        EXPECT_EQ(next, managerUUID(kIDA));
        EXPECT_FALSE(manager->activeContextID.get()) << "still the old value while announced";
    });
    sim.executor->runUntilIdle();
    ASSERT_GE(order.size(), 2u);
    // Other properties may announce themselves during the load too, so only the entry directly
    // before the first "active" is compared.
    auto at = std::find(order.begin(), order.end(), "active");
    ASSERT_NE(at, order.end());
    // Guards the at - 1 below, which would point before the start of the vector if "active" came
    // first.
    ASSERT_NE(at, order.begin());
    EXPECT_EQ(*(at - 1), "object");
}

// ---- Saving ------------------------------------------------------------------------------------------------

TEST_F(ContextManagerTest, RequestsAtZeroAndHalfASecondGiveOneWriteAtOneAndAQuarter) {
    startLoaded();
    // Taken after the load, as the zero point of the times below. The name hides the fixture's
    // start() for the rest of the test.
    const Date start = sim.executor->clock().now();
    manager->saveContexts();
    sim.executor->advance(0.5);
    manager->saveContexts();
    // The second request restarts the delay, so the write is due at 0.5 + 0.75 = 1.25 s. This step
    // reaches 0.5 + 0.74 = 1.24 s, when the first request alone would have written long ago.
    sim.executor->advance(0.74);
    EXPECT_FALSE(dataFile()) << "nothing at 1.24 s";
    sim.executor->advance(0.01);
    auto file = dataFile();
    ASSERT_TRUE(file) << "written at 1.25 s";
    // The stamp is the time of the write, not of either request, in seconds since the reference
    // date.
    EXPECT_NEAR((*file)["savedAt"].get<double>(), start.timeIntervalSinceReferenceDate() + 1.25, 1e-6);
    sim.executor->advance(10);
    EXPECT_EQ(writes(), 1u);
}

TEST_F(ContextManagerTest, ARequestBeforeTheLoadNeverWrites) {
    start();
    manager->saveContexts();
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "saveContexts() ignored — load not complete yet"));
    // Completing the load does not bring the request back: it was dropped, not put off.
    sim.executor->runUntilIdle();
    ASSERT_TRUE(manager->isLoaded.get());
    sim.executor->advance(10);
    EXPECT_EQ(writes(), 0u);
    EXPECT_FALSE(dataFile());
}

TEST_F(ContextManagerTest, WillTerminateWritesSynchronouslyWithASavePending) {
    startLoaded();
    // Compared with a baseline, since the host may hold timers that have nothing to do with
    // saving.
    const size_t timersBefore = sim.executor->pendingTimerCount();
    manager->createContext(std::nullopt, "person");
    ASSERT_EQ(sim.executor->pendingTimerCount(), timersBefore + 1) << "a save is pending";

    // The clock is not advanced, so any write seen below was made inside send().
    sim.events->willTerminate.send();

    auto file = dataFile();
    ASSERT_TRUE(file) << "written before send returned";
    EXPECT_EQ((*file)["contexts"][0]["name"], "New Context 1");
    EXPECT_EQ(sim.executor->pendingTimerCount(), timersBefore) << "the pending save was cancelled";
    EXPECT_EQ(writes(), 1u);
}

// The data folder stops taking writes (a full disk, a read-only mount): here a plain file stands where the folder
// was, so that every write into it fails, also for a process that may write anywhere.
class FailingSavesTest : public ContextManagerTest {
protected:
    // The obstruction lasts as long as the object in obstruction_. Call this after startLoaded(),
    // while the seeded file can still be read.
    void breakDataFolder() {
        obstruction_.emplace(sim.dataFile(), DataFileObstruction::Kind::fileInPlaceOfTheFolder);
    }
    void mendDataFolder() { obstruction_.reset(); }
    // Destroyed before the base fixture's host, so a test that never calls mendDataFolder() still
    // clears the obstruction while the host exists.
    std::optional<DataFileObstruction> obstruction_;
    std::vector<std::string> notificationTitles() const {
        std::vector<std::string> titles;
        for (const auto& n : sim.notifications->deliveredNotifications()) titles.push_back(n.content.title);
        return titles;
    }
};

TEST_F(FailingSavesTest, AFailedSaveIsShownAndTriedAgainUntilItWrites) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    breakDataFolder();
    manager->createContext(std::nullopt, "person");
    // Creating a context only schedules the save; one second takes it past the 0.75 s delay and
    // into the blocked folder.
    sim.executor->advance(1);
    ASSERT_TRUE(manager->saveFailure.get().has_value()) << "the failed write is published";
    // The system's text for ENOTDIR, which comes from the plain file standing where the folder
    // belongs.
    EXPECT_NE(manager->saveFailure.get()->find("Not a directory"), std::string::npos) << *manager->saveFailure.get();
    EXPECT_EQ(notificationTitles(), std::vector<std::string>{"Changes not saved"});

    // Failing again tells nobody again, but keeps the failure shown and keeps trying.
    sim.executor->advance(ContextManager::kSaveRetrySeconds);
    EXPECT_TRUE(manager->saveFailure.get().has_value());
    EXPECT_EQ(notificationTitles().size(), 1u);
    EXPECT_GE(sim.executor->pendingTimerCount(), 1u) << "another attempt is scheduled";

    mendDataFolder();
    // Nothing is changed after the folder is mended, so it is the scheduled retry alone that
    // writes. Two contexts are then in the file: the seeded Work and the one created while saves
    // failed.
    sim.executor->advance(ContextManager::kSaveRetrySeconds);
    EXPECT_FALSE(manager->saveFailure.get().has_value());
    auto file = dataFile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["contexts"].size(), 2u) << "the retry wrote the change made while saves failed";
}

TEST_F(FailingSavesTest, TheNextChangeIsTheNextAttempt) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    breakDataFolder();
    manager->createContext(std::nullopt, "person");
    sim.executor->advance(1);
    ASSERT_TRUE(manager->saveFailure.get().has_value());
    mendDataFolder();
    // A new change brings its own save after the usual delay. That write holds the whole store, so
    // the file ends with three contexts: Work, the one whose save failed, and this one.
    manager->createContext(std::nullopt, "star");
    sim.executor->advance(1);
    EXPECT_FALSE(manager->saveFailure.get().has_value());
    auto file = dataFile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["contexts"].size(), 3u);
}

TEST_F(FailingSavesTest, AFailedSaveAtTerminationSaysSoBeforeTheProcessEnds) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    breakDataFolder();
    manager->createContext(std::nullopt, "person");
    // Capturing starts just before the event, so the text holds only what the termination printed.
    testing::internal::CaptureStderr();
    sim.events->willTerminate.send();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("nookery: Changes made since the last successful save are lost"), std::string::npos)
        << stderrText;
    EXPECT_NE(stderrText.find("Not a directory"), std::string::npos) << stderrText;
    // Delivered before willTerminate returned: no later turn of the main queue comes.
    const auto delivered = sim.notifications->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].content.title, "Changes not saved");
    EXPECT_NE(delivered[0].content.body.find("lost"), std::string::npos);
}

// The disk takes no more bytes: no file of this process may grow, for root too, while every file stays readable.
class ContextManagerDiskTakesNoMore {
public:
    // A write past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead, and the manager can report it.
    ContextManagerDiskTakesNoMore() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // The limit goes back before the signal handler, so there is no moment at which a write could
    // hit the zero limit with the default, fatal action in place.
    ~ContextManagerDiskTakesNoMore() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, perhaps in the middle of
    // another object's life.
    ContextManagerDiskTakesNoMore(const ContextManagerDiskTakesNoMore&) = delete;
    ContextManagerDiskTakesNoMore& operator=(const ContextManagerDiskTakesNoMore&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Standard error into a pipe, which a full disk does not hold up, until `text` reads it.
class ContextManagerStderrPipe {
public:
    // The file size limit does not apply to pipes, whereas GoogleTest's own capture goes through a
    // temporary file that could not grow. Until text() is called nobody reads the pipe, so the
    // output in between has to fit into its buffer.
    ContextManagerStderrPipe() {
        int fds[2];
        // Without a pipe read_ stays -1: standard error is left alone and text() returns an empty
        // string.
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Sends text that is still buffered to the old standard error, so that it does not end up
        // in the pipe.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
        // From here standard error is the pipe's write end in this process, the extra descriptor
        // having been closed. Putting the old one back in text() therefore lets the reader come to
        // an end of file.
        read_ = fds[0];
    }
    // Puts standard error back even when a test leaves early without having read the text.
    ~ContextManagerStderrPipe() { text(); }
    // The first call ends the capture and reads everything; later calls return the same stored
    // text. It must flush and restore standard error before reading, or the read loop would wait
    // forever for the write end to close.
    std::string text() {
        if (read_ < 0) return text_;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        char buffer[4096];
        for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) text_.append(buffer, std::size_t(n));
        ::close(read_);
        // Marks the capture as over, so that neither a second call nor the destructor touches the
        // closed descriptors.
        read_ = -1;
        return text_;
    }

private:
    int saved_ = -1;
    int read_ = -1;
    std::string text_;
};

// A switch that stopped before changing anything puts the store back as the data file holds it: a save that fails at
// the end then loses nothing and says where the data is, while a change made after the stop is said to be lost.
TEST_F(FailingSavesTest, AFailedSaveAtTerminationSaysChangesAreLostOnlyWhenThereAreChanges) {
    seed({{kIDA, "Work"}, {kIDB, "Home"}}, kIDA);
    startLoaded();
    // The program's own save first, so that the file holds the store as the program keeps it (slots given at load).
    manager->saveContexts();
    sim.executor->advance(1);
    ASSERT_FALSE(manager->saveFailure.get().has_value());
    // The notifications are kept on the full disk too; the system log says what was told.
    const auto saidLost = [this] {
        // Compares only the start of the message, since the reason for the failure follows it.
        for (const auto& e : logs.entries())
            if (e.level == LogLevel::error && e.message.starts_with("Save at quit failed: ")) return true;
        return false;
    };

    // Stays in force to the end of the test. Declared before both pipes, so each of them is
    // finished before the limit is lifted.
    ContextManagerDiskTakesNoMore full;
    manager->switchToContext(managerUUID(kIDB), ContextManager::SwitchTrigger::manual, false);
    sim.executor->runUntilIdle();
    ASSERT_EQ(manager->activeContextID.get(), std::optional<UUID>(managerUUID(kIDA))) << "the switch stopped";
    // The failed save is published although the stored data is still complete, so a published
    // failure alone does not mean that changes were lost.
    ASSERT_TRUE(manager->saveFailure.get().has_value());

    // Makes a termination without losses print where the data is; without a signal it would print
    // nothing, as the next test shows.
    sim.events->terminatingSignal = SIGINT;
    {
        // The inner block puts standard error back before the second pipe is made further down.
        ContextManagerStderrPipe err;
        sim.events->willTerminate.send();
        EXPECT_EQ(err.text(), "nookery: the data was saved in " + sim.dataFile().string() + "\n");
        EXPECT_FALSE(saidLost());
    }

    // Now memory holds a context that the file lacks, so the same failure at termination does lose
    // something.
    manager->createContext(std::nullopt, "person");
    ContextManagerStderrPipe err;
    sim.events->willTerminate.send();
    EXPECT_THAT(err.text(), ::testing::StartsWith("nookery: Changes made since the last successful save are lost: "));
    // The system's text for EFBIG, the error a write gives under the zero size limit.
    EXPECT_THAT(err.text(), ::testing::HasSubstr("File too large"));
    EXPECT_TRUE(saidLost());
}

TEST_F(FailingSavesTest, AGoodSaveAtTerminationSaysNothing) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    manager->createContext(std::nullopt, "person");
    testing::internal::CaptureStderr();
    sim.events->willTerminate.send();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(sim.notifications->deliveredNotifications().empty());
    EXPECT_FALSE(manager->saveFailure.get().has_value());
}

// Ended by a signal (Ctrl-C in its terminal), the program says where the data went, since nothing else shows it.
TEST_F(FailingSavesTest, AGoodSaveAtTerminationByASignalSaysWhereTheDataWasSaved) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    manager->createContext(std::nullopt, "person");
    testing::internal::CaptureStderr();
    // Has to be set before the event is sent, because the message is printed during send().
    sim.events->terminatingSignal = SIGINT;
    sim.events->willTerminate.send();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nookery: the data was saved in " + sim.dataFile().string() + "\n");
    EXPECT_TRUE(sim.notifications->deliveredNotifications().empty());
}

TEST_F(ContextManagerTest, WillTerminateBeforeTheLoadWritesNothing) {
    seed({{kIDA, "Work"}}, kIDA);
    const auto before = SimulatedHost::read(sim.dataFile());
    start();
    // The contexts in memory are still empty here, so a write at this point would replace the
    // seeded Work with nothing.
    sim.events->willTerminate.send();
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), before);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(ContextManagerTest, APendingSaveOfAManagerThatIsGoneDoesNothing) {
    startLoaded();
    manager->saveContexts();
    // Dropped while its save is still waiting. Neither the time passing nor the termination event
    // may then write on its behalf.
    manager.reset();
    sim.executor->advance(5);
    EXPECT_FALSE(dataFile());
    sim.events->willTerminate.send();
    EXPECT_FALSE(dataFile());
}

TEST_F(ContextManagerTest, TheLastReleaseOnABackgroundQueueTearsDownOnTheMainQueue) {
    startLoaded();
    std::weak_ptr<ContextManager> weak = manager;
    size_t postedByRelease = 0;
    // Moving the pointer into the block makes the block the sole owner, so the reset inside it is
    // the last release and happens on the background queue. The lambda is mutable because reset()
    // changes the captured pointer.
    sim.host.executor->global().post([this, owner = std::move(manager), &postedByRelease]() mutable {
        // Measured right around the reset, so the difference counts only what the release itself
        // queued.
        const size_t before = sim.executor->pendingTaskCount();
        owner.reset();
        postedByRelease = sim.executor->pendingTaskCount() - before;
    });
    sim.executor->runUntilIdle();
    EXPECT_EQ(postedByRelease, 1u) << "the tear-down was handed to the main queue";
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(sim.executor->pendingTaskCount(), 0u);
}

// ---- Notification permission -------------------------------------------------------------------------------

TEST_F(ContextManagerTest, TheNotificationAnswerIsOnlyLogged) {
    struct Case {
        const char* answer;
        LogLevel level;
        const char* line;
    };
    for (const Case& c : {Case{"granted", LogLevel::info, "Notification permission granted: true"},
                          Case{"denied", LogLevel::info, "Notification permission granted: false"},
                          Case{"error: Notifications are not allowed", LogLevel::error,
                               "Notification permission error: Notifications are not allowed"}}) {
        // Set before start(), so the answer is in place whenever the new manager asks. In the
        // error case the manager's log line carries the text after "error: ".
        sim.notifications->setAuthorizationAnswer(c.answer);
        start();
        sim.executor->runUntilIdle();
        EXPECT_TRUE(logged(c.level, "ContextManager", c.line)) << c.answer;
        // Each round needs a manager of its own. The captured log carries over between rounds,
        // which works because the three expected lines differ.
        manager.reset();
    }
}

// ---- The switching log -------------------------------------------------------------------------------------

TEST_F(ContextManagerTest, TheLogKeepsTheNewest500AndShowsAnEntryOnlyOnALaterTurn) {
    startLoaded();
    manager->addLog("line 0");
    EXPECT_TRUE(manager->logEntries->empty()) << "not before the caller returns to the run loop";
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "line 0")) << "the system log has it at once";
    for (int i = 1; i <= 500; ++i) manager->addLog("line " + std::to_string(i));
    sim.executor->runUntilIdle();

    auto messages = logMessages();
    ASSERT_EQ(messages.size(), 500u);
    EXPECT_EQ(messages.front(), "line 1");
    EXPECT_EQ(messages.back(), "line 500");
    const auto& entries = manager->logEntries.get();
    EXPECT_NE(entries[0].id, entries[1].id);
    // The test never advances the clock, so the two times can be equal to the last digit.
    EXPECT_EQ(entries.back().timestamp, sim.executor->clock().now());
}

TEST_F(ContextManagerTest, AddLogWorksFromOtherThreadsInEachThreadsOrder) {
    startLoaded();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) manager->addLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    // All 200 calls have returned after this, and still nothing is published until the executor
    // runs the main queue.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(manager->logEntries->empty());
    sim.executor->runUntilIdle();

    auto messages = logMessages();
    ASSERT_EQ(messages.size(), 200u);
    for (int t = 0; t < 4; ++t) {
        // The threads may interleave in any way; only the numbers within one thread have to run
        // from 0 to 49 without a gap.
        int next = 0;
        for (const auto& m : messages)
            if (m.rfind("thread " + std::to_string(t) + " ", 0) == 0) {
                EXPECT_EQ(m, "thread " + std::to_string(t) + " line " + std::to_string(next));
                ++next;
            }
        EXPECT_EQ(next, 50);
    }
}

// ---- Contexts ----------------------------------------------------------------------------------------------

TEST_F(ContextManagerTest, CreateContextNamesSelectsAndSavesTheNewContext) {
    // The second seeded name is the very one the next default will take: with two contexts
    // present, the new one is number 3.
    seed({{kIDA, "Work"}, {kIDB, "New Context 3"}}, kIDA);
    startLoaded();

    manager->createContext(std::nullopt, "person");
    ASSERT_EQ(manager->contexts->size(), 3u);
    // Refers into the published list, so it is used only until the next createContext() changes
    // that list.
    const ContextProfile& created = manager->contexts->back();
    EXPECT_EQ(created.name, "New Context 3") << "the default name is not compared with the names in use";
    EXPECT_EQ(created.icon, "person");
    EXPECT_EQ(manager->selectedContextID.get(), created.id);
    EXPECT_EQ(manager->activeContextID.get(), managerUUID(kIDA)) << "creating switches nothing";

    manager->createContext(std::string("Personal"), "home");
    EXPECT_EQ(manager->contexts->back().name, "Personal");
    EXPECT_EQ(manager->contexts->back().icon, "home");
    manager->createContext(std::nullopt, "person");
    // Four contexts existed before this call, so the default takes number 5.
    EXPECT_EQ(manager->contexts->back().name, "New Context 5");

    // All three creations happen at the same simulated moment, so their requests merge into one
    // write 0.75 s later.
    sim.executor->advance(0.75);
    auto file = dataFile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["contexts"].size(), 5u);
    EXPECT_EQ(writes(), 1u);
}

TEST_F(ContextManagerTest, CreateContextBeforeTheLoadDoesNothingAndSaysWhy) {
    seed({{kIDA, "Work"}}, kIDA);
    start();
    manager->createContext(std::nullopt, "person");
    EXPECT_TRUE(manager->contexts->empty());
    EXPECT_FALSE(manager->selectedContextID.get());
    EXPECT_TRUE(logged(LogLevel::info, "ContextManager", "createContext() ignored — load not complete yet"));
    sim.executor->runUntilIdle();
    // The refused creation is not made up for once the load is complete.
    EXPECT_EQ(contextNames(), std::vector<std::string>{"Work"});
    sim.executor->advance(5);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(ContextManagerTest, LookupAndUpdateGoByIdAndUpdateSavesNothing) {
    seed({{kIDA, "Work"}, {kIDB, "Home"}}, kIDA);
    startLoaded();
    EXPECT_FALSE(manager->context(std::nullopt));
    EXPECT_FALSE(manager->context(managerUUID(kIDC)));
    // The lookup returns a copy; changing its name does not reach the manager until
    // updateContext() is given it.
    auto home = manager->context(managerUUID(kIDB));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->name, "Home");

    home->name = "Home office";
    manager->updateContext(home, managerUUID(kIDB));
    EXPECT_EQ(contextNames(), (std::vector<std::string>{"Work", "Home office"}));
    // This call and the next two each miss one thing, a known id, a profile or an id, and each
    // leaves the list as it is.
    manager->updateContext(home, managerUUID(kIDC));
    manager->updateContext(std::nullopt, managerUUID(kIDA));
    manager->updateContext(home, std::nullopt);
    EXPECT_EQ(contextNames(), (std::vector<std::string>{"Work", "Home office"}));
    sim.executor->advance(5);
    // An update schedules no save of its own, so keeping it on disk takes a separate save request.
    EXPECT_EQ(writes(), 0u);
}

TEST_F(ContextManagerTest, DeletingTheLastContextIsRefusedWithItsLogLine) {
    seed({{kIDA, "Work"}}, kIDA);
    startLoaded();
    manager->deleteContext(managerUUID(kIDA));
    // The refusal is published as a log entry on a later turn, so the executor has to run before
    // logMessages() can show it.
    sim.executor->runUntilIdle();
    EXPECT_EQ(contextNames(), std::vector<std::string>{"Work"});
    EXPECT_EQ(logMessages(), std::vector<std::string>{"Cannot delete the last remaining context."});
    sim.executor->advance(5);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(ContextManagerTest, DeletingMovesTheSelectionOnlyOffTheDeletedContextAndSaves) {
    seed({{kIDA, "Work"}, {kIDB, "Home"}, {kIDC, "Travel"}}, kIDA);
    startLoaded();

    manager->deleteContext(UUID::random());
    EXPECT_EQ(manager->contexts->size(), 3u) << "an unknown id changes nothing";

    // Selects Home while Work stays active, so the two deletions below can show separately what
    // happens to each id.
    manager->setSelectedContextID(managerUUID(kIDB));
    manager->deleteContext(managerUUID(kIDC));
    EXPECT_EQ(contextNames(), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(manager->selectedContextID.get(), managerUUID(kIDB)) << "neither active nor selected: both ids stay";
    EXPECT_EQ(manager->activeContextID.get(), managerUUID(kIDA));

    manager->deleteContext(managerUUID(kIDB));
    EXPECT_EQ(contextNames(), std::vector<std::string>{"Work"});
    EXPECT_EQ(manager->selectedContextID.get(), managerUUID(kIDA)) << "the selected context's deletion selects the first";

    sim.executor->advance(0.75);
    auto file = dataFile();
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["contexts"].size(), 1u);
    EXPECT_TRUE(logMessages().empty());
}

TEST_F(ContextManagerTest, DeletingTheActiveContextSelectsTheFirstRemaining) {
    seed({{kIDA, "Work"}, {kIDB, "Home"}, {kIDC, "Travel"}}, kIDB);
    startLoaded();
    // After the load Home is both active and selected, so this deletion takes away both at once.
    manager->deleteContext(managerUUID(kIDB));
    EXPECT_EQ(contextNames(), (std::vector<std::string>{"Work", "Travel"}));
    EXPECT_EQ(manager->selectedContextID.get(), managerUUID(kIDA));
}

TEST_F(ContextManagerTest, DeletingByTheIdHeldInTheListItself) {
    // The id passed is the one inside the list that the deletion replaces (as a view's row would pass it).
    seed({{kIDA, "Work"}, {kIDB, "Home"}, {kIDC, "Travel"}}, kIDB);
    startLoaded();
    // Index 1 is Home. Were the id read again once the list had changed, it could no longer be
    // relied on to name Home, and Travel moves into that place.
    manager->deleteContext(manager->contexts->at(1).id);
    EXPECT_EQ(contextNames(), (std::vector<std::string>{"Work", "Travel"}));
    // The executor is not run after the deletion, so the active id has already moved to the first
    // remaining context when deleteContext() returns.
    EXPECT_EQ(manager->activeContextID.get(), managerUUID(kIDA));
}

}  // namespace
}  // namespace nookery::test
