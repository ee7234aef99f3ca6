#include "engine/ContextManager.h"
#include "model/AppData.h"

#include "DesktopSandbox.h"
#include "platform/sim/SimFileViewer.h"
#include "support/SimulatedHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace nookery {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace stdfs = std::filesystem;

class DesktopVisibilityTest : public ::testing::Test {
protected:
    test::SimulatedHost sim;
    test::DesktopTree tree{stdfs::canonical(sim.home.desktop())};
    std::shared_ptr<ContextManager> manager;
    ContextProfile a = ContextProfile::make("A", "person");
    ContextProfile b = ContextProfile::make("B", "person");

    void SetUp() override { start(a.id); }
    // Starts a manager on the stored contexts A and B, the one given active, and applies the load.
    void start(const UUID& active) {
        manager.reset();
        sim.executor->runUntilIdle();
        AppData stored;
        stored.contexts = {a, b};
        stored.activeContextID = active;
        test::SimulatedHost::write(sim.dataFile(), toJSON(stored).dump());
        manager = ContextManager::create(sim.host);
        sim.executor->runUntilIdle();
        ASSERT_TRUE(manager->isLoaded.get());
    }
    void TearDown() override {
        manager.reset();
        sim.executor->advance(5);  // the timers of any switch run out
    }

    std::string folderOf(const ContextProfile& c) const { return ".nookery_storage/" + c.id.uuidString(); }
    stdfs::path item(const std::string& name) const { return tree.at(name); }
    std::vector<std::string> keptBy(const ContextProfile& c) const {
        return manager->context(c.id)->desktopFileRules.fileNames;
    }
    void setKeep(const ContextProfile& c, std::vector<std::string> names) {
        auto copy = *manager->context(c.id);
        copy.desktopFileRules.fileNames = std::move(names);
        manager->updateContext(copy, c.id);
    }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const auto& entry : manager->logEntries.get()) lines.push_back(entry.message);
        return lines;
    }
    std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const auto& p : manager->desktopItemURLs()) {
            EXPECT_EQ(p.parent_path(), tree.desktop());
            names.push_back(p.filename().string());
        }
        return names;
    }
    void settle() { sim.executor->runUntilIdle(); }
};

// --- The Desktop item list ------------------------------------------------------------------------------------

TEST_F(DesktopVisibilityTest, ListShowsEachNameOnceAtItsDesktopPlaceSortedWithoutRegardToCase) {
    tree.file("cherry");
    tree.file("Banana");
    tree.file(".hidden");
    tree.file(folderOf(a) + "/apple");
    tree.file(folderOf(b) + "/Banana");
    tree.file(".nookery_storage/_unassigned/.dot-in-storage");
    EXPECT_THAT(listedNames(), ElementsAre("apple", "Banana", "cherry"));
}

TEST_F(DesktopVisibilityTest, ListIsEmptyWithoutADesktopFolder) {
    tree.file("a.txt");
    setenv("XDG_DESKTOP_DIR", sim.home.root().c_str(), 1);  // the home folder is never a Desktop
    EXPECT_THAT(manager->desktopItemURLs(), IsEmpty());
}

TEST_F(DesktopVisibilityTest, ListEmptiesTheLegacyFolderOnTheDesktopQueueBeforeItReads) {
    tree.file(".den_hopper_storage/old.txt", "old");
    tree.file("x.txt", "X");
    // Desktop work asked for earlier still runs first: the migration takes its turn on the Desktop queue.
    sim.executor->setBackgroundPaused(true);
    manager->hideDesktopFile(a.id, item("x.txt"));
    EXPECT_THAT(listedNames(), ElementsAre("old.txt", "x.txt"));
    EXPECT_EQ(tree.read(folderOf(a) + "/x.txt"), "X");
    EXPECT_EQ(tree.read(".nookery_storage/_legacy/old.txt"), "old");
    EXPECT_FALSE(tree.exists(".den_hopper_storage"));
    sim.executor->setBackgroundPaused(false);
    settle();
    EXPECT_THAT(log(), ElementsAre("Hid x.txt.", "Migrated legacy hidden-file storage to .nookery_storage."));
}

