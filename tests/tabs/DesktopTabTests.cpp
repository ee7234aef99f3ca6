// The Desktop tab: the listing, search, kind filter and sorts, the count, keeping and hiding, "Select All",
// names that are not UTF-8, and the reload after "Restore All Hidden Files".
#include "TabsFixture.h"

#include "design/DHBadge.h"
#include "design/DHButton.h"
#include "design/DHSegmented.h"
#include "editor/SubHeader.h"
#include "engine/HiddenStorage.h"
#include "platform/sim/SimFileViewer.h"

#include <QLineEdit>
#include <QTest>

#include "support/TypeText.h"

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

// Lays out files on the simulated Desktop, loads numbered contexts, opens the tab and compares its
// tiles with the names the context keeps and with where the files lie on disk. The tab lists the
// folder when it opens, so items are made before openTab(), and keep() comes after loadNumbered()
// because it edits a loaded context. Filters, search and sorts decide which tiles are shown and in
// what order, while the kept names live in the context, and for an active context a change to them
// also moves files between the Desktop and hidden storage. Tests that loop over cases release the
// window before the manager.
class DesktopTabTest : public TabsTest {
protected:
    DesktopSettingsTab& tab() { return body<DesktopSettingsTab>(); }

    // Follows the order of the tiles, so comparing the whole list checks the sort together with
    // the filter.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (auto* tile : tab().tiles()) names.push_back(tile->url().filename().string());
        return names;
    }
    // Kept names without an item have no tile and so never appear here.
    std::vector<std::string> markedNames() {
        std::vector<std::string> names;
        for (auto* tile : tab().tiles())
            if (tile->isSelected()) names.push_back(tile->url().filename().string());
        return names;
    }
    // Null when no shown tile has that name, which includes a tile filtered out. The names are
    // compared as raw bytes, so one that is not UTF-8 can be found too.
    FileTile* tileNamed(const std::string& name) {
        for (auto* tile : tab().tiles())
            if (tile->url().filename().string() == name) return tile;
        return nullptr;
    }
    // Replaces the whole list of kept names instead of adding to it, and goes to the context
    // directly, without a click on a tile.
    void keep(int n, std::vector<std::string> names) {
        edit(n, [&](ContextProfile& c) { c.desktopFileRules.fileNames = std::move(names); });
    }
    // Twelve items: three folders (one named like an image), five images, a video and three documents.
    void twelveItems() {
        // The last number is an age: the date sort puts "Archive" with 5 first and would put
        // "b.tif" with 70 behind the other eleven. No two items share an age, so that order has no
        // ties.
        desktopItem("Projects", true, 50);
        desktopItem("Pictures.png", true, 40);
        desktopItem("Archive", true, 5);
        desktopItem("Photo.PNG", false, 30);
        desktopItem("Photo.jpg", false, 20);
        desktopItem("a.JPG", false, 10);
        desktopItem("c.heic", false, 60);
        desktopItem("b.tif", false, 70);
        desktopItem("clip.mov", false, 15);
        desktopItem("png notes.txt", false, 25);
        desktopItem("d", false, 35);
        desktopItem("Budget.xlsx", false, 45);
    }
};

