// The context strip, the gallery cards and the small texts the editor derives from stored values.
#include "EditorFixture.h"

#include "design/MiniDock.h"
#include "editor/ContextStrip.h"
#include "editor/DockArchiveSummaries.h"
#include "editor/EditorTab.h"
#include "editor/EditorText.h"
#include "editor/OverviewTab.h"
#include "editor/RoundedOverlay.h"
#include "engine/DockPersistentApps.h"
#include "support/DataFileObstruction.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace nookery::test {
namespace {

// Turns a plain (vertical) mouse wheel over the strip, `step` eighths of a degree a notch, until the row is at its
// end or `turns` notches have gone.
void turnWheelToTheEnd(SidewaysScrollArea* area, int step, int turns) {
    // The scroll bar is the one record of how far the row has moved. It keeps its range and value
    // even while it is hidden, so the tests read the position from it.
    QScrollBar* bar = area->horizontalScrollBar();
    // The limit on turns ends the loop even when the area ignores the wheel. Callers must
    // therefore check afterwards that the bar is at its maximum.
    for (int i = 0; i < turns && bar->value() < bar->maximum(); ++i) {
        const QPointF at(area->viewport()->rect().center());
        // The pixel delta is empty and the angle delta has no sideways part, so any sideways
        // movement comes from the area turning a vertical wheel into it. The minus sign means
        // towards the end of the row, and 120 is one ordinary notch of 15 degrees.
        QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -step), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the loop condition sees the bar as
        // this notch left it.
        QApplication::sendEvent(area->viewport(), &wheel);
    }
}

TEST_F(EditorTest, TenContextsScrollSidewaysWithTheWheelAndTheAddCardComesLast) {
    loadNumbered(10);
    auto& w = open();
    ContextStrip* strip = w.strip();
    ASSERT_FALSE(strip->cards().empty());
    EXPECT_EQ(strip->cards().front()->inputs().context.name, "Context 1");
    SidewaysScrollArea* area = strip->scrollArea();
    QScrollBar* bar = area->horizontalScrollBar();
    // With a maximum of 0 the wheel loop would stop at once and the check for the end of the row
    // would pass without a single turn.
    EXPECT_GT(bar->maximum(), 0) << "ten cards do not fit the window";
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // A plain mouse wheel (vertical) moves the row sideways until its end.
    turnWheelToTheEnd(area, 120, 40);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The add card is asked for only after scrolling, because the strip returns null for it while
    // it is too far from sight to be built.
    AddGalleryCard* add = strip->addCard();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(strip->cards().back()->inputs().context.name, "Context 10");
    // mapTo takes the scroll offset into account, so this is where the card appears in the
    // viewport. The check needs the whole card inside, not just an edge of it.
    const QRect addInViewport(add->mapTo(area->viewport(), QPoint(0, 0)), add->size());
    EXPECT_TRUE(area->viewport()->rect().contains(addInViewport)) << "the add card is reachable";
    EXPECT_GT(add->x(), strip->cards().back()->x());
    EXPECT_EQ(add->toolTip(), "Add a new context");

    // A redraw keeps the scroll position; a new context lands before the add card.
    QTest::mouseClick(add, Qt::LeftButton);
    settle();
    EXPECT_EQ(strip->countLine()->text(), QStringLiteral("11 saved \u00B7 0 active"));
    // The number in the new name follows the ten contexts already there, and the new card takes
    // the last place in the row.
    EXPECT_EQ(strip->cards().back()->inputs().context.name, "New Context 11");
    EXPECT_TRUE(strip->cards().back()->inputs().isSelected);
    // The add card is fetched from the strip again instead of reusing the earlier pointer, so the
    // check holds whether or not the redraw built a new widget.
    EXPECT_GT(strip->addCard()->x(), strip->cards().back()->x());
    // A redraw that jumped back to the start of the row would leave 0 here.
    EXPECT_GT(bar->value(), 0);
}

