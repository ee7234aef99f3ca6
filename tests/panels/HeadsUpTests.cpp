// The automation heads-up on the running engine: its countdown, its answers and what ends it.

#include "PanelTestHost.h"

#include "design/DHButton.h"
#include "panels/FloatingPanel.h"
#include "panels/SwitchConfirmationPanel.h"
#include "panels/SwitchConfirmationView.h"
#include "support/LayoutChecks.h"

#include <QLabel>

#include <gmock/gmock.h>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Trigger = ContextManager::SwitchTrigger;

class HeadsUpTest : public PanelTest {
protected:
    // "Home" is active; "Work" has a time rule for 09:00. The rule fires 30 s after the start: `shownAt`.
    void SetUp() override {
        sim.executor->clock().setNow(mondayAt(8, 59, 30));
        startWith({context("Home"), context("Work", {{timeAt("09:00")}}), context("Gym")});
        manager->switchToContext(at(0).id, Trigger::manual);
        sim.executor->runUntilIdle();
        sim.executor->advance(30);
        shownAt = now();
        ASSERT_TRUE(headsUp().panel()) << "the time rule's heads-up is up";
        ASSERT_EQ(switches().size(), 1u);
    }
    SwitchConfirmationPanel& headsUp() { return *panels.headsUp; }
    SwitchConfirmationView& card() { return *headsUp().view(); }
    // Moves the clock to `seconds` after the heads-up appeared.
    void after(double seconds) { sim.executor->advance(shownAt + seconds - now()); }
    std::vector<std::string> workSwitches() {
        std::vector<std::string> out;
        for (const auto& line : switches())
            if (line.find("Switching to Work") != std::string::npos) out.push_back(line);
        return out;
    }

    void endJustBeforeTheCountdown(const std::function<void()>& act);

    double shownAt = 0;
};

TEST_F(HeadsUpTest, LeftAloneItCountsDownAndSwitchesOnceJustAfterTenSeconds) {
    EXPECT_EQ(card().titleText(), "Switch to \"Work\"?");
    EXPECT_EQ(card().triggerText(), "Triggered by Automation Rule");
    EXPECT_EQ(card().countdownText(), "Switching in 10s");

    after(1.05);
    EXPECT_EQ(card().countdownText(), "Switching in 10s") << "ten ticks leave a little over 9 s";
    after(1.15);
    EXPECT_EQ(card().countdownText(), "Switching in 9s");
    after(9.95);
    EXPECT_EQ(card().countdownText(), "Switching in 1s");
    after(10.05);
    EXPECT_THAT(workSwitches(), IsEmpty()) << "the hundredth tick leaves a tiny rest";
    after(10.15);
    EXPECT_THAT(workSwitches(), ElementsAre(switchLine("Work", "Automation Rule")));
    EXPECT_EQ(manager->activeContextID.get(), at(1).id);

    after(30);
    EXPECT_THAT(workSwitches(), ElementsAre(switchLine("Work", "Automation Rule"))) << "at most once";
    EXPECT_EQ(headsUp().panel(), nullptr) << "faded out and released";
}

// 0.05 s before the countdown would end, `act` ends the heads-up; a click on "Switch" during the fade-out follows.
void HeadsUpTest::endJustBeforeTheCountdown(const std::function<void()>& act) {
    after(9.95);
    act();
    ASSERT_FALSE(headsUp().isCountingDown()) << "the answer stops the countdown";
    ASSERT_TRUE(headsUp().view());
    card().switchButton()->click();
    after(20);
    EXPECT_THAT(workSwitches(), IsEmpty());
    EXPECT_EQ(headsUp().panel(), nullptr);
}

TEST_F(HeadsUpTest, CancelJustBeforeTheEndMeansNoAutomationSwitch) {
    endJustBeforeTheCountdown([&] { card().cancelButton()->click(); });
    EXPECT_TRUE(logged("Automation switch to Work cancelled by user."));
}

TEST_F(HeadsUpTest, AManualSwitchJustBeforeTheEndMeansNoAutomationSwitch) {
    endJustBeforeTheCountdown([&] { manager->switchToContext(idOf("Gym"), Trigger::manual); });
    EXPECT_FALSE(logged("Automation switch to Work cancelled by user."));
    EXPECT_EQ(manager->activeContextID.get(), idOf("Gym"));
}

TEST_F(HeadsUpTest, SwitchRunsOnceHoweverOftenItIsClickedAndStopsTheCountdown) {
    after(9.9);
    card().switchButton()->click();
    card().switchButton()->click();
    card().cancelButton()->click();
    after(10.5);
    EXPECT_THAT(workSwitches(), ElementsAre(switchLine("Work", "Automation Rule")));
    EXPECT_FALSE(logged("Automation switch to Work cancelled by user."));
}

