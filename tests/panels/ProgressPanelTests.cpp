// The switch progress panel on the running engine: what it shows at each phase, when it goes, and two switches
// back to back.

#include "PanelTestHost.h"

#include "panels/FloatingPanel.h"
#include "panels/PanelParts.h"
#include "panels/SwitchHUDController.h"
#include "panels/SwitchHUDView.h"
#include "platform/DesktopPictures.h"
#include "platform/PreferencesDomain.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using Trigger = ContextManager::SwitchTrigger;
using Status = SwitchHUDView::StepStatus;

// The display name comes from `connectDisplays` and the file name from `missingWallpaperFor`, so a
// change to either has to be made here too.
const std::string kMissingIssue = "Wallpaper missing on Display 1: gone.jpg \u2014 recapture it on this Mac";

class ProgressPanelTest : public PanelTest {
protected:
    // The displays come after the start, and `screens[0]` is what the tests key their wallpapers
    // by.
    void SetUp() override {
        startWith({context("Home"), context("Work"), context("Gym")});
        screens = connectDisplays(1);
    }
    SwitchHUDController& hud() { return *panels.progress; }

    // What the card showed when each phase had been handled (recorded right after the controller's turn).
    struct Seen {
        std::string phase;
        std::string label;
        std::string name;
        std::string issue;
        bool fromThumbnail;
        std::vector<Status> steps;
        double fraction;
    };
    // Call it once the panels are installed and before the switch of interest, since only phases
    // published from then on are of use. Each entry copies the values out of the view, because the
    // same card is redrawn for the next phase.
    void record() {
        recording = manager->switchProgress.subscribeOn(sim.executor->main(), [this](const std::optional<SwitchPhase>& p) {
            // Neither the cleared progress after a switch nor a phase without a card adds an
            // entry, so the indexes into `seen` count shown phases only.
            if (!p || !hud().view()) return;
            SwitchHUDView& v = *hud().view();
            std::vector<Status> steps;
            // The four rows in order are wallpapers, Dock, Dock restart and files.
            for (int i = 0; i < 4; ++i) steps.push_back(v.shownStepStatus(i));
            seen.push_back({std::string(rawValue(*p)), v.phaseLabelText().toStdString(), v.nameText().toStdString(),
                            v.showsIssueBox() ? v.issueText().toStdString() : "", v.hasFromThumbnail(), steps,
                            v.barFraction()});
        });
    }
    void missingWallpaperFor(const UUID& id) {
        change(id, [&](ContextProfile& c) { c.wallpaperPaths[screenID(screens[0])] = missingPicture("gone.jpg"); });
    }

    std::vector<Display> screens;
    Subscription recording;
    std::vector<Seen> seen;
};

TEST_F(ProgressPanelTest, AFirstSwitchShowsEachPhaseThenDoneAndGoesAfterTwoSeconds) {
    record();
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    // Draining the queue does not run the timed hide, so this is the moment of completion and the
    // panel is still up. The later checks count from it.
    const double done = now();

    ASSERT_EQ(seen.size(), 5u) << "no Dock captured: no Dock phases";
    EXPECT_EQ(seen[0].phase, "wallpapers");
    EXPECT_EQ(seen[0].label, "SWITCHING…");
    EXPECT_EQ(seen[0].name, "Work");
    EXPECT_FALSE(seen[0].fromThumbnail) << "nothing was active before";
    EXPECT_THAT(seen[0].steps, ElementsAre(Status::active, Status::pending, Status::pending, Status::pending));
    EXPECT_EQ(seen[1].phase, "files");
    // The two Dock rows are ticked although their phases never came: a row counts as done once the
    // current phase lies beyond it.
    EXPECT_THAT(seen[1].steps, ElementsAre(Status::done, Status::done, Status::done, Status::active));
    EXPECT_DOUBLE_EQ(seen[1].fraction, 0.72);
    EXPECT_EQ(seen[4].phase, "complete");
    EXPECT_EQ(seen[4].label, "DONE");
    EXPECT_EQ(seen[4].issue, "");
    EXPECT_DOUBLE_EQ(seen[4].fraction, 1.0);
    EXPECT_EQ(hud().view()->titleText(), "ACTIVATED");

    FloatingPanel* panel = hud().panel();
    ASSERT_TRUE(panel);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->width(), 460);
    EXPECT_GE(panel->height(), 200);
    // QRect::bottom() is the last row inside, one less than the edge, hence the + 1 on both sides.
    // With an area 800 high from 0, its edge is 800, the panel's edge is 708 and the panel's
    // bottom() is 707.
    EXPECT_EQ(panel->geometry().bottom() + 1, area.bottom() + 1 - 92);
    EXPECT_EQ(panel->geometry().center().x(), area.center().x());

    // `advance` takes a duration, so subtracting `now()` turns a fixed instant into the time left.
    // The two checks, at 2.17 s and 2.19 s, close in on 2.18 s: the two seconds of standing and
    // the fade after them.
    sim.executor->advance(done + 2.17 - now());
    EXPECT_TRUE(hud().panel()) << "fading out";
    sim.executor->advance(done + 2.19 - now());
    EXPECT_EQ(hud().panel(), nullptr);

    // The next switch starts from the context switched to.
    seen.clear();
    manager->switchToContext(idOf("Gym"), Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].fromThumbnail);
}

