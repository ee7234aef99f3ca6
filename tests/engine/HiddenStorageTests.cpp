#include "engine/HiddenStorage.h"

#include "DesktopSandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nookery {
namespace {

using test::DesktopSandbox;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace stdfs = std::filesystem;

const UUID kA = *UUID::fromString("AAAAAAAA-0000-4000-8000-00000000000A");
const UUID kB = *UUID::fromString("BBBBBBBB-0000-4000-8000-00000000000B");
const std::string kAFolder = ".nookery_storage/AAAAAAAA-0000-4000-8000-00000000000A";
const std::string kBFolder = ".nookery_storage/BBBBBBBB-0000-4000-8000-00000000000B";
const std::string kUnassigned = ".nookery_storage/_unassigned";

class HiddenStorageTest : public ::testing::Test {
protected:
    DesktopSandbox box;
    std::vector<std::string> lines;
    HiddenStorage storage{[this](const std::string& line) { lines.push_back(line); }};

    std::vector<std::string> apply(std::set<std::string> keep, UUID target, std::optional<UUID> owner) {
        return storage.applyDesktopFiles(keep, target, owner, box.desktop());
    }
};

// --- Layout and the name rule ---------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, FolderOfAContextIsItsUpperCaseIdAndUnassignedWithoutOne) {
    EXPECT_EQ(HiddenStorage::hiddenStorageFolder(box.desktop(), kA), box.at(kAFolder));
    EXPECT_EQ(HiddenStorage::hiddenStorageFolder(box.desktop(), std::nullopt), box.at(kUnassigned));
    EXPECT_FALSE(box.exists(".nookery_storage"));  // creates nothing
}

TEST_F(HiddenStorageTest, UniqueDestinationNumbersTakenNames) {
    const std::string longName(255, 'x');
    struct Case {
        std::vector<std::string> present;
        std::string name;
        std::string expected;
    } cases[] = {
        {{}, "Report.pdf", "Report.pdf"},
        {{"Report.pdf"}, "Report.pdf", "Report 2.pdf"},
        {{"Report.pdf", "Report 2.pdf"}, "Report.pdf", "Report 3.pdf"},
        {{"Notes"}, "Notes", "Notes 2"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar 2.gz"},
        {{".profile"}, ".profile", ".profile 2"},
        {{"draft."}, "draft.", "draft. 2"},
        {{"Report 2.pdf"}, "Report.pdf", "Report.pdf"},
        // A name whose numbered forms are too long for the file system cannot be tested: the search stops
        // there, and the move to it will fail rather than the search running for ever.
        {{longName}, longName, longName + " 2"},
    };
    for (const auto& c : cases) {
        DesktopSandbox local;
        for (const auto& p : c.present) local.file("f/" + p);
        local.folder("f");
        EXPECT_EQ(HiddenStorage::uniqueDestination(c.name, local.at("f")), local.at("f/" + c.expected)) << c.name;
    }
}

TEST_F(HiddenStorageTest, DanglingLinkMakesANameTaken) {
    box.link("f/a.txt", "/nowhere/at/all");
    EXPECT_EQ(HiddenStorage::uniqueDestination("a.txt", box.at("f")), box.at("f/a 2.txt"));
}

TEST_F(HiddenStorageTest, StorageFoldersAreRealVisibleFoldersWithThePreferredOneFirst) {
    box.folder(kAFolder);
    box.folder(kBFolder);
    box.folder(kUnassigned);
    box.folder(".nookery_storage/.hidden-folder");
    box.file(".nookery_storage/plain.txt");
    box.folder("elsewhere");
    box.link(".nookery_storage/linked", "../elsewhere");

    EXPECT_THAT(HiddenStorage::hiddenStorageFolders(box.desktop()),
                ElementsAre(box.at(kAFolder), box.at(kBFolder), box.at(kUnassigned)));
    EXPECT_THAT(HiddenStorage::hiddenStorageFolders(box.desktop(), kB),
                ElementsAre(box.at(kBFolder), box.at(kAFolder), box.at(kUnassigned)));

    box.file(kAFolder + "/one.txt");
    box.file(kAFolder + "/.dot");
    box.file(kUnassigned + "/two.txt");
    EXPECT_THAT(HiddenStorage::allHiddenFileURLs(box.desktop()),
                ElementsAre(box.at(kAFolder + "/one.txt"), box.at(kUnassigned + "/two.txt")));
}

TEST_F(HiddenStorageTest, MissingOrUnreadableRootHasNoFolders) {
    EXPECT_THAT(HiddenStorage::hiddenStorageFolders(box.desktop()), IsEmpty());
    box.file(".nookery_storage");
    EXPECT_THAT(HiddenStorage::hiddenStorageFolders(box.desktop()), IsEmpty());
    EXPECT_THAT(HiddenStorage::listVisibleContents(box.at(".nookery_storage")), IsEmpty());
}

// --- Hiding one item ------------------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, HideUnderItsOwnNameCreatesTheFolder) {
    box.file("a.txt", "A");
    EXPECT_EQ(storage.moveToHiddenStorage(box.at("a.txt"), box.at(kAFolder), "Hid"), std::nullopt);
    EXPECT_FALSE(box.exists("a.txt"));
    EXPECT_EQ(box.read(kAFolder + "/a.txt"), "A");
    EXPECT_THAT(lines, ElementsAre("Hid a.txt."));
}

