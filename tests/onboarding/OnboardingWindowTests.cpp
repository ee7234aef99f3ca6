/*
 * Walks the onboarding window through its seven steps on the simulated host and checks texts,
 * animation, permission rows, hot-key hints and the final activation. The fixture creates a
 * context manager, then the window on top of it and the permission checker, and counts the
 * window's two callbacks. Work is queued on the simulated executor, so tests run or advance it
 * before looking at results, and also process Qt events where layout matters. Steps are numbered
 * from 0, and setStep jumps to one directly while the buttons move by one. The tests at the end
 * check fixed geometry and example data without a window.
 */
#include "OnboardingTestHost.h"

#include <QTest>

#include "design/DHButton.h"
#include "design/DHKbd.h"
#include "engine/ContextManager.h"
#include "onboarding/OnboardingStages.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionViews.h"
#include "foundation/UserDefaults.h"

#include <QLabel>

#include "support/LayoutChecks.h"

namespace nookery::test {
namespace {

// Nothing is created until a test calls start, which leaves room to change the simulated host
// first, for example to remove the desktop folder or pause background work.
class Onboarding : public OnboardingTest {
protected:
    std::shared_ptr<ContextManager> manager;
    int editorOpens = 0;
    int launchAtLoginCalls = 0;
    std::unique_ptr<OnboardingWindow> window;