// Compares the number of shadows made with the number of distinct card shapes seen, while the card
// is painted many more times than its shape changes.
TEST_F(ProgressPanelTest, TheCardsShadowsAreBlurredOnceForEachCardSizeNotOnEveryRepaint) {
    // The card grows with the issue box when the switch completes; each phase redraws the card's bar and steps.
    missingWallpaperFor(idOf("Work"));
    int repaints = 0;
    std::vector<std::pair<QRect, QSize>> shapes;
    CardHost* host = nullptr;
    const auto repaintTwice = [&] {
        if (!hud().panel()) return;
        host = hud().view()->findChild<CardHost*>();
        if (!host) return;
        // grab() paints at once, and the second one repeats the same shape, so a shadow made per
        // paint would show up in the count.
        for (int i = 0; i < 2; ++i, ++repaints) (void)hud().panel()->grab();
        // The shadow's shape depends on both where the card lies and how large its host is, so a
        // change in either counts as a new one.
        const std::pair shape{host->card()->geometry(), host->size()};
        if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) shapes.push_back(shape);
    };
    const Subscription phases = manager->switchProgress.subscribeOn(
        sim.executor->main(), [&](const std::optional<SwitchPhase>&) { repaintTwice(); });
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    repaintTwice();

    ASSERT_TRUE(host);
    // Five phases at two grabs each make ten. Without this check, a run that hardly painted would
    // pass the shadow count too.
    ASSERT_GE(repaints, 10);
    ASSERT_EQ(shapes.size(), 2u) << "the fixture holds: the card grew once";
    EXPECT_EQ(host->shadowsMade(), 2);
}

TEST_F(ProgressPanelTest, OneIssueShowsDoneWithOneIssueAndStaysSixSeconds) {
    missingWallpaperFor(idOf("Work"));
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    const double done = now();

    SwitchHUDView& view = *hud().view();
    EXPECT_EQ(view.phaseLabelText(), "DONE · 1 ISSUE");
    EXPECT_TRUE(view.showsIssueBox());
    EXPECT_EQ(view.issueText().toStdString(), kMissingIssue);
    EXPECT_EQ(view.moreIssuesText(), "");
    EXPECT_GT(hud().panel()->height(), 200) << "the panel grows with the issue box";
    EXPECT_EQ(hud().panel()->geometry().bottom() + 1,
              QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1 - 92);

    // A panel without issues would be gone by now, at 2.19 s, so this tells the longer stay from
    // the usual one.
    sim.executor->advance(done + 2.18 + 0.01 - now());
    EXPECT_TRUE(hud().panel()) << "still up at 2.18 s";
    sim.executor->advance(done + 6.17 - now());
    EXPECT_TRUE(hud().panel());
    sim.executor->advance(done + 6.19 - now());
    EXPECT_EQ(hud().panel(), nullptr) << "gone at 6.18 s";
}