TEST_F(HiddenStorageTest, HideIntoAFolderHoldingTheNameNumbersIt) {
    box.file(kAFolder + "/Report.pdf", "old 1");
    box.file(kAFolder + "/Report 2.pdf", "old 2");
    box.file("Report.pdf", "new");
    EXPECT_EQ(storage.moveToHiddenStorage(box.at("Report.pdf"), box.at(kAFolder), "Hid"), std::nullopt);
    EXPECT_EQ(box.read(kAFolder + "/Report.pdf"), "old 1");
    EXPECT_EQ(box.read(kAFolder + "/Report 2.pdf"), "old 2");
    EXPECT_EQ(box.read(kAFolder + "/Report 3.pdf"), "new");
    EXPECT_THAT(lines, ElementsAre("Hid Report.pdf as Report 3.pdf (name collision)."));
}

TEST_F(HiddenStorageTest, HideFailsWhenTheFolderCannotBeMadeAndTheItemStays) {
    box.file(kUnassigned, "not a folder");
    box.file("a.txt", "A");
    auto issue = storage.moveToHiddenStorage(box.at("a.txt"), box.at(kUnassigned), "Hid");
    ASSERT_TRUE(issue);
    EXPECT_THAT(*issue, HasSubstr("Couldn't hide a.txt: "));
    EXPECT_EQ(box.read("a.txt"), "A");
    EXPECT_EQ(box.read(kUnassigned), "not a folder");
    EXPECT_THAT(lines, IsEmpty());
}

TEST_F(HiddenStorageTest, StorageRootThatIsALinkIsNeverUsed) {
    const stdfs::path outside = box.homeRoot() / "outside";
    stdfs::create_directories(outside);
    box.link(".nookery_storage", outside.string());
    box.file("a.txt", "A");

    auto issues = apply({}, kA, kA);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_THAT(issues[0], HasSubstr("Couldn't hide a.txt: "));
    EXPECT_TRUE(stdfs::is_empty(outside));
    EXPECT_EQ(box.read("a.txt"), "A");

    std::ofstream(outside / "theirs.txt") << "outside";
    auto restoreIssues = storage.restoreEverythingHidden(box.desktop());
    ASSERT_EQ(restoreIssues.size(), 1u);
    EXPECT_THAT(restoreIssues[0], HasSubstr("Couldn't restore .nookery_storage: "));
    EXPECT_TRUE(stdfs::exists(outside / "theirs.txt"));
    EXPECT_FALSE(box.exists("theirs.txt"));
}