    // With load set to false the window is built before the manager's queued work has run. The run
    // at the end would still finish the loading, so a test that wants an unloaded manager must
    // also pause background work beforehand.
    void start(bool load = true) {
        manager = ContextManager::create(sim.host);
        if (load) sim.executor->runUntilIdle();
        window = std::make_unique<OnboardingWindow>(
            manager, *checker,
            OnboardingWindow::Actions{[this] { ++editorOpens; }, [this] { ++launchAtLoginCalls; }}, "Nookery");
        window->show();
        sim.executor->runUntilIdle();
    }
    // Takes things down in reverse order of creation: the window holds the manager and a reference
    // to the checker, so it goes first, and the base class then runs the remaining work.
    void TearDown() override {
        window.reset();
        manager.reset();
        OnboardingTest::TearDown();
    }
    // Reads the stored flag and not the window, so it also answers after the window has closed.
    static bool completed() { return UserDefaults::standard().boolForKey(OnboardingWindow::kCompletedKey); }
    // Starts the window on the permissions step, laid out.
    StagePermissions* showPermissionsStep() {
        start();
        window->setStep(5);
        sim.executor->runUntilIdle();
        QApplication::processEvents();
        // Gives null if another stage is showing, so callers assert on the result before using it.
        return dynamic_cast<StagePermissions*>(window->currentStage());
    }
    // Clicks and then runs the queued work until nothing is left. The animation test clicks
    // directly instead, because it needs to see the moment right after the click.
    void clickPrimary() {
        window->primaryButton()->click();
        sim.executor->runUntilIdle();
    }
};

TEST_F(Onboarding, IsAFixedWindowTitledForTheWelcomeThatNeverEndsTheProgram) {
    start();
    EXPECT_EQ(window->windowTitle(), "Welcome to Nookery");
    EXPECT_EQ(window->size(), QSize(860, 620));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // With this attribute off, Qt does not count the window when it decides whether closing the
    // last one ends the application.
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
}

// What each step shows: counter, eyebrow as displayed, title, start of the body, and the footer.
struct StepCase {
    int step;
    const char* counter;
    const char* eyebrow;
    const char* title;
    // Only the beginning of the body is compared, so the rest of the wording can change without
    // touching the table.
    const char* bodyStart;
    bool back;
    const char* primary;
};

class Steps : public Onboarding, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Steps, ShowTheirTextsAndFooter) {
    start();
    const auto& c = GetParam();
    // Reaches the step by clicking through all earlier ones, so the primary button is exercised on
    // the way: no click for step 0, six for step 6.
    for (int i = 0; i < c.step; ++i) clickPrimary();
    ASSERT_EQ(window->step(), c.step);
    EXPECT_EQ(window->counterLabel()->text(), c.counter);
    EXPECT_EQ(window->eyebrowLabel()->text(), QString::fromUtf8(c.eyebrow));
    EXPECT_EQ(window->titleLabel()->text(), QString::fromUtf8(c.title));
    EXPECT_TRUE(window->bodyText().startsWith(QString::fromUtf8(c.bodyStart))) << window->bodyText().toStdString();
    EXPECT_EQ(window->backButton()->isVisible(), c.back);
    EXPECT_EQ(window->primaryButton()->title(), c.primary);
    // The last step swaps the chevron on the right for a bolt on the left. Each icon is checked as
    // absent where the other is shown.
    const bool last = c.step == 6;
    EXPECT_EQ(window->primaryButton()->iconName(), last ? std::optional<QString>("bolt") : std::nullopt);
    EXPECT_EQ(window->primaryButton()->iconRightName(), last ? std::nullopt : std::optional<QString>("chevR"));
    EXPECT_EQ(window->primaryButton()->variant(), DHButton::Variant::primary);
    EXPECT_EQ(window->backButton()->variant(), DHButton::Variant::ghost);
}

// The counter is one ahead of the step number, while the eyebrow number equals it: step 3 shows "4
// / 7" and "03". The first step has a word alone and no Back button. The lambda at the end names
// the cases step0 to step6 in the test output.
INSTANTIATE_TEST_SUITE_P(
    AllSeven, Steps,
    ::testing::Values(
        StepCase{0, "1 / 7", "WELCOME", "One Mac, many modes.", "Nookery lets you define", false, "Get Started"},
        StepCase{1, "2 / 7", "01 \u00B7 CONTEXTS", "Each context is a room.", "A saved layout", true, "Continue"},
        StepCase{2, "3 / 7", "02 \u00B7 WALLPAPER", "Set a scene.", "Nookery captures the wallpaper", true,
                 "Continue"},
        StepCase{3, "4 / 7", "03 \u00B7 DOCK", "Only what you need.", "Capture your current Dock", true, "Continue"},
        StepCase{4, "5 / 7", "04 \u00B7 AUTOMATE", "Set it once.", "Switch by time of day", true, "Continue"},
        StepCase{5, "6 / 7", "05 \u00B7 PERMISSIONS", "Three keys to your desktop.", "Nookery needs Desktop access",
                 true, "Continue"},
        StepCase{6, "7 / 7", "06 \u00B7 ACTIVATE", "You're set.",
                 "Your global hotkeys are live \u2014 press \u2318\u23031 from anywhere", true, "Activate Personal"}),
    [](const auto& info) { return "step" + std::to_string(info.param.step); });

TEST_F(Onboarding, TheLastStepNamesTheContextInStraightQuotes) {
    // The text comes from a static function, so no window is started. Passing "X" shows that the
    // quoted "Personal" does not come from that argument.
    EXPECT_TRUE(OnboardingWindow::stepText(6, "X").body.endsWith(
        " or click the menu bar icon. Activating will capture your current desktop as \"Personal\"."));
}

TEST_F(Onboarding, BackStopsAtTheFirstStepAndTheLastStepDoesNotAdvance) {
    start();
    // Going back from step 0 must leave it at 0 and not wrap round or turn negative.
    window->goBack();
    EXPECT_EQ(window->step(), 0);
    for (int i = 0; i < 6; ++i) window->goForward();
    EXPECT_EQ(window->step(), 6);
    window->backButton()->click();
    EXPECT_EQ(window->step(), 5);
}

// "Press ⌘ ⌃ 1 from anywhere" shows the Mac's caps: the last step says under it that they are Super and Ctrl.
TEST_F(Onboarding, TheLastStepNamesTheHotKeysKeysOfAPCKeyboard) {
    start();
    for (int i = 0; i < 6; ++i) clickPrimary();
    ASSERT_EQ(window->step(), 6);
    // Lets Qt finish the layout, as the widths measured below mean nothing before that.
    QApplication::processEvents();
    auto* stage = dynamic_cast<StageActivate*>(window->currentStage());
    ASSERT_NE(stage, nullptr);

    QLabel* note = visibleLabelShowing(stage, QStringLiteral("\u2318 is the Super key, \u2303 is Ctrl"));
    ASSERT_NE(note, nullptr);
    // Compares the room inside the label with the width of its text on one line; a narrower label
    // would cut the note off.
    EXPECT_GE(note->contentsRect().width(), note->fontMetrics().horizontalAdvance(note->text())) << "drawn whole";
    std::string why;
    EXPECT_TRUE(canBeBroughtIntoView(note, window.get(), &why)) << why;

    // Resting the pointer on the "⌘" cap spells the hot key out.
    DHKbd* command = nullptr;
    // The caps can sit at any depth of the stage, so the whole tree is searched and the cap is
    // picked by its text.
    for (DHKbd* cap : stage->findChildren<DHKbd*>())
        if (cap->text() == QStringLiteral("\u2318")) command = cap;
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(toolTipOnHover(command),
              QStringLiteral("Press Super+Ctrl+1: \u2318 is the Super (Windows) key, \u2303 is Ctrl."));
}

// Where the session's hot keys cannot work, the last step says so with the host's reason and leaves the key out
// of its illustration; once the desktop allows them, the step promises the key again.
TEST_F(Onboarding, WithoutHotKeysTheLastStepSaysWhyAndPromisesNoKey) {
    start();
    window->setStep(6);
    const std::string reason = "Global hot keys are not available in this Wayland session. Bind \"nookery switch "
                               "NAME\" in your desktop's keyboard shortcuts instead.";
    // The change arrives while the last step is already on screen, so the window has to update the
    // text it is showing.
    sim.hotKeys->setAvailability({HotKeyAvailability::State::unavailable, reason});
    sim.executor->runUntilIdle();
    QApplication::processEvents();
    // The host's reason takes the place of the hot-key sentence, and the menu bar hint becomes a
    // sentence of its own.
    EXPECT_EQ(window->bodyText(), QString::fromStdString(reason) +
                                      " You can always switch from the menu bar icon. Activating will capture your "
                                      "current desktop as \"Personal\".");
    auto* stage = dynamic_cast<StageActivate*>(window->currentStage());
    ASSERT_NE(stage, nullptr);
    EXPECT_FALSE(stage->showsHotKeyHint());
    // The caps may stay in the widget tree; what counts is that none of them is visible.
    for (DHKbd* cap : stage->findChildren<DHKbd*>()) EXPECT_FALSE(cap->isVisible()) << cap->text().toStdString();
    EXPECT_EQ(visibleLabelShowing(stage, QStringLiteral("\u2318 is the Super key, \u2303 is Ctrl")), nullptr);

    // A default-constructed value stands for hot keys that work, and the original promise comes
    // back. The same stage pointer is used afterwards, so the stage has to be updated in place and
    // not rebuilt.
    sim.hotKeys->setAvailability({});
    sim.executor->runUntilIdle();
    QApplication::processEvents();
    EXPECT_TRUE(window->bodyText().startsWith("Your global hotkeys are live \u2014 press \u2318\u23031 from anywhere"));
    EXPECT_TRUE(stage->showsHotKeyHint());
    int shownCaps = 0;
    // Each visible cap adds one, which gives three for ⌘, ⌃ and 1.
    for (DHKbd* cap : stage->findChildren<DHKbd*>()) shownCaps += cap->isVisible();
    EXPECT_EQ(shownCaps, 3);
}

TEST_F(Onboarding, PillsFillUpToTheStepAndTheCurrentOneGlows) {
    start();
    window->setStep(3);
    // At step 3 pills 0 to 3 are filled, only pill 3 glows, and pills 4 to 6 stay empty.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(window->pill(i).filled, i <= 3) << i;
        EXPECT_EQ(window->pill(i).glowing, i == 3) << i;
    }
}