TEST_F(ProgressPanelTest, BackToBackSwitchesShowTheFirstOnesIssuesAndStayUpUntilTheSecondCompletes) {
    missingWallpaperFor(idOf("Work"));
    record();
    // The second switch's background work waits, from its first phase on, until the test lets it go.
    Subscription hold = manager->switchProgress.subscribe([this](const std::optional<SwitchPhase>& p) {
        // Both switches pass through the wallpapers phase, and the active context tells them
        // apart. Pausing on the phase alone would already stop Work, and its completion would
        // never be seen.
        if (p == SwitchPhase::wallpapers && manager->activeContextID.get() == idOf("Gym"))
            sim.executor->setBackgroundPaused(true);
    });
    manager->switchToContext(idOf("Work"), Trigger::manual);
    manager->switchToContext(idOf("Gym"), Trigger::manual);  // waits for Work
    sim.executor->runUntilIdle();
    hold.cancel();

    ASSERT_GE(seen.size(), 2u);
    // With the background held, Gym gets no further than its first phase. That is the last entry,
    // and Work's completion is the one before it.
    const Seen& workDone = seen[seen.size() - 2];
    EXPECT_EQ(workDone.phase, "complete");
    EXPECT_EQ(workDone.name, "Work") << "the completion keeps its own target";
    EXPECT_EQ(workDone.label, "DONE · 1 ISSUE");
    EXPECT_EQ(workDone.issue, kMissingIssue);
    EXPECT_EQ(seen.back().phase, "wallpapers");
    EXPECT_EQ(seen.back().name, "Gym");
    EXPECT_EQ(seen.back().label, "SWITCHING…");
    EXPECT_TRUE(seen.back().fromThumbnail) << "Gym comes from Work";
    EXPECT_FALSE(hud().hidePending()) << "the second switch calls off the first one's hide";

    // Longer than the 6.18 s that Work's issue would have kept the panel up, so a hide left over
    // from Work would have fired by now.
    sim.executor->advance(7);
    ASSERT_TRUE(hud().panel()) << "up while Gym still runs";
    EXPECT_FALSE(hud().panel()->isFadingOut());

    sim.executor->setBackgroundPaused(false);
    sim.executor->runUntilIdle();
    const double done = now();
    EXPECT_EQ(hud().view()->phaseLabelText(), "DONE");
    EXPECT_EQ(hud().view()->nameText(), "Gym");
    sim.executor->advance(done + 2.19 - now());
    EXPECT_EQ(hud().panel(), nullptr);
}

TEST_F(ProgressPanelTest, AForcedSwitchToTheActiveContextShowsItOnBothSides) {
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();
    // Lets the first switch's panel go, which takes 2.18 s. Recording starts only afterwards, so
    // `seen[0]` belongs to the forced switch.
    sim.executor->advance(3);
    ASSERT_EQ(hud().panel(), nullptr);
    record();
    manager->switchToContext(idOf("Work"), Trigger::manual, true);
    sim.executor->runUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].fromThumbnail);
    EXPECT_EQ(seen[0].name, "Work");
}

// A desktop without pictures or a Dock this program can reach: the steps it cannot take are crossed, never ticked,
// and the issue names the desktop.
class ProgressPanelWithoutBackendsTest : public ProgressPanelTest {
protected:
    // The replacements have to be in `sim.host` before the base SetUp runs, because that creates
    // the manager from it.
    void SetUp() override {
        sim.host.desktopPictures = std::make_shared<UnavailableDesktopPictures>(kNoPictures);
        sim.host.dockPreferences = std::make_shared<UnavailablePreferencesDomain>(kNoDock);
        ProgressPanelTest::SetUp();
    }
    static constexpr const char* kNoPictures = "Openbox (XDG_CURRENT_DESKTOP is unset) has no desktop picture this program can set";
    static constexpr const char* kNoDock = "Openbox (XDG_CURRENT_DESKTOP is unset) has no dock this program can change";
};