// --- Names from outside ---------------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, OnlySingleVisibleNamesAreEverJoinedToAFolder) {
    box.file("../outside.txt", "outside");
    box.file(kAFolder + "/stored.txt", "stored");
    box.file(".dotfile", "dot");
    const std::vector<std::string> names = {"../outside.txt", "", ".", "..", "sub/../../outside.txt", ".dotfile",
                                            std::string("a\0b", 3)};
    for (const std::string& name : names) {
        EXPECT_EQ(storage.hideDesktopItem(name, kA, box.desktop()), std::nullopt);
        EXPECT_EQ(storage.restoreHiddenFile(name, kA, box.desktop()), std::nullopt);
    }
    EXPECT_EQ(box.read("../outside.txt"), "outside");
    EXPECT_EQ(box.read(".dotfile"), "dot");
    EXPECT_EQ(box.read(kAFolder + "/stored.txt"), "stored");
    EXPECT_THAT(lines, IsEmpty());
}

// --- Bringing one name back -----------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, RestoreOneNamePrefersTheGivenContextsFolder) {
    box.file(kAFolder + "/x.txt", "from A");
    box.file(kBFolder + "/x.txt", "from B");
    EXPECT_EQ(storage.restoreHiddenFile("x.txt", kB, box.desktop()), std::nullopt);
    EXPECT_EQ(box.read("x.txt"), "from B");
    EXPECT_EQ(box.read(kAFolder + "/x.txt"), "from A");
    EXPECT_THAT(lines, ElementsAre("Restored x.txt to desktop."));
}

TEST_F(HiddenStorageTest, RestoreOneNameWhileTheDesktopHoldsItMovesNothing) {
    box.file("x.txt", "desktop");
    box.file(kAFolder + "/x.txt", "stored");
    EXPECT_EQ(storage.restoreHiddenFile("x.txt", kA, box.desktop()), std::nullopt);
    EXPECT_EQ(box.read("x.txt"), "desktop");
    EXPECT_EQ(box.read(kAFolder + "/x.txt"), "stored");
    EXPECT_THAT(lines, IsEmpty());

    // A dangling link holds the name just as well.
    box.link("y.txt", "/nowhere");
    box.file(kAFolder + "/y.txt", "stored y");
    EXPECT_EQ(storage.restoreHiddenFile("y.txt", kA, box.desktop()), std::nullopt);
    EXPECT_EQ(box.read(kAFolder + "/y.txt"), "stored y");
}

// --- Applying a keep list -------------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, EmptyKeepListHidesEveryVisibleEntryAndNoDotEntry) {
    box.file("a b.txt", "A");
    box.folder("Folder/inner");
    box.file("Folder/inner/deep.txt", "deep");
    box.link("link", "a b.txt");
    box.link("dangling", "/nowhere");
    box.file("Ünïcødé ☃.md", "U");
    box.file(".hidden", "dot");
    box.file(".nookery_storage/_legacy/old.txt", "old");
    box.file(kAFolder + "/kept-in-storage.txt", "S");

    EXPECT_THAT(apply({}, kA, kA), IsEmpty());
    EXPECT_THAT(box.names(), ElementsAre(".hidden", ".nookery_storage"));
    EXPECT_THAT(box.names(kAFolder),
                ElementsAre("Folder", "a b.txt", "dangling", "kept-in-storage.txt", "link", "Ünïcødé ☃.md"));
    EXPECT_EQ(box.read(kAFolder + "/Folder/inner/deep.txt"), "deep");
    EXPECT_EQ(stdfs::read_symlink(box.at(kAFolder + "/dangling")), "/nowhere");
    EXPECT_EQ(box.read(".nookery_storage/_legacy/old.txt"), "old");
    EXPECT_EQ(lines.size(), 5u);
}