// The data folder stops taking writes (here a plain file stands where it was, which stops any process): the
// header stops claiming the contexts are saved and says why, until a save writes them.
TEST_F(EditorTest, TheHeaderShowsAFailedSaveUntilASaveWrites) {
    loadNumbered(6, 1);
    auto& w = open();
    ContextStrip* strip = w.strip();
    EXPECT_EQ(strip->countLine()->text(), QStringLiteral("6 saved \u00B7 1 active"));
    EXPECT_FALSE(strip->saveWarning()->isVisible());

    // The optional lets the test end the obstruction halfway through by resetting it, and still
    // ends it if an assertion leaves the test early.
    std::optional<DataFileObstruction> obstruction;
    obstruction.emplace(sim.dataFile(), DataFileObstruction::Kind::fileInPlaceOfTheFolder);
    // Each click asks for the add card anew, since the first click changes the row. Two additions
    // to the six loaded contexts make the eight counted below.
    QTest::mouseClick(strip->addCard(), Qt::LeftButton);
    QTest::mouseClick(strip->addCard(), Qt::LeftButton);
    advance(1);
    // While the write fails the line counts "contexts" and not "saved", yet both additions are
    // still in the count: the failure does not drop them from memory.
    EXPECT_EQ(strip->countLine()->text(), QStringLiteral("8 contexts \u00B7 1 active"));
    ASSERT_TRUE(strip->saveWarning()->isVisible());
    EXPECT_TRUE(strip->saveWarning()->text().startsWith(QStringLiteral("Changes not saved: ")));
    // This is the system's wording for a path that runs through a plain file as if it were a
    // folder, so it shows that the real cause reaches the header.
    EXPECT_TRUE(strip->saveWarning()->text().contains(QStringLiteral("Not a directory")));
    // Plain text keeps characters in the error message from being read as markup.
    EXPECT_EQ(strip->saveWarning()->textFormat(), Qt::PlainText);

    obstruction.reset();
    // Nothing is edited after the obstruction ends, so only the manager's own timed retry can
    // write the data and clear the warning.
    advance(ContextManager::kSaveRetrySeconds);
    EXPECT_EQ(strip->countLine()->text(), QStringLiteral("8 saved \u00B7 1 active"));
    EXPECT_FALSE(strip->saveWarning()->isVisible());
}

// A thousand contexts: the strip builds the cards a person can see (and a few beyond), is as wide as all of
// them, and builds the far ones when the wheel brings them near; a click there selects that context.
TEST_F(EditorTest, ManyContextsBuildOnlyTheCardsInSightAndTheRestOnScrolling) {
    loadNumbered(1000);
    auto& w = open();
    ContextStrip* strip = w.strip();
    // cards() lists the cards built so far, not one for each context, so its size measures how
    // much the strip has built.
    const auto first = strip->cards();
    ASSERT_FALSE(first.empty());
    EXPECT_LE(first.size(), 12u) << "only the cards near sight are built";
    EXPECT_EQ(first.front()->inputs().context.name, "Context 1");
    EXPECT_EQ(strip->addCard(), nullptr) << "the add card is far away";
    SidewaysScrollArea* area = strip->scrollArea();
    QScrollBar* bar = area->horizontalScrollBar();
    // The bar's maximum is the content width less the viewport width. A thousand card widths less
    // the viewport is thus the least it can be if the unbuilt cards have their room reserved.
    EXPECT_GE(bar->maximum(), 1000 * GalleryCard::cardWidth - area->viewport()->width());

    // The wheel, turned far enough, brings the end of the row.
    turnWheelToTheEnd(area, 1200, 4000);
    // Each turn here is worth ten ordinary notches. This assertion tells a row that reached its
    // end from a loop that merely ran out of turns.
    ASSERT_EQ(bar->value(), bar->maximum());
    settle();
    const auto last = strip->cards();
    ASSERT_FALSE(last.empty());
    EXPECT_LE(last.size(), 12u);
    EXPECT_EQ(last.back()->inputs().context.name, "Context 1000");
    ASSERT_NE(strip->addCard(), nullptr);
    for (GalleryCard* card : last) {
        const QRect inViewport(card->mapTo(area->viewport(), QPoint(0, 0)), card->size());
        // Half the viewport reaches from its centre to its edge, and three card widths are allowed
        // beyond. With a viewport 900 wide and cards 180 wide, a card's centre may lie less than
        // 450 + 540 = 990 from the middle.
        EXPECT_LT(std::abs(inViewport.center().x() - area->viewport()->rect().center().x()),
                  area->viewport()->width() / 2 + 3 * GalleryCard::cardWidth)
            << "built cards sit in or near sight";
    }

    QTest::mouseClick(last.back(), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.selection(), id(1000));
    // The window's selection and the manager's stored one must agree after the click.
    EXPECT_EQ(manager->selectedContextID.get(), id(1000));
    EXPECT_EQ(bar->value(), bar->maximum()) << "the selection redraw keeps the place";
    EXPECT_TRUE(strip->cards().back()->inputs().isSelected);
}

