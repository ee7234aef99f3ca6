// The per-machine backups in the cloud folder: the machine identifier, the gate that holds backup writes, the
// query results (this machine's backup arriving, the legacy shared file), account changes, and the listing.

#include "model/PersistenceManager.h"

#include "ModelTestSupport.h"
#include "foundation/Logger.h"
#include "support/SimulatedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;

const char* const kZeroUUID = "00000000-0000-0000-0000-000000000000";
// The virtual clock's start, 800000000 s after the reference date, in UTC.
const char* const kStartStamp = "20260509T061320Z";

AppData recordOf(std::vector<std::string> names, std::optional<double> savedAt = std::nullopt,
                 std::optional<std::string> device = std::nullopt) {
    AppData data;
    for (const auto& name : names) data.contexts.push_back(ContextProfile::make(name, "person"));
    if (savedAt) data.savedAt = Date::fromReferenceDate(*savedAt);
    data.deviceName = std::move(device);
    return data;
}

std::vector<std::string> namesOf(const AppData& data) {
    std::vector<std::string> names;
    for (const auto& c : data.contexts) names.push_back(c.name);
    return names;
}

class CloudBackupTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    LogCapture logs;
    std::unique_ptr<PersistenceManager> manager;

    // What the receiver does with an arriving backup.
    enum class Receiver { refuses, adopts, absent };
    Receiver receiver = Receiver::refuses;
    std::vector<AppData> received;
    // This machine's backup file as the receiver found it.
    std::vector<std::optional<std::string>> backupWhenReceived;
    Subscription subscription;
    // Every stop (or end of one) of this machine's backups, as sent.
    std::vector<std::optional<BackupStop>> stops;
    Subscription stopSubscription;

    void SetUp() override { sim.cloud->signIn(); }

    void build() {
        manager = std::make_unique<PersistenceManager>(sim.host);
        subscription = manager->backupBecameAvailable.subscribe([this](const AppData& data, const BackupHandOff& receipt) {
            if (receiver == Receiver::absent) return;
            received.push_back(data);
            backupWhenReceived.push_back(SimulatedHost::read(backupFile()));
            if (receiver == Receiver::adopts) receipt.markAdopted();
        });
        stopSubscription = manager->backupStopChanged.subscribe(
            [this](const std::optional<BackupStop>& stop) { stops.push_back(stop); });
    }

    stdfs::path documents() const { return sim.cloud->documentsFolder(); }
    stdfs::path backupFile() const { return documents() / manager->backupFilename; }
    std::string rel(const std::string& name) const { return "Documents/" + name; }
    void putBackup(const std::string& bytes, bool downloaded = true) {
        sim.cloud->putFile(rel(manager->backupFilename), bytes, downloaded);
    }

    void run() { sim.executor->runUntilIdle(); }
    void gather() {
        sim.cloud->deliverGather();
        run();
    }
    void update() {
        sim.cloud->deliverUpdate();
        run();
    }
    void save(const AppData& data) {
        manager->save(data);
        run();
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : logs.entries())
            if (e.category == "PersistenceManager") out.push_back(e.message);
        return out;
    }
    size_t count(const std::string& message) const {
        auto all = messages();
        return static_cast<size_t>(std::count(all.begin(), all.end(), message));
    }
    bool logged(LogLevel level, const std::string& message) const {
        for (const auto& e : logs.entries())
            if (e.level == level && e.message == message && e.category == "PersistenceManager") return true;
        return false;
    }
    // Index of the first line that starts with `prefix`; none when there is no such line.
    std::optional<size_t> lineIndex(const std::string& prefix) const {
        auto all = messages();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return std::nullopt;
    }

    // The names of the contexts in a file; "<unreadable>" when it cannot be read as a record.
    static std::vector<std::string> namesIn(const stdfs::path& file) {
        auto bytes = SimulatedHost::read(file);
        auto decoded = bytes ? readAppData(*bytes) : std::nullopt;
        if (!decoded) return {"<unreadable>"};
        return namesOf(decoded->data);
    }

    std::vector<stdfs::path> keptBackups() const {
        std::vector<stdfs::path> kept;
        const std::string stem = manager->backupFilename.substr(0, manager->backupFilename.size() - 5) + ".kept-";
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(documents(), ec))
            if (entry.path().filename().string().rfind(stem, 0) == 0) kept.push_back(entry.path());
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    std::vector<BackupInfo> list() {
        std::optional<std::vector<BackupInfo>> result;
        manager->listCloudBackups([&](std::vector<BackupInfo> backups) {
            EXPECT_TRUE(sim.executor->main().isCurrent());
            EXPECT_FALSE(result) << "the completion runs once";
            result = std::move(backups);
        });
        EXPECT_FALSE(result) << "the listing returns at once";
        run();
        EXPECT_TRUE(result);
        return result.value_or(std::vector<BackupInfo>{});
    }
};

// ---- The machine identifier --------------------------------------------------------------------------------

