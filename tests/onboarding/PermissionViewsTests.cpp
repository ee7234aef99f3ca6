/*
 * Drives the permission window's widgets against a simulated host and checks that its rows,
 * buttons and hot key card show what the checker and host report. A test changes the simulated
 * system, lets the executor run until idle, then reads the labels or clicks a button.
 * Accessibility and Desktop changes are picked up by a check, on show or on a click, while
 * Location and hot key changes arrive by themselves. Tests that look at visibility must show the
 * window first, because a child of a hidden window does not count as visible.
 */
#include "OnboardingTestHost.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "onboarding/PermissionViews.h"

#include <QLabel>

namespace nookery::test {
namespace {

using Kind = PermissionRow::Kind;

class PermissionViews : public OnboardingTest {
protected:
    // Only the Location change reaches the checker from here. Accessibility trust is read at the
    // next check, so a test must show a view or re-check before it expects that row to be granted.
    void grantEverything() {
        sim.accessibility->setTrusted(true);
        sim.location->grant();
        sim.executor->runUntilIdle();
    }
    void settle() { sim.executor->runUntilIdle(); }
    // A failed ASSERT returns from this helper alone: a hidden button is not clicked and the
    // failure is recorded, but the calling test runs on.
    static void click(DHButton* button) {
        ASSERT_TRUE(button->isVisible());
        button->click();
    }
    static void expectNeeded(PermissionRow* row) {
        EXPECT_FALSE(row->isGranted());
        EXPECT_EQ(row->statusLabel()->text(), "Needed");
        EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), Color::amber());
        EXPECT_TRUE(row->grantButton()->isVisible());
        EXPECT_TRUE(row->settingsButton()->isVisible());
    }
    static void expectGranted(PermissionRow* row) {
        EXPECT_TRUE(row->isGranted());
        EXPECT_EQ(row->statusLabel()->text(), "Granted");
        EXPECT_EQ(row->statusLabel()->palette().color(QPalette::WindowText), Color::green());
        EXPECT_FALSE(row->grantButton()->isVisible());
        EXPECT_FALSE(row->settingsButton()->isVisible());
    }
};

TEST_F(PermissionViews, RowsFollowTheTableAndNameTheApplicationAsPlainText) {
    PermissionsView view(*checker, "Nook <b>&amp;</b>");
    EXPECT_EQ(view.windowTitle(), "Permissions");
    EXPECT_EQ(view.width(), 480);
    const std::vector<std::pair<Kind, QString>> titles = {
        {Kind::desktop, "Desktop Files"}, {Kind::accessibility, "Accessibility"}, {Kind::location, "Location (Wi-Fi name)"}};
    for (const auto& [kind, title] : titles) EXPECT_EQ(view.rows()->row(kind)->titleLabel()->text(), title);
    auto* accessibility = view.rows()->row(Kind::accessibility)->descriptionLabel();
    EXPECT_EQ(accessibility->text(), "Lets Nook <b>&amp;</b> apply your saved Dock layout and restart the Dock on switch.");
    // text() returns the raw string whatever the format, so the comparison above cannot catch a
    // name drawn as markup. With QLabel's default automatic detection, the tags in this name would
    // turn into bold type.
    EXPECT_EQ(accessibility->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.headerText()->text(), "Nook <b>&amp;</b> needs three system permissions to switch your whole "
                                         "desktop. Nothing else is accessed.");
    EXPECT_EQ(view.headerText()->textFormat(), Qt::PlainText);
}

// Accessibility and Desktop can only turn granted through the check made on show, since nothing
// announced them earlier. The prompt count of zero proves that this check merely asks.
TEST_F(PermissionViews, ComingOnScreenRechecksAllThreeWithoutAPrompt) {
    grantEverything();
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    for (auto kind : {Kind::desktop, Kind::accessibility, Kind::location}) expectGranted(view.rows()->row(kind));
    EXPECT_EQ(sim.accessibility->promptCount(), 0);
    EXPECT_TRUE(checker->allGranted());
}

TEST_F(PermissionViews, AccessibilityPromptThenRecheck) {
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    auto* row = view.rows()->row(Kind::accessibility);
    expectNeeded(row);

    click(row->grantButton());
    settle();
    EXPECT_EQ(sim.accessibility->promptCount(), 1);
    expectNeeded(row);  // the user answers in the settings, later

    sim.accessibility->setTrusted(true);
    settle();
    expectNeeded(row);  // not noticed until a re-check
    click(view.recheckButton());
    settle();
    expectGranted(row);
    EXPECT_EQ(sim.accessibility->promptCount(), 1);  // the re-check asks without the prompt
}

TEST_F(PermissionViews, SettingsOpensTheRowsPaneAndChangesNothing) {
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    for (auto kind : {Kind::desktop, Kind::accessibility, Kind::location}) {
        // The Desktop is there and writable, so only the other two rows still offer their buttons.
        if (view.rows()->row(kind)->isGranted()) continue;
        click(view.rows()->row(kind)->settingsButton());
    }
    settle();
    // The order is that of the loop above. A Desktop row that was still needed would add a pane of
    // its own and break the match.
    EXPECT_EQ(sim.settings->openedPanes(), (std::vector<std::string>{"accessibility", "locationServices"}));
    EXPECT_FALSE(checker->systemAutomationGranted.get());
    EXPECT_FALSE(checker->wifiAccessGranted.get());
}