TEST_F(EditorTest, CardsShowTheirCaptionSeedAndDockPlacement) {
    DockPersistentApps::TileList tiles;
    for (const char* app : {"A", "B", "C", "D", "E"})
        tiles.push_back(DockPersistentApps::tile(URL::fileURL(std::string("/Applications/") + app + ".app")));
    // A spacer and a tile with no content follow the five apps, so the archive holds seven tiles
    // while the card must count 5.
    tiles.push_back({{"tile-type", plist::Value(std::string("spacer-tile"))}});
    tiles.push_back({});
    ContextProfile c = ContextProfile::make("Work", "briefcase");
    c.dockConfig.pinnedApps = *DockPersistentApps::encode(tiles);
    c.dockConfig.position = DockPosition::left;
    GalleryCard card({c, true, true, QStringLiteral("\u2318\u23031"), std::nullopt, {}}, nullptr);
    EXPECT_EQ(card.appCount(), 5);
    EXPECT_EQ(card.caption(), QStringLiteral("Manual \u00B7 5 apps"));
    EXPECT_EQ(card.miniDock()->count(), 5);
    // A Dock on the left sits 6 pixels in from the card's left edge. The second card below checks
    // the same margin on the right.
    EXPECT_EQ(card.miniDock()->x(), 6);
    EXPECT_EQ(card.size(), QSize(180, 132));
    EXPECT_EQ(card.edge()->strokeWidth(), 1.5);

    // These three bytes are not a readable archive. The card must treat that as no apps, dropping
    // the count from its caption, and still follow the Dock position.
    c.dockConfig.pinnedApps = {1, 2, 3};
    c.dockConfig.position = DockPosition::right;
    GalleryCard broken({c, false, false, std::nullopt, std::nullopt, {}}, nullptr);
    EXPECT_EQ(broken.appCount(), 0);
    EXPECT_EQ(broken.caption(), "Manual");
    // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the outer edge: 180
    // - 6 = 174.
    EXPECT_EQ(broken.miniDock()->geometry().right() + 1, 180 - 6);
    EXPECT_EQ(broken.edge()->strokeWidth(), 1.0);
}