TEST_F(HiddenStorageTest, WithoutAnOwnerHiddenItemsGoToUnassigned) {
    box.file("a.txt");
    EXPECT_THAT(apply({"b.txt"}, kA, std::nullopt), IsEmpty());
    EXPECT_THAT(box.names(kUnassigned), ElementsAre("a.txt"));
}

TEST_F(HiddenStorageTest, KeptNamesComeBackAndOthersStayStored) {
    box.file(kAFolder + "/kept.txt", "K");
    box.file(kAFolder + "/other.txt", "O");
    box.file(kBFolder + "/also kept", "B");
    EXPECT_THAT(apply({"kept.txt", "also kept", "absent"}, kA, kA), IsEmpty());
    EXPECT_EQ(box.read("kept.txt"), "K");
    EXPECT_EQ(box.read("also kept"), "B");
    EXPECT_EQ(box.read(kAFolder + "/other.txt"), "O");
    EXPECT_THAT(lines, ElementsAre("Restored kept.txt to desktop.", "Restored also kept to desktop."));
}

TEST_F(HiddenStorageTest, OwnerEqualToTargetSwapsNothingKept) {
    box.file("a.txt", "desktop");
    box.file(kAFolder + "/a.txt", "stored");
    EXPECT_THAT(apply({"a.txt"}, kA, kA), IsEmpty());
    EXPECT_EQ(box.read("a.txt"), "desktop");
    EXPECT_EQ(box.read(kAFolder + "/a.txt"), "stored");
    EXPECT_THAT(lines, IsEmpty());
}

TEST_F(HiddenStorageTest, SwitchSwapsAKeptItemWithTheTargetsOwn) {
    // A owned the Desktop; both keep a.txt; B's folder holds its own a.txt, A's folder already holds one too.
    box.file("a.txt", "A's desktop copy");
    box.file(kAFolder + "/a.txt", "A's older copy");
    box.file(kBFolder + "/a.txt", "B's copy");
    EXPECT_THAT(apply({"a.txt"}, kB, kA), IsEmpty());
    EXPECT_EQ(box.read("a.txt"), "B's copy");
    EXPECT_EQ(box.read(kAFolder + "/a.txt"), "A's older copy");
    EXPECT_EQ(box.read(kAFolder + "/a 2.txt"), "A's desktop copy");
    EXPECT_THAT(lines, ElementsAre("Hid a.txt as a 2.txt (name collision).", "Restored a.txt to desktop."));
    EXPECT_THAT(box.names(kBFolder), IsEmpty());
}

TEST_F(HiddenStorageTest, KeptItemStaysWhenTheTargetHasNoCopyAndOtherCopiesStayStored) {
    box.file("a.txt", "A's copy");
    box.file(kUnassigned + "/a.txt", "unassigned copy");
    EXPECT_THAT(apply({"a.txt"}, kB, kA), IsEmpty());
    EXPECT_EQ(box.read("a.txt"), "A's copy");
    EXPECT_EQ(box.read(kUnassigned + "/a.txt"), "unassigned copy");
    EXPECT_THAT(lines, IsEmpty());
}

TEST_F(HiddenStorageTest, ANameStoredTwiceComesFromTheTargetElseTheFirstFolder) {
    box.file(kAFolder + "/x.txt", "A");
    box.file(kBFolder + "/x.txt", "B");
    box.file(kUnassigned + "/x.txt", "U");
    EXPECT_THAT(apply({"x.txt"}, kB, std::nullopt), IsEmpty());
    EXPECT_EQ(box.read("x.txt"), "B");

    DesktopSandbox other;
    HiddenStorage quiet(nullptr);
    other.file(kAFolder + "/x.txt", "A");
    other.file(kUnassigned + "/x.txt", "U");
    const UUID c = *UUID::fromString("CCCCCCCC-0000-4000-8000-00000000000C");
    EXPECT_THAT(quiet.applyDesktopFiles({"x.txt"}, c, std::nullopt, other.desktop()), IsEmpty());
    EXPECT_EQ(other.read("x.txt"), "A");
    EXPECT_EQ(other.read(kUnassigned + "/x.txt"), "U");
}