TEST_F(CloudBackupTest, TheBackupIsNamedAfterTheHashOfThePlatformUUIDOrUnknown) {
    struct Case {
        std::optional<std::string> uuid;
        std::optional<std::string> identifier;
    };
    for (const Case& c : {Case{kZeroUUID, "12b9377c"}, Case{std::nullopt, std::nullopt},
                          Case{"3D1219C7-C4C5-404A-A2A4-8D1A8D1A8D1A", std::nullopt}}) {
        sim.platformIdentity->setPlatformUUID(c.uuid);
        build();
        const auto identifier = PersistenceManager::machineIdentifier(sim.host);
        if (c.identifier) {
            EXPECT_EQ(identifier, c.identifier);
        }
        EXPECT_EQ(identifier.has_value(), c.uuid.has_value());
        if (identifier) {
            ASSERT_EQ(identifier->size(), 8u);
            EXPECT_EQ(identifier->find_first_not_of("0123456789abcdef"), std::string::npos) << *identifier;
        }
        EXPECT_EQ(manager->backupFilename, "NookeryBackup-" + identifier.value_or("unknown") + ".json");
        EXPECT_EQ(PersistenceManager::machineIdentifier(sim.host), identifier) << "the same every time";
    }
    EXPECT_EQ(PersistenceManager::machineIdentifierForPlatformUUID(std::string(kZeroUUID)), "12b9377c");
    EXPECT_NE(PersistenceManager::machineIdentifierForPlatformUUID(std::string("00000000-0000-0000-0000-000000000001")),
              "12b9377c");
}

TEST_F(CloudBackupTest, TwoMachinesWriteTheirOwnFilesAndEachListsBoth) {
    sim.platformIdentity->setPlatformUUID(kZeroUUID);
    build();
    // A second machine with its own identity, over the same cloud folder.
    SimulatedHost::write(sim.hostRoot / "other" / "PlatformUUID", "11111111-2222-3333-4444-555555555555");
    Host otherHost = sim.host;
    otherHost.platformIdentity = std::make_shared<SimPlatformIdentity>(sim.hostRoot / "other");
    PersistenceManager other(otherHost);
    ASSERT_NE(other.backupFilename, manager->backupFilename);
    EXPECT_EQ(manager->backupFilename, "NookeryBackup-12b9377c.json");

    gather();
    sim.computerName->setName("First Mac");
    save(recordOf({"Mine"}));
    sim.computerName->setName("Second Mac");
    other.save(recordOf({"Theirs", "Also theirs"}));
    run();
    update();

    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Mine"});
    EXPECT_EQ(namesIn(documents() / other.backupFilename), (std::vector<std::string>{"Theirs", "Also theirs"}));

    auto listed = list();
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& info : listed) {
        EXPECT_TRUE(info.isDownloaded);
        EXPECT_FALSE(info.isLegacy);
        EXPECT_EQ(info.isThisDevice, info.url.filename() == manager->backupFilename);
        EXPECT_EQ(info.deviceName, info.isThisDevice ? "First Mac" : "Second Mac");
        EXPECT_EQ(info.contextCount, info.isThisDevice ? 1u : 2u);
    }
}

// ---- The gate ----------------------------------------------------------------------------------------------

