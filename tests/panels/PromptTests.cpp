// The drift prompt and the quit prompt on the running engine.

#include "PanelTestHost.h"

#include "design/DHButton.h"
#include "engine/DisabledAppsPromptController.h"
#include "panels/DisabledAppsPromptPanel.h"
#include "panels/DisabledAppsPromptView.h"

#include <QImage>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include "panels/DriftPromptController.h"
#include "panels/DriftPromptView.h"
#include "panels/FloatingPanel.h"
#include "platform/ApplicationEvents.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QMouseEvent>

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Trigger = ContextManager::SwitchTrigger;

// True when `widget` lies wholly inside its panel, the panel inside the screen's visible area, and a click on its
// centre reaches it.
::testing::AssertionResult reachable(QWidget* widget) {
    // Checks run from cheapest to most telling, and the first that fails names the reason, so a
    // failed EXPECT prints "hidden" or "covered" rather than a bare false.
    QWidget* window = widget->window();
    // In the window's own coordinates, so it can be compared with `window->rect()` and its centre
    // handed to `childAt`.
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!widget->isVisible()) return ::testing::AssertionFailure() << "hidden";
    if (!window->rect().contains(inWindow)) return ::testing::AssertionFailure() << "outside its panel";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (!area.contains(window->geometry())) return ::testing::AssertionFailure() << "panel outside the screen";
    // `childAt` gives the deepest child at the point. For a button that holds a label this is the
    // label, so a descendant of `widget` counts as a hit too; no child at all there counts as
    // covered.
    if (window->childAt(inWindow.center()) != widget && !widget->isAncestorOf(window->childAt(inWindow.center())))
        return ::testing::AssertionFailure() << "covered";
    return ::testing::AssertionSuccess();
}