TEST_F(HiddenStorageTest, FailedHidesAreReportedInDesktopOrderAndLeaveTheItems) {
    box.file(kUnassigned, "a file where the folder should be");
    box.file("b.txt", "B");
    box.file("a.txt", "A");
    auto issues = apply({}, kA, std::nullopt);
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_THAT(issues[0], HasSubstr("Couldn't hide a.txt: "));
    EXPECT_THAT(issues[1], HasSubstr("Couldn't hide b.txt: "));
    EXPECT_EQ(box.read("a.txt"), "A");
    EXPECT_EQ(box.read("b.txt"), "B");
}

// --- Bringing a folder back, and everything ------------------------------------------------------------------

TEST_F(HiddenStorageTest, RestoreFolderNumbersCollisionsAndRemovesTheEmptiedFolder) {
    box.file("a.txt", "desktop");
    box.file(kAFolder + "/a.txt", "stored");
    box.file(kAFolder + "/b", "B");
    EXPECT_THAT(storage.restoreFolderToDesktop(box.at(kAFolder), box.desktop()), IsEmpty());
    EXPECT_EQ(box.read("a.txt"), "desktop");
    EXPECT_EQ(box.read("a 2.txt"), "stored");
    EXPECT_EQ(box.read("b"), "B");
    EXPECT_FALSE(box.exists(kAFolder));
    EXPECT_THAT(lines, ElementsAre("Restored a.txt as a 2.txt (name collision).", "Restored b to desktop."));
}

TEST_F(HiddenStorageTest, RestoreFolderKeepsAFolderThatStillHoldsSomething) {
    // One entry cannot move (its numbered name would be too long); a hidden entry is never moved.
    const std::string longName(255, 'n');
    box.file(longName, "desktop");
    box.file(kAFolder + "/" + longName, "stored");
    box.file(kAFolder + "/ok.txt", "ok");
    box.file(kBFolder + "/.DS_Store", "finder data");

    auto issues = storage.restoreFolderToDesktop(box.at(kAFolder), box.desktop());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_THAT(issues[0], HasSubstr("Couldn't restore " + longName + ": "));
    EXPECT_EQ(box.read(kAFolder + "/" + longName), "stored");
    EXPECT_EQ(box.read("ok.txt"), "ok");

    EXPECT_THAT(storage.restoreFolderToDesktop(box.at(kBFolder), box.desktop()), IsEmpty());
    EXPECT_EQ(box.read(kBFolder + "/.DS_Store"), "finder data");
}

TEST_F(HiddenStorageTest, RestoreFolderOfAMissingFolderDoesNothingAndAnUnreadableOneIsReported) {
    EXPECT_THAT(storage.restoreFolderToDesktop(box.at(kAFolder), box.desktop()), IsEmpty());
    box.file(kAFolder, "not a folder");
    auto issues = storage.restoreFolderToDesktop(box.at(kAFolder), box.desktop());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_THAT(issues[0], HasSubstr("Couldn't restore " + kAFolder + ": "));
    EXPECT_EQ(box.read(kAFolder), "not a folder");
}

TEST_F(HiddenStorageTest, RestoreEverythingBringsEveryFolderBackWithCollisions) {
    box.file("a.txt", "desktop");
    box.file(kAFolder + "/a.txt", "from A");
    box.file(kBFolder + "/a.txt", "from B");
    box.file(".nookery_storage/_legacy/old", "old");
    box.file(".nookery_storage/loose.txt", "loose");
    EXPECT_THAT(storage.restoreEverythingHidden(box.desktop()), IsEmpty());
    EXPECT_EQ(box.read("a.txt"), "desktop");
    EXPECT_EQ(box.read("a 2.txt"), "from A");
    EXPECT_EQ(box.read("a 3.txt"), "from B");
    EXPECT_EQ(box.read("old"), "old");
    EXPECT_THAT(box.names(".nookery_storage"), ElementsAre("loose.txt"));
}

