// The editor window: the first context, the selection rules, deleting, tabs and the drift sheet.
#include "EditorFixture.h"

#include "design/Color.h"
#include "design/DHButton.h"
#include "design/DHIcon.h"
#include "editor/ContextStrip.h"
#include "editor/EditorServices.h"
#include "editor/GeneralSettingsTab.h"
#include "editor/OverviewTab.h"
#include "editor/SubHeader.h"
#include "panels/DriftPromptView.h"
#include "panels/PanelParts.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "support/TempHome.h"

#include <filesystem>

namespace nookery::test {
namespace {

// The folder the picture dialog opens in, read from the dialog while it is up; it is then cancelled.
QString imageDialogStartFolder() {
    // The chooser blocks in the dialog's own event loop, so the timer has to be started first; it
    // fires inside that loop. If no file dialog is up by then, the folder stays empty and the
    // caller's comparison fails.
    QString folder;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    // The rejected dialog must come back as no file. The call returns only after the dialog has
    // closed, so the captured local is still alive when the timer writes to it.
    EXPECT_FALSE(imageFileDialogChooser()(nullptr).has_value());
    return folder;
}

TEST(ImageFileDialogTest, OpensInThePicturesFolderElseTheHomeFolder) {
    TempHome home;
    const std::filesystem::path working = home.root() / "working";
    std::filesystem::create_directories(working);
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder is made different from both expected answers, so a dialog that simply
    // opened there would be noticed.
    std::filesystem::current_path(working);
    EXPECT_EQ(imageDialogStartFolder(), QString::fromStdString(home.root().string())) << "no Pictures folder";
    // The folder appears between two calls in the same process, so the start folder has to be
    // worked out anew for each dialog.
    std::filesystem::create_directories(home.root() / "Pictures");
    EXPECT_EQ(imageDialogStartFolder(), QString::fromStdString((home.root() / "Pictures").string()));
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(before);
}

TEST_F(EditorTest, WithNoContextsEitherButtonCreatesTheFirstContextAndSelectsIt) {
    for (const bool fromPlaceholder : {true, false}) {
        SCOPED_TRACE(fromPlaceholder ? "Create First Context" : "New Context");
        // Each round starts over: the window goes before the manager it was built on, as in
        // TearDown, and settle runs what they left queued before a new manager is loaded.
        window.reset();
        manager.reset();
        settle();
        load({});
        auto& w = open();
        EXPECT_FALSE(w.strip()->isVisible());
        EXPECT_TRUE(w.placeholder()->isVisible());
        EXPECT_EQ(w.placeholderIcon()->name(), "sparkle");
        EXPECT_EQ(w.placeholderTitle()->text(), "Welcome to Nookery");
        EXPECT_TRUE(w.createFirstButton()->isVisible());
        EXPECT_TRUE(w.newContextButton()->isVisible());

        // The cast gives both branches of the conditional one common type.
        QTest::mouseClick(fromPlaceholder ? static_cast<QWidget*>(w.createFirstButton()) : w.newContextButton(),
                          Qt::LeftButton);
        settle();
        ASSERT_EQ(manager->contexts.get().size(), 1u);
        const auto& made = manager->contexts.get().front();
        EXPECT_EQ(made.name, "New Context 1");
        EXPECT_EQ(made.icon, "person");
        EXPECT_EQ(w.selection(), made.id);
        // The selection is held in two places, the window and the manager, and creating a context
        // has to move both.
        EXPECT_EQ(manager->selectedContextID.get(), made.id);
        EXPECT_TRUE(w.strip()->isVisible());
        // Creating a context selects it but does not switch to it, so the active count stays at 0.
        EXPECT_EQ(w.strip()->countLine()->text(), QStringLiteral("1 saved \u00B7 0 active"));
        ASSERT_EQ(w.strip()->cards().size(), 1u);
        EXPECT_TRUE(w.strip()->cards().front()->inputs().isSelected);
        EXPECT_FALSE(w.placeholder()->isVisible());
        // The full text is compared because the visible text may be cut short at this window size.
        EXPECT_EQ(w.subHeader()->nameLabel()->fullText(), "New Context 1");
    }
}

// True when `widget` lies wholly inside `area` (both in the window's coordinates).
bool liesWithin(const QWidget* widget, const QWidget* window, const QRect& area) {
    // The window must be an ancestor of the widget for mapTo to work. A widget that exactly
    // touches the edge of the area still counts as inside.
    return area.contains(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

TEST_F(EditorTest, AtTheMinimumSizeTheTabsAndTheOverviewsActionsStayWholeWhateverTheName) {
    // The name gives way first: at the minimum width even "New Context 1" may end in an ellipsis.
    struct Case {
        const char* what;
        std::string name;
        bool elided;
    };
    const Case cases[] = {
        {"a short name", "Work", false},
        {"300 wide letters", std::string(300, 'W'), true},
        {"300 characters with spaces", [] {
             // Each pass adds 19 characters, so the loop stops at 304 and the cut below makes it
             // exactly 300. The spaces offer places to break the line, which the row of W's does
             // not.
             std::string s;
             while (s.size() < 300) s += "Quarterly planning ";
             return s.substr(0, 300);
         }(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        manager.reset();
        settle();
        load({{uuid(1), c.name}, {uuid(2), "Other"}});
        auto& w = open();
        ASSERT_EQ(w.shownID(), id(1));
        ASSERT_EQ(w.tab(), EditorTab::overview);
        // A label that asked for the width of its whole text would push the window's minimum up,
        // and the window would open wider than it was told to.
        EXPECT_EQ(w.size(), QSize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight))
            << "the window keeps its minimum size";
        const QRect whole = w.rect();
        auto* header = w.subHeader();
        for (auto* tab : header->tabButtons()) {
            // Two checks are needed: a tab may be inside the window yet squeezed below the width
            // its text needs, or have its full width and be pushed out of the window.
            EXPECT_GE(tab->width(), tab->sizeHint().width()) << tab->text().toStdString();
            EXPECT_TRUE(liesWithin(tab, &w, whole)) << tab->text().toStdString();
        }
        EXPECT_TRUE(liesWithin(header->switchButton(), &w, whole));
        EXPECT_TRUE(liesWithin(header->moreButton(), &w, whole));
        const QString shownName = header->nameLabel()->text();
        if (c.elided) {
            EXPECT_TRUE(shownName.endsWith(QChar(0x2026))) << shownName.toStdString();
            // The ellipsis is a single character, so a shortened name has fewer characters than
            // the 300 it started with.
            EXPECT_LT(shownName.size(), 300);
        } else {
            EXPECT_EQ(shownName, QString::fromStdString(c.name));
        }

        auto* viewport = w.bodyScrollArea()->viewport();
        // The viewport's rectangle in window coordinates. Only its left and right edges are used
        // below.
        const QRect visible(viewport->mapTo(&w, QPoint(0, 0)), viewport->size());
        ASSERT_NE(w.overview(), nullptr);
        EXPECT_LE(w.overview()->width(), viewport->width());
        // The button belongs to the card for switching, which is there because no context is
        // active in this test.
        ASSERT_NE(w.overview()->switchButton(), nullptr);
        EXPECT_GE(w.overview()->switchButton()->width(), w.overview()->switchButton()->sizeHint().width());
        // The body scrolls up and down only: what matters is that nothing sticks out sideways.
        const QRect columns(visible.left(), -100000, visible.width(), 200000);
        EXPECT_TRUE(liesWithin(w.overview()->switchButton(), &w, columns)) << "\"Switch Now\" can be reached";
        for (auto* tile : w.overview()->tiles())
            EXPECT_TRUE(liesWithin(tile, &w, columns));
    }
}

TEST_F(EditorTest, TheFirstDisplayShowsTheManagersSelectionElseTheActiveElseTheFirstContext) {
    struct Case {
        std::optional<int> selected, active;
        int shown;
    };
    // Each case takes away the source that won before: selected 2 beats active 3, then active 3
    // wins without a selection, and with neither the first context is shown.
    for (const Case& c : {Case{2, 3, 2}, Case{std::nullopt, 3, 3}, Case{std::nullopt, std::nullopt, 1}}) {
        SCOPED_TRACE(c.shown);
        window.reset();
        manager.reset();
        settle();
        loadNumbered(3, c.active);
        // The selection is set before the window opens, because the rule under test is about what
        // a new window shows first.
        if (c.selected) manager->setSelectedContextID(id(*c.selected));
        settle();
        auto& w = open();
        EXPECT_EQ(w.selection(), id(c.shown));
        EXPECT_EQ(w.subHeader()->nameLabel()->text(), QString("Context %1").arg(c.shown));
    }
}

TEST_F(EditorTest, TheManagersSelectionIsFollowedButItsNoneChangesNothingAndACardClickSelects) {
    loadNumbered(3);
    auto& w = open();
    ASSERT_EQ(w.selection(), id(1));

    manager->setSelectedContextID(id(2));
    settle();
    EXPECT_EQ(w.selection(), id(2));
    // Cards count from 0 and the test's contexts from 1, so card 1 belongs to context 2.
    EXPECT_TRUE(w.strip()->cards()[1]->inputs().isSelected);

    // After this the manager has no selection while the window still shows context 2. The card
    // click below brings the two together again.
    manager->setSelectedContextID(std::nullopt);
    settle();
    EXPECT_EQ(w.selection(), id(2)) << "a published none is ignored";

    QTest::mouseClick(w.strip()->cards()[2], Qt::LeftButton);
    settle();
    EXPECT_EQ(w.selection(), id(3));
    // The click has to travel the other way too, from the window back to the manager.
    EXPECT_EQ(manager->selectedContextID.get(), id(3));
    EXPECT_EQ(w.subHeader()->nameLabel()->text(), "Context 3");
    EXPECT_FALSE(w.strip()->cards()[1]->inputs().isSelected);
    EXPECT_TRUE(w.strip()->cards()[2]->inputs().isSelected);
}

TEST_F(EditorTest, ANewContextKeepsTheTabAndTabsBuildFreshBodiesWhileCardsKeepTheBody) {
    loadNumbered(2);
    // Every standard tab has a body; this window is given none for Automations.
    auto o = options();
    o.tabBodies.erase(LegacyTabKind::automations);
    // Built by hand and not with open(), which would use the unchanged options. The size is set as
    // open() does it.
    window = std::make_unique<ContextEditorWindow>(manager, std::move(o));
    window->resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
    window->show();
    settle();
    auto& w = *window;
    w.setTab(EditorTab::general);
    settle();
    // The pointer is kept to tell the same body from a new one of the same type.
    QWidget* general = w.tabHost()->body();
    ASSERT_NE(dynamic_cast<GeneralSettingsTab*>(general), nullptr);

    QTest::mouseClick(w.strip()->cards()[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(w.tabHost()->body(), general) << "another card hands the same body the new context";

    QTest::mouseClick(w.newContextButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(w.tab(), EditorTab::general);
    // A new context goes to the end of the list, and the window selects it without leaving the
    // General tab.
    EXPECT_EQ(w.selection(), manager->contexts.get().back().id);

    // A tab without a body shows only the header; coming back builds a new General body.
    QTest::mouseClick(w.subHeader()->tabButtons()[5], Qt::LeftButton);
    settle();
    EXPECT_EQ(w.tab(), EditorTab::automations);
    // The tab is still selected although it has nothing to show, so callers of body() must expect
    // null.
    EXPECT_EQ(w.tabHost()->body(), nullptr);
    EXPECT_TRUE(w.subHeader()->isVisible());
    QTest::mouseClick(w.subHeader()->tabButtons()[1], Qt::LeftButton);
    settle();
    // Only the type is checked here. The old pointer proves nothing, because a new object may be
    // given the address of a deleted one.
    EXPECT_NE(dynamic_cast<GeneralSettingsTab*>(w.tabHost()->body()), nullptr);
}

TEST_F(EditorTest, DeleteIsOfferedOnlyForAnInactiveContextWhenAnotherExists) {
    struct Case {
        int count;
        std::optional<int> active;
        int shown;
        bool enabled;
        const char* tooltip;
    };
    // The reasons have an order: in the last case the context is both active and the only one, and
    // the tooltip names the active state.
    for (const Case& c : {Case{2, 1, 1, false, "Switch to a different context first"},
                          Case{2, 1, 2, true, "More actions"}, Case{1, std::nullopt, 1, false, "Cannot delete your only context"},
                          Case{1, 1, 1, false, "Switch to a different context first"}}) {
        SCOPED_TRACE(c.tooltip);
        window.reset();
        manager.reset();
        settle();
        loadNumbered(c.count, c.active);
        manager->setSelectedContextID(id(c.shown));
        settle();
        auto& w = open();
        EXPECT_EQ(w.subHeader()->deleteAction()->isEnabled(), c.enabled);
        EXPECT_EQ(w.subHeader()->moreButton()->toolTip(), c.tooltip);
        // Comparing an optional with a number is false when the optional is empty, so the case
        // without an active context expects "Switch to this".
        EXPECT_EQ(w.subHeader()->switchButton()->title(), c.active == c.shown ? "Active" : "Switch to this");
    }
}

TEST_F(EditorTest, DeletingAsksWithThePlainNameAndCancelChangesNothing) {
    // The name holds what could go wrong in different places: an ampersand, markup and a tab.
    load({{uuid(1), "Home"}, {uuid(2), "R&D <b>x</b>\tz"}}, 1);
    manager->setSelectedContextID(id(2));
    settle();
    auto& w = open();
    // In an action's text a single ampersand marks a shortcut letter, so it has to be doubled to
    // be seen. The tab has become a space, since a menu treats what follows a tab as the shortcut
    // column.
    EXPECT_EQ(w.subHeader()->deleteAction()->text(), QStringLiteral("Delete \"R&&D <b>x</b> z\""));
    // Left to detect the format itself, a label would take the <b> for markup and show the name
    // without it.
    EXPECT_EQ(w.subHeader()->nameLabel()->textFormat(), Qt::PlainText);

    // Answers are positions in the alert's button list: 1 is Cancel here, and 0 further down is
    // Delete.
    alertAnswers = {1};
    w.subHeader()->deleteAction()->trigger();
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    // The alert gets the name with its single ampersand; the doubling belongs to the menu text
    // only.
    EXPECT_EQ(alerts[0].message, QStringLiteral("Delete \"R&D <b>x</b> z\"?"));
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(alerts[0].destructiveButton, 0);
    EXPECT_EQ(manager->contexts.get().size(), 2u);
    EXPECT_EQ(w.selection(), id(2));

    alertAnswers = {0};
    w.subHeader()->deleteAction()->trigger();
    settle();
    EXPECT_EQ(manager->contexts.get().size(), 1u);
    EXPECT_EQ(w.selection(), id(1)) << "the manager moved its selection to the first remaining context";
    EXPECT_EQ(w.subHeader()->nameLabel()->text(), "Home");
}

TEST_F(EditorTest, AContextThatBecameActiveWhileTheAlertWasOpenIsNotDeletedAndNoSwitchStarts) {
    loadNumbered(3, 1);
    manager->setSelectedContextID(id(2));
    settle();
    auto& w = open();
    // Runs inside confirmDelete, after the alert has been recorded and before it is answered, so
    // the switch is complete by the time the answer arrives.
    duringAlert = [&] {
        manager->switchToContext(id(2), ContextManager::SwitchTrigger::hotkey, false);
        settle();
        advance(3);
    };
    alertAnswers = {0};
    // The profile passed in is a copy taken while context 2 was still inactive. The decision
    // therefore has to rest on the manager's state after the alert, not on what was true when it
    // opened.
    w.confirmDelete(stored(2));
    // Read before settle, so a switch begun on the way out is caught even if it would be over by
    // the later check.
    const auto progressBefore = manager->switchProgress.get();
    settle();
    EXPECT_EQ(manager->contexts.get().size(), 3u);
    EXPECT_EQ(manager->activeContextID.get(), id(2));
    EXPECT_EQ(progressBefore, std::nullopt);
    EXPECT_EQ(manager->switchProgress.get(), std::nullopt) << "no switch to another context was started";
}

TEST_F(EditorTest, TheOverviewSwitchesAnInactiveContextAndShowsNoSwitchCardForTheActiveOne) {
    loadNumbered(2, 1);
    manager->setSelectedContextID(id(2));
    settle();
    auto& w = open();
    ASSERT_NE(w.overview()->switchCard(), nullptr);
    QTest::mouseClick(w.overview()->switchButton(), Qt::LeftButton);
    settle();
    // The switch runs on the virtual clock, so the time has to be advanced by hand for it to
    // finish.
    advance(5);
    EXPECT_EQ(manager->activeContextID.get(), id(2));
    // The accessor is asked again, because the card seen before the switch is no longer part of
    // the overview.
    EXPECT_EQ(w.overview()->switchCard(), nullptr);
    EXPECT_EQ(w.strip()->countLine()->text(), QStringLiteral("2 saved \u00B7 1 active"));
}

// ---- Drift sheet -----------------------------------------------------------------------------------------------

class DriftSheetTest : public EditorTest {
protected:
    // Starts every drift test without a difference: "Work" is active, its saved picture for the
    // studio display is a.png, and the simulated desktop is given the same file. The base SetUp
    // comes first because it provides the display.
    void SetUp() override {
        EditorTest::SetUp();
        const auto a = imageFile("a.png");
        load({{uuid(1), "Work"}, {uuid(2), "Home"}}, 1);
        auto work = stored(1);
        work.wallpaperPaths[studioKey] = URL::fileURL(a.string());
        manager->updateContext(work, id(1));
        sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(a.string()).absoluteString());
        settle();
    }
    // Makes the desktop differ from the saved a.png and then signals that the program came to the
    // front, after which a report must exist. A failed ASSERT in here leaves only this helper, not
    // the test that called it.
    void drift() {
        sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(imageFile("b.png").string()).absoluteString());
        sim.events->didBecomeActive.send();
        settle();
        ASSERT_TRUE(manager->driftReport.get());
    }
};

TEST_F(DriftSheetTest, AReportPresentsTheSheetAndKeepingTheLayoutClosesItWithoutADismissal) {
    auto& w = open();
    drift();
    ASSERT_NE(w.driftSheet(), nullptr);
    EXPECT_TRUE(w.driftSheet()->isVisible());
    EXPECT_EQ(w.driftSheet()->window(), &w) << "the sheet is part of the editor, not a window of its own";
    EXPECT_EQ(driftCardName, "Work");
    EXPECT_TRUE(ContextEditorWindow::isEditorVisible("Nookery Editor"));

    // While the sheet is up, a click on the strip's other card, where the window system puts it, reaches nothing
    // under the sheet; once the report is answered, the same click picks the card.
    const auto cards = w.strip()->cards();
    ASSERT_GE(cards.size(), 2u);
    const QPoint home = cards[1]->mapTo(&w, cards[1]->rect().center());
    // The click goes to the native window and Qt works out which widget lies at that point.
    // Clicking the card widget directly would deliver the event to it even with the sheet on top.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, home);
    settle();
    EXPECT_EQ(w.shownID(), id(1)) << "the click went through the sheet's veil";
    // Tab and Shift+Tab go round the sheet's controls and never to those under it.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)})
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(w.windowHandle(), Qt::Key_Tab, modifiers);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // The sheet itself is allowed as well, because the fixture's card is a plain widget
            // without controls that could take the focus.
            EXPECT_TRUE(focus == w.driftSheet() || w.driftSheet()->isAncestorOf(focus))
                << "the focus went to " << focus->metaObject()->className();
        }

    // The fixture kept the actions it was handed with the card, so the test can call one as the
    // card's button would.
    driftActions.onUpdate();
    settle();
    EXPECT_EQ(w.driftSheet(), nullptr);
    EXPECT_FALSE(manager->driftReport.get());
    EXPECT_FALSE(manager->driftBannerDismissed.get()) << "closing for a cleared report is not a dismissal";
    // The same point as before is clicked, so the only thing that has changed is that the sheet is
    // gone.
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, home);
    settle();
    EXPECT_EQ(w.shownID(), id(2)) << "the editor takes clicks again";
}

// Each report in turn, the first and those that replace it while the sheet is up, shows its whole card in the
// sheet: the card's ground and its buttons are drawn, nothing of it lies outside the sheet, and a click on the card's
// button answers the report and frees the editor.
TEST_F(DriftSheetTest, EveryReportInTurnShowsItsWholeCardInTheSheet) {
    window.reset();
    auto o = options();
    // Uses the real card in place of the fixture's plain widget, since this test looks at its
    // size, its drawing and its buttons. The fixture's card counter and stored actions are
    // therefore not updated here.
    o.driftCard = [](const QString& name, const DriftReport& report, DriftCardActions actions) -> QWidget* {
        return new DriftPromptView(name.toStdString(), report, std::move(actions.onRestore), std::move(actions.onUpdate),
                                   std::move(actions.onDismiss));
    };
    window = std::make_unique<ContextEditorWindow>(manager, std::move(o));
    window->resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
    window->show();
    settle();

    struct ReportCase {
        const char* what;
        const char* picture;
    };
    QDialog* firstSheet = nullptr;
    for (const ReportCase& c : {ReportCase{"the first report", "b.png"}, ReportCase{"a second report", "c.png"},
                                ReportCase{"a third report", "d.png"}}) {
        SCOPED_TRACE(c.what);
        // Remembered so that a report left over from the round before cannot pass for a new one.
        // In the first round there is none yet.
        const auto before = manager->driftReport.get();
        // The person changes the desktop picture again and comes back to the program.
        sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(imageFile(c.picture).string()).absoluteString());
        sim.events->didBecomeActive.send();
        settle();
        ASSERT_TRUE(manager->driftReport.get());
        ASSERT_TRUE(manager->driftReport.get() != before) << "a new report";

        QDialog* sheet = window->driftSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        // The first round fixes the sheet that the later rounds are compared with.
        if (!firstSheet) firstSheet = sheet;
        EXPECT_EQ(sheet, firstSheet) << "a report that replaces another replaces the card in the same sheet";
        // The views have no meta-object of their own: they are told apart by their C++ type.
        std::vector<DriftPromptView*> views;
        const PanelCard* card = nullptr;
        for (QWidget* child : sheet->findChildren<QWidget*>()) {
            if (auto* view = dynamic_cast<DriftPromptView*>(child)) views.push_back(view);
            if (auto* found = dynamic_cast<PanelCard*>(child); found && found->isVisible()) card = found;
        }
        // The search finds hidden children too, so a replaced card has to be deleted and not just
        // hidden. Deletions that were put off are carried out in settle.
        ASSERT_EQ(views.size(), 1u) << "one card at a time";
        DriftPromptView* view = views.front();
        ASSERT_TRUE(view->isVisible());
        ASSERT_NE(card, nullptr);
        const QRect cardInSheet(card->mapTo(sheet, QPoint(0, 0)), card->size());
        EXPECT_TRUE(sheet->rect().contains(cardInSheet))
            << "card " << cardInSheet.width() << "x" << cardInSheet.height() << " in a sheet " << sheet->width() << "x"
            << sheet->height();

        // What the sheet draws: the card's own ground above its header, and its button, not the sheet's ground.
        const QImage drawn = sheet->grab().toImage();
        // Six pixels below the card's top edge and halfway across, where only the ground is drawn.
        const QPoint cardGround(cardInSheet.center().x(), cardInSheet.top() + 6);
        const QPoint button = view->updateButton()->mapTo(sheet, view->updateButton()->rect().center());
        // Widget positions are used directly as image positions, which holds at a device pixel
        // ratio of 1.
        ASSERT_TRUE(drawn.rect().contains(cardGround) && drawn.rect().contains(button));
        EXPECT_EQ(drawn.pixelColor(cardGround).rgb(), Color::bg1().rgb()) << "the card's ground is drawn";
        // The button's centre is compared with both grounds, the sheet's and the card's, because a
        // button that was not drawn would let one of them show through.
        EXPECT_NE(drawn.pixelColor(button).rgb(), Color::bg0().rgb()) << "the button is drawn";
        EXPECT_NE(drawn.pixelColor(button).rgb(), Color::bg1().rgb()) << "the button is drawn";
    }

    // The person keeps the new layout with a click on the last card: the sheet goes and the editor is free again.
    QDialog* sheet = window->driftSheet();
    ASSERT_NE(sheet, nullptr);
    // The card has to be the first item in the sheet's layout; anything else there gives null and
    // ends the test.
    auto* view = dynamic_cast<DriftPromptView*>(sheet->layout()->itemAt(0)->widget());
    ASSERT_NE(view, nullptr);
    // This clicks the button itself, so the way from the button through the action to the manager
    // is covered, not just the action.
    QTest::mouseClick(view->updateButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->driftSheet(), nullptr);
    EXPECT_FALSE(manager->driftReport.get());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing modal is left over the editor";
}

TEST_F(DriftSheetTest, ClosingTheSheetWhileTheReportIsThereDismissesIt) {
    auto& w = open();
    struct Case {
        const char* how;
        std::function<void(QDialog&)> close;
    };
    const Case cases[] = {
        {"closed by the program", [](QDialog& sheet) { sheet.reject(); }},
        {"Escape typed in the editor", [&w](QDialog&) { QTest::keyClick(w.windowHandle(), Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Puts the saved picture back before each round. Without it the second round would begin
        // with b.png already on the desktop, and drift() would change nothing.
        sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(imageFile("a.png").string()).absoluteString());
        sim.events->didBecomeActive.send();
        settle();
        drift();
        ASSERT_NE(w.driftSheet(), nullptr);
        // The sheet is passed in for the first case only. The second ignores it and sends the key
        // to the editor's native window, from where it has to find the sheet.
        c.close(*w.driftSheet());
        settle();
        EXPECT_FALSE(manager->driftReport.get());
        // This is what sets a dismissal apart from an answer: after onUpdate the report is gone as
        // well, but this flag stays false.
        EXPECT_TRUE(manager->driftBannerDismissed.get());
        EXPECT_EQ(w.driftSheet(), nullptr);
    }
}

TEST_F(DriftSheetTest, ResetToSavedSwitchesForcedAndTheSheetClosesWhenTheSwitchClearsTheReport) {
    auto& w = open();
    drift();
    driftActions.onRestore();
    settle();
    // The restore is a switch and takes virtual time. The sheet is looked at only after the switch
    // has cleared the report.
    advance(3);
    EXPECT_EQ(w.driftSheet(), nullptr);
    EXPECT_FALSE(manager->driftBannerDismissed.get());
    // The desktop must be back at the saved a.png, which shows that the switch ran although "Work"
    // was already the active context.
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), stored(1).wallpaperPaths.at(studioKey).absoluteString());
}

TEST_F(DriftSheetTest, AMinimisedOrClosedEditorLeavesTheReportToTheFloatingPanel) {
    auto& w = open();
    // Minimised before the drift, so the report arrives while nobody can see the editor.
    w.showMinimized();
    settle();
    drift();
    EXPECT_FALSE(w.isVisibleToPerson());
    EXPECT_FALSE(ContextEditorWindow::isEditorVisible("Nookery Editor"));
    EXPECT_EQ(w.driftSheet(), nullptr);
    // Not even a hidden card may be made, so the counter is checked as well as the sheet.
    EXPECT_EQ(driftCardsMade, 0);

    w.showNormal();
    settle();
    ASSERT_NE(w.driftSheet(), nullptr) << "back in front, the editor answers the waiting report";

    // Closing does not destroy the window object, which the fixture still owns, so it can be asked
    // for its sheet afterwards.
    w.close();
    settle();
    EXPECT_EQ(w.driftSheet(), nullptr);
    EXPECT_TRUE(manager->driftReport.get()) << "closing the editor is not a dismissal";
    EXPECT_FALSE(ContextEditorWindow::isEditorVisible("Nookery Editor"));
}

}  // namespace
}  // namespace nookery::test