// A left click at the centre of `widget`, as the window system delivers it.
void click(QWidget* widget) {
    const QPointF local = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(local);
    // `buttons` is the state after the event: left is down after the press, and nothing is down
    // after the release. Both events are sent straight to `widget` without a hit test, so whether
    // something lies over it is for `reachable` to find out.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Builds a drift from start to finish: the profile stores one picture, the switch applies it, the
// simulated desktop is then changed behind the manager's back, and the activation event is
// followed by a report with one wallpaper entry for each display.
class DriftPromptTest : public PanelTest {
protected:
    // "Home", active, keeps picture a on each display; by hand every display now shows b.
    void driftOn(int displays) {
        startWith({context("Home"), context("Work")});
        // The displays come before the profile change because `wallpaperPaths` is keyed by each
        // one's `screenID`.
        const auto screens = connectDisplays(displays);
        const URL a = picture("a.jpg");
        const URL b = picture("b.jpg");
        change(idOf("Home"), [&](ContextProfile& c) {
            for (const auto& s : screens) c.wallpaperPaths[screenID(s)] = a;
        });
        manager->switchToContext(idOf("Home"), Trigger::manual);
        // The switch's queued work, and what it timed for the next 3 seconds of the simulated
        // clock, runs before the pictures are touched, so the change by hand comes after the
        // switch and not in the middle of it.
        sim.executor->runUntilIdle();
        sim.executor->advance(3);
        // Goes to the simulated pictures and not through the manager, so the profile still says a
        // while the display shows b.
        for (const auto& s : screens) sim.pictures->setPictureByHand(s.identifier, b.absoluteString());
        sim.events->didBecomeActive.send();
        sim.executor->runUntilIdle();
        // A failed ASSERT leaves only this helper, not the test that called it. The tests
        // therefore assert on the panel themselves before they use the view.
        ASSERT_TRUE(manager->driftReport.get());
        ASSERT_EQ(manager->driftReport.get()->wallpaper.size(), static_cast<std::size_t>(displays));
    }
    DriftPromptController& drift() { return *panels.drift; }
};

TEST_F(DriftPromptTest, TwoChangesShowInACentredPanelWithTheirRows) {
    driftOn(2);
    ASSERT_TRUE(drift().panel());
    DriftPromptView& view = *drift().view();
    EXPECT_EQ(view.subjectText(), "Wallpaper has drifted from \"Home\"");
    EXPECT_THAT(view.rowTexts(), ElementsAre("Wallpaper · Display 1: a.jpg → b.jpg", "Wallpaper · Display 2: a.jpg → b.jpg"));
    for (QLabel* row : view.rowLabels()) EXPECT_TRUE(reachable(row));
    // A maximum of 0 means there is nothing to scroll: the whole card fits.
    EXPECT_EQ(view.cardArea()->verticalScrollBar()->maximum(), 0);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One point of slack for whole-number rounding. A 301 high panel in an 800 high area would
    // start at 249.5; from 250 it spans 250 to 550 with its centre at 400, while the area's centre
    // is 399.
    EXPECT_LE(std::abs(drift().panel()->geometry().center().y() - area.center().y()), 1);
    EXPECT_TRUE(reachable(view.restoreButton()));
    EXPECT_TRUE(reachable(view.updateButton()));
}

TEST_F(DriftPromptTest, TenRowsShowWholeAndATooSmallScreenScrollsTheWholeCard) {
    driftOn(10);
    ASSERT_TRUE(drift().panel());
    DriftPromptView& view = *drift().view();
    EXPECT_EQ(view.rowTexts().size(), 10);
    EXPECT_LE(drift().panel()->height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    EXPECT_TRUE(reachable(view.restoreButton()));
    EXPECT_TRUE(reachable(view.updateButton()));
    EXPECT_TRUE(reachable(view.closeButton()));
    for (QLabel* row : view.rowLabels()) EXPECT_TRUE(reachable(row)) << "every row shows while the screen has room";

    // On a screen too small for the card, the card scrolls as a whole: nothing in it is squeezed or cut, and
    // scrolled to its end, the buttons are there to click.
    const int natural = view.heightForWidth(460);
    // The view and its panel are both pinned to the same height, 150 less than the card needs at a
    // width of 460.
    view.setFixedHeight(natural - 150);
    drift().panel()->setFixedHeight(natural - 150);
    // Lets the layout settle before the scroll bar's range is read.
    QApplication::processEvents();
    QScrollBar* bar = view.cardArea()->verticalScrollBar();
    // What was taken from the height must turn up as scrolling: a card of 600 in a view of 450
    // leaves 150 to scroll, less one for rounding.
    EXPECT_GE(bar->maximum(), 150 - 1);
    // `heightForWidth` is what the row's text needs at its present width; a squeezed row would be
    // lower than that.
    for (QLabel* row : view.rowLabels()) EXPECT_GE(row->height(), row->heightForWidth(row->width()));
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(reachable(view.restoreButton()));
    EXPECT_TRUE(reachable(view.updateButton()));

    // "Keep New Layout" stores the live set-up; the report goes, and the panel with it.
    click(view.updateButton());
    sim.executor->runUntilIdle();
    EXPECT_FALSE(manager->driftReport.get());
    // The fade takes 0.18 s, so 0.2 s on the simulated clock is past its end and the panel is
    // gone.
    sim.executor->advance(0.2);
    EXPECT_EQ(drift().panel(), nullptr);
}

TEST_F(DriftPromptTest, ResetToSavedIsAForcedManualSwitchToTheActiveContext) {
    driftOn(2);
    drift().view()->restoreButton()->click();
    // Checked before the executor runs again, so the switch has to be logged within the click
    // itself.
    EXPECT_TRUE(logged(switchLine("Home", "Manual"))) << "the forced switch";
    sim.executor->advance(0.2);
    EXPECT_EQ(drift().panel(), nullptr) << "the switch cleared the report";
}

TEST_F(DriftPromptTest, WithTheEditorVisibleTheReportGoesToTheEditorNotAPanel) {
    // Set before the drift is made. `driftOn` still asserts that the manager has a report, so a
    // null panel here means the report was not shown, not that there was none.
    editorVisible = true;
    driftOn(2);
    EXPECT_EQ(drift().panel(), nullptr);

    // A panel already up goes when a report arrives while the editor shows.
    editorVisible = false;
    // The same report is handed to the controller directly, so no second drift is needed to get a
    // panel up.
    drift().handleDriftReport(manager->driftReport.get());
    ASSERT_TRUE(drift().panel());
    editorVisible = true;
    drift().handleDriftReport(manager->driftReport.get());
    sim.executor->advance(0.2);
    EXPECT_EQ(drift().panel(), nullptr);
}

class QuitPromptTest : public PanelTest {
protected:
    void SetUp() override { startWith({context("Home"), context("Work")}); }

    // Seven running apps that ask first, listed in the context in order.
    void sevenApps() {
        // Each app is both launched and listed in the profile, under matching names: for i = 2,
        // "com.example.app2" and "App 2".
        change(idOf("Work"), [&](ContextProfile& c) {
            for (int i = 1; i <= 7; ++i) {
                const std::string id = "com.example.app" + std::to_string(i);
                sim.workspace->launch(id, "App " + std::to_string(i));
                c.disabledApps.push_back(DisabledApp{id, "/Applications/App" + std::to_string(i) + ".app",
                                                     "App " + std::to_string(i), true});
            }
        });
    }
    // Keeps the order of the running table, so `ElementsAre` on the result checks order as well as
    // content.
    std::vector<std::string> runningNames() const {
        std::vector<std::string> names;
        for (const auto& app : sim.workspace->runningApplications()) names.push_back(app.localizedName);
        return names;
    }
    DisabledAppsPromptPanel& prompt() { return *panels.quitPrompt; }
};

TEST_F(QuitPromptTest, SevenAppsScrollInA244PointListAndUntickingOneQuitsTheOtherSixInOrder) {
    sevenApps();
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_TRUE(prompt().panel());
    DisabledAppsPromptView& view = *prompt().view();
    EXPECT_EQ(view.titleText(), "Quit apps not in \"Work\"?");
    // Seven rows at 38 each plus 16 would take 282; the list stops at the height for six.
    EXPECT_EQ(view.list()->height(), 244);
    EXPECT_GT(view.list()->verticalScrollBar()->maximum(), 0) << "the seventh row scrolls";
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(view.isSelected("com.example.app" + std::to_string(i + 1)));
    EXPECT_EQ(prompt().panel()->width(), 460);
    EXPECT_TRUE(reachable(view.quitButton()));

    // Rows count from 0 and the app names from 1, so row 1 is App 2.
    click(view.row(1));  // a click anywhere on the row
    EXPECT_FALSE(view.isSelected("com.example.app2"));
    click(view.quitButton());
    // Comes before the queue or the clock moves, while the view is still up. An app quit twice
    // would show as an extra line in the exact list of log lines below.
    view.quitButton()->click();  // a second click is ignored
    // The apps are gone as soon as the click returns; the log is read only after the queued work
    // has run.
    EXPECT_THAT(runningNames(), ElementsAre("App 2"));
    sim.executor->runUntilIdle();
    std::vector<std::string> quitLines;
    for (const auto& e : manager->logEntries.get())
        if (e.message.rfind("Quit App", 0) == 0) quitLines.push_back(e.message);
    EXPECT_THAT(quitLines, ElementsAre("Quit App 1 on switch to Work.", "Quit App 3 on switch to Work.",
                                       "Quit App 4 on switch to Work.", "Quit App 5 on switch to Work.",
                                       "Quit App 6 on switch to Work.", "Quit App 7 on switch to Work."));
    sim.executor->advance(0.2);
    EXPECT_EQ(prompt().panel(), nullptr);
}

TEST_F(QuitPromptTest, AnInstalledDesktopEntryShowsItsOwnIconAndAnAppBundleItsInitial) {
    // A desktop entry of the session whose icon is an image file of its own.
    const auto folder = sim.home.dataHome() / "applications";
    std::filesystem::create_directories(folder);
    // One solid colour, so a single pixel of the drawn icon is enough to recognise it at whatever
    // size it is drawn.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto image = sim.home.root() / "mail.png";
    ASSERT_TRUE(red.save(QString::fromStdString(image.string())));
    // The stream is a temporary: it closes at the end of this statement, so the entry is wholly on
    // disk before the view is built.
    std::ofstream(folder / "org.example.Mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mail\nExec=/bin/true\nIcon=" << image.string() << "\n";

    DisabledAppsPromptView view(
        "Work",
        {DisabledApp{"org.example.Mail", (folder / "org.example.Mail.desktop").string(), "Mail", true},
         DisabledApp{"com.example.Notes", "/Applications/Notes.app", "Notes", true}},
        {}, {}, {});
    // The first label in the row with a pixmap, or a null image when none has one, which is how a
    // tile with only an initial is told apart.
    auto iconOf = [](QWidget* row) -> QImage {
        for (auto* label : row->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) return label->pixmap().toImage();
        return {};
    };
    const QImage mail = iconOf(view.row(0));
    ASSERT_FALSE(mail.isNull());
    EXPECT_EQ(mail.pixelColor(mail.width() / 2, mail.height() / 2), QColor(Qt::red));
    EXPECT_TRUE(iconOf(view.row(1)).isNull()) << "an app bundle keeps the tile with its initial";
}

TEST_F(QuitPromptTest, TheListGrowsWithTheAppsUpToSix) {
    // The heights follow 38 for each app plus 16: 1 gives 54, 3 gives 130 and 6 gives 244. Nine
    // would give 358 but stays at 244.
    for (const auto& [count, height] : std::vector<std::pair<std::size_t, int>>{{1, 54}, {3, 130}, {6, 244}, {9, 244}})
        EXPECT_EQ(DisabledAppsPromptView::listHeight(count), height) << count;
    EXPECT_EQ(DisabledAppsPromptView::title(""), "Quit apps disabled for this context?");
}

TEST_F(QuitPromptTest, KeepAllQuitsNothingAndASecondRequestReplacesTheFirstUnanswered) {
    sevenApps();
    std::vector<std::vector<QuitCandidate>> answers;
    auto running = sim.workspace->runningApplications();
    std::vector<QuitCandidate> firstThree;
    for (int i = 0; i < 3; ++i)
        firstThree.push_back({DisabledApp{*running[i].bundleIdentifier, "", running[i].localizedName, true}, running[i]});
    // Both requests append to the same `answers`, so its size tells how many of them were
    // answered.
    prompt().show("Work", firstThree, [&](std::vector<QuitCandidate> c) { answers.push_back(c); });
    FloatingPanel* panel = prompt().panel();
    // Moved off centre, so that the second request has a position to correct.
    panel->move(panel->pos() + QPoint(50, 50));
    const QPoint dragged = panel->pos();
    prompt().show("Home", {firstThree[0]}, [&](std::vector<QuitCandidate> c) { answers.push_back(c); });
    // The open panel is used again with new content, not closed and replaced by another.
    EXPECT_EQ(prompt().panel(), panel);
    EXPECT_NE(panel->pos(), dragged) << "centred again";
    EXPECT_EQ(prompt().view()->titleText(), "Quit apps not in \"Home\"?");

    prompt().view()->keepAllButton()->click();
    ASSERT_EQ(answers.size(), 1u) << "the first request is never answered";
    EXPECT_THAT(answers[0], IsEmpty());

    prompt().show("Work", {}, [&](std::vector<QuitCandidate> c) { answers.push_back(c); });
    sim.executor->advance(0.2);
    EXPECT_EQ(prompt().panel(), nullptr) << "an empty list shows nothing";
}

TEST_F(QuitPromptTest, AnAppWhoseProcessIdentifierWentToAnotherProcessIsLeftRunning) {
    sevenApps();
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_TRUE(prompt().view());

    // App 1 quits by itself; a new process is given its identifier.
    auto table = sim.workspace->runningApplications();
    // A copy, because the erase below removes the element it comes from; its identifier and start
    // time are needed for the newcomer.
    const RunningApplication first = table[0];
    ASSERT_TRUE(first.startTime);
    table.erase(table.begin());
    // Empties the simulated table, which is then filled again without App 1. The open prompt was
    // built before this and still offers App 1.
    SimulatedHost::write(sim.workspace->runningTableFile(), "[]");
    for (const auto& app : table) sim.workspace->addRunningApplication(app);
    // Same process identifier, but started 50 later: the start time is what tells the two
    // processes apart besides the bundle identifier and the name.
    sim.workspace->addRunningApplication(
        RunningApplication{std::string("com.example.other"), first.processIdentifier, "Other", *first.startTime + 50});

    prompt().view()->quitButton()->click();
    const auto names = runningNames();
    EXPECT_THAT(names, ElementsAre("Other")) << "the other six quit; the process that took App 1's identifier stays";
    EXPECT_FALSE(logged("Quit App 1 on switch to Work."));
    EXPECT_TRUE(logged("Quit App 2 on switch to Work."));
}

}  // namespace
}  // namespace nookery::test