// A large Dock is read once, on a pool thread: cards of contexts sharing its archive show their count when it is
// there, without the main thread reading it.
TEST_F(EditorTest, ALargeDockIsReadOnceOffTheMainThreadAndItsCountShownWhenReady) {
    DockPersistentApps::TileList tiles;
    for (int i = 0; i < 1500; ++i)
        tiles.push_back(DockPersistentApps::tile(URL::fileURL("/Applications/App " + std::to_string(i) + ".app")));
    ContextProfile c = ContextProfile::make("Work", "briefcase");
    c.dockConfig.pinnedApps = *DockPersistentApps::encode(tiles);
    // An archive within this limit would not test the pool thread, so the test first makes sure
    // that 1500 tiles exceed it.
    ASSERT_GT(c.dockConfig.pinnedApps.size(), DockArchiveSummaries::kReadInPlaceBytes);
    ContextProfile twin = c;  // captured from the same Dock: the same bytes
    // With different ids the two contexts share nothing but equal bytes, so a shared result has to
    // be found by the archive and not by the context.
    twin.id = UUID::random();

    GalleryCard card({c, false, false, std::nullopt, std::nullopt, {}}, nullptr);
    // Both cards are built before the read is finished, so they start without a count and have to
    // be updated later, not merely find a ready result.
    GalleryCard other({twin, false, false, std::nullopt, std::nullopt, {}}, nullptr);
    EXPECT_EQ(card.appCount(), 0) << "not read on the main thread";
    EXPECT_EQ(card.caption(), "Manual");
    // This waits for the pool thread. Without it the checks below would race with the read.
    DockArchiveSummaries::shared().finishPendingReads();
    for (GalleryCard* shown : {&card, &other}) {
        EXPECT_EQ(shown->appCount(), 1500);
        EXPECT_EQ(shown->caption(), QStringLiteral("Manual \u00B7 1500 apps"));
        EXPECT_EQ(shown->miniDock()->count(), 1500);
    }
    const auto summary = DockArchiveSummaries::shared().summary(c.dockConfig.pinnedApps);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary, DockArchiveSummaries::shared().summary(twin.dockConfig.pinnedApps)) << "read once";
    EXPECT_EQ(summary->entries.size(), 1500u);
}

TEST(EditorTextTest, CaptionsCountRulesAndApps) {
    struct Case {
        size_t rules;
        int apps;
        const char* caption;
    };
    // No rules reads "Manual", a count of one takes the singular, and zero apps leave out the
    // second part with its dot.
    for (const Case& c : {Case{0, 0, "Manual"}, Case{1, 0, "1 rule"}, Case{3, 5, "3 rules \u00B7 5 apps"},
                          Case{0, 1, "Manual \u00B7 1 app"}, Case{2, 12, "2 rules \u00B7 12 apps"}})
        EXPECT_EQ(galleryCaption(c.rules, c.apps), QString::fromUtf8(c.caption));
}

TEST(EditorTextTest, WholeNumbersDropTheFractionWithoutLeavingTheDoubleRange) {
    struct Case {
        double value;
        const char* text;
    };
    // The fraction is cut towards zero, so -3.9 gives -3 and -0.5 gives 0 without a minus sign.
    // The last value lies below the smallest 64-bit integer, about -9.22e18, so going through such
    // an integer could not produce it.
    for (const Case& c : {Case{800.7, "800"}, Case{1512, "1512"}, Case{-3.9, "-3"}, Case{-0.5, "0"},
                          Case{-9.3e18, "-9300000000000000000"}})
        EXPECT_EQ(wholeNumberText(c.value), QString::fromLatin1(c.text)) << c.value;
    const QString huge = wholeNumberText(1e300);
    // 1e300 is a one and 300 zeros, hence 301 digits. Only the first 16 are compared, because the
    // nearest double is not exactly that power of ten.
    EXPECT_EQ(huge.size(), 301);
    EXPECT_TRUE(huge.startsWith("1000000000000000"));
    EXPECT_EQ(wholeNumberText(std::numeric_limits<double>::quiet_NaN()), "nan");
    DockConfig dock;
    dock.position = DockPosition::left;
    dock.size = 48.9;
    EXPECT_EQ(dockHint(dock), "Left, 48px");
}

TEST(EditorTextTest, OutsideNamesBecomeOneLineAndMenusKeepTheirAmpersands) {
    EXPECT_EQ(oneLine("a\tb\nc"), "a b c");
    // Qt menus take a single ampersand as the mark of a shortcut letter and a tab as the start of
    // the shortcut column. The first is doubled and the second becomes a space, while the angle
    // brackets stay as they are.
    EXPECT_EQ(menuText("R&D\t<b>"), "R&&D <b>");
}