TEST_F(DesktopTabTest, SearchKeepsNamesContainingTheTextInAnyLetterCase) {
    twelveItems();
    loadNumbered(1);
    openTab(EditorTab::desktop);
    ASSERT_EQ(shownNames().size(), 12u);
    QTest::keyClicks(tab().searchField(), "png");
    settle();
    // The match may be anywhere in the name, the extension included, and folders are searched like
    // files.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Photo.PNG", "Pictures.png", "png notes.txt"}));
    // Selecting and deleting with a key empties the field the way a person does, so the search has
    // to react to an edit and not just to a call.
    tab().searchField()->selectAll();
    QTest::keyClick(tab().searchField(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(shownNames().size(), 12u) << "clearing the field shows every item again";
}

TEST_F(DesktopTabTest, SearchMatchesCanonicallyEquivalentAndCaseFoldedNames) {
    // This name spells its accented letter as "e" plus a combining accent, while the queries use
    // the single composed letter. The plain "ecole.txt" must stay out of the results: the
    // spellings are equal, but the accent still counts.
    desktopItem("e\u0301cole.txt", false, 10);
    desktopItem("ecole.txt", false, 20);
    // Case folding turns the sharp s of the query into "ss", so one typed letter has to match two
    // in the name. Lowercasing both sides would not find it.
    desktopItem("STRASSE.pdf", false, 30);
    loadNumbered(1);
    openTab(EditorTab::desktop);
    struct Case {
        QString query;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {QStringLiteral("\u00E9co"), {"e\u0301cole.txt"}},
        {QStringLiteral("\u00C9COLE"), {"e\u0301cole.txt"}},
        {QStringLiteral("stra\u00DFe"), {"STRASSE.pdf"}},
    };
    for (const auto& c : cases) {
        tab().searchField()->clear();
        typeText(tab().searchField(), c.query);
        settle();
        EXPECT_EQ(shownNames(), c.shown) << c.query.toStdString();
    }
}

TEST_F(DesktopTabTest, TheCountCountsKeptNamesAlsoWithoutAnItemAndIgnoresTheFilters) {
    twelveItems();
    loadNumbered(1);
    // "gone.txt" has no item on the Desktop. It counts towards the 3 in the badge, yet only two
    // tiles are marked.
    keep(1, {"Photo.jpg", "gone.txt", "Projects"});
    openTab(EditorTab::desktop);
    EXPECT_EQ(tab().countBadge()->displayText(), "3 OF 12");
    EXPECT_EQ(markedNames(), (std::vector<std::string>{"Photo.jpg", "Projects"}));
    // Together the filter and the search leave two tiles, "Photo.jpg" and "Photo.PNG", but the
    // badge still counts all kept names and all twelve items.
    tab().setFilter(DesktopSettingsTab::KindFilter::image);
    tab().setSearchText("photo");
    EXPECT_EQ(tab().countBadge()->displayText(), "3 OF 12");
}

TEST_F(DesktopTabTest, KindsComeFromTheFileSystemFirstThenTheExtension) {
    twelveItems();
    loadNumbered(1);
    openTab(EditorTab::desktop);
    using K = DesktopSettingsTab::KindFilter;
    tab().setFilter(K::image);
    // "Pictures.png" fails because the file system says it is a folder, before its extension is
    // looked at.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"a.JPG", "c.heic", "Photo.jpg", "Photo.PNG"}))
        << "b.tif, d and the folder Pictures.png are no images";
    tab().setFilter(K::folder);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Archive", "Pictures.png", "Projects"}));
    tab().setFilter(K::all);
    tab().setSort(DesktopSettingsTab::SortKey::kind);
    // Items are grouped by kind and ordered by name within a kind, ignoring letter case: "b.tif"
    // comes before "Budget.xlsx", which byte order would put first.
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"b.tif", "Budget.xlsx", "d", "png notes.txt",  // docs
                                                      "Archive", "Pictures.png", "Projects",          // folders
                                                      "a.JPG", "c.heic", "Photo.jpg", "Photo.PNG",    // images
                                                      "clip.mov"}));
}

TEST_F(DesktopTabTest, TheDateSortPutsTheNewestFirstAndItemsWithoutADateLast) {
    twelveItems();
    loadNumbered(1);
    // An item that lies only in storage has no file at its Desktop URL.
    stdfs::create_directories(HiddenStorage::hiddenStorageFolder(desktop(), std::nullopt) / "Stored");
    // Opened once the stored folder exists, so the listing takes it in next to the twelve items on
    // the Desktop.
    openTab(EditorTab::desktop);
    tab().setSort(DesktopSettingsTab::SortKey::date);
    const auto names = shownNames();
    ASSERT_EQ(names.size(), 13u);
    // The first two have the ages 5 and 10. "Stored" has no file at its Desktop URL to take a date
    // from, so it goes behind even the oldest item.
    EXPECT_EQ(names.front(), "Archive");
    EXPECT_EQ(names[1], "a.JPG");
    EXPECT_EQ(names.back(), "Stored");
    // The kind is read at the Desktop URL. Nothing is there and the name has no extension, so a
    // folder that lies in storage counts as a document.
    EXPECT_EQ(DesktopSettingsTab::fileKind(desktop() / "Stored"), DesktopSettingsTab::KindFilter::doc);
}

