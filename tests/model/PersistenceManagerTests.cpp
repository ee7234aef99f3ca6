#include "model/PersistenceManager.h"

#include "ModelTestSupport.h"
#include "model/AutomationRule.h"
#include "foundation/Executor.h"
#include "foundation/Logger.h"
#include "support/SimulatedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

ContextProfile richContext(const std::string& name) {
    ContextProfile c = ContextProfile::make(name, "briefcase");
    c.wallpaperPaths["Built-in Retina Display-1512.0x982.0"] = *URL::fromString("file:///Users/me/Pictures/Sea%20View.jpg");
    c.wallpaperPaths["DELL U2720Q-2560.0x1440.0"] = *URL::fromString("file:///Users/me/Pictures/Forest.heic");
    c.desktopFileRules.fileNames = {"Notes.txt", "Projects", "Ünïcode ✓"};
    c.dockConfig.pinnedApps = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x00, 0xff, 0x10};
    c.dockConfig.position = DockPosition::left;
    c.dockConfig.size = 36.5;
    c.dockConfig.autohide = true;
    c.dockConfig.autohideDelay = 0.15f;
    c.dockConfig.exposeAnimationDuration = 0.1f;
    c.dockConfig.pinning = "middle";
    c.automationRules = {AutomationRule{UUID::random(),
                                        {TimePredicate{UUID::random(), "09:00", std::set<std::int64_t>{2, 3, 4}},
                                         WiFiPredicate{UUID::random(), "Office"}}}};
    c.hotkeySlot = 3;
    c.lastActivatedAt = Date::fromReferenceDate(786000000.123456789);
    c.startAtLogin = true;
    c.disabledApps = {DisabledApp{"com.apple.Music", "/Applications/Music.app", "Music", false}};
    c.launchApps = {LaunchApp{"com.apple.Safari", "/Applications/Safari.app", "Safari"}};
    return c;
}