TEST_F(HiddenStorageTest, RestoreEverythingReportsARootThatCannotBeRead) {
    EXPECT_THAT(storage.restoreEverythingHidden(box.desktop()), IsEmpty());  // missing: nothing to bring back
    box.file(".nookery_storage", "not a folder");
    auto issues = storage.restoreEverythingHidden(box.desktop());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_THAT(issues[0], HasSubstr("Couldn't restore .nookery_storage: "));
}

// --- Legacy migration -----------------------------------------------------------------------------------------

TEST_F(HiddenStorageTest, LegacyFolderIsEmptiedIntoLegacyWithHiddenEntriesAndRemoved) {
    box.file(".den_hopper_storage/a.txt", "legacy a");
    box.file(".den_hopper_storage/.DS_Store", "legacy dot");
    box.file(".den_hopper_storage/dir/x", "x");
    box.file(".nookery_storage/_legacy/a.txt", "already there");
    storage.migrateLegacyHiddenStorage(box.desktop());
    EXPECT_FALSE(box.exists(".den_hopper_storage"));
    EXPECT_EQ(box.read(".nookery_storage/_legacy/a.txt"), "already there");
    EXPECT_EQ(box.read(".nookery_storage/_legacy/a 2.txt"), "legacy a");
    EXPECT_EQ(box.read(".nookery_storage/_legacy/.DS_Store"), "legacy dot");
    EXPECT_EQ(box.read(".nookery_storage/_legacy/dir/x"), "x");
    EXPECT_THAT(lines, ElementsAre("Migrated legacy hidden-file storage to .nookery_storage."));

    lines.clear();
    storage.migrateLegacyHiddenStorage(box.desktop());
    EXPECT_THAT(lines, IsEmpty());
}

TEST_F(HiddenStorageTest, LegacyFolderWithOnlyDotEntriesIsMigratedToo) {
    box.file(".den_hopper_storage/.only", "dot");
    storage.migrateLegacyHiddenStorage(box.desktop());
    EXPECT_FALSE(box.exists(".den_hopper_storage"));
    EXPECT_EQ(box.read(".nookery_storage/_legacy/.only"), "dot");
}

TEST_F(HiddenStorageTest, LegacyEntryThatCannotMoveKeepsTheFolderAndIsRetriedEachTime) {
    const std::string longName(255, 'q');
    box.file(".den_hopper_storage/" + longName, "legacy");
    box.file(".den_hopper_storage/fine.txt", "fine");
    box.file(".nookery_storage/_legacy/" + longName, "already");
    for (int call = 0; call < 2; ++call) {
        lines.clear();
        storage.applyDesktopFiles({}, kA, kA, box.desktop());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("Couldn't migrate " + longName + " from legacy storage: "));
        EXPECT_EQ(box.read(".den_hopper_storage/" + longName), "legacy");
    }
    EXPECT_EQ(box.read(".nookery_storage/_legacy/fine.txt"), "fine");
}

TEST_F(HiddenStorageTest, LegacyFolderThatIsALinkIsNotEmptied) {
    const stdfs::path outside = box.homeRoot() / "old-storage";
    stdfs::create_directories(outside);
    std::ofstream(outside / "theirs.txt") << "outside";
    box.link(".den_hopper_storage", outside.string());
    storage.migrateLegacyHiddenStorage(box.desktop());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("Legacy storage migration failed: "));
    EXPECT_TRUE(stdfs::exists(outside / "theirs.txt"));
    EXPECT_FALSE(box.exists(".nookery_storage/_legacy/theirs.txt"));
}

}  // namespace
}  // namespace nookery