TEST_F(DesktopVisibilityTest, ListDoesNotWaitForASwitchsReservedPlace) {
    // A switch waiting for the Dock holds the Desktop work behind its place; the list must not wait for it, or
    // a list asked for on the main queue could wait for a switch that needs the main queue to go on.
    tree.file(".den_hopper_storage/old.txt", "old");
    auto phase = manager->desktopFiles().reserve(a.id);
    EXPECT_THAT(listedNames(), ElementsAre("old.txt"));
    EXPECT_EQ(tree.read(".nookery_storage/_legacy/old.txt"), "old");
    phase.slot.release();
    settle();
    EXPECT_THAT(log(), ElementsAre("Migrated legacy hidden-file storage to .nookery_storage."));
}

TEST_F(DesktopVisibilityTest, AContextCreatedOverALegacyFolderKeepsItsItemsVisible) {
    tree.file(".den_hopper_storage/old.txt", "old");
    tree.file("desk.txt", "D");
    manager->createContext("C", "person");
    const auto created = manager->selectedContextID.get();
    ASSERT_TRUE(created && *created != a.id && *created != b.id);
    EXPECT_THAT(manager->context(created)->desktopFileRules.fileNames, ElementsAre("desk.txt", "old.txt"));

    manager->switchToContext(*created, ContextManager::SwitchTrigger::manual);
    settle();
    sim.executor->advance(5);
    EXPECT_EQ(tree.read("old.txt"), "old");
    EXPECT_EQ(tree.read("desk.txt"), "D");
    EXPECT_FALSE(tree.exists(".den_hopper_storage"));
}

TEST_F(DesktopVisibilityTest, ANameThatIsNotUTF8IsKeptExactlyAcrossARestartAndBlocksNoSave) {
    // Linux file names are bytes: this one holds a Latin-1 "é", which is not UTF-8.
    const std::string name = "caf\xE9.txt";
    tree.file(name, "E");
    manager->createContext("C", "person");
    const auto created = manager->selectedContextID.get();
    ASSERT_TRUE(created);
    ASSERT_THAT(manager->context(created)->desktopFileRules.fileNames, ElementsAre(name));
    auto renamed = *manager->context(b.id);
    renamed.name = "Studio \xE9";  // a text JSON cannot hold: saved with a replacement character
    manager->updateContext(renamed, b.id);
    manager->saveContexts();
    sim.executor->advance(1);  // the save's delay runs out
    settle();

    manager.reset();
    settle();
    manager = ContextManager::create(sim.host);
    settle();
    ASSERT_TRUE(manager->isLoaded.get());
    ASSERT_EQ(manager->contexts.get().size(), 3u);
    ASSERT_TRUE(manager->context(created));
    EXPECT_EQ(manager->context(created)->name, "C");
    EXPECT_THAT(manager->context(created)->desktopFileRules.fileNames, ElementsAre(name));
    EXPECT_EQ(manager->context(b.id)->name, "Studio \uFFFD");
    EXPECT_THAT(listedNames(), ElementsAre(name));
}

// --- Edits ----------------------------------------------------------------------------------------------------

TEST_F(DesktopVisibilityTest, ReplacingTheKeepListOfTheActiveContextAppliesItAtOnce) {
    tree.file("keep.txt", "K");
    tree.file("drop.txt", "D");
    tree.file(folderOf(a) + "/back.txt", "B");
    setKeep(a, {"keep.txt", "drop.txt", "old name"});
    manager->setKeptDesktopFiles(a.id, {item("back.txt"), item("keep.txt")});
    EXPECT_THAT(keptBy(a), ElementsAre("back.txt", "keep.txt"));
    EXPECT_TRUE(tree.exists("drop.txt"));  // the move runs on the Desktop queue
    settle();
    EXPECT_THAT(tree.names(), ElementsAre(".nookery_storage", "back.txt", "keep.txt"));
    EXPECT_EQ(tree.read(folderOf(a) + "/drop.txt"), "D");
    EXPECT_THAT(log(), ElementsAre("Hid drop.txt.", "Restored back.txt to desktop."));

    manager->setKeptDesktopFiles(a.id, {});
    settle();
    EXPECT_THAT(keptBy(a), IsEmpty());
    EXPECT_THAT(tree.names(), ElementsAre(".nookery_storage"));
}