TEST_F(Onboarding, AStepChangeFadesInOverTheStepTimeAndThePillsFollowInTheirOwn) {
    start();
    ASSERT_EQ(window->stepOpacity(), 1.0);
    // At step 0 the first pill has the look of a reached step and the second that of one still
    // ahead; these two colours are the ends of the fade checked below.
    const QColor accent = window->pill(0).fill;
    const QColor empty = window->pill(1).fill;
    // Taken before the click, so the comparison at the end shows whether the animation left a
    // timer behind.
    const auto timersBefore = sim.executor->pendingTimerCount();
    // No queued work is run after this click, so the checks that follow see the first moment of
    // the change: the step number is already new, the look is still old.
    QTest::mouseClick(window->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(window->step(), 1);
    EXPECT_LT(window->stepOpacity(), 0.05) << "the new step starts hidden";
    EXPECT_EQ(window->pill(1).fill, empty) << "the pill starts from the old step's look";
    EXPECT_DOUBLE_EQ(window->pill(0).glow, 1.0);

    // Two clocks run side by side: 0.09 s is half of the step's 0.18 s but 45 % of the pills' 0.2
    // s.
    sim.executor->advance(0.09);  // half the step's 0.18 s: an ease-in-out is half-way
    EXPECT_NEAR(window->stepOpacity(), 0.5, 0.08);
    const QColor between = window->pill(1).fill;
    EXPECT_NE(between, empty);
    EXPECT_NE(between, accent);
    EXPECT_GT(window->pill(1).glow, 0.5) << "an ease-out is past half-way at 45 % of its 0.2 s";
    EXPECT_LT(window->pill(1).glow, 1.0);

    // The total is now about 0.197 s, past the step's 0.18 s and just short of the pills' 0.2 s.
    // The extra sixtieth of a second leaves room for one more animation tick.
    sim.executor->advance(0.09 + 1.0 / 60);  // past 0.18 s: the step is done, the pills are not
    EXPECT_EQ(window->stepOpacity(), 1.0);
    EXPECT_LT(window->pill(1).glow, 1.0);
    // Brings the total to about 0.233 s, so the pills are finished too and the glow has moved from
    // pill 0 to pill 1.
    sim.executor->advance(0.02 + 1.0 / 60);
    EXPECT_EQ(window->pill(1).fill, accent);
    EXPECT_DOUBLE_EQ(window->pill(1).glow, 1.0);
    EXPECT_DOUBLE_EQ(window->pill(0).glow, 0.0);
    EXPECT_EQ(sim.executor->pendingTimerCount(), timersBefore) << "no timer keeps running once the change is over";

    window->setStep(3);  // a step set directly is shown at once
    EXPECT_EQ(window->stepOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(window->pill(3).glow, 1.0);
}

TEST_F(Onboarding, ReachingThePermissionsStepRechecksEveryTime) {
    start();
    // Granted before the step is first shown, so the row can only be right if reaching the step
    // asks the system.
    sim.accessibility->setTrusted(true);
    window->setStep(5);
    sim.executor->runUntilIdle();
    auto* stage = dynamic_cast<StagePermissions*>(window->currentStage());
    ASSERT_NE(stage, nullptr);
    EXPECT_TRUE(stage->rows()->row(PermissionRow::Kind::accessibility)->isGranted());
    // Remembers the count after the first visit; leaving and coming back must add exactly one
    // query. The prompt count stays at 0, since checking must not bring up the system's dialog.
    const int queries = sim.accessibility->queryCount();
    window->setStep(4);
    window->setStep(5);
    EXPECT_EQ(sim.accessibility->queryCount(), queries + 1);
    EXPECT_EQ(sim.accessibility->promptCount(), 0);
}

TEST_F(Onboarding, ThePermissionsCardIsCentredOnItsStage) {
    auto* stage = showPermissionsStep();
    ASSERT_NE(stage, nullptr);
    QWidget* card = stage->card();
    // Without this check a card as wide as its stage would pass as centred.
    ASSERT_LT(card->width(), stage->width()) << "the card is narrower than its stage";
    // This is twice the centre, which avoids halving odd widths. A card 400 wide at x = 100 gives
    // 200 + 400 = 600, the width of a stage it is centred on. The tolerance of 2 is therefore one
    // pixel.
    const int cardCentre = card->mapTo(stage, QPoint(0, 0)).x() * 2 + card->width();
    EXPECT_NEAR(cardCentre, stage->width(), 2);
}

TEST_F(Onboarding, PermissionRowsGrantedWhileTheStepShowsKeepEveryLineOfTheirText) {
    // Nothing granted when the step comes on screen; then each permission is granted as a person grants it.
    std::filesystem::remove_all(sim.home.desktop());
    auto* stage = showPermissionsStep();
    ASSERT_NE(stage, nullptr);
    using Kind = PermissionRow::Kind;
    const std::vector<Kind> kinds = {Kind::desktop, Kind::accessibility, Kind::location};
    // The rows must start out not granted, or the test would not see them change while they are on
    // screen.
    for (Kind kind : kinds) ASSERT_FALSE(stage->rows()->row(kind)->isGranted());
    makeDesktop();
    sim.accessibility->setTrusted(true);
    sim.location->grant();
    // Desktop and accessibility are granted on the host first, and then their buttons are clicked.
    // Location gets no click of its own and must still end up granted.
    QTest::mouseClick(stage->rows()->row(Kind::desktop)->grantButton(), Qt::LeftButton);
    QTest::mouseClick(stage->rows()->row(Kind::accessibility)->grantButton(), Qt::LeftButton);
    // Each layout that changes asks its parent on a later turn: enough turns for the whole window to settle.
    for (int i = 0; i < 12; ++i) {
        sim.executor->runUntilIdle();
        QApplication::processEvents();
    }
    for (Kind kind : kinds) {
        PermissionRow* row = stage->rows()->row(kind);
        // Adds the row's title to a failure message, since the same checks run for all three rows.
        SCOPED_TRACE(PermissionRow::title(kind).toStdString());
        ASSERT_TRUE(row->isGranted());
        EXPECT_FALSE(row->grantButton()->isVisible());
        QLabel* description = row->descriptionLabel();
        std::string why;
        EXPECT_TRUE(canBeBroughtIntoView(description, window.get(), &why)) << why;
        // Works out the lines the text needs at the width the label really has, so the expectation
        // follows the font and layout in use.
        const NeededLines needed =
            linesNeeded(description->text(), description->font(), description->contentsRect().width());
        EXPECT_GE(description->height(), needed.height) << "the row grows with its text";
        // The height check above shows there is room for the text; this one counts the bands of
        // ink actually painted, which would reveal a line that is missing in spite of the room.
        EXPECT_EQ(inkBands(*description), needed.lines) << "every line is drawn";
    }
}

TEST_F(Onboarding, ActivationWithNoContextsCreatesPersonalSwitchesToItAndOpensTheEditor) {
    start();
    int lastClosed = 0;
    // Counts Qt's signal that the last window was closed, which must not come when activation
    // hides this one.
    auto connection = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++lastClosed; });
    window->setStep(6);
    ASSERT_FALSE(window->primaryButton()->isDisabled());
    clickPrimary();
    // Moves simulated time on by five seconds, so delayed work falling due in that span has run
    // before the results are checked.
    sim.executor->advance(5);

    const auto& contexts = manager->contexts.get();
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0].name, "Personal");
    EXPECT_EQ(contexts[0].icon, "home");
    // The id is wrapped in an optional because the active context may be unset, as it is in the
    // next test.
    EXPECT_EQ(manager->activeContextID.get(), std::optional(contexts[0].id));
    EXPECT_TRUE(completed());
    EXPECT_EQ(launchAtLoginCalls, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(editorOpens, 1);
    EXPECT_EQ(lastClosed, 0);  // the program keeps running
    // The slot writes to a local variable, so it is disconnected here before that variable goes
    // out of scope.
    QObject::disconnect(connection);
}

