// The Dock tab: the empty state, the property cards and their writes, the pinned-app list (moves through the
// list model, adds, removes), an archive that cannot be read, and the apply card.
#include "TabsFixture.h"

#include "design/DHButton.h"
#include "design/DHSegmented.h"
#include "design/DHToggle.h"
#include "design/MiniDock.h"
#include "support/XvfbDisplay.h"
#include "tabs/PinnedAppEdits.h"

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>
#include <QListView>
#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <QSlider>
#include <QTest>

#include "platform/PreferencesDomain.h"
#include "support/HangLimit.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace nookery::test {
namespace {

using DockPersistentApps::TileList;

// Drives the Dock tab against a simulated Dock and compares the widgets with what ends up in the
// stored context. A test loads numbered contexts, writes a Dock layout into one of them, opens the
// tab, acts through a click, an event or a direct call, and then settles before it reads the
// stored profile again. The fixture's helpers supply the layouts and two ways to reorder rows: a
// drop handed straight to the list model, and a real mouse drag that needs a working window
// system. Simulated time moves only where a test advances it, which makes the two-second button
// outcomes and the fades exact. The last test needs no tab and checks the matching of app URLs on
// bare tile lists.
class DockTabTest : public TabsTest {
protected:
    DockSettingsTab& tab() { return body<DockSettingsTab>(); }