TEST_F(DesktopVisibilityTest, RemovingNamesKeepsTheOthersInOrder) {
    tree.file("one");
    tree.file("two");
    tree.file("three");
    setKeep(a, {"one", "two", "three", "two"});
    manager->removeKeptDesktopFiles(a.id, {item("two"), item("not kept")});
    settle();
    EXPECT_THAT(keptBy(a), ElementsAre("one", "three"));
    EXPECT_THAT(tree.names(folderOf(a)), ElementsAre("two"));
}

TEST_F(DesktopVisibilityTest, EditsOfAnInactiveContextMoveNothing) {
    tree.file("x.txt");
    tree.file(folderOf(b) + "/y.txt");
    manager->setKeptDesktopFiles(b.id, {item("y.txt")});
    manager->keepDesktopFile(b.id, item("z"));
    manager->hideDesktopFile(b.id, item("x.txt"));
    manager->removeKeptDesktopFiles(b.id, {item("q")});
    settle();
    EXPECT_THAT(keptBy(b), ElementsAre("y.txt", "z"));
    EXPECT_TRUE(tree.exists("x.txt"));
    EXPECT_TRUE(tree.exists(folderOf(b) + "/y.txt"));
    EXPECT_THAT(log(), IsEmpty());
}

TEST_F(DesktopVisibilityTest, AnUnknownContextChangesNothing) {
    tree.file("x.txt");
    const UUID unknown = UUID::random();
    manager->setKeptDesktopFiles(unknown, {});
    manager->hideDesktopFile(unknown, item("x.txt"));
    settle();
    EXPECT_TRUE(tree.exists("x.txt"));
    EXPECT_THAT(log(), IsEmpty());
}