std::string contextText(const char* id, const char* name) {
    return std::string(R"({"id":")") + id + R"(","name":")" + name + R"(","icon":"person"})";
}
const char* const kIDA = "AAAAAAAA-1111-1111-1111-111111111111";
const char* const kIDB = "BBBBBBBB-2222-2222-2222-222222222222";

class PersistenceManagerTest : public ::testing::Test {
protected:
    SimulatedHost sim;
    LogCapture logs;
    std::unique_ptr<PersistenceManager> manager = std::make_unique<PersistenceManager>(sim.host);

    stdfs::path documents() const { return sim.cloud->documentsFolder(); }
    std::string cloudRelative(const std::string& name) const { return "Documents/" + name; }

    std::vector<stdfs::path> keptAside() const {
        std::vector<stdfs::path> found;
        for (const auto& entry : stdfs::directory_iterator(sim.applicationSupport()))
            if (entry.path().filename().string().rfind("NookeryData.json.unreadable-", 0) == 0) found.push_back(entry.path());
        return found;
    }

    bool logged(LogLevel level, const std::string& message) const {
        for (const auto& e : logs.entries())
            if (e.level == level && e.message == message && e.category == "PersistenceManager") return true;
        return false;
    }
};

TEST_F(PersistenceManagerTest, AFileWrittenBySaveReadsBackEqualFieldByField) {
    AppData data;
    data.contexts = {richContext("Work"), richContext("Home")};
    data.contexts[1].hotkeySlot.reset();
    data.contexts[1].lastActivatedAt.reset();
    data.activeContextID = data.contexts[1].id;
    sim.computerName->setName("Studio Mac");

    manager->saveSync(data);
    AppData loaded = manager->load();

    ASSERT_EQ(loaded.contexts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) expectSameContext(loaded.contexts[i], data.contexts[i]);
    EXPECT_EQ(loaded.activeContextID, data.activeContextID);
    EXPECT_EQ(loaded.deviceName, "Studio Mac");
    ASSERT_TRUE(loaded.savedAt);
    EXPECT_EQ(*loaded.savedAt, sim.executor->clock().now());
    EXPECT_TRUE(logged(LogLevel::info, "Loaded app data from local storage (2 contexts)"));
    EXPECT_TRUE(logged(LogLevel::debug, "Saved app data locally"));

    JSON file = JSON::parse(*SimulatedHost::read(sim.dataFile()));
    EXPECT_FALSE(file["contexts"][1].contains("hotkeySlot"));
    EXPECT_FALSE(file["contexts"][1].contains("lastActivatedAt"));
}

TEST_F(PersistenceManagerTest, SaveStampsThisMacWhenTheHostHasNoNameAndLeavesNoActiveKeyWhenNoneIsActive) {
    AppData data;
    data.contexts = {ContextProfile::make("Only", "person")};
    data.deviceName = "Stale name";
    manager->saveSync(data);
    JSON file = JSON::parse(*SimulatedHost::read(sim.dataFile()));
    EXPECT_EQ(file["deviceName"], "This Mac");
    EXPECT_EQ(file["savedAt"], sim.executor->clock().now().timeIntervalSinceReferenceDate());
    EXPECT_FALSE(file.contains("activeContextID"));
}

TEST_F(PersistenceManagerTest, SaveReturnsAtOnceAndWritesOnTheSerialQueueInOrder) {
    EXPECT_EQ(manager->ioQueue().label(), "com.nookery.persistence-io");
    EXPECT_FALSE(manager->isOnIOQueue());
    bool onQueue = false;
    manager->ioQueue().post([&] { onQueue = manager->isOnIOQueue(); });

    AppData first, second;
    first.contexts = {ContextProfile::make("First", "person")};
    second.contexts = {ContextProfile::make("Second", "person")};
    manager->save(first);
    first.contexts[0].name = "Changed after the request";  // the save took a copy
    manager->save(second);
    EXPECT_FALSE(stdfs::exists(sim.dataFile()));

    sim.executor->runUntilIdle();
    EXPECT_TRUE(onQueue);
    JSON file = JSON::parse(*SimulatedHost::read(sim.dataFile()));
    EXPECT_EQ(file["contexts"][0]["name"], "Second");
}

TEST_F(PersistenceManagerTest, SavesAskedForWhileOneIsWaitingCollapseIntoOneWriteOfTheNewest) {
    const auto record = [](const std::string& name) {
        AppData data;
        data.contexts = {ContextProfile::make(name, "person")};
        return data;
    };
    const auto writes = [this] {
        size_t count = 0;
        for (const auto& e : logs.entries()) count += e.message == "Saved app data locally";
        return count;
    };
    std::vector<std::string> told;

    // A burst while nothing has been written yet: one write waits, holding the newest record, and every caller
    // hears of it.
    for (int i = 1; i <= 50; ++i)
        manager->save(record("Burst " + std::to_string(i)), [&told, i](const auto& failure) {
            told.push_back(std::to_string(i) + (failure ? " failed" : ""));
        });
    EXPECT_EQ(sim.executor->pendingTaskCount(), 1u) << "one write queued, not one per request";
    sim.executor->runUntilIdle();
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(JSON::parse(*SimulatedHost::read(sim.dataFile()))["contexts"][0]["name"], "Burst 50");
    ASSERT_EQ(told.size(), 50u);
    EXPECT_EQ(told.front(), "1");
    EXPECT_EQ(told.back(), "50");

    // Requests made while a write is under way (here, as it ends) wait as one write of the newest, after it.
    told.clear();
    manager->save(record("Being written"), [&](const auto&) {
        for (int i = 1; i <= 3; ++i) manager->save(record("Meanwhile " + std::to_string(i)), [&told, i](const auto&) {
            told.push_back(std::to_string(i));
        });
    });
    sim.executor->runUntilIdle();
    EXPECT_EQ(writes(), 3u);
    EXPECT_EQ(JSON::parse(*SimulatedHost::read(sim.dataFile()))["contexts"][0]["name"], "Meanwhile 3");
    EXPECT_EQ(told, (std::vector<std::string>{"1", "2", "3"}));

}

TEST_F(PersistenceManagerTest, ADeviceNameThatIsNotUTF8IsRepairedBeforeItIsStored) {
    // Linux takes any bytes for the computer's name.
    sim.computerName->setName(std::string("Caf\xE9 Mac"));
    AppData data;
    data.contexts = {ContextProfile::make("Work", "person")};
    manager->saveSync(data);

    AppData loaded = PersistenceManager(sim.host).load();
    EXPECT_EQ(loaded.deviceName, "Caf\uFFFD Mac");
    ASSERT_EQ(loaded.contexts.size(), 1u);
    EXPECT_EQ(loaded.contexts[0].name, "Work");
    for (const auto& e : logs.entries()) EXPECT_NE(e.level, LogLevel::error) << e.message;
}

TEST_F(PersistenceManagerTest, OneValueJSONCannotHoldNeverBlocksTheSaveOfTheRest) {
    struct Case {
        const char* name;
        std::function<void(ContextProfile&)> spoil;
        std::function<void(const ContextProfile&)> expectRead;
        bool errorLogged;  // text that had to be repaired is logged
    };
    const Case cases[] = {
        // A Desktop name is a file's name: its bytes are kept exactly, so the item still matches after a restart.
        {"a kept Desktop name", [](ContextProfile& c) { c.desktopFileRules.fileNames = {"ok.txt", "r\xE9sum\xE9.pdf"}; },
         [](const ContextProfile& c) {
             EXPECT_EQ(c.desktopFileRules.fileNames, (std::vector<std::string>{"ok.txt", "r\xE9sum\xE9.pdf"}));
         },
         false},
        {"a context name", [](ContextProfile& c) { c.name = "Bad \xFF name"; },
         [](const ContextProfile& c) { EXPECT_EQ(c.name, "Bad \uFFFD name"); }, true},
        {"a display key", [](ContextProfile& c) { c.wallpaperPaths["Screen \xC3"] = *URL::fromString("file:///a.jpg"); },
         [](const ContextProfile& c) { EXPECT_EQ(c.wallpaperPaths.count("Screen \uFFFD"), 1u); }, true},
        {"a date", [](ContextProfile& c) { c.lastActivatedAt = Date::fromReferenceDate(std::nan("")); },
         [](const ContextProfile& c) { EXPECT_FALSE(c.lastActivatedAt); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture caseLogs;
        auto loggedError = [&](const std::string& message) {
            for (const auto& e : caseLogs.entries())
                if (e.level == LogLevel::error && e.message == message) return true;
            return false;
        };
        AppData data;
        data.contexts = {ContextProfile::make("Spoilt", "person"), ContextProfile::make("Renamed", "person")};
        c.spoil(data.contexts[0]);
        data.activeContextID = data.contexts[1].id;
        manager->saveSync(data);
        EXPECT_FALSE(loggedError("Failed to encode app data — nothing written"));
        EXPECT_EQ(loggedError("App data holds text that is not valid UTF-8; it is saved with replacement characters"),
                  c.errorLogged);

        AppData loaded = PersistenceManager(sim.host).load();
        ASSERT_EQ(loaded.contexts.size(), 2u);
        c.expectRead(loaded.contexts[0]);
        EXPECT_EQ(loaded.contexts[1].name, "Renamed");
        EXPECT_EQ(loaded.activeContextID, data.activeContextID);
    }
}

TEST_F(PersistenceManagerTest, TheDataFolderIsMadeAgainWhenRemoved) {
    AppData data;
    manager->saveSync(data);
    stdfs::remove_all(sim.applicationSupport());
    manager->saveSync(data);
    EXPECT_TRUE(stdfs::exists(sim.dataFile()));
}

TEST_F(PersistenceManagerTest, ABareArrayLoadsWithTheFirstContextActiveAndIsAnObjectAfterTheNextSave) {
    const std::string legacy = "[" + contextText(kIDA, "First") + "," + contextText(kIDB, "Second") + "]";
    SimulatedHost::write(sim.dataFile(), legacy);

    AppData loaded = manager->load();
    ASSERT_EQ(loaded.contexts.size(), 2u);
    ASSERT_TRUE(loaded.activeContextID);
    EXPECT_EQ(loaded.activeContextID->uuidString(), kIDA);
    EXPECT_FALSE(loaded.deviceName);
    EXPECT_FALSE(loaded.savedAt);
    EXPECT_TRUE(logged(LogLevel::info, "Migrated legacy data format to AppData"));
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), legacy) << "the load leaves the file as it is";

    manager->saveSync(loaded);
    JSON file = JSON::parse(*SimulatedHost::read(sim.dataFile()));
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["activeContextID"], kIDA);
    EXPECT_EQ(file["contexts"].size(), 2u);
    EXPECT_TRUE(keptAside().empty()) << "a readable older file is not kept aside";
}