TEST_F(DesktopTabTest, SelectAllKeepsExactlyTheShownNamesInShownOrder) {
    twelveItems();
    loadNumbered(1);
    // One kept folder the filter will hide, one name without an item and one image that stays
    // shown.
    keep(1, {"Projects", "gone.txt", "a.JPG"});
    openTab(EditorTab::desktop);
    tab().setFilter(DesktopSettingsTab::KindFilter::image);
    tab().setSort(DesktopSettingsTab::SortKey::date);
    QTest::mouseClick(tab().selectAllButton(), Qt::LeftButton);
    settle();
    // The order is that of the date sort, with the ages 10, 20, 30 and 60, and not the order in
    // which the names were kept before.
    EXPECT_EQ(stored(1).desktopFileRules.fileNames,
              (std::vector<std::string>{"a.JPG", "Photo.jpg", "Photo.PNG", "c.heic"}))
        << "the kept folder and the name without an item stop being kept";

    // Unlike "Select All", "Deselect All" touches just the shown names: the search narrows the
    // images to the two photos, and the other two stay kept.
    tab().setSearchText("photo");
    QTest::mouseClick(tab().deselectAllButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{"a.JPG", "c.heic"}));

    // With no tile shown, "Select All" keeps exactly nothing, so even the names the search hides
    // are dropped.
    tab().setSearchText("nothing matches");
    QTest::mouseClick(tab().selectAllButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(stored(1).desktopFileRules.fileNames.empty());
}

TEST_F(DesktopTabTest, AClickOnAKeptTileHidesTheItemOnlyWhenTheContextIsActive) {
    struct Case {
        bool active;
        bool movedIntoStorage;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.active ? "active" : "inactive");
        // Each case starts from an empty Desktop, so files left by the case before cannot decide
        // the result.
        stdfs::remove_all(desktop());
        desktopItem("Report.pdf");
        desktopItem("Notes.txt");
        // The second argument is the active context. In the second case context 2 is active while
        // context 1 is the one being edited.
        loadNumbered(2, c.active ? std::optional<int>(1) : std::optional<int>(2));
        keep(1, {"Report.pdf", "Notes.txt"});
        manager->setSelectedContextID(id(1));
        openTab(EditorTab::desktop);
        ASSERT_TRUE(tileNamed("Report.pdf"));
        QTest::mouseClick(tileNamed("Report.pdf"), Qt::LeftButton);
        settle();
        EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{"Notes.txt"}));
        // The tile stays in the list after its item has moved into storage; it merely loses its
        // mark, which is what lets the second click bring the item back.
        EXPECT_FALSE(tileNamed("Report.pdf")->isSelected());
        const auto storage = HiddenStorage::hiddenStorageFolder(desktop(), id(1)) / "Report.pdf";
        // The file must be in exactly one of the two places: in storage for the active context,
        // still on the Desktop for the inactive one.
        EXPECT_EQ(stdfs::exists(storage), c.movedIntoStorage);
        EXPECT_EQ(stdfs::exists(desktop() / "Report.pdf"), !c.movedIntoStorage);
        EXPECT_TRUE(stdfs::exists(desktop() / "Notes.txt"));

        QTest::mouseClick(tileNamed("Report.pdf"), Qt::LeftButton);
        settle();
        // A name kept again goes to the end, so "Report.pdf", first at the start, is now last.
        EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{"Notes.txt", "Report.pdf"}));
        EXPECT_TRUE(stdfs::exists(desktop() / "Report.pdf")) << "keeping brings it back";
        window.reset();
        manager.reset();
        settle();
    }
}

TEST_F(DesktopTabTest, ANameThatIsNotUTF8IsKeptWithItsBytesAndSaved) {
    // The literal is split because a hex escape takes in all the hex digits that follow: joined,
    // the "1" would become part of the escape.
    const std::string name = std::string("Scan \xFF") + "1.pdf";
    desktopItem(name);
    desktopItem("Other.txt");
    loadNumbered(1);
    openTab(EditorTab::desktop);
    ASSERT_TRUE(tileNamed(name)) << "the listing keeps the name's bytes";
    QTest::mouseClick(tileNamed(name), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{name}));
    EXPECT_TRUE(tileNamed(name)->isSelected());

    // The save is delayed, so the clock has to pass that delay before the manager is released, or
    // the later read would not test a finished save.
    advance(ContextManager::kSaveDebounceSeconds + 0.1);
    window.reset();
    manager.reset();
    settle();
    // A second manager on the same host knows the kept name only from what the first one saved.
    manager = ContextManager::create(sim.host);
    settle();
    ASSERT_TRUE(manager->isLoaded.get());
    EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{name})) << "saved and read back";
}