TEST_F(HeadsUpTest, ASecondRequestReplacesTheFirstInOneRecentredPanelBackAtTenSeconds) {
    FloatingPanel* panel = headsUp().panel();
    const QPoint centre = panel->pos();
    panel->move(centre + QPoint(-120, 80));  // the user dragged it

    after(5);
    manager->switchToContext(idOf("Gym"), Trigger::wifi);
    sim.executor->runUntilIdle();
    EXPECT_EQ(headsUp().panel(), panel) << "one panel, reused";
    EXPECT_EQ(panel->pos(), centre) << "centred again";
    EXPECT_EQ(card().titleText(), "Switch to \"Gym\"?");
    EXPECT_EQ(card().triggerText(), "Triggered by Wi-Fi Network");
    EXPECT_EQ(card().countdownText(), "Switching in 10s");

    after(12);
    EXPECT_EQ(switches().size(), 1u) << "the first request's countdown is gone with it";
    after(15.15);
    EXPECT_THAT(switches(), ElementsAre(switchLine("Home", "Manual"), switchLine("Gym", "Wi-Fi Network")));
    EXPECT_FALSE(logged("Automation switch to Work cancelled by user."));
}

TEST_F(HeadsUpTest, ANewRequestDuringTheFadeOutKeepsItsPanel) {
    after(3);
    card().cancelButton()->click();
    EXPECT_TRUE(headsUp().panel()->isFadingOut());
    after(3.1);
    manager->switchToContext(idOf("Gym"), Trigger::time);
    sim.executor->runUntilIdle();
    after(3.5);
    ASSERT_NE(headsUp().panel(), nullptr) << "the old fade's completion must not take the new heads-up";
    EXPECT_TRUE(headsUp().panel()->isVisible());
    EXPECT_DOUBLE_EQ(headsUp().panel()->alpha(), 1.0);
    EXPECT_EQ(card().titleText(), "Switch to \"Gym\"?");
    after(3.1 + 10.15);
    EXPECT_THAT(switches(), ElementsAre(switchLine("Home", "Manual"), switchLine("Gym", "Time Schedule")));
}

TEST_F(HeadsUpTest, AHotKeySwitchLeavesTheCountdownRunning) {
    after(2);
    manager->switchToContext(idOf("Gym"), Trigger::hotkey);
    sim.executor->runUntilIdle();
    EXPECT_TRUE(headsUp().isCountingDown());
    after(10.15);
    EXPECT_THAT(switches(), ElementsAre(switchLine("Home", "Manual"), switchLine("Gym", "Hotkey"),
                                        switchLine("Work", "Automation Rule")));
}

TEST_F(HeadsUpTest, ALongNameWrapsAndThePanelGrowsWithIt) {
    const int shortHeight = headsUp().panel()->height();
    EXPECT_EQ(headsUp().panel()->width(), SwitchConfirmationPanel::kPanelWidth);
    ContextProfile longName = context(std::string(30, 'W') + " " + std::string(30, 'X') + " " + std::string(30, 'Y'));
    headsUp().show(longName, Trigger::time, [] {}, [] {});
    EXPECT_GT(headsUp().panel()->height(), shortHeight);
    EXPECT_EQ(headsUp().panel()->height(), card().heightForWidth(SwitchConfirmationPanel::kPanelWidth))
        << "the panel is fitted to the taller card";
}

// A name of 200 wide letters without a break: the title wraps inside the word over as many lines as it needs, and the
// panel is as tall as the card then is, so that every line of the title is drawn whole inside it, the last one to its
// lowest pixel, with the buttons under it.
TEST_F(HeadsUpTest, ANameOfWideLettersKeepsEveryLineOfTheTitleWholeInThePanel) {
    const ContextProfile wide = context(std::string(200, 'W'));
    // The panel up has faded in, so that it draws its card at full strength; the new card takes it without a fade.
    after(0.3);
    headsUp().show(wide, Trigger::time, [] {}, [] {});
    sim.executor->runUntilIdle();
    QCoreApplication::processEvents();
    FloatingPanel* panel = headsUp().panel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->alpha(), 1.0);
    QLabel* title = visibleLabelShowing(panel, SwitchConfirmationView::title(wide));
    ASSERT_NE(title, nullptr);
    std::string why;
    EXPECT_TRUE(canBeBroughtIntoView(title, panel, &why)) << why;
    const NeededLines needed = linesNeeded(title->text(), title->font(), title->contentsRect().width());
    EXPECT_GT(needed.lines, 8);
    EXPECT_GE(title->height(), needed.height);

    // The lowest pixel row of ink the title draws on its own, and the same row as the panel shows it.
    const QImage alone = title->grab().toImage();
    int lowest = -1;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width() && lowest != y; ++x)
            if (qAlpha(alone.pixel(x, y)) > 60) lowest = y;
    ASSERT_GT(lowest, 0);
    const QImage shown = panel->grab().toImage();
    const QPoint inPanel = title->mapTo(panel, QPoint(0, lowest));
    ASSERT_LT(inPanel.y(), shown.height()) << "the title's last line runs past the panel's bottom";
    int ink = 0;
    for (int x = 0; x < title->width(); ++x)
        if (shown.pixelColor(inPanel.x() + x, inPanel.y()).lightness() > 100) ++ink;
    EXPECT_GT(ink, 0) << "the lowest row of the last line is drawn";
    const QRect button(card().switchButton()->mapTo(panel, QPoint(0, 0)), card().switchButton()->size());
    EXPECT_TRUE(panel->rect().contains(button)) << "the buttons stay in the panel";
}

}  // namespace
}  // namespace nookery::test
