// Adopting a backup that arrives in the cloud folder and restoring a backup the user picked, alone and on the
// whole road from the cloud folder through the persistence manager.

#include "engine/ContextManager.h"

#include "model/PersistenceManager.h"
#include "foundation/FileSystem.h"
#include "foundation/Logger.h"
#include "foundation/UserDefaults.h"
#include "support/SimulatedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fixed ids let a test give the local data and a backup the same context, since a restore matches
// contexts by id and not by name. kIDW is never given to a context, so it stands for an active or
// selected id that names nothing.
const char* const kIDX = "AAAAAAAA-1111-1111-1111-111111111111";
const char* const kIDY = "BBBBBBBB-2222-2222-2222-222222222222";
const char* const kIDZ = "CCCCCCCC-3333-3333-3333-333333333333";
const char* const kIDW = "DDDDDDDD-4444-4444-4444-444444444444";

// The text has to parse as a UUID, as the four constants above do, because the optional is
// dereferenced without a check.
UUID backupUUID(const char* text) { return *UUID::fromString(text); }

// Replaces the id that make() gave the profile, so that two separately built profiles count as
// versions of one context. Without a slot argument the context carries no hot key slot, which the
// adoption test uses to see one assigned.
ContextProfile context(const char* id, const std::string& name, std::optional<std::int64_t> slot = std::nullopt) {
    ContextProfile c = ContextProfile::make(name, "person");
    c.id = backupUUID(id);
    c.hotkeySlot = slot;
    return c;
}

// The active id is stored as given and is not checked against the list, so a test can build a
// record whose active id names no context.
AppData recordOf(std::vector<ContextProfile> contexts, std::optional<UUID> active = std::nullopt) {
    AppData data;
    data.contexts = std::move(contexts);
    data.activeContextID = active;
    return data;
}

// The manager stays null until start() is called, so the helpers that read it are usable only
// after that. Members are destroyed in reverse order: the manager goes first, then the log
// capture, and the simulated host it was created on goes last.
class BackupRestoreTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    LogCapture logs;
    std::shared_ptr<ContextManager> manager;

    // Called before the manager is created, so that its load finds this record. A test that skips
    // it starts with no data file and therefore with no contexts.
    void seed(const AppData& data) { SimulatedHost::write(sim.dataFile(), encodeAppData(data)); }
    // Leaves the executor alone, so the load is not yet applied when this returns. Tests use that
    // gap to call the manager too early; run() closes it.
    void start() { manager = ContextManager::create(sim.host); }
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but its
    // body carries on.
    void startLoaded() {
        start();
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }
    void run() { sim.executor->runUntilIdle(); }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : manager->contexts.get()) out.push_back(c.name);
        return out;
    }
    // Reads the manager's own log entries. logged() and count() below read the captured program
    // log instead, so a message has to be looked for in the right one of the two.
    std::vector<std::string> switchingLog() const {
        std::vector<std::string> out;
        for (const auto& e : manager->logEntries.get()) out.push_back(e.message);
        return out;
    }
    // Counts entries that begin with "Restored", which covers both wordings: "Restored 2
    // context(s) from iCloud backup" after an adoption and "Restored backup (2 context(s), 1
    // local-only kept)" after a restore. Zero therefore means that neither happened.
    size_t restoreLines() const {
        const auto lines = switchingLog();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Restored", 0) == 0;
        }));
    }
    // Compares the whole message, so an expected text has to include its variable parts, such as
    // the path of a kept backup.
    bool logged(const std::string& message) const {
        for (const auto& e : logs.entries())
            if (e.message == message) return true;
        return false;
    }
    // Each comparison adds 0 or 1. The count covers everything captured since the fixture was
    // built, including lines from a manager that has since been reset.
    size_t count(const std::string& message) const {
        size_t n = 0;
        for (const auto& e : logs.entries()) n += e.message == message;
        return n;
    }
    // A file that is missing or does not decode gives the single entry "<unreadable>". That keeps
    // it apart from a valid record without contexts, which gives an empty list.
    static std::vector<std::string> namesIn(const stdfs::path& file) {
        auto bytes = SimulatedHost::read(file);
        auto decoded = bytes ? readAppData(*bytes) : std::nullopt;
        if (!decoded) return {"<unreadable>"};
        std::vector<std::string> out;
        for (const auto& c : decoded->data.contexts) out.push_back(c.name);
        return out;
    }
    // Takes the file name from the running manager, so it follows whatever platform UUID the test
    // set before starting.
    stdfs::path backupFile() const { return sim.cloud->documentsFolder() / manager->persistenceManager().backupFilename; }
    // Writes into a "picked" folder under the host root, apart from the cloud folder, so a picked
    // file does not appear among the cloud backups.
    stdfs::path restoreFile(const std::string& name, const std::string& bytes) const {
        const stdfs::path file = sim.hostRoot / "picked" / name;
        SimulatedHost::write(file, bytes);
        return file;
    }
};