TEST(EditorTabTest, RawValuesTitlesAndIconsFollowTheTabOrder) {
    QStringList raws, titles;
    for (EditorTab tab : kAllEditorTabs) {
        raws << rawValue(tab);
        titles << title(tab);
        // Each raw value must lead back to its own tab.
        EXPECT_EQ(editorTabFromRawValue(rawValue(tab)), tab);
    }
    EXPECT_EQ(raws, (QStringList{"overview", "general", "desktop", "apps", "dock", "automations"}));
    EXPECT_EQ(titles, (QStringList{"Overview", "General", "Desktop", "Apps", "Dock", "Automations"}));
    // The lookup is case-sensitive: a title is not accepted in place of a raw value, and unknown
    // text gives no tab instead of a default one.
    EXPECT_EQ(editorTabFromRawValue("Overview"), std::nullopt);
    EXPECT_EQ(icon(EditorTab::apps), "square.stack");
}

TEST_F(EditorTest, TheOverviewCountsAndHintsFollowTheStoredContext) {
    load({{uuid(1), "Work", "briefcase",
           R"(,"desktopFileRules":{"fileNames":["a","b","c","d","e","f","g","h","i","j","k","l"]},)"
           R"("launchApps":[{"bundleID":"x","bundlePath":"/Applications/X.app","name":"X"}],)"
           R"("disabledApps":[{"bundleID":"y","bundlePath":"/Applications/Y.app","name":"Y","askBeforeQuit":true},)"
           R"({"bundleID":"z","bundlePath":"/Applications/Z.app","name":"Z","askBeforeQuit":false}])"}});
    auto& w = open();
    OverviewTab* overview = w.overview();
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->conflictBanner(), nullptr);
    // The sketch stops at nine of the twelve file names, while the tile below still counts all 12.
    EXPECT_EQ(overview->sketchCount(), 9);
    std::vector<std::pair<QString, QString>> shown;
    for (auto* tile : overview->tiles()) shown.push_back({tile->value(), tile->hint()});
    // Fields absent from the stored context show their defaults, such as "Bottom, 48px" for the
    // Dock. Both apps to quit are counted, whether or not they ask first.
    EXPECT_EQ(shown, (std::vector<std::pair<QString, QString>>{{"0", "not captured"},
                                                                {"12", "files visible"},
                                                                {"0", "Bottom, 48px"},
                                                                {"0", "none set"},
                                                                {"1", "app launches"},
                                                                {"2", "apps quit"}}));
}

TEST_F(EditorTest, RedrawingTheOverviewKeepsOneSetOfCounterTiles) {
    loadNumbered(3);
    auto& w = open();
    for (int click = 0; click < 12; ++click) {
        // The remainder walks through the three cards in turn, four rounds in twelve clicks, so
        // contexts shown before are drawn again.
        QTest::mouseClick(w.strip()->cards()[std::size_t(click % 3)], Qt::LeftButton);
        settle();
        // StatTile has no meta-object of its own, so findChildren cannot tell it from any widget.
        std::vector<StatTile*> all;
        // The search covers the whole window and not just the overview's own list, so tiles left
        // behind by an earlier redraw are found even when hidden.
        for (QWidget* child : w.findChildren<QWidget*>())
            if (auto* tile = dynamic_cast<StatTile*>(child)) all.push_back(tile);
        int visible = 0;
        // isVisibleTo asks whether the tile would show if the window did, so the count does not
        // depend on the window being on screen.
        for (auto* tile : all) visible += tile->isVisibleTo(&w);
        // If a redraw left its old tiles alive, there would be 12 instead of 6.
        ASSERT_EQ(all.size(), 6u) << "after " << click + 1 << " clicks";
        EXPECT_EQ(visible, 6);
        for (auto* tile : all)
            EXPECT_NE(std::find(w.overview()->tiles().begin(), w.overview()->tiles().end(), tile),
                      w.overview()->tiles().end()) << "a tile the overview no longer shows is still there";
    }
}

}  // namespace
}  // namespace nookery::test