TEST_F(PersistenceManagerTest, AnUnreadableFileSurvivesBesideTheFirstSave) {
    // One context without its required name makes the whole file unreadable.
    const std::string unreadable = R"({"contexts":[)" + contextText(kIDA, "Fine") + R"(,{"id":")" + kIDB +
                                   R"(","icon":"person"}],"activeContextID":")" + kIDA + "\"}";
    SimulatedHost::write(sim.dataFile(), unreadable);

    AppData loaded = manager->load();
    EXPECT_TRUE(loaded.contexts.empty());
    EXPECT_TRUE(logged(LogLevel::error, "Failed to decode app data"));
    EXPECT_TRUE(logged(LogLevel::info, "No saved data found, starting with empty in-memory state (no save)."));
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), unreadable);
    EXPECT_TRUE(keptAside().empty()) << "nothing moves until something would be written over it";

    AppData edited;
    edited.contexts = {ContextProfile::make("New", "person")};
    manager->saveSync(edited);

    auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(SimulatedHost::read(aside[0]), unreadable);
    bool said = false;
    for (const auto& e : logs.entries())
        said |= e.level == LogLevel::error && e.message.find(aside[0].string()) != std::string::npos;
    EXPECT_TRUE(said) << "an error line says where the file was kept";
    JSON file = JSON::parse(*SimulatedHost::read(sim.dataFile()));
    EXPECT_EQ(file["contexts"][0]["name"], "New");

    manager->saveSync(edited);
    EXPECT_EQ(keptAside().size(), 1u) << "the new file is not kept aside again";
}