TEST_F(DesktopVisibilityTest, KeepingOneItemBringsItBackUnlessTheDesktopHoldsIt) {
    tree.file(folderOf(b) + "/note.txt", "from B");
    tree.file(folderOf(a) + "/note.txt", "from A");
    manager->keepDesktopFile(a.id, item("note.txt"));
    settle();
    EXPECT_THAT(keptBy(a), ElementsAre("note.txt"));
    EXPECT_EQ(tree.read("note.txt"), "from A");
    EXPECT_THAT(log(), ElementsAre("Restored note.txt to desktop."));

    manager->keepDesktopFile(a.id, item("note.txt"));
    settle();
    EXPECT_THAT(keptBy(a), ElementsAre("note.txt", "note.txt"));
    EXPECT_EQ(tree.read(folderOf(b) + "/note.txt"), "from B");
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(DesktopVisibilityTest, HidingOneItemStoresItUnderAFreeName) {
    tree.file("Report.pdf", "new");
    tree.file(folderOf(a) + "/Report.pdf", "old");
    setKeep(a, {"Report.pdf", "other", "Report.pdf"});
    manager->hideDesktopFile(a.id, item("Report.pdf"));
    settle();
    EXPECT_THAT(keptBy(a), ElementsAre("other"));
    EXPECT_EQ(tree.read(folderOf(a) + "/Report 2.pdf"), "new");
    EXPECT_THAT(log(), ElementsAre("Hid Report.pdf as Report 2.pdf (name collision)."));

    manager->hideDesktopFile(a.id, item("Report.pdf"));  // already stored: nothing moves
    settle();
    EXPECT_THAT(tree.names(folderOf(a)), ElementsAre("Report 2.pdf", "Report.pdf"));
    EXPECT_EQ(log().size(), 1u);
}

// --- Restoring every hidden item ------------------------------------------------------------------------------

TEST_F(DesktopVisibilityTest, RestoreAllSaysAllRestoredOnlyWhenTrue) {
    manager->restoreAllHiddenFiles();
    settle();
    EXPECT_THAT(log(), ElementsAre("All hidden files restored to the Desktop."));
}

TEST_F(DesktopVisibilityTest, RestoreAllBringsBackWithNumberedNamesAndChangesNoKeepList) {
    tree.file("a.txt", "desktop");
    tree.file(folderOf(b) + "/a.txt", "stored");
    setKeep(a, {"a.txt"});
    manager->restoreAllHiddenFiles();
    settle();
    EXPECT_EQ(tree.read("a 2.txt"), "stored");
    EXPECT_THAT(keptBy(a), ElementsAre("a.txt"));
    EXPECT_THAT(log(), ElementsAre("Restored a.txt as a 2.txt (name collision).",
                                   "All hidden files restored to the Desktop."));
}

TEST_F(DesktopVisibilityTest, RestoreAllCountsEachProblemAfterItsLine) {
    const std::string one(255, '1'), two(255, '2');
    for (const auto& name : {one, two}) {
        tree.file(name, "desktop");
        tree.file(folderOf(b) + "/" + name, "stored");  // its numbered name is too long to exist
    }
    manager->restoreAllHiddenFiles();
    settle();
    const auto lines = log();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("Couldn't restore " + one + ": "));
    EXPECT_THAT(lines[1], HasSubstr("Couldn't restore " + two + ": "));
    EXPECT_EQ(lines[2], "Restored hidden files with 2 problem(s) — see log.");
}

TEST_F(DesktopVisibilityTest, RestoreAllWithAnUnreadableStorageRootIsAProblem) {
    tree.file(".nookery_storage", "not a folder");
    manager->restoreAllHiddenFiles();
    settle();
    const auto lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("Couldn't restore .nookery_storage: "));
    EXPECT_EQ(lines[1], "Restored hidden files with 1 problem(s) — see log.");
}

// --- Order of the Desktop work, the file phase and deletion ----------------------------------------------------

TEST_F(DesktopVisibilityTest, AnEditMadeWhileASwitchRunsIsAppliedAfterTheSwitchsFilePhase) {
    // The switch from A to B starts with B keeping x.txt; the user then drops x.txt from B's list before the
    // switch's worker has reached its file phase. The edit must win, although the phase runs with the older list.
    tree.file(folderOf(b) + "/x.txt", "X");
    setKeep(b, {"x.txt"});
    manager->switchToContext(b.id, ContextManager::SwitchTrigger::manual);
    ASSERT_EQ(manager->activeContextID.get(), b.id);
    manager->setKeptDesktopFiles(b.id, {});
    settle();
    sim.executor->advance(5);

    EXPECT_FALSE(tree.exists("x.txt"));
    EXPECT_EQ(tree.read(folderOf(b) + "/x.txt"), "X");
    const auto lines = log();
    const auto restored = std::find(lines.begin(), lines.end(), "Restored x.txt to desktop.");
    ASSERT_NE(restored, lines.end());
    EXPECT_NE(std::find(restored, lines.end(), "Hid x.txt."), lines.end());
}