    // Writes the layout straight into the profile of context `n`, without the capture button.
    // `more` runs after the pinned apps are set, so it can change any other field or even replace
    // the archive; left empty, it is skipped.
    void capture(int n, const TileList& tiles, const std::function<void(DockConfig&)>& more = {}) {
        edit(n, [&](ContextProfile& c) {
            c.dockConfig.pinnedApps = archive(tiles);
            if (more) more(c.dockConfig);
        });
    }
    // A drop of the list's own row `row` before row `destination`, as the list's drag hands it to the model.
    void dropRow(int row, int destination) {
        auto* model = tab().pinnedModel();
        // Qt hands ownership of the mime data to the caller, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(model->mimeData({model->index(row)}));
        // With an invalid parent, Qt reads `destination` as the row to insert before, counted
        // while the dragged row is still in place. A value equal to the row count means behind the
        // last row.
        model->dropMimeData(data.get(), Qt::MoveAction, destination, 0, QModelIndex());
        settle();
    }
    // Drags row `row` with the mouse and lets go at `dropAt` (viewport coordinates) of the list, as a person does:
    // press, move past the drag distance, then the move and release that the drag's own loop receives.
    void dragRow(int row, QPoint dropAt) {
        // The fatal assertions in this helper return from the helper only; the calling test goes
        // on to its own checks.
        QListView* list = tab().pinnedList();
        // The list may sit below the visible part of a scroll area, where mouse events sent to the
        // window would miss it. Every enclosing scroll area is asked, since they can be nested.
        for (QWidget* up = list->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(list);
        // Scrolling moves the widgets, so the layout has to come to rest before any position is
        // measured.
        settle();
        QWidget* viewport = list->viewport();
        QWidget* top = list->window();
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint start = list->visualRect(tab().pinnedModel()->index(row)).center();
        bool dropped = false;
        // A Qt drag runs a nested event loop and does not return to the mouse move that started it
        // until the drag ends. The final moves and the release therefore have to be queued
        // beforehand; this zero timer fires inside that loop.
        QTimer::singleShot(0, top, [&] {
            // The events go to the window rather than the viewport, so the drop point has to be in
            // the top-level widget's coordinates.
            const QPoint at = viewport->mapTo(top, dropAt);
            QTest::mouseMove(window, at);
            QTest::mouseMove(window, at);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
            dropped = true;
        });
        // Only a safety net: a drag that never started or never ended is cancelled instead of hanging the test. It
        // goes with this function, so it never fires into a later test.
        QTimer safetyNet;
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, top, [&] { QTest::keyClick(window, Qt::Key_Escape); });
        safetyNet.start(kHangLimit);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        // The first step stays below Qt's usual start distance of 10 pixels, the second goes well
        // past it. The second sendEvent returns only when the drag is over.
        for (const QPoint step : {QPoint(0, 2), QPoint(0, 40)}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(start + step), QPointF(viewport->mapToGlobal(start + step)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        // No event loop runs between the press and this line unless a drag opens one, so a false
        // flag means that the timer never had its chance.
        ASSERT_TRUE(dropped) << "the drag did not start";
        settle();
    }
};

TEST_F(DockTabTest, OneDragOfAPinnedAppMovesItOnce) {
    // The offscreen platform ends every drag before it starts, so this test runs itself again on an X server of
    // its own, where the drag runs as it does for a person.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // The test is skipped, not failed, on a machine without the X server program.
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb"})) GTEST_SKIP() << missing->toStdString() << " is not installed";
        XvfbDisplay x;
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        QProcess child;
        // Merged channels put the child's failure messages and its error output into the one
        // string that is shown when a check below fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter limits the child to this very test. On the xcb platform the child passes over
        // this branch and does the dragging, which ends the recursion.
        x.start(child, QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DockTabTest.OneDragOfAPinnedAppMovesItOnce")});
        ASSERT_TRUE(child.waitForFinished(kHangLimitMs));
        const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output;
        // Exit code 0 alone is not enough: a child that skipped the test or matched no test would
        // also return it. This line of the summary shows that one test ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    // `row` is the row to drag, `onto` the row to let go over, and `below` picks the lower or
    // upper edge of that row. `expected` lists all tiles, with "S" for a spacer.
    struct Case {
        const char* what;
        int row;
        int onto;
        bool below;
        std::vector<std::string> expected;
    };
    // Rows count apps only: Mail is 0, Safari 1, Slack 2, although Slack is the fourth tile.
    // Dropping Mail below Safari means before row 2, which is Slack's tile, so Mail lands behind
    // the spacer. A second move or a removal by the view after the drop would show up as a
    // different list.
    const std::vector<Case> cases = {
        {"Mail below Slack", 0, 2, true, {"Safari", "S", "Slack", "Mail"}},
        {"Slack above Mail", 2, 0, false, {"Slack", "Mail", "Safari", "S"}},
        {"Mail below Safari", 0, 1, true, {"Safari", "S", "Mail", "Slack"}},
    };
    loadNumbered(1);
    openTab(EditorTab::dock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same layout again, because the previous drag has changed the
        // stored one.
        capture(1, {appTile("Mail"), appTile("Safari"), spacerTile(), appTile("Slack")});
        ASSERT_EQ(tab().pinnedModel()->rowCount(), 3);
        const QRect onto = tab().pinnedList()->visualRect(tab().pinnedModel()->index(c.onto));
        // Three pixels inside the edge is close enough for Qt's item views to read the drop as
        // between two rows; the middle of a row would count as a drop onto it.
        dragRow(c.row, c.below ? QPoint(onto.center().x(), onto.bottom() - 3) : QPoint(onto.center().x(), onto.top() + 3));
        EXPECT_EQ(storedLayout(1), c.expected);
    }
}

// A spacer or malformed tile gives no row but keeps its place in the archive, so row numbers must
// be translated to tile positions before anything moves.
TEST_F(DockTabTest, PinnedAppMovesMapRowsOnlyThroughTilesThatGiveARow) {
    struct Case {
        const char* what;
        TileList tiles;
        int row;
        int destination;
        std::vector<std::string> expected;
    };
    // In the first case the rows are A, B, C and destination 2 is C, so A is taken out and put
    // before C: S, B, A, C. A destination equal to the row count goes behind the very last tile,
    // even a trailing spacer, as in B, S, A. Row 5 of a two-row list has no index, and the layout
    // stays as it is.
    const std::vector<Case> cases = {
        {"A to 2 over a spacer", {appTile("A"), spacerTile(), appTile("B"), appTile("C")}, 0, 2, {"S", "B", "A", "C"}},
        {"C to the start", {appTile("A"), spacerTile(), appTile("B"), appTile("C")}, 2, 0, {"C", "A", "S", "B"}},
        {"A to the end", {appTile("A"), spacerTile(), appTile("B"), appTile("C")}, 0, 3, {"S", "B", "C", "A"}},
        {"A behind a trailing spacer", {appTile("A"), appTile("B"), spacerTile()}, 0, 2, {"B", "S", "A"}},
        {"B over a malformed tile", {appTile("A"), malformedTile(), appTile("B")}, 1, 0, {"B", "A", "Broken"}},
        {"A past a malformed tile", {appTile("A"), malformedTile(), appTile("B"), appTile("C")}, 0, 2,
         {"Broken", "B", "A", "C"}},
        {"a row beyond the list", {appTile("A"), appTile("B")}, 5, 0, {"A", "B"}},
    };
    loadNumbered(1);
    openTab(EditorTab::dock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture(1, c.tiles);
        dropRow(c.row, c.destination);
        EXPECT_EQ(storedLayout(1), c.expected);
    }
}

TEST_F(DockTabTest, TheRowsListOnlyAppTilesAndRemoveTakesEveryTileOfThatApp) {
    loadNumbered(1);
    // Five tiles give three rows: the spacer and the malformed tile are left out, while both tiles
    // of A are listed.
    capture(1, {appTile("A"), spacerTile(), malformedTile(), appTile("B"), appTile("A")});
    openTab(EditorTab::dock);
    const auto& entries = tab().pinnedModel()->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(tab().pinnedSection()->subtitleView()->text(),
              "Drag to reorder. 3 apps currently in this context's Dock.");
    // A row takes 46 pixels and the list adds 8, so three rows need 146.
    EXPECT_EQ(tab().pinnedList()->height(), 3 * 46 + 8);
    // Removing the first A also takes the last tile, which is the same app. The spacer and the
    // malformed tile stay in the archive although they were never listed.
    tab().removePinnedApp(entries[0]);
    settle();
    EXPECT_EQ(storedLayout(1), (std::vector<std::string>{"S", "Broken", "B"}));
    EXPECT_EQ(tab().pinnedSection()->subtitleView()->text(),
              "Drag to reorder. 1 app currently in this context's Dock.");
    EXPECT_EQ(DockSettingsTab::listHeight(1), 54);
    EXPECT_EQ(DockSettingsTab::listHeight(5), 238);
    // Five rows still follow the formula with 5 * 46 + 8 = 238. Six would need 284 but get 280, so
    // the height stops growing with the row count.
    EXPECT_EQ(DockSettingsTab::listHeight(6), 280);
}

TEST_F(DockTabTest, AddingAppsSkipsThosePinnedAndAppendsAfterTrailingTiles) {
    loadNumbered(1);
    const std::string mail = sim.workspace->installApplication("com.apple.mail", "Mail");
    const std::string notes = sim.workspace->installApplication("com.apple.Notes", "Notes");
    // The tile is built from the installed path, so its URL text equals the one the chosen app
    // will produce and Mail counts as already pinned.
    capture(1, {DockPersistentApps::tile(URL::fileURL(mail)), spacerTile()});
    openTab(EditorTab::dock);
    // The choice has to be queued before the click, since the click is what asks for it. It holds
    // one pinned app and one new one, so a single add covers both outcomes.
    chosenApps.push_back(Paths{mail, notes});
    QTest::mouseClick(tab().addAppButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedLayout(1), (std::vector<std::string>{"Mail", "S", "Notes"}));
    const auto entries = tab().pinnedModel()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].bundleID, std::optional<std::string>("com.apple.Notes"));
    // The id keeps the final slash of the app's directory URL, the form in which chosen apps are
    // compared with pinned ones.
    EXPECT_EQ(entries[1].id.back(), '/');
}

TEST_F(DockTabTest, AnUnreadableArchiveIsShownAsSuchAndNeverReplaced) {
    loadNumbered(1);
    // The bytes must not be empty: an empty field means that nothing was captured and would bring
    // up the empty state instead.
    const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
    edit(1, [&](ContextProfile& c) { c.dockConfig.pinnedApps = garbage; });
    openTab(EditorTab::dock);
    EXPECT_TRUE(tab().unreadableText()->isVisible());
    EXPECT_FALSE(tab().pinnedEmptyText()->isVisible());
    EXPECT_FALSE(tab().addAppButton()->isEnabled());
    EXPECT_TRUE(tab().preview()->isVisible());
    EXPECT_EQ(tab().preview()->dock()->count(), 0);
    // The add button is disabled, so the tab's methods are called directly to show that they
    // refuse by themselves. An app is queued as well, so that an unchanged archive cannot be put
    // down to an empty choice.
    tab().movePinnedApps({0}, 1);
    chosenApps.push_back(Paths{sim.workspace->installApplication("com.apple.mail", "Mail")});
    tab().addApps();
    settle();
    EXPECT_EQ(stored(1).dockConfig.pinnedApps, garbage) << "the captured layout stays as it was";
}

TEST_F(DockTabTest, TheIconSizeIsShownAsStoredAndOnlyAMovementWritesIt) {
    loadNumbered(1);
    // Size 8 lies below the slider's lowest value of 16. The label shows the stored number while
    // the handle rests at 16, and that clamping must not be taken for a movement by the user.
    capture(1, {appTile("A")}, [](DockConfig& d) { d.size = 8; });
    // Timers started by the edit above get time to run out, so the count that follows is a steady
    // baseline for spotting a save requested by opening the tab.
    advance(1.0);
    const size_t timers = sim.executor->pendingTimerCount();
    openTab(EditorTab::dock);
    EXPECT_EQ(tab().sizeCard()->valueText()->text(), "8 px");
    EXPECT_EQ(tab().sizeCard()->slider()->value(), 16 * DockSliderCard::stepsPerPoint);
    EXPECT_EQ(stored(1).dockConfig.size, 8.0) << "showing the value does not write it back";
    EXPECT_EQ(sim.executor->pendingTimerCount(), timers) << "and asks for no save";

    // One point is 100 slider steps, so 4790 is stored as 47.9. The label cuts off the fraction
    // and does not round: it reads 47, not 48.
    tab().sizeCard()->slider()->setValue(4790);
    settle();
    EXPECT_EQ(stored(1).dockConfig.size, 47.9);
    EXPECT_EQ(tab().sizeCard()->valueText()->text(), "47 px");
    EXPECT_EQ(tab().sizeCard()->slider()->value(), 4790);
}

// Turning the wheel over the tab scrolls it, even as the Icon Size slider passes under the pointer; the slider
// takes the wheel only once it has focus.
TEST_F(DockTabTest, TheWheelOverAnUnfocusedSliderScrollsTheTabAndChangesNothing) {
    loadNumbered(1);
    capture(1, {appTile("A"), appTile("B"), appTile("C")}, [](DockConfig& d) { d.size = 56; });
    openTab(EditorTab::dock);
    QSlider* slider = tab().sizeCard()->slider();
    QScrollArea* area = nullptr;
    // Stops at the nearest enclosing scroll area, the first to receive a wheel event that the
    // slider passes on.
    for (QWidget* up = slider->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea*>(up);
    ASSERT_TRUE(area);
    // Starting at the top makes any downward scroll visible as a value above 0.
    area->verticalScrollBar()->setValue(0);
    settle();
    const int before = slider->value();
    auto turn = [&](int notches) {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // One wheel notch is 120 units, and a negative vertical value turns towards the user,
        // which scrolls down.
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt passes an ignored wheel event on to the parent widgets. Sending it to the slider
        // therefore tests both the slider's refusal and the scroll area's response.
        QApplication::sendEvent(slider, &wheel);
        settle();
    };
    turn(1);
    EXPECT_EQ(slider->value(), before);
    EXPECT_EQ(stored(1).dockConfig.size, 56.0);
    EXPECT_FALSE(slider->hasFocus()) << "the wheel gives no focus";
    // Without a scrollable range the next check could not succeed, so this separates a tab that is
    // too short from a wheel event that got lost.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the tab scrolled";

    // The same turn is repeated with focus as a control: it shows that the event is able to move
    // the slider and that focus made the difference.
    slider->setFocus();
    turn(1);
    EXPECT_NE(slider->value(), before) << "a focused slider takes the wheel";
    EXPECT_NE(stored(1).dockConfig.size, 56.0);
}

TEST_F(DockTabTest, CardsWriteTheirFieldsAndLeaveTheOthers) {
    loadNumbered(1);
    capture(1, {appTile("A")}, [](DockConfig& d) {
        d.position = DockPosition::right;
        // This is none of the values the segments stand for, so no segment may appear selected.
        // The odd large size of 99 is a marker that has to survive the writes to the other fields.
        d.pinning = "sideways";
        d.largeSize = 99;
    });
    openTab(EditorTab::dock);
    auto* position = tab().positionCard()->control();
    EXPECT_TRUE(position->segment(2)->isSelected());
    EXPECT_EQ(tab().preview()->dock()->position(), DockPosition::right);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tab().pinningCard()->control()->segment(i)->isSelected());
    // Three cards are clicked before anything settles, so each write has to build on the one
    // before; a write from an older copy of the settings would undo its neighbour.
    QTest::mouseClick(position->segment(1), Qt::LeftButton);
    QTest::mouseClick(tab().pinningCard()->control()->segment(1), Qt::LeftButton);
    auto* magnification = tab().toggleCards()[0];
    EXPECT_FALSE(magnification->badge()->isOn());
    QTest::mouseClick(magnification->toggle(), Qt::LeftButton);
    settle();
    const auto dock = stored(1).dockConfig;
    EXPECT_EQ(dock.position, DockPosition::left);
    EXPECT_EQ(dock.pinning, "middle");
    EXPECT_TRUE(dock.magnificationEnabled);
    EXPECT_EQ(dock.largeSize, 99.0);
    EXPECT_TRUE(magnification->badge()->isOn());
}

// A Dock domain that has settings for a few of the Dock's keys only, as a desktop's own dock does.
class PartialDockDomain final : public PreferencesDomain {
public:
    PartialDockDomain(std::shared_ptr<PreferencesDomain> inner, std::set<std::string, std::less<>> held)
        : inner_(std::move(inner)), held_(std::move(held)) {}
    // Values are read and written through the wrapped domain unchanged; only the question of which
    // keys exist gets a different answer.
    std::unique_ptr<PreferencesValues> open() const override { return inner_->open(); }
    // The transparent comparator of the set lets a string_view be looked up without building a
    // std::string first.
    bool holdsKey(std::string_view key) const override { return held_.count(key) > 0; }

private:
    // Shared ownership keeps the wrapped domain alive once the host's own pointer has been
    // replaced by the wrapper.
    std::shared_ptr<PreferencesDomain> inner_;
    std::set<std::string, std::less<>> held_;
};

TEST_F(DockTabTest, CardsOfSettingsTheDesktopLacksAreDisabledAndKeepTheirValue) {
    // The wrapper takes its copy of the current pointer before the assignment replaces it. It is
    // in place before the tab opens, so the cards are built against the reduced set of keys.
    sim.host.dockPreferences = std::make_shared<PartialDockDomain>(
        sim.host.dockPreferences, std::set<std::string, std::less<>>{"persistent-apps", "orientation", "autohide"});
    loadNumbered(1);
    capture(1, {appTile("A")}, [](DockConfig& d) { d.magnificationEnabled = false; });
    openTab(EditorTab::dock);

    const QString lacking = QStringLiteral("This desktop has no such setting.");
    EXPECT_TRUE(tab().positionCard()->isEnabled());
    EXPECT_TRUE(tab().positionCard()->toolTip().isEmpty());
    EXPECT_FALSE(tab().sizeCard()->isEnabled());
    EXPECT_EQ(tab().sizeCard()->toolTip(), lacking);
    EXPECT_FALSE(tab().pinningCard()->isEnabled());
    const std::vector<bool> held{false, true, false, false, false, false};  // only Auto-hide
    // Fatal, because the loop below indexes the cards by the length of `held`.
    ASSERT_EQ(tab().toggleCards().size(), held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(tab().toggleCards()[i]->isEnabled(), held[i]) << i;
        EXPECT_EQ(tab().toggleCards()[i]->toolTip(), held[i] ? QString() : lacking) << i;
    }

    // A click on a disabled card changes nothing; one on a card the desktop has still writes.
    QTest::mouseClick(tab().toggleCards()[0]->toggle(), Qt::LeftButton);
    QTest::mouseClick(tab().toggleCards()[1]->toggle(), Qt::LeftButton);
    QTest::mouseClick(tab().pinningCard()->control()->segment(0), Qt::LeftButton);
    settle();
    const auto dock = stored(1).dockConfig;
    EXPECT_FALSE(dock.magnificationEnabled);
    EXPECT_TRUE(dock.autohide);
    EXPECT_EQ(dock.pinning, "end");
}

TEST_F(DockTabTest, WithoutACaptureOnlyTheEmptyStateShowsAndACaptureFillsTheTab) {
    loadNumbered(1);
    openTab(EditorTab::dock);
    EXPECT_TRUE(tab().emptyState()->isVisible());
    EXPECT_FALSE(tab().preview()->isVisible());
    EXPECT_FALSE(tab().pinnedSection()->isVisible());
    EXPECT_FALSE(tab().applyCard()->isVisible());
    EXPECT_EQ(tab().captureButton()->title(), "Capture Current");

    // A Dock with no layout to capture: nothing is stored, and the button says so for two seconds.
    QTest::mouseClick(tab().captureButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tab().captureButton()->title(), "Nothing Found");
    EXPECT_EQ(tab().captureButton()->iconName(), "alert");
    EXPECT_TRUE(tab().emptyState()->isVisible());
    EXPECT_TRUE(stored(1).dockConfig.pinnedApps.empty());
    advance(2.0);
    EXPECT_EQ(tab().captureButton()->title(), "Capture Current");

    plist::Dictionary domain;
    // The spacer is captured too, but the preview's count of 1 further down takes in Safari alone.
    domain["persistent-apps"] = plist::Array{plist::Value(appTile("Safari")), plist::Value(spacerTile())};
    domain["orientation"] = "left";
    // The domain is written only now, so that the first click found no layout and the second one
    // does.
    sim.dock->writeDomain(domain);
    QTest::mouseClick(tab().captureButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tab().captureButton()->title(), "Captured!");
    EXPECT_FALSE(tab().emptyState()->isVisible());
    EXPECT_TRUE(tab().applyCard()->isVisible());
    EXPECT_EQ(tab().preview()->dock()->count(), 1);
    EXPECT_EQ(tab().preview()->dock()->position(), DockPosition::left);
    advance(2.0);
    EXPECT_EQ(tab().captureButton()->title(), "Capture Current");
}

// A Dock too large for a context to apply again is refused, and the button says why for two seconds.
TEST_F(DockTabTest, ARefusedCaptureSaysWhyAtTheButton) {
    loadNumbered(1);
    openTab(EditorTab::dock);
    plist::Array tiles;
    // The number is simply far above what a capture accepts; the test does not fix the exact
    // limit.
    for (int i = 0; i < 5000; ++i) tiles.emplace_back(appTile("App " + std::to_string(i)));
    plist::Dictionary domain;
    domain["persistent-apps"] = std::move(tiles);
    sim.dock->writeDomain(domain);
    QTest::mouseClick(tab().captureButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(tab().captureButton()->title(), "Too Many Items");
    EXPECT_EQ(tab().captureButton()->iconName(), "alert");
    EXPECT_TRUE(tab().emptyState()->isVisible());
    // A refusal stores no part of the layout, which is why the empty state is still showing.
    EXPECT_TRUE(stored(1).dockConfig.pinnedApps.empty());
    advance(2.0);
    EXPECT_EQ(tab().captureButton()->title(), "Capture Current");
}

// A capture that ends while the outcome of an earlier one still shows gets two seconds of its own: the earlier
// capture's end does not take the later one's "Captured!" away.
TEST_F(DockTabTest, ASecondCaptureShowsItsOutcomeForTwoSecondsOfItsOwn) {
    loadNumbered(1);
    openTab(EditorTab::dock);
    plist::Dictionary domain;
    domain["persistent-apps"] = plist::Array{plist::Value(appTile("Safari"))};
    sim.dock->writeDomain(domain);
    // Counting only the explicit advances, the captures happen at 0 and 1.2 seconds. The first
    // outcome would end at 2.0, the second ends at 3.2.
    for (const double after : {0.0, 1.2}) {
        advance(after);
        QTest::mouseClick(tab().captureButton(), Qt::LeftButton);
        settle();
        ASSERT_EQ(tab().captureButton()->title(), "Captured!");
    }
    // This reaches 3.1 seconds, past the first capture's end but short of the second's. The 0.15
    // further down leads to 3.25, just past it.
    advance(1.9);
    EXPECT_EQ(tab().captureButton()->title(), "Captured!") << "1.9 s after the second capture";
    EXPECT_EQ(tab().captureButton()->iconName(), "checkCircle");
    advance(0.15);
    EXPECT_EQ(tab().captureButton()->title(), "Capture Current");
}

TEST_F(DockTabTest, ACaptureAndItsEndFadeTheChangedPartsInOverAQuarterSecond) {
    loadNumbered(1);
    openTab(EditorTab::dock);
    EXPECT_EQ(tab().captureChangeOpacity(), 1.0) << "the first look is not animated";
    plist::Dictionary domain;
    domain["persistent-apps"] = plist::Array{plist::Value(appTile("Safari"))};
    sim.dock->writeDomain(domain);
    QTest::mouseClick(tab().captureButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(tab().captureButton()->title(), "Captured!");
    // The fade has only begun, so the check allows a small value instead of demanding exactly 0.
    EXPECT_LT(tab().captureChangeOpacity(), 0.05);
    sim.executor->advance(0.125);  // half of 0.25 s: an ease-in-out is half-way
    EXPECT_NEAR(tab().captureChangeOpacity(), 0.5, 0.08);
    // The other half of the fade, plus two frames at 60 per second so that the last step has
    // surely been drawn.
    sim.executor->advance(0.125 + 2.0 / 60);
    EXPECT_EQ(tab().captureChangeOpacity(), 1.0);
    // Together with the 0.25 and 2/60 seconds already passed, this comes to 2 + 1/60 seconds after
    // the capture. The button has just changed back and the new fade is one frame old, well under
    // half opacity.
    advance(2.0 - 0.25 - 1.0 / 60);  // "Captured!" ends after two seconds: that change fades in as well
    ASSERT_EQ(tab().captureButton()->title(), "Capture Current");
    EXPECT_LT(tab().captureChangeOpacity(), 0.5);
    sim.executor->advance(0.25 + 2.0 / 60);
    EXPECT_EQ(tab().captureChangeOpacity(), 1.0);
}

TEST_F(DockTabTest, ApplyRestartsTheDockOnceAndLogsOneLine) {
    loadNumbered(1);
    capture(1, {appTile("A")});
    openTab(EditorTab::dock);
    // Taken after the setup, so entries logged while loading and opening do not count as the
    // result of the click.
    const size_t logBefore = manager->logEntries.get().size();
    QTest::mouseClick(tab().applyButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(sim.dock->restartCount(), 1);
    const auto& log = manager->logEntries.get();
    // Shows that the newest entry came after the click, and guards back() against an empty log.
    ASSERT_GT(log.size(), logBefore);
    EXPECT_EQ(log.back().message, "Applied Dock settings for Context 1.");
}

TEST(PinnedAppEditsTest, AChosenAppMatchesAPinnedOneOnlyByItsExactURLText) {
    // Builds a tile around the literal URL text, with or without a final slash, so that a stored
    // text can differ from what the app itself would write.
    auto tileWithText = [](const std::string& text) {
        DockPersistentApps::Tile tile;
        plist::Dictionary fileData;
        fileData["_CFURLString"] = text;
        plist::Dictionary tileData;
        tileData["file-data"] = fileData;
        tile["tile-type"] = "file-tile";
        tile["tile-data"] = tileData;
        return tile;
    };
    TileList tiles = {tileWithText("file:///Applications/Mail.app/"), tileWithText("file:///Applications/Notes.app")};
    // The chosen Mail gains a slash and equals the first tile, so it is skipped. The chosen Notes
    // ends in a slash and its tile does not, so it counts as new, and Maps is new anyway: 2 + 2 =
    // 4 tiles.
    PinnedAppEdits::appendAppTiles(tiles, {*URL::fromString("file:///Applications/Mail.app"),
                                           *URL::fromString("file:///Applications/Notes.app/"),
                                           *URL::fromString("file:///Applications/Maps.app")});
    ASSERT_EQ(tiles.size(), 4u) << "Mail matches with the slash added; Notes' tile lacks the final slash";
    // New tiles follow in the order of the choice, and their stored text carries the final slash
    // even where the chosen URL lacked it, as with Maps.
    EXPECT_EQ(PinnedAppEdits::tileURLString(tiles[2]), std::optional<std::string>("file:///Applications/Notes.app/"));
    EXPECT_EQ(PinnedAppEdits::tileURLString(tiles[3]), std::optional<std::string>("file:///Applications/Maps.app/"));
}

}  // namespace
}  // namespace nookery::test