TEST_F(PersistenceManagerTest, AnUnreadableFileIsKeptAsideBeforeAnAdoptedCloudFileIsCopiedOverIt) {
    sim.cloud->signIn();
    AppData backup;
    backup.contexts = {richContext("From the cloud")};
    const std::string backupBytes = encodeAppData(backup);
    sim.cloud->putFile(cloudRelative(manager->backupFilename), backupBytes);
    SimulatedHost::write(sim.dataFile(), "{\"contexts\": [tru");

    AppData loaded = manager->load();
    ASSERT_EQ(loaded.contexts.size(), 1u);
    EXPECT_EQ(loaded.contexts[0].name, "From the cloud");
    EXPECT_TRUE(logged(LogLevel::info, "Restored app data from " + manager->backupFilename + " (1 contexts)"));
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), backupBytes) << "the backup's exact bytes";
    auto aside = keptAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(SimulatedHost::read(aside[0]), "{\"contexts\": [tru");
}

struct CloudCase {
    const char* name;
    bool signedIn = true;
    bool backupOn = true;
    bool containerAvailable = true;
    std::optional<bool> backupDownloaded;  // none: no backup in the cloud
    std::optional<bool> legacyDownloaded;  // none: no legacy shared file
    const char* expected = nullptr;        // name of the context loaded; none: the empty record
    std::vector<std::string> downloads;    // file names whose download was asked for
};

class PersistenceManagerCloudLoad : public PersistenceManagerTest, public ::testing::WithParamInterface<CloudCase> {};