TEST_F(DesktopTabTest, RestoreAllReloadsTheListOnce0Point6SecondsLater) {
    desktopItem("One.txt");
    loadNumbered(1);
    keep(1, {"One.txt"});
    openTab(EditorTab::desktop);
    // Made after the tab has listed the Desktop, so it can appear only through the reload. That
    // makes the moment of the reload visible.
    desktopItem("Two.txt");
    QTest::mouseClick(tab().restoreAllButton(), Qt::LeftButton);
    advance(0.5);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"One.txt"}));
    // 0.5 s and 0.1 s reach the 0.6 s exactly.
    advance(0.1);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"One.txt", "Two.txt"}));
    EXPECT_EQ(window->tabHost()->desktopFiles().size(), 2u) << "the host's list is refilled";
    // The reload adds "Two.txt" to the tiles without keeping it.
    EXPECT_EQ(stored(1).desktopFileRules.fileNames, (std::vector<std::string>{"One.txt"}));
}

TEST_F(DesktopTabTest, ATabClosed0Point3SecondsAfterRestoreAllIsNeverTouched) {
    desktopItem("One.txt");
    loadNumbered(1);
    openTab(EditorTab::desktop);
    // A QPointer turns null when its widget is destroyed, so it can show that the tab is gone
    // without touching it.
    QPointer<QWidget> shown = &tab();
    QTest::mouseClick(tab().restoreAllButton(), Qt::LeftButton);
    advance(0.3);
    // The tab is left and then the whole window is released, both before the 0.6 s are over, so
    // the reload is still due when its tab no longer exists.
    window->setTab(EditorTab::general);
    settle();
    window.reset();
    settle();
    EXPECT_TRUE(shown.isNull());
    // The reload's time passes with the tab gone; under AddressSanitizer a touch of the freed tab fails here.
    advance(1.0);
    EXPECT_TRUE(shown.isNull());
}