// ---- Adoption ----------------------------------------------------------------------------------------------

TEST_F(BackupRestoreTest, ABackupArrivingBeforeTheLoadIsAppliedIsDroppedForGood) {
    // Uses start() rather than startLoaded() so that the backup comes before the load is applied.
    // The checks after run() show that the refused backup is not held back and adopted later, even
    // though the load finds no contexts.
    start();
    EXPECT_FALSE(manager->restoreFromCloudBackupIfEmpty(recordOf({context(kIDX, "X")})));
    run();
    ASSERT_TRUE(manager->isLoaded.get());
    EXPECT_THAT(names(), IsEmpty());
    EXPECT_EQ(restoreLines(), 0u);
}

TEST_F(BackupRestoreTest, ABackupIsNotAdoptedOverContextsNorWhenItIsEmpty) {
    seed(recordOf({context(kIDZ, "Z")}));
    startLoaded();
    EXPECT_FALSE(manager->restoreFromCloudBackupIfEmpty(recordOf({context(kIDX, "X")})));
    EXPECT_THAT(names(), ElementsAre("Z"));
    run();
    EXPECT_EQ(restoreLines(), 0u) << "refusals write no log line";
    sim.executor->advance(2);
    EXPECT_THAT(namesIn(sim.dataFile()), ElementsAre("Z")) << "and ask for no save";

    // Over no contexts, an empty backup is refused the same way.
    manager.reset();
    // Lets work still queued from the first manager finish before the data file is replaced for
    // the second one.
    run();
    seed(recordOf({}));
    startLoaded();
    EXPECT_FALSE(manager->restoreFromCloudBackupIfEmpty(recordOf({})));
    run();
    EXPECT_EQ(restoreLines(), 0u);
    sim.executor->advance(2);
    // The log capture spans both managers, so zero here also confirms that the first refusal led
    // to no save.
    EXPECT_EQ(count("Saved app data locally"), 0u);
}

// One row of the adoption table. The backup's active id is kept only if it names a context in the
// backup; the selection then follows the active context, or falls to the first one. With kIDW as
// active id, nothing is active and X is selected.
struct AdoptionCase {
    const char* name;
    std::optional<const char*> backupActive;
    std::optional<const char*> expectedActive;
    const char* expectedSelected;
};

class BackupAdoption : public BackupRestoreTest, public ::testing::WithParamInterface<AdoptionCase> {};