TEST_F(ProgressPanelWithoutBackendsTest, StepsTheDesktopCannotTakeAreCrossedAndTheReasonIsTheIssue) {
    // Work asks for both a picture and a Dock, which yields one issue for each. The picture file
    // exists, so the wallpaper issue is about the desktop and not about a missing file.
    change(idOf("Work"), [&](ContextProfile& c) {
        c.wallpaperPaths[screenID(screens[0])] = picture("red.png");
        c.dockConfig.pinnedApps = {1, 2, 3};
    });
    record();
    manager->switchToContext(idOf("Work"), Trigger::manual);
    sim.executor->runUntilIdle();

    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].phase, "files");
    EXPECT_THAT(seen[1].steps, ElementsAre(Status::notTaken, Status::notTaken, Status::notTaken, Status::active));
    EXPECT_EQ(seen.back().phase, "complete");
    EXPECT_THAT(seen.back().steps, ElementsAre(Status::notTaken, Status::notTaken, Status::notTaken, Status::done));
    EXPECT_EQ(seen.back().label, "DONE · 2 ISSUES");
    // The box holds the first issue only; the second is counted in the line below it, as "1 more".
    EXPECT_EQ(seen.back().issue, std::string("Wallpaper couldn't be set: ") + kNoPictures);
    EXPECT_EQ(hud().view()->moreIssuesText(), "1 more — see the Switching Log for details.");
    // The reason is shown whole: the issue, on two lines, has the room it takes in the panel.
    QCoreApplication::sendPostedEvents();
    LineLimitedLabel* issue = nullptr;
    // LineLimitedLabel has no meta-object of its own, so the labels are told apart by their C++ type.
    for (auto* label : hud().view()->findChildren<QLabel*>())
        if (auto* limited = dynamic_cast<LineLimitedLabel*>(label);
            limited && limited->fullText() == hud().view()->issueText())
            issue = limited;
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->text().toStdString(), std::string("Wallpaper couldn't be set: ") + kNoPictures) << "not cut short";
    EXPECT_GE(issue->height(), issue->heightForWidth(issue->width()));
    // fontMetrics().height() is the height of one line, so a greater height means the text wraps.
    // On one line, the height check above would prove little.
    EXPECT_GT(issue->heightForWidth(issue->width()), issue->fontMetrics().height()) << "the fixture holds: two lines";

    // The next switch, to a context that holds neither, ticks every step.
    seen.clear();
    // Checks that the crosses belong to one switch and do not carry over to the next.
    manager->switchToContext(idOf("Gym"), Trigger::manual);
    sim.executor->runUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_THAT(seen.back().steps, ElementsAre(Status::done, Status::done, Status::done, Status::done));
    EXPECT_EQ(seen.back().label, "DONE");
}

// `stepStatus` is static, so the table needs neither a panel nor a manager. A listed step stays
// pending while the current phase lies before it: the Dock row is pending at wallpapers, crossed
// at dock, and still crossed at later phases. Unlisted rows go from active to done, as the files
// row does between files and complete.
TEST(SwitchHUDStepStatusTest, AStepNotTakenIsCrossedOnceReachedAndPendingBefore) {
    const std::vector<SwitchPhase> notTaken{SwitchPhase::dock, SwitchPhase::restartingDock};
    struct Case {
        SwitchPhase row;
        SwitchPhase current;
        Status expected;
    };
    for (const Case c : {Case{SwitchPhase::dock, SwitchPhase::wallpapers, Status::pending},
                         Case{SwitchPhase::dock, SwitchPhase::dock, Status::notTaken},
                         Case{SwitchPhase::restartingDock, SwitchPhase::files, Status::notTaken},
                         Case{SwitchPhase::restartingDock, SwitchPhase::complete, Status::notTaken},
                         Case{SwitchPhase::wallpapers, SwitchPhase::files, Status::done},
                         Case{SwitchPhase::files, SwitchPhase::files, Status::active},
                         Case{SwitchPhase::files, SwitchPhase::complete, Status::done}}) {
        // The cases share one expectation line, so the trace tells which row and phase failed.
        SCOPED_TRACE(std::string(rawValue(c.row)) + " at " + std::string(rawValue(c.current)));
        EXPECT_EQ(SwitchHUDView::stepStatus(c.row, c.current, notTaken), c.expected);
    }
}

}  // namespace
}  // namespace nookery::test