TEST_F(DesktopVisibilityTest, ReservedPhaseRunsInItsPlaceWithTheListItWasGiven) {
    // B owns the Desktop, as it does once a switch from A to B has started.
    start(b.id);
    tree.file(folderOf(b) + "/x.txt", "X");
    setKeep(b, {"x.txt"});
    const ContextProfile startedWith = *manager->context(b.id);
    auto phase = manager->desktopFiles().reserve(a.id);
    manager->setKeptDesktopFiles(b.id, {});
    settle();
    EXPECT_THAT(log(), IsEmpty());  // the edit waits for the reserved place

    std::vector<std::string> phaseIssues{"not called"};
    manager->desktopFiles().run(phase, startedWith, [&](std::vector<std::string> issues) { phaseIssues = issues; });
    settle();
    EXPECT_THAT(phaseIssues, IsEmpty());
    EXPECT_EQ(tree.read(folderOf(b) + "/x.txt"), "X");
    EXPECT_THAT(log(), ElementsAre("Restored x.txt to desktop.", "Hid x.txt."));
}

TEST_F(DesktopVisibilityTest, FilePhaseWithoutADesktopFolderIsAnIssue) {
    setenv("XDG_DESKTOP_DIR", "/", 1);
    auto phase = manager->desktopFiles().reserve(a.id);
    std::vector<std::string> phaseIssues;
    manager->desktopFiles().run(phase, *manager->context(b.id), [&](std::vector<std::string> i) { phaseIssues = i; });
    settle();
    EXPECT_THAT(phaseIssues, ElementsAre("Couldn't locate the Desktop folder — file phase skipped."));
    EXPECT_THAT(log(), ElementsAre("Couldn't locate the Desktop folder — file phase skipped."));
}

TEST_F(DesktopVisibilityTest, DeletingTheActiveContextNeverHidesIntoItsFolder) {
    // The deleted context's items come back first; the switch away from it then hides what B does not keep into
    // "_unassigned", never into the folder that was just emptied.
    tree.file(folderOf(a) + "/mine.txt", "A's");
    tree.file("mine.txt", "desktop");
    tree.file("loose.txt", "loose");
    manager->deleteContext(a.id);
    EXPECT_EQ(manager->activeContextID.get(), b.id);
    settle();
    sim.executor->advance(5);

    EXPECT_FALSE(tree.exists(folderOf(a)));
    EXPECT_THAT(tree.names(".nookery_storage/_unassigned"), ElementsAre("loose.txt", "mine 2.txt", "mine.txt"));
    EXPECT_EQ(tree.read(".nookery_storage/_unassigned/mine 2.txt"), "A's");
}

TEST_F(DesktopVisibilityTest, DeletingAnInactiveContextBringsItsItemsBack) {
    tree.file(folderOf(b) + "/b.txt", "B");
    tree.file(folderOf(b) + "/.finder-data", "dot");
    manager->deleteContext(b.id);
    settle();
    EXPECT_EQ(tree.read("b.txt"), "B");
    EXPECT_EQ(tree.read(folderOf(b) + "/.finder-data"), "dot");  // never removed with the folder
    EXPECT_THAT(log(), ElementsAre("Restored b.txt to desktop."));
}

TEST_F(DesktopVisibilityTest, PhaseOwnerIsThePreviousContextWhileItExists) {
    EXPECT_EQ(manager->desktopFiles().reserve(a.id).ownerID, a.id);
    EXPECT_EQ(manager->desktopFiles().reserve(std::nullopt).ownerID, std::nullopt);
    EXPECT_EQ(manager->desktopFiles().reserve(UUID::random()).ownerID, std::nullopt);
}

// --- Showing the storage folder ------------------------------------------------------------------------------

TEST_F(DesktopVisibilityTest, RevealCreatesTheRootAndShowsItSelected) {
    auto viewer = std::make_shared<SimFileViewer>(sim.hostRoot);
    sim.host.fileViewer = viewer;
    manager->revealHiddenStorage();
    EXPECT_TRUE(stdfs::is_directory(tree.root()));
    ASSERT_EQ(viewer->requests().size(), 1u);
    EXPECT_THAT(viewer->requests()[0], ElementsAre(tree.root()));

    setenv("XDG_DESKTOP_DIR", sim.home.root().c_str(), 1);
    manager->revealHiddenStorage();
    EXPECT_EQ(viewer->requests().size(), 1u);
}

}  // namespace
}  // namespace nookery