TEST_F(Onboarding, ActivationWithExistingContextsCreatesAndSwitchesNothing) {
    start();
    // One context exists before the activation, so "Personal" must not be added to it.
    manager->createContext(std::string("Work"), "briefcase");
    sim.executor->runUntilIdle();
    window->setStep(6);
    clickPrimary();
    sim.executor->advance(5);
    ASSERT_EQ(manager->contexts.get().size(), 1u);
    EXPECT_EQ(manager->contexts.get()[0].name, "Work");
    // The existing context is not made active either; the completion flag, the launch-at-login
    // call and the editor are handled as in the case without contexts.
    EXPECT_EQ(manager->activeContextID.get(), std::nullopt);
    EXPECT_TRUE(completed());
    EXPECT_EQ(launchAtLoginCalls, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(editorOpens, 1);
}

TEST_F(Onboarding, ActivationWaitsForTheStoredContexts) {
    // Must come before start, or the manager's loading would finish while the window is being set
    // up.
    sim.executor->setBackgroundPaused(true);  // the data file is still being read
    start(false);
    window->setStep(6);
    EXPECT_TRUE(window->primaryButton()->isDisabled());
    // Calls the action directly, past the disabled button, so the refusal has to come from
    // activate itself and leave no trace: no flag, no callbacks, and the window still open.
    window->activate();
    EXPECT_FALSE(completed());
    EXPECT_EQ(launchAtLoginCalls, 0);
    EXPECT_EQ(editorOpens, 0);
    EXPECT_TRUE(window->isVisible());

    // Once loading finishes, the button must become enabled on its own, without a change of step.
    sim.executor->setBackgroundPaused(false);
    sim.executor->runUntilIdle();
    ASSERT_TRUE(manager->isLoaded.get());
    EXPECT_FALSE(window->primaryButton()->isDisabled());
    clickPrimary();
    sim.executor->advance(5);
    // Nothing was stored, so the later activation creates the single "Personal" context as usual.
    EXPECT_EQ(manager->contexts.get().size(), 1u);
    EXPECT_TRUE(completed());
}

TEST_F(Onboarding, ActivationLeavesLaunchAtLoginToItsOwnerWhenAlreadyDefaultedOn) {
    // The owner switches it on the first time only; the onboarding only asks, once, and writes nothing of it.
    UserDefaults::standard().set(plist::Value(true), "launchAtLogin.defaultedOn");
    // Stands for a user who turned the setting off after it had been defaulted on; activation must
    // not switch it back.
    UserDefaults::standard().set(plist::Value(false), "launchAtLogin.enabled");
    start();
    window->setStep(6);
    clickPrimary();
    EXPECT_EQ(launchAtLoginCalls, 1);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("launchAtLogin.defaultedOn"));
    EXPECT_FALSE(UserDefaults::standard().boolForKey("launchAtLogin.enabled"));
    EXPECT_TRUE(completed());
}