TEST_F(PermissionViews, DesktopGrantRechecksTheFolder) {
    // The folder must go before the window is shown, because the check on show is what turns the
    // row to "Needed".
    std::filesystem::remove_all(sim.home.desktop());
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    auto* row = view.rows()->row(Kind::desktop);
    expectNeeded(row);
    makeDesktop();
    click(row->grantButton());
    settle();
    expectGranted(row);
}

TEST_F(PermissionViews, LocationRowFollowsTheSettingsWithoutAClickAndGrantOpensThePaneAfterADenial) {
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    auto* row = view.rows()->row(Kind::location);
    expectNeeded(row);
    sim.location->deny();
    settle();
    click(row->grantButton());
    settle();
    // The system prompt is requested only while Location is undecided. The denial above has
    // settled it, so the click opens the settings pane instead.
    EXPECT_EQ(sim.location->authorizationRequestCount(), 0);
    EXPECT_EQ(sim.settings->openedPanes(), std::vector<std::string>{"locationServices"});

    sim.location->grant();
    settle();
    expectGranted(row);
}

TEST_F(PermissionViews, RelaunchAppAsksTheChecker) {
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    click(view.relaunchButton());
    settle();
    ASSERT_EQ(sim.processes->calls().size(), 1u);
    const auto arguments = sim.processes->calls()[0].arguments;
    // Guards the index below: with a single argument, size() - 2 would wrap round to a huge
    // unsigned value.
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[arguments.size() - 2], "/opt/Nookery/nookery");
    EXPECT_EQ(arguments.back(), "--simulated");
}

TEST_F(PermissionViews, LongDescriptionsWrapAndKeepTheButtonsInsideTheRow) {
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    for (auto kind : {Kind::desktop, Kind::accessibility, Kind::location}) {
        auto* row = view.rows()->row(kind);
        if (row->isGranted()) continue;
        // right() is the last pixel column inside the button, so in a row 440 wide it may be 428
        // at most.
        EXPECT_LE(row->settingsButton()->geometry().right(), row->width() - 12);
        EXPECT_GE(row->descriptionLabel()->height(), 2 * QFontMetrics(row->descriptionLabel()->font()).height());
        EXPECT_LE(row->mapTo(&view, QPoint(row->width(), 0)).x(), 480);
    }
}

// Three "Granted" rows do not tell a person whose hot keys cannot work: a card under them says so, with the
// host's reason, while hot keys are unavailable or awaited; the window grows for it and shrinks back.
TEST_F(PermissionViews, ACardUnderTheRowsTellsWhenHotKeysDoNotWork) {
    // With every permission granted, the card can only come from the hot key state.
    grantEverything();
    PermissionsView view(*checker, "Nookery");
    view.show();
    settle();
    const int heightWithout = view.height();
    EXPECT_FALSE(view.hotKeysCard()->isVisible());

    const std::string reason = "Global hot keys are not available in this Wayland session. Bind \"nookery switch "
                               "NAME\" in your desktop's keyboard shortcuts instead.";
    const struct {
        HotKeyAvailability availability;
        const char* status;
    } cases[] = {
        {{HotKeyAvailability::State::unavailable, reason}, "Not available"},
        {{HotKeyAvailability::State::pending, "Waiting for the desktop to allow the global hot keys."}, "Waiting"},
    };
    // The card stays up between the cases, so the second also proves that its texts are replaced
    // in place.
    for (const auto& c : cases) {
        sim.hotKeys->setAvailability(c.availability);
        settle();
        // Delivers Qt's own posted events, where layout requests wait, before the geometry is
        // measured.
        QApplication::processEvents();
        auto* card = view.hotKeysCard();
        ASSERT_TRUE(card->isVisible()) << c.status;
        EXPECT_EQ(card->statusLabel()->text(), c.status);
        EXPECT_EQ(card->descriptionLabel()->text().toStdString(), c.availability.reason);
        // Inside the window, below the last permission row, and the window grew to hold it.
        const QRect inView(card->mapTo(&view, QPoint()), card->size());
        const auto* location = view.rows()->row(Kind::location);
        // The mapped point lies just past the row's last pixel: a row at y 300 and 80 high gives
        // 380, so the card must start at 381 or lower down.
        EXPECT_GT(inView.top(), location->mapTo(&view, QPoint(0, location->height())).y());
        EXPECT_LE(inView.bottom(), view.height());
        EXPECT_LE(inView.right(), 480);
        EXPECT_GT(view.height(), heightWithout);
    }
    sim.hotKeys->setAvailability({});
    settle();
    EXPECT_FALSE(view.hotKeysCard()->isVisible());
    EXPECT_EQ(view.height(), heightWithout);
}

}  // namespace
}  // namespace nookery::test
