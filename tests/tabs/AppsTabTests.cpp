// The Apps tab: adding through the chooser, the refusal warning and its 5.0 s, the rows and their edits.
#include "TabsFixture.h"

#include "design/DHToggle.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace nookery::test {
namespace {

// Adds to the shared tabs fixture the means to install applications for the chooser and to read
// row names. The rows are sorted by name while the stored lists keep the order of adding, so the
// tests check the two orders separately and never take a row's index for a stored index.
class AppsTabTest : public TabsTest {
protected:
    AppsSettingsTab& tab() { return body<AppsSettingsTab>(); }
    // Installs an application and answers its path, which the tests hand on as a chooser's answer.
    // Calling it again with the same identifier and name is expected to give the same path: the
    // launch test compares a stored path with a fresh call.
    std::filesystem::path app(const std::string& bundleID, const std::string& name) {
        return sim.workspace->installApplication(bundleID, name);
    }
    // Reads the names from the inputs the rows were given, not from their labels, and keeps the
    // order of `rows`.
    static std::vector<std::string> rowNames(const std::vector<AppRowView*>& rows) {
        std::vector<std::string> names;
        for (auto* row : rows) names.push_back(row->inputs().name);
        return names;
    }
};

TEST_F(AppsTabTest, TheChooserListsInstalledAppsByNameAndChoosesOnlyWhatItsSearchKeeps) {
    app("com.example.zed", "Zed");
    const auto safari = app("com.apple.Safari", "Safari");
    app("com.apple.mail", "Mail");
    // The lower-case first letter checks that sorting and searching ignore letter case; the markup
    // checks that the list gives the name as written.
    const auto notes = app("org.example.notes", "safe <b>Notes");
    const ApplicationChooser chooser = installedApplicationsChooser(sim.host.workspace);

    QStringList listed, kept;
    // Queued before the chooser is called, because that call returns only after its modal dialog
    // has closed. The timer fires inside the dialog's own event loop and plays the user there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* list = dialog->findChild<QListView*>();
        auto* search = dialog->findChild<QLineEdit*>();
        ASSERT_TRUE(list && list->model() && search);
        const auto rowText = [list](int row) { return list->model()->index(row, 0).data().toString(); };
        for (int row = 0; row < list->model()->rowCount(); ++row) listed << rowText(row);
        // Typed in capitals to match "Safari" and "safe <b>Notes" alike. The search hides rows and
        // leaves them in the model, so the loop below asks the view which rows remain.
        QTest::keyClicks(search, QStringLiteral("SAF"));
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (!list->isRowHidden(row)) kept << rowText(row);
        // Everything the list can select, hidden rows included, then Add.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Add")) QTest::mouseClick(button, Qt::LeftButton);
    });
    const auto chosen = chooser(nullptr);

    // Sorted by exact character codes, "safe" would come after "Zed". With letter case aside it
    // follows "Safari", as "safa" sorts before "safe".
    EXPECT_EQ(listed, (QStringList{"Mail", "Safari", "safe <b>Notes", "Zed"}));
    EXPECT_EQ(kept, (QStringList{"Safari", "safe <b>Notes"}));
    ASSERT_TRUE(chosen);
    // Mail and Zed were hidden by the search when Ctrl+A ran, so they must be missing here even if
    // the selection took them in.
    EXPECT_EQ(*chosen, (Paths{safari, notes}));
}

// As a desktop's file chooser lists files: letter case aside, the numbers in a name by their value.
TEST_F(AppsTabTest, TheChooserListsNamesWithNumbersByTheirValue) {
    int n = 0;
    // Compared as plain text, "App 10" and "App 100" would come before "app 2". By value the order
    // is 0, 1, 2, 10, 20, 100, and "Apps" follows since a space sorts before a letter.
    for (const char* name : {"App 10", "app 2", "Zed", "App 1", "App 100", "App 0", "App 20", "Apps"})
        app("org.example.app" + std::to_string(++n), name);
    const ApplicationChooser chooser = installedApplicationsChooser(sim.host.workspace);

    QStringList listed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* list = dialog->findChild<QListView*>();
        ASSERT_TRUE(list && list->model());
        for (int row = 0; row < list->model()->rowCount(); ++row)
            listed << list->model()->index(row, 0).data().toString();
        // Escape cancels the dialog, which lets the chooser call below return, and return nothing.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(chooser(nullptr));
    EXPECT_EQ(listed, (QStringList{"App 0", "App 1", "app 2", "App 10", "App 20", "App 100", "Apps", "Zed"}));
}