TEST_F(Onboarding, ClosingWithoutActivationLeavesOnboardingUndone) {
    start();
    window->setStep(3);
    // Closes the window at step 3 without activating, so neither the completion flag nor the
    // editor callback may be touched.
    window->close();
    EXPECT_FALSE(completed());
    EXPECT_EQ(editorOpens, 0);
}

TEST(OnboardingStages, GridLinesEvery32PointsBelowTheEdge) {
    // Picks the vertical lines out of the mixed list, as those whose two ends differ in y, and
    // returns their x positions.
    auto xs = [](QSizeF size) {
        std::vector<qreal> v;
        for (const auto& l : GridOverlay::lines(size))
            if (l.y1() != l.y2()) v.push_back(l.x1());
        return v;
    };
    EXPECT_EQ(xs({100, 70}), (std::vector<qreal>{0, 32, 64, 96}));
    // A line that would fall exactly on the edge is left out: at width 64 the positions are 0 and
    // 32, but not 64.
    EXPECT_EQ(xs({64, 10}), (std::vector<qreal>{0, 32}));
    EXPECT_TRUE(xs({0, 10}).empty());
    EXPECT_EQ(GridOverlay::lines({0, 10}).size(), 1u);  // the horizontal line at y = 0 alone
    // Width 100 gives four vertical lines (0, 32, 64, 96) and height 70 gives three horizontal
    // ones (0, 32, 64).
    EXPECT_EQ(GridOverlay::lines({100, 70}).size(), 4u + 3u);
}