// A switch moves folders into storage and brings others out while the tab stays on screen; once it has finished,
// whichever control asked for it, each tile is drawn with the kind its item has now, and the filter and the sort
// go by those kinds.
TEST_F(DesktopTabTest, AfterASwitchTheTilesShowTheKindsTheItemsHaveNow) {
    using K = FileTile::Kind;
    using Shown = std::vector<std::pair<std::string, K>>;
    struct Case {
        const char* name;
        bool fromHeader;  // the header's "Switch to this", or a switch asked for from outside the editor
        DesktopSettingsTab::KindFilter filter;
        DesktopSettingsTab::SortKey sort;
        Shown shown;
    };
    using F = DesktopSettingsTab::KindFilter;
    using S = DesktopSettingsTab::SortKey;
    // Each item changes its kind in the switch. "Notes" and "Shots.png" are folders until they go
    // into storage; then nothing lies at their Desktop URLs and the name decides, giving a
    // document and an image. "Archive" goes the other way, from a document to a folder. With stale
    // kinds, the folder filter would show "Notes" and "Shots.png" instead of "Archive".
    const Case cases[] = {
        {"header, all by name", true, F::all, S::name,
         {{"Archive", K::folder}, {"Notes", K::doc}, {"Plan.txt", K::doc}, {"Shots.png", K::image}}},
        {"header, folders", true, F::folder, S::name, {{"Archive", K::folder}}},
        {"header, by kind", true, F::all, S::kind,
         {{"Notes", K::doc}, {"Plan.txt", K::doc}, {"Archive", K::folder}, {"Shots.png", K::image}}},
        {"outside, all by name", false, F::all, S::name,
         {{"Archive", K::folder}, {"Notes", K::doc}, {"Plan.txt", K::doc}, {"Shots.png", K::image}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(desktop());
        // Context 1 is active and keeps two folders on the Desktop; context 2 keeps a folder and a document
        // that lie in context 1's storage.
        desktopItem("Notes", true);
        desktopItem("Shots.png", true);
        const auto hidden = HiddenStorage::hiddenStorageFolder(desktop(), id(1));
        stdfs::create_directories(hidden / "Archive");
        SimulatedHost::write(hidden / "Plan.txt", "x");
        loadNumbered(2, 1);
        keep(1, {"Notes", "Shots.png"});
        keep(2, {"Archive", "Plan.txt"});
        // The editor shows context 2 while context 1 is active, which gives the header's button a
        // context to switch to.
        manager->setSelectedContextID(id(2));
        openTab(EditorTab::desktop);
        // Filter and sort are set before the switch and not touched again, so a right result means
        // the tab applied them anew by itself.
        tab().setFilter(c.filter);
        tab().setSort(c.sort);
        settle();

        if (c.fromHeader) QTest::mouseClick(window->subHeader()->switchButton(), Qt::LeftButton);
        else manager->switchToContext(id(2), ContextManager::SwitchTrigger::manual);
        settle();
        // Both moves are confirmed first, as the expected kinds hold only once the files have
        // changed places.
        ASSERT_TRUE(stdfs::is_directory(desktop() / "Archive")) << "the switch brought the folder out";
        ASSERT_FALSE(stdfs::exists(desktop() / "Notes")) << "and hid the others";

        Shown shown;
        for (auto* tile : tab().tiles()) shown.emplace_back(tile->url().filename().string(), tile->kind());
        EXPECT_EQ(shown, c.shown);
        // What the person sees: each tile draws as a new tile of the kind its item has now, in the same place.
        const auto& tiles = tab().tiles();
        // The comparison above does not end the test when it fails, so the shorter length keeps
        // the index inside both lists.
        for (size_t i = 0; i < std::min(tiles.size(), c.shown.size()); ++i) {
            // A tile can report the new kind and still paint the old one, so the pixels are
            // compared as well. The reference tile shares the URL, mark, parent and geometry,
            // which leaves the kind as the difference that could show.
            FileTile expected(tiles[i]->url(), c.shown[i].second, tiles[i]->isSelected(), {},
                              tiles[i]->parentWidget());
            expected.setGeometry(tiles[i]->geometry());
            EXPECT_EQ(tiles[i]->grab().toImage(), expected.grab().toImage()) << c.shown[i].first;
        }
        window.reset();
        manager.reset();
        settle();
    }
}

TEST_F(DesktopTabTest, RevealStorageMakesTheFolderAndShowsIt) {
    auto viewer = std::make_shared<SimFileViewer>(sim.hostRoot);
    // Set before loadNumbered(), so the manager made there gets this viewer with its host.
    sim.host.fileViewer = viewer;
    desktopItem("One.txt");
    loadNumbered(1);
    openTab(EditorTab::desktop);
    QTest::mouseClick(tab().revealStorageButton(), Qt::LeftButton);
    const auto root = HiddenStorage::storageRoot(desktop());
    // Nothing has been hidden in this test, so the folder exists because the button made it.
    EXPECT_TRUE(stdfs::is_directory(root));
    // One request with one path: the outer list holds the requests, the inner one the paths of
    // each.
    EXPECT_EQ(viewer->requests(), (std::vector<std::vector<stdfs::path>>{{root}}));
}

// When nothing could show the folder, the button says so for two seconds (a second failure gets two of its own) and
// the switching log says so, naming the folder.
TEST_F(DesktopTabTest, RevealStorageThatNothingCouldShowSaysSoAtTheButtonAndInTheLog) {
    auto viewer = std::make_shared<SimFileViewer>(sim.hostRoot);
    sim.host.fileViewer = viewer;
    viewer->setAvailable(false);
    loadNumbered(1);
    openTab(EditorTab::desktop);
    DHButton* reveal = tab().revealStorageButton();
    EXPECT_EQ(reveal->title(), "Reveal Storage");
    // Loading may write log entries of its own, so the later checks count from here.
    const size_t logBefore = manager->logEntries.get().size();
    // The second click comes 1.2 s after the first, while the first message still shows.
    for (const double after : {0.0, 1.2}) {
        advance(after);
        QTest::mouseClick(reveal, Qt::LeftButton);
        settle();
        EXPECT_EQ(reveal->title(), "Couldn't Open");
        EXPECT_EQ(reveal->iconName(), "alert");
    }
    const auto root = HiddenStorage::storageRoot(desktop());
    const auto& log = manager->logEntries.get();
    // Each failed click adds an entry of its own, also when the button already shows the message.
    ASSERT_EQ(log.size(), logBefore + 2);
    EXPECT_EQ(log.back().message, "Couldn't show the hidden storage folder " + root.string() + " \u2014 nothing could open it");
    // This is 3.1 s after the first click, past the end of its two seconds, so the message is
    // still there only because the second click started the time again. The next step reaches 2.05
    // s after that click, and the usual title and icon return.
    advance(1.9);
    EXPECT_EQ(reveal->title(), "Couldn't Open");
    advance(0.15);
    EXPECT_EQ(reveal->title(), "Reveal Storage");
    EXPECT_EQ(reveal->iconName(), "folder");

    // Once something shows the folder, the button stays as it is and the log has nothing to add.
    viewer->setAvailable(true);
    QTest::mouseClick(reveal, Qt::LeftButton);
    settle();
    EXPECT_EQ(reveal->title(), "Reveal Storage");
    EXPECT_EQ(manager->logEntries.get().size(), logBefore + 2);
}

}  // namespace
}  // namespace nookery::test