TEST_P(PersistenceManagerCloudLoad, TakesThisMachinesBackupElseTheLegacySharedFile) {
    const CloudCase& c = GetParam();
    if (c.signedIn) sim.cloud->signIn();
    sim.cloud->setContainerAvailable(c.containerAvailable);
    if (!c.backupOn) manager->setCloudBackupEnabled(false);
    std::optional<std::string> adopted;
    auto put = [&](const std::string& file, const char* contextName, std::optional<bool> downloaded) {
        if (!downloaded) return;
        AppData d;
        d.contexts = {ContextProfile::make(contextName, "person")};
        const std::string bytes = encodeAppData(d);
        sim.cloud->putFile(cloudRelative(file), bytes, *downloaded);
        if (c.expected && std::string(c.expected) == contextName) adopted = bytes;
    };
    put(manager->backupFilename, "Backup", c.backupDownloaded);
    put(manager->legacyFilename, "Legacy", c.legacyDownloaded);

    AppData loaded = manager->load();

    if (c.expected) {
        ASSERT_EQ(loaded.contexts.size(), 1u);
        EXPECT_EQ(loaded.contexts[0].name, c.expected);
        EXPECT_EQ(SimulatedHost::read(sim.dataFile()), adopted) << "the adopted file is copied into place unchanged";
    } else {
        EXPECT_TRUE(loaded.contexts.empty());
        EXPECT_FALSE(loaded.activeContextID);
        EXPECT_FALSE(stdfs::exists(sim.dataFile()));
        EXPECT_TRUE(logged(LogLevel::info, "No saved data found, starting with empty in-memory state (no save)."));
    }
    std::vector<std::string> requested;
    for (const auto& p : sim.cloud->downloadRequests()) requested.push_back(p.filename().string());
    std::vector<std::string> expectedRequests;
    for (const auto& which : c.downloads)
        expectedRequests.push_back(which == "backup" ? manager->backupFilename : manager->legacyFilename);
    EXPECT_EQ(requested, expectedRequests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PersistenceManagerCloudLoad,
    ::testing::Values(
        CloudCase{"backupHere", true, true, true, true, true, "Backup", {}},
        CloudCase{"backupNotHereLegacyHere", true, true, true, false, true, "Legacy", {"backup"}},
        CloudCase{"neitherHere", true, true, true, false, false, nullptr, {"backup", "legacy"}},
        CloudCase{"nothingInTheCloud", true, true, true, std::nullopt, std::nullopt, nullptr, {"backup", "legacy"}},
        CloudCase{"signedOut", false, true, true, true, true, nullptr, {}},
        CloudCase{"backupOff", true, false, true, true, true, nullptr, {}},
        CloudCase{"noContainer", true, true, false, true, true, nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistenceManagerTest, AReadableLocalFileIsNeverReplacedByTheCloud) {
    sim.cloud->signIn();
    AppData backup;
    backup.contexts = {ContextProfile::make("Backup", "person")};
    sim.cloud->putFile(cloudRelative(manager->backupFilename), encodeAppData(backup));
    SimulatedHost::write(sim.dataFile(), R"({"contexts":[]})");

    AppData loaded = manager->load();
    EXPECT_TRUE(loaded.contexts.empty());
    EXPECT_TRUE(logged(LogLevel::info, "Loaded app data from local storage (0 contexts)"));
    EXPECT_EQ(SimulatedHost::read(sim.dataFile()), R"({"contexts":[]})");
}

TEST_F(PersistenceManagerTest, LoadFirstRemovesWhatCutShortSavesLeftInTheFoldersSavesWriteTo) {
    sim.cloud->signIn();
    const stdfs::path preferences = sim.home.configHome();
    // Where saves write: the data folder, the preferences folder, the cloud folder of this machine's backup.
    const std::vector<stdfs::path> leftovers = {sim.applicationSupport() / ".nookery-write-a1B2c3",
                                                preferences / ".nookery-write-Zz9Yy8", documents() / ".nookery-write-000000"};
    // Elsewhere, or not one of the writer's names: kept.
    const std::vector<stdfs::path> others = {sim.hostRoot / "Preferences" / ".nookery-write-a1B2c3",
                                             sim.applicationSupport() / "sub" / ".nookery-write-a1B2c3",
                                             sim.applicationSupport() / ".nookery-write-a1B2c3.json",
                                             documents() / "NookeryBackup-unknown.json.nookery-write-a1B2c3"};
    for (const auto& file : leftovers) SimulatedHost::write(file, std::string(4096, 'x'));
    for (const auto& file : others) SimulatedHost::write(file, "kept");
    SimulatedHost::write(sim.dataFile(), R"({"contexts":[)" + contextText(kIDA, "Kept") + "]}");

    // The reader for the App Intents runs beside the program's own saves: it removes nothing.
    EXPECT_EQ(PersistenceManager::readStoredContexts(PersistenceManager::storedAppDataFiles(sim.host),
                                                     [](ContextProfile&& context) { return context.name; }),
              std::vector<std::string>{"Kept"});
    for (const auto& file : leftovers) EXPECT_TRUE(stdfs::exists(file)) << file;

    AppData loaded = manager->load();
    ASSERT_EQ(loaded.contexts.size(), 1u);
    for (const auto& file : leftovers) {
        EXPECT_FALSE(stdfs::exists(file)) << file;
        EXPECT_TRUE(logs.contains("Removed " + file.string() + " (4096 bytes), left by a write that did not finish"))
            << file;
    }
    for (const auto& file : others) EXPECT_EQ(SimulatedHost::read(file), "kept") << file;
}

TEST_F(PersistenceManagerTest, WithoutAnApplicationSupportFolderTheLoadIsEmptyAndSavesFail) {
    const stdfs::path dataFile = sim.dataFile();
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    AppData loaded = manager->load();
    EXPECT_TRUE(loaded.contexts.empty());
    EXPECT_TRUE(logged(LogLevel::error, "Could not locate Application Support Directory."));

    AppData data;
    data.contexts = {ContextProfile::make("Lost?", "person")};
    manager->saveSync(data);
    EXPECT_TRUE(logged(LogLevel::error, "Error saving app data locally: Could not locate Application Support Directory."));
    EXPECT_FALSE(stdfs::exists(dataFile));
}

TEST_F(PersistenceManagerTest, TheReaderForAppIntentsTakesTheFirstReadableCandidateSilently) {
    auto recordNamed = [](const char* name) {
        AppData d;
        d.contexts = {ContextProfile::make(name, "person")};
        return encodeAppData(d);
    };
    // Lines written while the reader runs (signing in makes the manager log the account change).
    size_t readerLines = 0;
    auto readName = [&] {
        const size_t before = logs.entries().size();
        const auto names = PersistenceManager::readStoredContexts(PersistenceManager::storedAppDataFiles(sim.host),
                                                                  [](ContextProfile&& context) { return context.name; });
        readerLines += logs.entries().size() - before;
        return names.empty() ? std::string("<empty>") : names.front();
    };

    EXPECT_EQ(readName(), "<empty>");
    sim.cloud->signIn();
    sim.cloud->putFile(cloudRelative("DenHopperData.json"), recordNamed("Cloud legacy"));
    EXPECT_EQ(readName(), "Cloud legacy");
    sim.cloud->putFile(cloudRelative(manager->backupFilename), recordNamed("Cloud backup"));
    EXPECT_EQ(readName(), "Cloud backup");
    SimulatedHost::write(sim.applicationSupport() / "DenHopperData.json",
                         "[" + contextText(kIDA, "Local legacy") + "]");
    EXPECT_EQ(readName(), "Local legacy");
    SimulatedHost::write(sim.dataFile(), "not json");
    EXPECT_EQ(readName(), "Local legacy") << "an undecodable data file is passed over";
    SimulatedHost::write(sim.dataFile(), recordNamed("Data file"));
    EXPECT_EQ(readName(), "Data file");

    EXPECT_EQ(readerLines, 0u) << "the reader writes no log line";
    EXPECT_TRUE(sim.cloud->downloadRequests().empty());
}

}  // namespace
}  // namespace nookery::test