TEST(OnboardingStages, AppMarkGeometry) {
    // At size 40 the corner radius is a quarter of the size, the squares' side is half of it, and
    // the two offsets are a tenth each way in opposite directions.
    const auto g = AppMark::geometry(40);
    EXPECT_EQ(g.cornerRadius, 10);
    EXPECT_EQ(g.squareSide, 20);
    EXPECT_EQ(g.squareRadius, 1.5);
    EXPECT_EQ(g.backOffset, QPointF(-4, 4));
    EXPECT_EQ(g.frontOffset, QPointF(4, -4));
    EXPECT_LT(g.frontOpacity, g.backOpacity);
}

TEST(OnboardingStages, WelcomeDesktopsAndExampleData) {
    const auto d = StageWelcome::desktops();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].seed, 2);
    EXPECT_EQ(d[1].offset, QPointF(0, 0));
    // The middle desktop is the reference of the group, neither shifted nor turned, while the
    // third is moved and tilted.
    EXPECT_EQ(d[1].degrees, 0);
    EXPECT_EQ(d[2].seed, 5);
    EXPECT_EQ(d[2].offset, QPointF(40, 18));
    EXPECT_EQ(d[2].degrees, 4);
    const auto cards = StageContexts::exampleCards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].name, "Work Focus");
    EXPECT_EQ(cards[0].shortcut, QString::fromUtf8("\u2318\u23031"));
    EXPECT_EQ(cards[1].icon, "home");
    const auto rects = StageDock::chipRects({500, 580});
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_DOUBLE_EQ(rects[0].width(), rects[2].width());
    int selected = 0;
    // A chip adds one only if it is both selected and labelled "Bottom".
    for (const auto& chip : StageDock::chips()) selected += chip.selected && chip.label == "Bottom";
    EXPECT_EQ(selected, 1);
    const auto chips = StageAutomate::chips();
    EXPECT_TRUE(chips[1].icon.isEmpty());
    EXPECT_TRUE(chips[3].icon.isEmpty());
}

}  // namespace
}  // namespace nookery::test