TEST_P(BackupAdoption, TakesTheBackupOverWholeAndSelects) {
    const AdoptionCase& c = GetParam();
    startLoaded();
    const std::optional<UUID> active = c.backupActive ? std::optional(backupUUID(*c.backupActive)) : std::nullopt;
    // X arrives with slot 2 and Y with none, so one call shows both that a carried slot is kept
    // and that a missing one is filled. The list, active id and selection are checked before
    // run(), so adoption has to change them within the call itself.
    EXPECT_TRUE(manager->restoreFromCloudBackupIfEmpty(recordOf({context(kIDX, "X", 2), context(kIDY, "Y")}, active)));

    EXPECT_THAT(names(), ElementsAre("X", "Y"));
    EXPECT_EQ(manager->activeContextID.get(), c.expectedActive ? std::optional(backupUUID(*c.expectedActive)) : std::nullopt);
    EXPECT_EQ(manager->selectedContextID.get(), backupUUID(c.expectedSelected));
    EXPECT_EQ(manager->context(backupUUID(kIDX))->hotkeySlot, 2);
    EXPECT_TRUE(manager->context(backupUUID(kIDY))->hotkeySlot) << "hot keys are rebuilt: a context without a slot gets one";
    run();
    EXPECT_THAT(switchingLog(), ElementsAre("Restored 2 context(s) from iCloud backup"));

    // The save that follows an adoption is debounced, so the data file is read only after the
    // clock has moved on by that delay.
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_THAT(namesIn(sim.dataFile()), ElementsAre("X", "Y"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupAdoption,
                         ::testing::Values(AdoptionCase{"activeKnown", kIDY, kIDY, kIDY},
                                           AdoptionCase{"activeUnknown", kIDW, std::nullopt, kIDX},
                                           AdoptionCase{"noActive", std::nullopt, std::nullopt, kIDX}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Restore -----------------------------------------------------------------------------------------------

TEST_F(BackupRestoreTest, ARestoreThatCannotReadItsFileChangesNothing) {
    seed(recordOf({context(kIDZ, "Z")}, backupUUID(kIDZ)));
    // A readable backup with a valid record. Its refusal below can only come from the timing,
    // because the load has not been applied when it is first tried.
    const stdfs::path good = restoreFile("good.json", encodeAppData(recordOf({context(kIDX, "X")})));
    start();
    EXPECT_FALSE(manager->restoreBackup(good)) << "before the load is applied";
    run();

    const stdfs::path folder = sim.hostRoot / "picked" / "a-folder.json";
    stdfs::create_directories(folder);
    // A link put in the cloud folder under a backup's name is not read through, whatever it points to.
    const stdfs::path link = sim.hostRoot / "picked" / "link.json";
    // The link points at the good backup, so following it would make the restore succeed and the
    // test fail. A link to a bad file would prove nothing.
    stdfs::create_symlink(good, link);
    // Each entry fails in its own way: no file, a folder, a symbolic link, and valid JSON whose
    // "contexts" is an object instead of a list. The checks after the loop then cover all four at
    // once.
    for (const stdfs::path& file : {sim.hostRoot / "picked" / "missing.json", folder, link,
                                    restoreFile("bad.json", R"({"contexts":{}})")}) {
        EXPECT_FALSE(manager->restoreBackup(file)) << file;
    }
    EXPECT_TRUE(logged("Failed to decode app data"));
    run();
    EXPECT_THAT(names(), ElementsAre("Z"));
    EXPECT_EQ(manager->activeContextID.get(), backupUUID(kIDZ));
    EXPECT_EQ(restoreLines(), 0u);
    sim.executor->advance(2);
    EXPECT_EQ(count("Saved app data locally"), 0u);
}

// The local data holds X under an edited name and Z; the backup holds X and Y. The result is X, Y,
// Z: the backup's contexts come first in their order, with its version of X replacing the edited
// one, and the local-only Z follows. The log line counts 2 from the backup and 1 kept.
TEST_F(BackupRestoreTest, ARestoreMergesWithTheBackupsVersionsWinning) {
    ContextProfile localX = context(kIDX, "X edited here", 1);
    seed(recordOf({localX, context(kIDZ, "Z", 1)}, backupUUID(kIDZ)));
    const stdfs::path file = restoreFile(
        "backup.json", encodeAppData(recordOf({context(kIDX, "X", 1), context(kIDY, "Y")}, backupUUID(kIDX))));
    startLoaded();
    // Selects Z explicitly, so the later check shows a selection surviving the merge rather than a
    // default that happens to match.
    manager->setSelectedContextID(backupUUID(kIDZ));

    EXPECT_TRUE(manager->restoreBackup(file));
    EXPECT_THAT(names(), ElementsAre("X", "Y", "Z"));
    EXPECT_EQ(manager->activeContextID.get(), backupUUID(kIDZ)) << "the active context exists, so it stays";
    EXPECT_EQ(manager->selectedContextID.get(), backupUUID(kIDZ));
    EXPECT_EQ(manager->context(backupUUID(kIDX))->hotkeySlot, 1);
    EXPECT_EQ(manager->context(backupUUID(kIDZ))->hotkeySlot, 1) << "both keep the slot they carry";
    run();
    EXPECT_THAT(switchingLog(), ElementsAre("Restored backup (2 context(s), 1 local-only kept)"));
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_THAT(namesIn(sim.dataFile()), ElementsAre("X", "Y", "Z"));

    // The same backup again: the same list, counted the same way.
    EXPECT_TRUE(manager->restoreBackup(file));
    // Y is now in the local list too, but it is also in the backup, so Z remains the only
    // local-only context and the second log line has the same numbers. Matching by id keeps the
    // repeat from adding duplicates.
    EXPECT_THAT(names(), ElementsAre("X", "Y", "Z"));
    run();
    EXPECT_THAT(switchingLog(), ElementsAre("Restored backup (2 context(s), 1 local-only kept)",
                                            "Restored backup (2 context(s), 1 local-only kept)"));
}

// One row of the restore table. The active id is the first of these that applies: the local one,
// the backup's if it names a context after the merge, or the first context of the merged list.
struct ActiveCase {
    const char* name;
    std::optional<const char*> localActive;   // the data file's active id
    std::optional<const char*> backupActive;
    const char* expectedActive;
    const char* expectedSelected;
};

class BackupRestoreActive : public BackupRestoreTest, public ::testing::WithParamInterface<ActiveCase> {};

// Selection is settled apart from the active id. In "backupsWhenNoneIsActive" the backup's Y
// becomes active, yet the selection, which named no context, falls to X, the first in the list. An
// adoption differs here: it selects the active context.
TEST_P(BackupRestoreActive, FollowsTheFirstRuleThatApplies) {
    const ActiveCase& c = GetParam();
    seed(recordOf({context(kIDZ, "Z")}, c.localActive ? std::optional(backupUUID(*c.localActive)) : std::nullopt));
    const stdfs::path file = restoreFile(
        "backup.json", encodeAppData(recordOf({context(kIDX, "X"), context(kIDY, "Y")},
                                              c.backupActive ? std::optional(backupUUID(*c.backupActive)) : std::nullopt)));
    startLoaded();
    if (!c.localActive) manager->setSelectedContextID(backupUUID(kIDW));  // names no context after the merge

    EXPECT_TRUE(manager->restoreBackup(file));
    EXPECT_EQ(manager->activeContextID.get(), backupUUID(c.expectedActive));
    EXPECT_EQ(manager->selectedContextID.get(), backupUUID(c.expectedSelected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRestoreActive,
    ::testing::Values(ActiveCase{"currentStaysOverTheBackups", kIDZ, kIDY, kIDZ, kIDZ},
                      ActiveCase{"backupsWhenNoneIsActive", std::nullopt, kIDY, kIDY, kIDX},
                      ActiveCase{"firstWhenTheBackupsNamesNone", std::nullopt, kIDW, kIDX, kIDX},
                      ActiveCase{"firstWhenTheBackupHasNone", std::nullopt, std::nullopt, kIDX, kIDX}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The status line -----------------------------------------------------------------------------------------

// As the program runs it: the folder's query delivers by itself and the account file is watched. An account file
// made by hand counts; this machine's backup that cannot be read stops backups, and the status line says so and
// what to do, until the file is removed; the account file removed by hand counts too.
TEST_F(BackupRestoreTest, TheStatusLineSaysWhyBackupsStopAndFollowsTheAccountFile) {
    // The backup's file name depends on this UUID, so it is fixed before the manager starts. The
    // literal names used below rely on it.
    sim.platformIdentity->setPlatformUUID("00000000-0000-0000-0000-000000000000");
    seed(recordOf({context(kIDZ, "Z")}, backupUUID(kIDZ)));
    sim.cloud->setAutomaticDelivery(true);
    sim.cloud->watchAccount(sim.executor->main());
    startLoaded();
    const std::string unavailable = "iCloud unavailable — local only";
    EXPECT_EQ(manager->iCloudBackupStatus.get(), unavailable);
    std::vector<std::string> shown;
    // Subscribing after the load means the list holds only later changes; the "unavailable" text
    // checked just above is not in it. The subscription object is kept in a local so that it lasts
    // for the whole test.
    Subscription subscription =
        manager->iCloudBackupStatus.subscribeOn(sim.executor->main(), [&](const std::string& text) { shown.push_back(text); });
    // The callback's answer arrives through the executor, so run() comes before the value is read.
    // The 99 appears only if no answer came, which keeps that case apart from an empty list.
    const auto listed = [&] {
        std::optional<size_t> count;
        manager->persistenceManager().listCloudBackups([&](std::vector<BackupInfo> all) { count = all.size(); });
        run();
        return count.value_or(99);
    };
    EXPECT_EQ(listed(), 0u);

    // Both files are in place before the account file appears, so the first result after signing
    // in already contains them. The first carries this machine's backup name but is not a record;
    // the second has another name and is readable.
    sim.cloud->putFile("Documents/NookeryBackup-12b9377c.json", "not a record");
    sim.cloud->putFile("Documents/NookeryBackup-0badc0de.json", encodeAppData(recordOf({context(kIDX, "X")})));
    // An empty file is enough: the presence of the account file counts as being signed in, not its
    // content.
    SimulatedHost::write(sim.hostRoot / "iCloud" / "account", "");
    sim.executor->advance(2);
    run();
    const std::string stopped = "Backups stopped — this Mac's backup in iCloud can't be read. Repair or remove "
                                "NookeryBackup-12b9377c.json to resume.";
    // Signed in, then the folder's first result shows the backup that cannot be read.
    const std::string backingUp = "Backing up to iCloud";
    EXPECT_THAT(shown, ElementsAre(backingUp, stopped));
    EXPECT_EQ(manager->iCloudBackupStatusText(), stopped);
    // The unreadable backup is listed along with the readable one, which is why the count is 2.
    EXPECT_EQ(listed(), 2u) << "the restore sheet lists the folder without a restart";

    // Makes a change while backups are stopped. The local save goes through as usual, and only the
    // cloud copy is held back.
    manager->createContext(std::string("Mine"), "person");
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    run();
    EXPECT_THAT(namesIn(sim.dataFile()), ElementsAre("Z", "Mine"));
    EXPECT_EQ(SimulatedHost::read(backupFile()), "not a record") << "nothing written while stopped";
    EXPECT_THAT(shown, ElementsAre(backingUp, stopped));

    // No further edit follows the removal, so the "Mine" found in the new backup file can only
    // come from the save that was held.
    stdfs::remove(backupFile());
    sim.executor->advance(2);
    run();
    EXPECT_THAT(shown, ElementsAre(backingUp, stopped, backingUp));
    EXPECT_THAT(namesIn(backupFile()), ElementsAre("Z", "Mine")) << "the held save is written";

    stdfs::remove(sim.hostRoot / "iCloud" / "account");
    sim.executor->advance(2);
    run();
    EXPECT_THAT(shown, ElementsAre(backingUp, stopped, backingUp, unavailable));
    // The listing is empty again although the test removed just the account file, so it depends on
    // being signed in and not only on what the folder holds.
    EXPECT_EQ(listed(), 0u);
}

// ---- The road from the cloud folder -------------------------------------------------------------------------

class CloudRoadTest : public BackupRestoreTest {
protected:
    // Has to equal the name the persistence manager gives this machine's backup for the UUID set
    // in SetUp(); startFresh() asserts that. If they differed, the file would count as another
    // machine's backup.
    const std::string backupName = "NookeryBackup-12b9377c.json";
    // Encoded once and kept as text, so tests can compare files byte for byte and tell an
    // untouched or moved backup from one that was written again with the same contexts.
    const std::string cloudBytes =
        encodeAppData(recordOf({context(kIDX, "Cloud X"), context(kIDY, "Cloud Y")}, backupUUID(kIDY)));

    // Runs before the test body, so the sign-in, the UUID and the cloud file are all in place
    // before a manager exists.
    void SetUp() override {
        sim.cloud->signIn();
        sim.platformIdentity->setPlatformUUID("00000000-0000-0000-0000-000000000000");
        // This machine's backup is in the cloud, not yet on this machine, and there is no data file.
        sim.cloud->putFile("Documents/" + backupName, cloudBytes, /*downloaded=*/false);
    }

    // Loads (nothing to load: the backup's download is asked for) and takes the query's first result.
    void startFresh() {
        startLoaded();
        ASSERT_EQ(manager->persistenceManager().backupFilename, backupName);
        EXPECT_THAT(names(), IsEmpty());
        // This first result shows that a backup exists but not what it contains, because it is not
        // downloaded yet. Until backupArrives(), the manager's cloud writes are held.
        sim.cloud->deliverGather();
        run();
    }
    // The download is completed before the update is delivered, so that the update reports the
    // file as present on this machine.
    void backupArrives() {
        sim.cloud->completeDownloads();
        sim.cloud->deliverUpdate();
        run();
    }
    // Finds the copies set aside before a backup was replaced, by the ".kept-" part of their
    // names. Directory order is unspecified, so tests check the size before they use an element.
    std::vector<stdfs::path> kept() const {
        std::vector<stdfs::path> out;
        for (const auto& entry : stdfs::directory_iterator(sim.cloud->documentsFolder()))
            if (entry.path().filename().string().rfind("NookeryBackup-12b9377c.kept-", 0) == 0) out.push_back(entry.path());
        return out;
    }
};

// Follows the case where both sides have something to lose. The save of "Mine" is held, the
// arriving backup is not adopted, and it is copied to a kept file before the held save replaces
// it. Restoring that kept file then merges both sets.
TEST_F(CloudRoadTest, AContextMadeBeforeTheBackupArrivedDoesNotCostTheBackupsContexts) {
    startFresh();
    EXPECT_FALSE(sim.cloud->downloadRequests().empty());
    manager->createContext(std::string("Mine"), "person");
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);

    backupArrives();
    EXPECT_THAT(names(), ElementsAre("Mine")) << "not adopted over a context";
    const auto keptFiles = kept();
    ASSERT_EQ(keptFiles.size(), 1u);
    // Compares bytes and not names, so the kept file has to be the cloud backup itself and not a
    // record encoded anew.
    EXPECT_EQ(SimulatedHost::read(keptFiles[0]), cloudBytes);
    EXPECT_TRUE(logged("Kept the earlier iCloud backup of this device as " + keptFiles[0].string() +
                       " before replacing it"));
    EXPECT_THAT(namesIn(backupFile()), ElementsAre("Mine")) << "the held save is written after that";

    // The kept backup is offered by the restore sheet and brings the contexts back.
    sim.cloud->deliverUpdate();
    run();
    std::vector<BackupInfo> listed;
    manager->persistenceManager().listCloudBackups([&](std::vector<BackupInfo> backups) { listed = std::move(backups); });
    run();
    // Looks the row up by its path because the listing also contains the new backup with "Mine".
    // The kept copy is not marked as this device's, although it began as this machine's backup.
    auto keptRow = std::find_if(listed.begin(), listed.end(), [&](const BackupInfo& b) { return b.url == keptFiles[0]; });
    ASSERT_NE(keptRow, listed.end());
    EXPECT_EQ(keptRow->contextCount, 2u);
    EXPECT_FALSE(keptRow->isThisDevice);

    EXPECT_TRUE(manager->restoreBackup(keptRow->url));
    EXPECT_THAT(names(), ElementsAre("Cloud X", "Cloud Y", "Mine"));
}

TEST_F(CloudRoadTest, AnEmptyManagerAdoptsTheArrivingBackupAndTheOlderHeldSaveIsNotWrittenOverIt) {
    startFresh();
    // Nothing has been created, so this save would write a record without contexts. Written after
    // the adoption, it would replace the two cloud contexts with none.
    manager->saveContexts();  // an empty record, held
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);

    backupArrives();
    EXPECT_THAT(names(), ElementsAre("Cloud X", "Cloud Y"));
    EXPECT_EQ(manager->activeContextID.get(), backupUUID(kIDY));
    EXPECT_EQ(manager->selectedContextID.get(), backupUUID(kIDY));
    EXPECT_THAT(switchingLog(), ElementsAre("Restored 2 context(s) from iCloud backup"));
    EXPECT_TRUE(kept().empty());
    // Identical bytes straight after the arrival show that the held empty record was dropped, and
    // the empty kept() shows that no replacement was begun. Only the adoption's own debounced
    // save, let through below, writes the file again.
    EXPECT_EQ(SimulatedHost::read(backupFile()), cloudBytes);

    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    EXPECT_THAT(namesIn(backupFile()), ElementsAre("Cloud X", "Cloud Y"));
    EXPECT_THAT(namesIn(sim.dataFile()), ElementsAre("Cloud X", "Cloud Y"));
}

TEST_F(CloudRoadTest, TurningBackupOnAfterALaunchWithBackupOffBacksUpAtOnce) {
    // Replaces the file from SetUp() with one already downloaded, so the backup can be read
    // without waiting for a transfer.
    sim.cloud->putFile("Documents/" + backupName, cloudBytes, /*downloaded=*/true);
    seed(recordOf({context(kIDZ, "Z")}, backupUUID(kIDZ)));
    // Set before the manager is created, so it starts with backup off and the query result below
    // is delivered in that state.
    UserDefaults::standard().setBool(false, "icloudSync.enabled");
    startLoaded();
    sim.cloud->deliverGather();
    run();

    manager->iCloudBackupEnabled = true;
    EXPECT_EQ(manager->iCloudBackupStatusText(), "Backing up to iCloud");
    sim.executor->advance(ContextManager::kSaveDebounceSeconds);
    // Unlike in the two tests above, the write is not held: one debounce period after turning
    // backup on, Z is in the cloud file. The backup found there is neither adopted, since Z
    // exists, nor lost, since it is moved to a kept copy first.
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);
    EXPECT_THAT(names(), ElementsAre("Z"));
    EXPECT_THAT(namesIn(backupFile()), ElementsAre("Z"));
    ASSERT_EQ(kept().size(), 1u) << "the backup it had not seen is kept beside";
    EXPECT_EQ(SimulatedHost::read(kept()[0]), cloudBytes);
}

}  // namespace
}  // namespace nookery::test