TEST_F(AppsTabTest, AddingTwoOfThreeAppsWarnsAboutTheThirdFor5Seconds) {
    loadNumbered(1);
    // Mail is in the close list before the tab opens, so of the three apps chosen below it alone
    // is refused, and the other two are still added.
    edit(1, [](ContextProfile& c) { c.disabledApps = {DisabledApp{"com.apple.mail", "/Applications/Mail.app", "Mail", true}}; });
    openTab(EditorTab::apps);
    // Each element of `chosenApps` answers one run of the chooser; here a single run gives three
    // paths.
    chosenApps.push_back(Paths{app("com.tinyspeck.slack", "Slack"), app("com.apple.mail", "Mail"),
                               app("com.apple.Safari", "Safari")});
    QTest::mouseClick(tab().addLaunchButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(appChooserRuns, 1);
    const auto launch = stored(1).launchApps;
    ASSERT_EQ(launch.size(), 2u);
    // The stored list keeps the order of choosing, Slack then Safari, with Mail left out; the rows
    // below show the same two sorted by name.
    EXPECT_EQ(launch[0], (LaunchApp{"com.tinyspeck.slack", app("com.tinyspeck.slack", "Slack").string(), "Slack"}));
    EXPECT_EQ(launch[1].bundleID, "com.apple.Safari");
    EXPECT_EQ(rowNames(tab().launchRows()), (std::vector<std::string>{"Safari", "Slack"}));

    const QString warning =
        QStringLiteral("Mail is already in the Close on Switch list for this context. Remove from there first.");
    ASSERT_TRUE(tab().conflictWarning());
    EXPECT_EQ(*tab().conflictWarning(), warning);
    EXPECT_TRUE(tab().warningBanner()->isVisible());
    EXPECT_EQ(tab().warningLabel()->text(), warning);
    // The warning contains application names, so the label must not read markup in them.
    EXPECT_EQ(tab().warningLabel()->textFormat(), Qt::PlainText);

    // Checks both sides of the limit on the virtual clock: the banner still stands at 4.9 s and is
    // gone at 5.0 s.
    advance(4.9);
    EXPECT_TRUE(tab().warningBanner()->isVisible());
    advance(0.1);
    EXPECT_FALSE(tab().conflictWarning());
    EXPECT_FALSE(tab().warningBanner()->isVisible());
}

TEST_F(AppsTabTest, RefusedNamesAreJoinedAndEachWarningKeepsItsOwnTime) {
    loadNumbered(1);
    edit(1, [](ContextProfile& c) {
        c.launchApps = {LaunchApp{"a.one", "/A.app", "One"}, LaunchApp{"a.two", "/B.app", "Two"}};
    });
    openTab(EditorTab::apps);
    chosenApps.push_back(Paths{app("a.one", "One"), app("a.two", "Two")});
    QTest::mouseClick(tab().addDisabledButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(*tab().conflictWarning(),
              "One, Two are already in the Open on Switch list for this context. Remove from there first.");
    EXPECT_TRUE(stored(1).disabledApps.empty());
    // The first warning ends at 5.0 s. The second starts at 3.0 s and must last until 8.0 s, so
    // the end of the first must not clear it. The checks below fall at 5.5 s, where it still
    // stands, and at 8.0 s.
    advance(3.0);
    chosenApps.push_back(Paths{app("a.one", "One")});
    QTest::mouseClick(tab().addDisabledButton(), Qt::LeftButton);
    settle();
    advance(2.5);  // past the first warning's end
    ASSERT_TRUE(tab().conflictWarning());
    EXPECT_EQ(*tab().conflictWarning(),
              "One is already in the Open on Switch list for this context. Remove from there first.");
    advance(2.5);
    EXPECT_FALSE(tab().conflictWarning());
}

TEST_F(AppsTabTest, CloseOnSwitchRowsEditTheirEntryOnly) {
    loadNumbered(1);
    openTab(EditorTab::apps);
    // Three choices for two entries: the third repeats the identifier of the first under another
    // name. The order of beta before Alpha makes the stored order differ from the sorted rows.
    chosenApps.push_back(Paths{app("com.b", "beta"), app("com.a", "Alpha.app"), app("com.b", "beta copy")});
    QTest::mouseClick(tab().addDisabledButton(), Qt::LeftButton);
    settle();
    const auto disabled = stored(1).disabledApps;
    ASSERT_EQ(disabled.size(), 2u) << "the second bundle with the same identifier is skipped";
    EXPECT_EQ(disabled[1].name, "Alpha") << "\".app\" is taken out of the name";
    EXPECT_TRUE(disabled[0].askBeforeQuit);
    EXPECT_EQ(rowNames(tab().disabledRows()), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(tab().disabledRows()[1]->askToggle()->toolTip(),
              "Show a confirmation prompt before quitting this app on switch.");

    // Row 1 is beta, which is entry 0 in the stored list. An edit that used the row's index would
    // change Alpha instead.
    QTest::mouseClick(tab().disabledRows()[1]->askToggle(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(stored(1).disabledApps[0].askBeforeQuit);
    EXPECT_TRUE(stored(1).disabledApps[1].askBeforeQuit);
    EXPECT_EQ(tab().disabledRows()[1]->askToggle()->toolTip(), "Quit this app silently on switch, no prompt.");

    // Row 0 is Alpha, stored at index 1; removing by row index would take beta away.
    QTest::mouseClick(tab().disabledRows()[0]->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(rowNames(tab().disabledRows()), (std::vector<std::string>{"beta"}));
    EXPECT_TRUE(tab().launchEmptyText()->isVisible());
    EXPECT_EQ(tab().launchEmptyText()->text(), "Nothing to open on switch yet.");
}

TEST_F(AppsTabTest, ACancelledChooserOrADeletedContextChangesNothing) {
    loadNumbered(2);
    manager->setSelectedContextID(id(2));
    openTab(EditorTab::apps);
    // With no answer put into `chosenApps`, the chooser's run counts as cancelled.
    QTest::mouseClick(tab().addLaunchButton(), Qt::LeftButton);  // cancelled
    settle();
    EXPECT_TRUE(stored(2).launchApps.empty());
    // Taken before the context is deleted and used without settling in between, so the call below
    // reaches the tab that was opened for context 2.
    auto& shown = tab();
    manager->deleteContext(id(2));
    chosenApps.push_back(Paths{app("com.a", "Alpha")});
    shown.addLaunchApps();
    EXPECT_FALSE(manager->context(id(2)));
    // The chosen app must not land in the context that remains, nor bring the deleted one back.
    EXPECT_TRUE(stored(1).launchApps.empty());
}

}  // namespace
}  // namespace nookery::test