TEST_F(CloudBackupTest, SavesBeforeTheFirstResultAreHeldAndOnlyTheNewestIsWritten) {
    build();
    save(recordOf({"First"}));
    save(recordOf({"Second"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 2u);
    EXPECT_FALSE(stdfs::exists(backupFile()));
    EXPECT_TRUE(stdfs::exists(sim.dataFile())) << "the data file is written all the same";

    gather();
    EXPECT_TRUE(logged(LogLevel::info, "iCloud gather complete — no backup for this device; writes unblocked"));
    EXPECT_EQ(count("Flushed deferred iCloud backup write"), 1u);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Second"});
    EXPECT_TRUE(logged(LogLevel::debug, "Saved app data to iCloud backup"));

    save(recordOf({"Third"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 2u) << "the gate is open";
    EXPECT_EQ(SimulatedHost::read(backupFile()), SimulatedHost::read(sim.dataFile())) << "the same bytes as the data file";

    update();
    EXPECT_TRUE(received.empty()) << "the result after this machine's own write shows the bytes it wrote";
}

TEST_F(CloudBackupTest, WithoutAnAccountNothingIsHeldOrWrittenAndNoQueryRuns) {
    sim.cloud->signOut();
    build();
    EXPECT_EQ(sim.cloud->runningQueryCount(), 0u);
    save(recordOf({"Local"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);
    EXPECT_FALSE(stdfs::exists(backupFile()));
    EXPECT_TRUE(list().empty());
}

TEST_F(CloudBackupTest, ABackupWriteThatFailsIsLoggedAndNotHeldAgain) {
    build();
    gather();
    sim.cloud->setWriteError("The volume is full");
    save(recordOf({"Lost"}));
    EXPECT_TRUE(logged(LogLevel::error, "Error saving iCloud backup: The volume is full"));
    EXPECT_FALSE(stdfs::exists(backupFile()));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);

    sim.cloud->setWriteError(std::nullopt);
    save(recordOf({"Next"}));
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Next"});
}

TEST_F(CloudBackupTest, ABackupThatCannotBeKeptBesideIsNotReplaced) {
    build();
    gather();
    const std::string arrived = encodeAppData(recordOf({"Not taken in"}));
    putBackup(arrived);
    update();  // handed on and refused
    sim.cloud->setWriteError("The volume is full");
    save(recordOf({"Local"}));
    EXPECT_TRUE(logged(LogLevel::error,
                       "The earlier iCloud backup of this device could not be kept as " +
                           (documents() / (std::string("NookeryBackup-unknown.kept-") + kStartStamp + ".json")).string() +
                           ": The volume is full"));
    EXPECT_TRUE(logged(LogLevel::error, "Error saving iCloud backup: the earlier backup of this device could not be "
                                        "kept beside it, so it was not replaced"));
    EXPECT_EQ(SimulatedHost::read(backupFile()), arrived);

    sim.cloud->setWriteError(std::nullopt);
    save(recordOf({"Local, later"}));
    ASSERT_EQ(keptBackups().size(), 1u);
    EXPECT_EQ(SimulatedHost::read(keptBackups()[0]), arrived);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Local, later"});
}

// ---- This machine's backup arriving ------------------------------------------------------------------------

struct ArrivalCase {
    const char* name;
    int receiver;       // CloudBackupTest::Receiver
    bool expectKept;    // the arrived backup is kept beside before the held save is written
    bool expectFlush;   // the held save is written

    friend void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }
};

class CloudBackupArrival : public CloudBackupTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(CloudBackupArrival, IsHandedOnBeforeAnythingIsWrittenOverIt) {
    const ArrivalCase& c = GetParam();
    receiver = static_cast<Receiver>(c.receiver);
    sim.platformIdentity->setPlatformUUID(kZeroUUID);
    build();
    const std::string arrived = encodeAppData(recordOf({"Cloud A", "Cloud B"}, 700000000.0, "Old Mac"));
    putBackup(arrived, /*downloaded=*/false);

    gather();  // not here yet: a download is asked for, the gate stays closed
    EXPECT_EQ(sim.cloud->downloadRequests(), std::vector<stdfs::path>{rel("NookeryBackup-12b9377c.json")});
    save(recordOf({"Made before the download"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);

    sim.cloud->completeDownloads();
    update();

    EXPECT_TRUE(logged(LogLevel::info, "This device's cloud backup arrived (2 contexts)"));
    if (receiver != Receiver::absent) {
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(namesOf(received[0]), (std::vector<std::string>{"Cloud A", "Cloud B"}));
        EXPECT_EQ(backupWhenReceived[0], arrived) << "handed on before the held save was written";
    }

    const auto kept = keptBackups();
    if (c.expectKept) {
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].filename(), std::string("NookeryBackup-12b9377c.kept-") + kStartStamp + ".json");
        EXPECT_EQ(SimulatedHost::read(kept[0]), arrived);
        const auto keptLine = lineIndex("Kept the earlier iCloud backup of this device as " + kept[0].string());
        const auto flushLine = lineIndex("Flushed deferred iCloud backup write");
        ASSERT_TRUE(keptLine && flushLine);
        EXPECT_LT(*keptLine, *flushLine);
    } else {
        EXPECT_TRUE(kept.empty());
    }
    const auto names = namesIn(backupFile());
    if (c.expectFlush) {
        EXPECT_EQ(names, std::vector<std::string>{"Made before the download"});
    } else {
        EXPECT_EQ(SimulatedHost::read(backupFile()), arrived) << "a held save older than the adoption is dropped";
        EXPECT_EQ(count("Flushed deferred iCloud backup write"), 0u);
    }

    // Either way the gate is open now: the next save is written at once.
    save(recordOf({"After"}));
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"After"});
    EXPECT_EQ(keptBackups().size(), kept.size()) << "kept once";
    update();
    EXPECT_EQ(received.size(), receiver == Receiver::absent ? 0u : 1u) << "its own write is not handed on";
}

INSTANTIATE_TEST_SUITE_P(Receivers, CloudBackupArrival,
                         ::testing::Values(ArrivalCase{"refused", 0, true, true},
                                           ArrivalCase{"adopted", 1, false, false},
                                           ArrivalCase{"nobodyListens", 2, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudBackupTest, ContentArrivingWhileTheGateIsOpenClosesItUntilTheReceiptComesBack) {
    // Machines whose identity cannot be read share "NookeryBackup-unknown.json": each sees the other's writes
    // as its own backup arriving.
    build();
    ASSERT_EQ(manager->backupFilename, "NookeryBackup-unknown.json");
    gather();
    save(recordOf({"Mine"}));
    const std::string theirs = encodeAppData(recordOf({"Theirs"}));
    putBackup(theirs);

    // The receipt is held back: the receiver has not answered yet.
    std::optional<BackupHandOff> held;
    subscription = manager->backupBecameAvailable.subscribe(
        [&](const AppData&, const BackupHandOff& receipt) { held = receipt; });
    update();
    ASSERT_TRUE(held);
    save(recordOf({"Mine, edited"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);
    EXPECT_EQ(SimulatedHost::read(backupFile()), theirs);
    update();  // the same bytes again, while the receipt is out
    EXPECT_EQ(SimulatedHost::read(backupFile()), theirs);

    held.reset();  // refused
    run();
    ASSERT_EQ(keptBackups().size(), 1u);
    EXPECT_EQ(SimulatedHost::read(keptBackups()[0]), theirs);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Mine, edited"});
}

TEST_F(CloudBackupTest, TheFirstSightOfBytesThisMachineSavedItselfKeepsNothing) {
    // Three launches, each as the program runs them: load, a save before the folder has been listed (held,
    // and the data file is newer now than the backup), then the first listing shows the backup this machine
    // wrote in its last run.
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        received.clear();
        build();
        const AppData loaded = manager->load();
        if (launch > 1) {
            EXPECT_EQ(namesOf(loaded), std::vector<std::string>{"Edited in launch " + std::to_string(launch - 1)});
        }
        const std::string name = "Edited in launch " + std::to_string(launch);
        save(recordOf({name}));
        EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), static_cast<size_t>(launch));

        gather();
        EXPECT_TRUE(keptBackups().empty());
        EXPECT_EQ(count("Flushed deferred iCloud backup write"), static_cast<size_t>(launch));
        EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{name});
        EXPECT_EQ(received.size(), launch == 1 ? 0u : 1u) << "first sight in this run";

        subscription.cancel();
        manager.reset();
        run();
    }
}

TEST_F(CloudBackupTest, BytesThisMachineDidNotWriteLastAreStillHandedOnAndKept) {
    // This machine wrote its backup in an earlier run; another machine (sharing the name) wrote over it since.
    build();
    gather();
    save(recordOf({"Mine"}));
    const std::string theirs = encodeAppData(recordOf({"Theirs"}));
    putBackup(theirs);
    subscription.cancel();
    manager.reset();
    run();

    build();
    (void)manager->load();
    save(recordOf({"Mine, edited"}));
    gather();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(keptBackups().size(), 1u);
    EXPECT_EQ(SimulatedHost::read(keptBackups()[0]), theirs);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Mine, edited"});
}

TEST_F(CloudBackupTest, ABackupNotCurrentHereIsNotReadAndOnlyAMissingOneIsDownloaded) {
    build();
    putBackup(encodeAppData(recordOf({"Cloud"})));
    sim.cloud->markOutdated(rel(manager->backupFilename));
    save(recordOf({"Local"}));
    gather();
    EXPECT_TRUE(sim.cloud->downloadRequests().empty()) << "an older copy here gets no request";
    EXPECT_TRUE(received.empty());
    save(recordOf({"Local 2"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 2u) << "the gate stays closed";

    sim.cloud->evictFile(rel(manager->backupFilename));
    update();
    EXPECT_EQ(sim.cloud->downloadRequests().size(), 1u);
    EXPECT_TRUE(received.empty());
    sim.cloud->completeDownloads();
    update();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(CloudBackupTest, AnUndecodableBackupIsNotDecodedAgainAndIsKeptBesideBeforeItIsReplaced) {
    build();
    putBackup("{\"contexts\": 7}");
    save(recordOf({"Local"}));
    gather();
    EXPECT_TRUE(logged(LogLevel::error, "Failed to decode app data"));
    EXPECT_TRUE(logged(LogLevel::error, "Cloud backup changed but failed to decode — ignoring"));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(SimulatedHost::read(backupFile()), "{\"contexts\": 7}") << "the gate stays closed";

    update();  // the same bytes: the gate opens without a publication
    EXPECT_EQ(count("Failed to decode app data"), 1u);
    EXPECT_TRUE(received.empty());
    ASSERT_EQ(keptBackups().size(), 1u);
    EXPECT_EQ(SimulatedHost::read(keptBackups()[0]), "{\"contexts\": 7}");
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Local"});
}

// A backup of this machine that cannot be read stops backups without writing over it, and says so; they go on
// once the folder shows it repaired or removed. A removed one is not brought back as a kept copy.
TEST_F(CloudBackupTest, AnUnreadableBackupStopsBackupsUntilItIsRepairedOrRemoved) {
    enum class Mend { repaired, removed };
    for (Mend mend : {Mend::repaired, Mend::removed}) {
        SCOPED_TRACE(mend == Mend::repaired ? "repaired" : "removed");
        stdfs::remove_all(documents().parent_path());
        stops.clear();
        received.clear();
        build();
        putBackup("{\"contexts\": 7}");
        gather();
        EXPECT_EQ(stops, std::vector<std::optional<BackupStop>>{BackupStop::unreadable});
        EXPECT_TRUE(logged(LogLevel::error, "This device's iCloud backup " + backupFile().string() +
                                                " cannot be read; backups are held until it is repaired or removed"));
        save(recordOf({"Held"}));
        save(recordOf({"Held, newer"}));
        sim.executor->advance(60);  // nothing comes by itself
        EXPECT_EQ(SimulatedHost::read(backupFile()), "{\"contexts\": 7}") << "nothing is written while stopped";

        const std::string repaired = encodeAppData(recordOf({"Repaired"}));
        if (mend == Mend::repaired) putBackup(repaired);
        else stdfs::remove(backupFile());
        update();
        EXPECT_EQ(stops, (std::vector<std::optional<BackupStop>>{BackupStop::unreadable, std::nullopt}));
        EXPECT_EQ(received.size(), mend == Mend::repaired ? 1u : 0u) << "a repaired backup is handed on";
        EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Held, newer"}) << "the newest held save goes";
        const auto kept = keptBackups();
        if (mend == Mend::removed) {
            EXPECT_TRUE(kept.empty()) << "what the user removed is not brought back";
        } else {
            std::vector<std::optional<std::string>> keptBytes;
            for (const auto& file : kept) keptBytes.push_back(SimulatedHost::read(file));
            EXPECT_THAT(keptBytes, ::testing::UnorderedElementsAre("{\"contexts\": 7}", repaired))
                << "neither content, not taken in, is lost";
        }
        save(recordOf({"After"}));
        EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"After"});

        stopSubscription.cancel();
        subscription.cancel();
        manager.reset();
        run();
    }
}

// What stands under this machine's backup name may be no file: a symbolic link (to a secret elsewhere, to another
// record, to nothing), a FIFO, a folder. It is never read through, kept, moved or replaced; backups stop and say
// why, and go on once it is gone.
struct EntryCase {
    const char* name;
    enum Kind { linkToSecret, linkToRecord, danglingLink, fifo, folder } kind;
    BackupStop stop;

    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class CloudBackupEntryThatIsNoFile : public CloudBackupTest, public ::testing::WithParamInterface<EntryCase> {
protected:
    stdfs::path outside() const { return sim.hostRoot.parent_path() / "outside"; }
    // Puts the case's entry under this machine's backup name; what it points to, if anything.
    void putEntry(const EntryCase& c) {
        stdfs::create_directories(documents());
        switch (c.kind) {
            case EntryCase::linkToSecret:
                SimulatedHost::write(outside(), "root:secret-hash:19000:0:99999:7:::\n");
                stdfs::create_symlink(outside(), backupFile());
                break;
            case EntryCase::linkToRecord:
                SimulatedHost::write(outside(), encodeAppData(recordOf({"Behind the link"})));
                stdfs::create_symlink(outside(), backupFile());
                break;
            case EntryCase::danglingLink:
                stdfs::create_symlink(outside(), backupFile());
                break;
            case EntryCase::fifo:
                ASSERT_EQ(::mkfifo(backupFile().c_str(), 0600), 0);
                break;
            case EntryCase::folder:
                stdfs::create_directories(backupFile());
                break;
        }
    }
    // The entry is as it was put: same kind, same target, target untouched.
    void expectEntryUntouched(const EntryCase& c, const std::optional<std::string>& outsideBytes) {
        const auto status = stdfs::symlink_status(backupFile());
        switch (c.kind) {
            case EntryCase::fifo: EXPECT_TRUE(stdfs::is_fifo(status)); break;
            case EntryCase::folder: EXPECT_TRUE(stdfs::is_directory(status)); break;
            default:
                ASSERT_TRUE(stdfs::is_symlink(status));
                EXPECT_EQ(stdfs::read_symlink(backupFile()), outside());
        }
        EXPECT_EQ(SimulatedHost::read(outside()), outsideBytes);
    }
    // The bytes of every file in the cloud folder.
    std::vector<std::string> filesInTheFolder() const {
        std::vector<std::string> out;
        for (const auto& entry : stdfs::recursive_directory_iterator(sim.cloud->containerFolder()))
            if (entry.is_regular_file() && !entry.is_symlink()) out.push_back(SimulatedHost::read(entry.path()).value_or(""));
        return out;
    }
    void expectNothingCopiedIn(const std::optional<std::string>& outsideBytes) {
        if (!outsideBytes) return;
        for (const auto& bytes : filesInTheFolder()) EXPECT_NE(bytes, *outsideBytes) << "copied into the folder";
    }
};

TEST_P(CloudBackupEntryThatIsNoFile, IsLeftAsItIsAndStopsBackupsUntilItGoes) {
    const EntryCase& c = GetParam();
    build();
    putEntry(c);
    const auto outsideBytes = SimulatedHost::read(outside());
    EXPECT_TRUE(manager->load().contexts.empty()) << "the load does not take what a link points to";
    save(recordOf({"Held"}));
    gather();

    EXPECT_TRUE(received.empty()) << "nothing read through it is handed on";
    EXPECT_EQ(stops, std::vector<std::optional<BackupStop>>{c.stop});
    const std::string what = c.stop == BackupStop::symbolicLink
                                 ? " is a symbolic link; it is neither followed nor replaced, and backups are held "
                                   "until it is removed"
                                 : " is not a file; it is left as it is, and backups are held until it is removed";
    EXPECT_TRUE(logged(LogLevel::error, "This device's iCloud backup " + backupFile().string() + what));
    for (const auto& info : list()) EXPECT_NE(info.url, backupFile()) << "not listed as a backup";
    save(recordOf({"Held, newer"}));
    update();
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 2u);
    expectEntryUntouched(c, outsideBytes);
    EXPECT_TRUE(keptBackups().empty());
    expectNothingCopiedIn(outsideBytes);

    stdfs::remove_all(backupFile());
    update();
    EXPECT_EQ(stops, (std::vector<std::optional<BackupStop>>{c.stop, std::nullopt}));
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Held, newer"});
    EXPECT_EQ(SimulatedHost::read(outside()), outsideBytes);
    expectNothingCopiedIn(outsideBytes);
}

// The same entry taking the name while backups go on: the write refuses to replace it, the save is held, and the
// next result that shows the name free lets it go.
TEST_P(CloudBackupEntryThatIsNoFile, TakingTheNameWhileBackingUpStopsBackupsUntilItGoes) {
    const EntryCase& c = GetParam();
    build();
    gather();
    save(recordOf({"Written"}));
    ASSERT_EQ(namesIn(backupFile()), std::vector<std::string>{"Written"});
    stdfs::remove(backupFile());
    putEntry(c);
    const auto outsideBytes = SimulatedHost::read(outside());

    save(recordOf({"Held"}));
    EXPECT_EQ(stops, std::vector<std::optional<BackupStop>>{c.stop});
    EXPECT_EQ(count("Error saving iCloud backup: " + backupFile().string() +
                    (c.stop == BackupStop::symbolicLink ? " is a symbolic link; it is left as it is"
                                                        : " is not a regular file; it is left as it is")),
              1u);
    save(recordOf({"Held, newer"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u) << "held, not tried again";
    expectEntryUntouched(c, outsideBytes);
    expectNothingCopiedIn(outsideBytes);

    stdfs::remove_all(backupFile());
    update();
    EXPECT_EQ(stops, (std::vector<std::optional<BackupStop>>{c.stop, std::nullopt}));
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Held, newer"});
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CloudBackupEntryThatIsNoFile,
    ::testing::Values(EntryCase{"linkToASecret", EntryCase::linkToSecret, BackupStop::symbolicLink},
                      EntryCase{"linkToARecord", EntryCase::linkToRecord, BackupStop::symbolicLink},
                      EntryCase{"danglingLink", EntryCase::danglingLink, BackupStop::symbolicLink},
                      EntryCase{"fifo", EntryCase::fifo, BackupStop::notAFile},
                      EntryCase{"folder", EntryCase::folder, BackupStop::notAFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Other files of the cloud folder read by this machine (the legacy shared file, other machines' backups) are not
// read through a link either: nothing behind one is handed on or listed with its contents.
TEST_F(CloudBackupTest, TheLegacyFileAndOtherBackupsAreNotReadThroughALink) {
    const stdfs::path outside = sim.hostRoot.parent_path() / "outside.json";
    SimulatedHost::write(outside, encodeAppData(recordOf({"Behind the link"}, std::nullopt, "Elsewhere")));
    stdfs::create_directories(documents());
    stdfs::create_symlink(outside, documents() / "DenHopperData.json");
    stdfs::create_symlink(outside, documents() / "NookeryBackup-0badc0de.json");
    build();
    EXPECT_TRUE(manager->load().contexts.empty());
    gather();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(stops.empty()) << "this machine's own backup name is free";
    EXPECT_TRUE(PersistenceManager::readStoredContexts(PersistenceManager::storedAppDataFiles(sim.host),
                                                       [](ContextProfile&& context) { return context.name; })
                    .empty());
}

// ---- The legacy shared file --------------------------------------------------------------------------------

TEST_F(CloudBackupTest, TheLegacySharedFileIsHandedOnOncePerContentAndOnlyWithoutThisMachinesBackup) {
    build();
    sim.cloud->putFile(rel("DenHopperData.json"), encodeAppData(recordOf({"Legacy one"})));
    gather();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(namesOf(received[0]), std::vector<std::string>{"Legacy one"});
    EXPECT_TRUE(logged(LogLevel::info, "Legacy shared cloud file available (1 contexts)"));
    update();
    EXPECT_EQ(received.size(), 1u) << "the same bytes are not handed on again";

    sim.cloud->putFile(rel("DenHopperData.json"), "not json");
    update();
    update();
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(count("Failed to decode app data"), 2u) << "tried again at every result";

    sim.cloud->putFile(rel("DenHopperData.json"), encodeAppData(recordOf({"Legacy two", "And more"})));
    update();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(namesOf(received[1]), (std::vector<std::string>{"Legacy two", "And more"}));

    // With this machine's backup in the folder, the legacy file is not looked at.
    save(recordOf({"Mine"}));
    sim.cloud->putFile(rel("DenHopperData.json"), encodeAppData(recordOf({"Legacy three"})));
    update();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(keptBackups().empty()) << "the legacy file is never written, so nothing is kept";
}

// ---- The setting -------------------------------------------------------------------------------------------

TEST_F(CloudBackupTest, WhileBackupIsOffResultsChangeNothingAndSavesTouchNoBackup) {
    build();
    manager->setCloudBackupEnabled(false);
    sim.cloud->putFile(rel(manager->backupFilename), encodeAppData(recordOf({"Cloud"})), false);
    sim.cloud->putFile(rel("DenHopperData.json"), encodeAppData(recordOf({"Legacy"})));
    gather();
    save(recordOf({"Local"}));
    EXPECT_TRUE(sim.cloud->downloadRequests().empty());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);
    EXPECT_FALSE(manager->cloudBackupEnabled());
    EXPECT_EQ(list().size(), 2u) << "backups are listed while backup is off";
}

TEST_F(CloudBackupTest, TurningBackupOnLooksAtTheFolderAfreshAndOpensTheGate) {
    // Started with backup off: the first result is passed over, and no other may ever come.
    build();
    manager->setCloudBackupEnabled(false);
    gather();
    manager->setCloudBackupEnabled(true);
    run();
    EXPECT_TRUE(logged(LogLevel::info, "iCloud gather complete — no backup for this device; writes unblocked"));
    save(recordOf({"Local"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Local"});
}

TEST_F(CloudBackupTest, TurningBackupOnHandsOnAnUnseenBackupBeforeTheHeldSaveIsWritten) {
    build();
    save(recordOf({"Held"}));  // gate closed: held
    manager->setCloudBackupEnabled(false);
    const std::string arrived = encodeAppData(recordOf({"Written elsewhere"}));
    putBackup(arrived);
    gather();  // passed over while off
    EXPECT_TRUE(received.empty());

    manager->setCloudBackupEnabled(true);
    run();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(backupWhenReceived[0], arrived);
    ASSERT_EQ(keptBackups().size(), 1u);
    EXPECT_EQ(SimulatedHost::read(keptBackups()[0]), arrived);
    EXPECT_EQ(count("Flushed deferred iCloud backup write"), 1u);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Held"});
}

TEST_F(CloudBackupTest, TurningBackupOnBeforeTheFirstResultWaitsForIt) {
    build();
    manager->setCloudBackupEnabled(false);
    manager->setCloudBackupEnabled(true);
    run();
    save(recordOf({"Held"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);
    EXPECT_FALSE(stdfs::exists(backupFile()));
    gather();
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Held"});
}

// ---- Account changes ---------------------------------------------------------------------------------------

TEST_F(CloudBackupTest, AnAccountChangeDropsTheHeldSaveAndRestartsTheQuery) {
    build();
    EXPECT_EQ(sim.cloud->runningQueryCount(), 1u);
    save(recordOf({"Held"}));

    sim.cloud->signOut();
    run();
    EXPECT_TRUE(logged(LogLevel::info, "iCloud identity changed"));
    EXPECT_EQ(sim.cloud->runningQueryCount(), 0u);
    sim.cloud->signIn("another-account");
    run();
    EXPECT_EQ(sim.cloud->runningQueryCount(), 1u);

    gather();
    EXPECT_EQ(count("Flushed deferred iCloud backup write"), 0u) << "the held save was dropped";
    EXPECT_FALSE(stdfs::exists(backupFile()));
    save(recordOf({"New account"}));
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"New account"});
}

TEST_F(CloudBackupTest, AfterAnAccountChangeTheSameBackupIsNewAgainAndSavesAreHeldUntilAResult) {
    build();
    const std::string bytes = encodeAppData(recordOf({"Cloud"}));
    putBackup(bytes);
    receiver = Receiver::adopts;
    gather();
    ASSERT_EQ(received.size(), 1u);

    sim.cloud->signIn("another-account");
    run();
    save(recordOf({"Held again"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 1u);
    gather();
    EXPECT_EQ(received.size(), 2u) << "the hashes were forgotten";
}

// ---- The listing -------------------------------------------------------------------------------------------

TEST_F(CloudBackupTest, TheListingIsNewestFirstWithTheContentDateAsFallback) {
    sim.platformIdentity->setPlatformUUID(kZeroUUID);
    build();
    const std::string mine = "NookeryBackup-12b9377c.json";
    sim.cloud->putFile(rel(mine), encodeAppData(recordOf({"A"}, 750000000.0, "This Mac")));
    sim.cloud->putFile(rel("NookeryBackup-aaaaaaaa.json"), encodeAppData(recordOf({"B", "C"}, 790000000.0, "Laptop")));
    // The legacy file, in its bare-array form, has no save time: its content date stands in.
    sim.cloud->putFile(rel("DenHopperData.json"), R"([{"id":"AAAAAAAA-1111-1111-1111-111111111111","name":"Old","icon":"person"}])");
    sim.cloud->setContentChangeDate(rel("DenHopperData.json"), Date::fromReferenceDate(760000000.0));
    sim.cloud->putFile(rel("NookeryBackup-bbbbbbbb.json"), encodeAppData(recordOf({"D"}, 795000000.0, "Far")), false);
    sim.cloud->setContentChangeDate(rel("NookeryBackup-bbbbbbbb.json"), Date::fromReferenceDate(740000000.0));
    sim.cloud->putFile(rel("NookeryBackup-cccccccc.json"), "garbage");
    sim.cloud->setContentChangeDate(rel("NookeryBackup-cccccccc.json"), Date::fromReferenceDate(770000000.0));
    sim.cloud->putFile(rel("Unrelated.json"), "{}");
    gather();
    const size_t requestsBefore = sim.cloud->downloadRequests().size();

    auto listed = list();
    std::vector<std::string> order;
    for (const auto& info : listed) order.push_back(info.url.filename().string());
    EXPECT_THAT(order, ElementsAre("NookeryBackup-aaaaaaaa.json", "NookeryBackup-cccccccc.json", "DenHopperData.json",
                                   mine, "NookeryBackup-bbbbbbbb.json"));

    const BackupInfo& laptop = listed[0];
    EXPECT_EQ(laptop.deviceName, "Laptop");
    EXPECT_EQ(laptop.contextCount, 2u);
    EXPECT_EQ(laptop.savedAt, Date::fromReferenceDate(790000000.0));
    EXPECT_FALSE(laptop.isThisDevice);

    const BackupInfo& garbage = listed[1];
    EXPECT_FALSE(garbage.deviceName);
    EXPECT_FALSE(garbage.contextCount);
    EXPECT_EQ(garbage.savedAt, Date::fromReferenceDate(770000000.0));
    EXPECT_TRUE(garbage.isDownloaded);

    const BackupInfo& legacy = listed[2];
    EXPECT_TRUE(legacy.isLegacy);
    EXPECT_EQ(legacy.contextCount, 1u);
    EXPECT_EQ(legacy.savedAt, Date::fromReferenceDate(760000000.0));

    EXPECT_TRUE(listed[3].isThisDevice);
    EXPECT_EQ(listed[3].deviceName, "This Mac");

    const BackupInfo& far = listed[4];
    EXPECT_FALSE(far.isDownloaded);
    EXPECT_FALSE(far.deviceName);
    EXPECT_FALSE(far.contextCount);
    EXPECT_EQ(far.savedAt, Date::fromReferenceDate(740000000.0));
    EXPECT_EQ(sim.cloud->downloadRequests().size(), requestsBefore + 1) << "its download is asked for";

    sim.cloud->completeDownloads();
    update();
    listed = list();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].url.filename(), "NookeryBackup-bbbbbbbb.json") << "its own save time now";
    EXPECT_EQ(listed[0].deviceName, "Far");
    EXPECT_TRUE(listed[0].isDownloaded);
}

TEST_F(CloudBackupTest, SortingPutsRowsWithoutADateLastAndKeepsTies) {
    auto row = [](const char* name, std::optional<double> at) {
        BackupInfo info;
        info.url = name;
        if (at) info.savedAt = Date::fromReferenceDate(*at);
        return info;
    };
    std::vector<BackupInfo> rows = {row("none1", std::nullopt), row("early", 10), row("late", 30),
                                    row("none2", std::nullopt), row("tieA", 20), row("tieB", 20)};
    PersistenceManager::sortBackupsNewestFirst(rows);
    std::vector<std::string> order;
    for (const auto& r : rows) order.push_back(r.url.string());
    EXPECT_THAT(order, ElementsAre("late", "tieA", "tieB", "early", "none1", "none2"));
}

TEST_F(CloudBackupTest, TheListingIsEmptyWithoutAnAccount) {
    build();
    putBackup(encodeAppData(recordOf({"A"})));
    gather();
    sim.cloud->signOut();
    EXPECT_TRUE(list().empty());
}

// ---- Merging -----------------------------------------------------------------------------------------------

TEST(MergeContexts, TheBackupsVersionsComeFirstThenTheLocalOnlyOnes) {
    auto make = [](const char* id, const char* name) {
        ContextProfile c = ContextProfile::make(name, "person");
        c.id = *UUID::fromString(id);
        return c;
    };
    const char* one = "11111111-1111-1111-1111-111111111111";
    const char* two = "22222222-2222-2222-2222-222222222222";
    const char* three = "33333333-3333-3333-3333-333333333333";
    auto names = [](const std::vector<ContextProfile>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.name);
        return out;
    };
    EXPECT_THAT(names(PersistenceManager::mergeContexts({make(one, "A"), make(two, "B")},
                                                        {make(two, "B'"), make(three, "C")})),
                ElementsAre("B'", "C", "A"));
    EXPECT_THAT(names(PersistenceManager::mergeContexts({make(one, "A"), make(one, "A again")}, {})),
                ElementsAre("A", "A again"));
    EXPECT_THAT(names(PersistenceManager::mergeContexts({make(two, "B")}, {make(two, "B1"), make(two, "B2")})),
                ElementsAre("B1", "B2"));
}

// ---- The load's cloud fallback ------------------------------------------------------------------------------

TEST_F(CloudBackupTest, ALoadThatAdoptsThisMachinesBackupOpensTheGateAndTheResultPublishesNothing) {
    sim.platformIdentity->setPlatformUUID(kZeroUUID);
    build();
    const std::string bytes = encodeAppData(recordOf({"From the backup"}));
    sim.cloud->putFile(rel("NookeryBackup-12b9377c.json"), bytes);
    AppData loaded = manager->load();
    EXPECT_EQ(namesOf(loaded), std::vector<std::string>{"From the backup"});
    EXPECT_TRUE(logged(LogLevel::info, "Restored app data from NookeryBackup-12b9377c.json (1 contexts)"));
    run();
    gather();
    EXPECT_TRUE(received.empty());
    save(recordOf({"Edited"}));
    EXPECT_EQ(count("Deferring iCloud backup write — cloud state not yet known"), 0u);
    EXPECT_EQ(namesIn(backupFile()), std::vector<std::string>{"Edited"});
}

}  // namespace
}  // namespace nookery::test
