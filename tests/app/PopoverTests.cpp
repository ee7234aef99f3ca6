/*
 * Exercises the menu bar popover against a simulated host: its search field and context list,
 * captions, settings, footer commands, and the pop-up window that holds it. The tests put contexts
 * into `manager` through `add`, build a popover over it, and read back what its widgets show. The
 * popover isn't told about later changes: it picks them up from the model, so tests call `run()`
 * between a change and its check, and advance the simulated executor where time has to pass.
 * Services are handed over as pointers and callbacks, so whatever a popover points at has to be
 * declared before it and outlive it.
 */
#include "AppTestHost.h"

#include "app/AppInfo.h"
#include "app/BackupRestoreSheet.h"
#include "app/LaunchAtLoginManager.h"
#include "app/MenuBarPopover.h"
#include "app/PermissionStatus.h"
#include "app/PopoverWindow.h"
#include "app/UpdateManager.h"
#include "app/WindowRegistry.h"
#include "design/Color.h"
#include "design/DHToggle.h"
#include "foundation/UserDefaults.h"
#include "model/AppData.h"
#include "onboarding/PermissionChecker.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLoginItemService.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "support/DataFileObstruction.h"
#include "support/TypeText.h"

namespace nookery::test {
namespace {

// Holds the services that a popover is given by pointer. A popover made inside a test is destroyed
// at the end of the test body, before these members go.
class PopoverTest : public AppTest {
protected:
    // Starts without everything granted, so the Permissions row reads "Permissions — action
    // needed" until a test sets `allGranted`.
    PermissionStatus permissions;
    std::shared_ptr<SimLoginItemService> loginItems = std::make_shared<SimLoginItemService>(sim.hostRoot);
    UserDefaults defaults{"test", sim.hostRoot / "defaults.plist"};
    // Built from `loginItems` and `defaults`, so it must stay declared after both: members are
    // initialised in the order of their declaration.
    LaunchAtLoginManager launch{loginItems, defaults};
    // Title and scene of each window asked for through `make`'s popover, in order. The callback
    // only records the request; no window is created.
    std::vector<std::pair<std::string, std::string>> opened;
    int quits = 0;

    // Builds a popover over the fixture's services. A null `status` selects the fixture's
    // `permissions`; a status passed in must outlive the popover. No update manager is set, so the
    // update row is disabled here. The callbacks capture the fixture, and `run()` lets the popover
    // settle before a test reads its rows.
    std::unique_ptr<MenuBarPopover> make(PermissionStatus* status = nullptr) {
        PopoverServices s;
        s.manager = manager;
        s.launchAtLogin = &launch;
        s.permissions = status ? status : &permissions;
        s.openOrFocusWindow = [this](const std::string& title, const std::string& scene) { opened.emplace_back(title, scene); };
        s.quit = [this] { ++quits; };
        auto p = std::make_unique<MenuBarPopover>(s);
        run();
        return p;
    }
    // Names of the rows that are built, from the top down. A long list builds only the rows near
    // sight, so this is the full filtered list only when that list is short.
    static std::vector<std::string> names(const MenuBarPopover& p) {
        std::vector<std::string> out;
        for (auto* row : p.rows()) out.push_back(row->context().name);
        return out;
    }
    // Footer labels from the top down. Tests address rows by position: once a context exists, 3 is
    // Permissions and 4 is the update check.
    static QStringList footer(const MenuBarPopover& p) {
        QStringList out;
        for (auto* row : p.footerRows()) out << row->label();
        return out;
    }
};

// A save that fails is shown where the user works, and stays shown until a save writes the data file.
TEST_F(PopoverTest, AFailedSaveIsShownUntilASaveWrites) {
    add("Work");
    // Gives the save caused by `add` time to finish, so that the obstruction below meets only the
    // save that follows the click.
    sim.executor->advance(1);
    auto p = make();
    p->show();
    run();
    EXPECT_FALSE(p->saveWarning()->isVisible());

    // Held in an optional so that the obstruction can be lifted in the middle of the test with
    // `reset()` rather than at the end of the scope.
    std::optional<DataFileObstruction> obstruction;
    obstruction.emplace(sim.dataFile(), DataFileObstruction::Kind::fileInPlaceOfTheFolder);
    FooterRowView* newContext = nullptr;
    for (auto* row : p->footerRows())
        if (row->label() == QStringLiteral("New Context…")) newContext = row;
    ASSERT_NE(newContext, nullptr);
    QTest::mouseClick(newContext, Qt::LeftButton);
    sim.executor->advance(1);
    run();
    ASSERT_TRUE(p->saveWarning()->isVisible());
    EXPECT_TRUE(p->saveWarning()->text().contains(QStringLiteral("Not a directory")));
    // The warning carries the system's error text, which must not be interpreted as rich text.
    EXPECT_EQ(p->saveWarning()->textFormat(), Qt::PlainText);

    // Nothing is edited after the obstruction goes. The waiting time alone has to bring the retry
    // that writes the file and hides the warning.
    obstruction.reset();
    sim.executor->advance(ContextManager::kSaveRetrySeconds);
    run();
    EXPECT_FALSE(p->saveWarning()->isVisible());
}

// A match may lie anywhere in the name: "WORK" finds "Work" and "Homework" but not "Home". Return
// takes the first row shown, then clears the query, which brings back all three rows.
TEST_F(PopoverTest, FiltersIgnoringCaseAndReturnSwitchesToTheFirstMatch) {
    const UUID work = add("Work");
    add("Homework");
    add("Home");
    auto p = make();
    QTest::keyClicks(p->searchField(), "WORK");
    EXPECT_EQ(names(*p), (std::vector<std::string>{"Work", "Homework"}));
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    run();
    EXPECT_EQ(manager->activeContextID.get(), work);
    EXPECT_TRUE(p->query().isEmpty());
    EXPECT_EQ(names(*p).size(), 3u);
}

// Matching compares text after Unicode normalisation and case folding, not code unit by code unit,
// yet accents still count: plain "cafe" finds "Cafeteria" and not "Café".
TEST_F(PopoverTest, SearchMatchesCanonicallyEquivalentAndCaseFoldedText) {
    add("Caf\u00E9");
    add("STRASSE");
    add("Cafeteria");
    add("\u212Bngstr\u00F6m");
    auto p = make();
    struct Case {
        QString query;
        std::vector<std::string> shown;
    };
    // The first query spells é as e plus a combining accent; the second uses a capital É. The
    // sharp s folds to "ss" and so equals "STRASSE". The Angstrom sign U+212B is canonically equal
    // to Å, which folds to å, while o plus a combining diaeresis equals ö.
    const Case cases[] = {
        {QStringLiteral("cafe\u0301"), {"Caf\u00E9"}},
        {QStringLiteral("CAF\u00C9"), {"Caf\u00E9"}},
        {QStringLiteral("stra\u00DFe"), {"STRASSE"}},
        {QStringLiteral("\u00E5ngstro\u0308m"), {"\u212Bngstr\u00F6m"}},
        {QStringLiteral("cafe"), {"Cafeteria"}},
    };
    for (const auto& c : cases) {
        // Typing adds to what the field holds, so the previous case's query has to go first.
        p->searchField()->clear();
        typeText(p->searchField(), c.query);
        EXPECT_EQ(names(*p), c.shown) << c.query.toStdString();
    }
}

TEST_F(PopoverTest, QueryMatchingNothingCollapsesTheListAndReturnKeepsTheText) {
    add("Work");
    auto p = make();
    // The trailing space is part of the check: Return with no match must leave the text exactly as
    // typed, neither trimmed nor cleared.
    QTest::keyClicks(p->searchField(), "zz ");
    EXPECT_EQ(p->listArea()->height(), 0);
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    run();
    // No context was active before, so an empty value shows that Return switched to nothing.
    EXPECT_FALSE(manager->activeContextID.get().has_value());
    EXPECT_EQ(p->query(), QStringLiteral("zz "));
}

TEST_F(PopoverTest, EmptyQueryReturnSwitchesToTheFirstContext) {
    const UUID first = add("One");
    add("Two");
    auto p = make();
    // Called directly, without a key press. An empty query filters nothing out, so the first match
    // is the first context in the list.
    p->switchToFirstMatch();
    run();
    EXPECT_EQ(manager->activeContextID.get(), first);
}

TEST_F(PopoverTest, ListHeightFollowsTheNumberOfRowsUpToSeven) {
    struct Case { int contexts; int height; bool scrollable; };
    // At 38 per row, one context gives 38 and seven give 7 * 38 = 266. The eighth adds no height
    // and turns scrolling on instead.
    for (const Case c : {Case{1, 38, false}, Case{7, 266, false}, Case{8, 266, true}}) {
        // The contexts pile up from case to case, because the manager is kept: the second case
        // adds six to the one already there. The cases must therefore stay in rising order.
        SCOPED_TRACE(c.contexts);
        while (int(manager->contexts->size()) < c.contexts) add("C" + std::to_string(manager->contexts->size()));
        auto p = make();
        EXPECT_EQ(p->listArea()->height(), c.height);
        EXPECT_EQ(p->listArea()->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff, c.scrollable);
        EXPECT_EQ(int(p->rows().size()), c.contexts);
    }
}

// A thousand contexts: the list builds the rows a person can see (and a few beyond), scrolls through all of them,
// and a search reaches a context far down.
TEST_F(PopoverTest, ManyContextsBuildOnlyTheRowsInSight) {
    AppData data;
    for (int i = 1; i <= 1000; ++i) data.contexts.push_back(ContextProfile::make("Context " + std::to_string(i), "person"));
    // The old manager is gone before the file is written, and the new one is created afterwards,
    // so it starts from the thousand contexts in the file. This avoids a thousand separate `add`
    // calls.
    manager.reset();
    run();
    SimulatedHost::write(sim.dataFile(), encodeAppData(data));
    manager = ContextManager::create(sim.host);
    run();
    ASSERT_EQ(manager->contexts->size(), 1000u);
    auto p = make();
    p->show();
    run();
    // The height is capped at seven rows even though only a part of the thousand rows exists as
    // widgets.
    EXPECT_EQ(p->listArea()->height(), 7 * MenuBarPopover::kRowHeight);
    ASSERT_FALSE(p->rows().empty());
    EXPECT_LE(p->rows().size(), 12u) << "only the rows near sight are built";
    EXPECT_EQ(p->rows().front()->context().name, "Context 1");

    QScrollBar* bar = p->listArea()->verticalScrollBar();
    // The scroll range has to cover all contexts, not just the built rows. It is a lower bound
    // because the gaps between rows add to the total height.
    EXPECT_GE(bar->maximum(), 1000 * MenuBarPopover::kRowHeight - p->listArea()->viewport()->height());
    // The limit of 2000 presses ends the loop if the key stops moving the bar; the assertion after
    // it then reports that the end was not reached.
    for (int i = 0; i < 2000 && bar->value() < bar->maximum(); ++i) QTest::keyClick(p->listArea(), Qt::Key_PageDown);
    ASSERT_EQ(bar->value(), bar->maximum());
    run();
    // At the far end the built rows must have been exchanged for those near the end, still no more
    // than 12, with the last context among them.
    ASSERT_FALSE(p->rows().empty());
    EXPECT_LE(p->rows().size(), 12u);
    EXPECT_EQ(p->rows().back()->context().name, "Context 1000");
    EXPECT_EQ(p->rows().back()->width(), p->listArea()->viewport()->width() - 12) << "rows fill the list less 6 a side";

    // Context 999 is far from the rows built at the top, so finding it shows that the search runs
    // over the model and not over the row widgets. "Context 1000" does not contain "999", which
    // leaves a single match.
    QTest::keyClicks(p->searchField(), "context 999");
    EXPECT_EQ(names(*p), (std::vector<std::string>{"Context 999"}));
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    run();
    // The names count from 1 and the vector from 0, so "Context 999" is at index 998.
    EXPECT_EQ(manager->activeContextID.get(), data.contexts[998].id);
}

// The second argument of `add` sets the number of rules. Zero gives no caption at all rather than
// "0 rules", and one takes the singular.
TEST_F(PopoverTest, RuleCountCaptions) {
    add("None", 0);
    add("One", 1);
    add("Three", 3);
    auto p = make();
    ASSERT_EQ(p->rows().size(), 3u);
    EXPECT_FALSE(p->rows()[0]->caption().has_value());
    EXPECT_EQ(p->rows()[1]->caption(), "1 rule");
    EXPECT_EQ(p->rows()[2]->caption(), "3 rules");
}

TEST_F(PopoverTest, HoveredRowTakesTheAccentGradientAndOnlyOneRowIsHovered) {
    const UUID a = add("A");
    const UUID b = add("B");
    auto p = make();
    p->show();
    // The order of a pointer moving from row A to row B: enter A, leave A, enter B. Only B may be
    // left hovered.
    p->setHovered(true, a);
    p->setHovered(false, a);
    p->setHovered(true, b);
    EXPECT_FALSE(p->rows()[0]->isHovered());
    EXPECT_TRUE(p->rows()[1]->isHovered());
    auto* row = p->rows()[1];
    const QImage hovered = row->grab().toImage();
    // Samples the middle column two pixels in from the top edge and, below, two pixels in from the
    // bottom edge, where the gradient is close to its end colours.
    const QColor top = hovered.pixelColor(row->width() / 2, 2);
    const QColor bottom = hovered.pixelColor(row->width() / 2, row->height() - 3);
    // The gradient runs from the bright accent at the top to the deep accent at the bottom.
    auto near = [](const QColor& a, const QColor& b) {
        // Adds up the differences of the three channels and allows less than 40, since the samples
        // are not at the very ends of the gradient. Differences of 10, 15 and 14 give 39 and pass;
        // one more fails.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(top, Color::accentBright())) << top.name().toStdString();
    EXPECT_TRUE(near(bottom, Color::accentDeep())) << bottom.name().toStdString();
    p->setHovered(false, b);
    const QImage plain = row->grab().toImage();
    // Once the pointer has left, the row's ground must be back to the popover's own, give or take
    // a little lightness.
    EXPECT_LT(std::abs(plain.pixelColor(row->width() / 2, 2).lightness() - Color::bg1().lightness()), 6);
    EXPECT_FALSE(p->hoveredID().has_value());
    EXPECT_EQ(ContextRowView::colors(true).name, Color::onAccent());
    EXPECT_EQ(ContextRowView::colors(false).name, Color::text0());
}

TEST_F(PopoverTest, WithoutContextsOnlyTheWelcomeAndTheFooterShow) {
    auto p = make();
    // The popover is never shown in this test, so `isVisible()` would be false for all its
    // children. `isVisibleTo` tells whether they would show if the popover did.
    EXPECT_FALSE(p->mainColumn()->isVisibleTo(p.get()));
    EXPECT_TRUE(p->emptyState()->isVisibleTo(p.get()));
    EXPECT_EQ(footer(*p).first(), QStringLiteral("Editor…"));
    EXPECT_EQ(footer(*p).last(), QStringLiteral("Quit ") + QString::fromStdString(appDisplayName()));
    // The same popover has to change over from the welcome to the list when the first context
    // arrives, and "New Context…" then takes the first place in the footer.
    add("First");
    run();
    EXPECT_TRUE(p->mainColumn()->isVisibleTo(p.get()));
    EXPECT_EQ(footer(*p).first(), QStringLiteral("New Context…"));
}

// The Permissions row tells the machine's state from the start, without the Permissions window ever opened.
TEST_F(PopoverTest, ThePermissionsRowReadsThePermissionsFromTheStart) {
    add("Work");
    // What the simulated machine grants, and the label the row must then have. One missing
    // permission out of the three is enough for "action needed".
    struct Case {
        const char* machine;
        bool desktop, trusted, location;
        const char* row;
    };
    const auto accessibility = std::dynamic_pointer_cast<SimAccessibility>(sim.host.accessibility);
    // The cast yields null if the host's accessibility is of another type; stopping here avoids
    // using a null pointer in the loop.
    ASSERT_TRUE(accessibility);
    for (const Case& c : {Case{"all three granted", true, true, true, "Permissions"},
                          Case{"no Accessibility", true, false, true, "Permissions — action needed"},
                          Case{"no Desktop folder", false, true, true, "Permissions — action needed"},
                          Case{"Location refused", true, true, false, "Permissions — action needed"}}) {
        SCOPED_TRACE(c.machine);
        // Access to the Desktop is simulated by the folder itself: present counts as granted,
        // removed as missing.
        if (c.desktop) std::filesystem::create_directories(sim.home.desktop());
        else std::filesystem::remove_all(sim.home.desktop());
        accessibility->setTrusted(c.trusted);
        if (c.location) sim.location->grant();
        else sim.location->deny();
        run();
        // Start-up: the checker and the popover's status, then the popover the person opens.
        PermissionChecker checker(sim.host, [] {}, std::nullopt);
        PermissionStatus status;
        // The status takes its values from the checker. The checker, the status and the popover
        // are declared in this order so that they are destroyed in reverse, each before the one it
        // relies on.
        status.follow(checker, sim.executor->main());
        auto p = make(&status);
        p->show();
        run();
        EXPECT_EQ(footer(*p)[3], QString::fromUtf8(c.row));
    }
}

TEST_F(PopoverTest, FooterCommands) {
    add("Work");
    auto p = make();
    EXPECT_EQ(footer(*p), (QStringList{"New Context…", "Editor…", "Switching Log", "Permissions — action needed",
                                       "Check for Updates…", "Quit Nookery"}));
    // The popover holds a pointer to this object, so the label has to change in the open popover
    // without building a new one.
    permissions.allGranted = true;
    run();
    EXPECT_EQ(footer(*p)[3], QStringLiteral("Permissions"));
    // No feed named: checking is never possible.
    EXPECT_TRUE(p->footerRows()[4]->isDisabled());

    // One click has three effects: it adds a context, selects the new one, and asks for the editor
    // window, so the editor opens on what was just created.
    p->footerRows()[0]->click();
    run();
    EXPECT_EQ(manager->contexts->size(), 2u);
    EXPECT_EQ(manager->selectedContextID.get(), manager->contexts->back().id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(editorWindowTitle(), std::string("context_editor")));
    // Position 2 is "Switching Log", as the full label list at the start of the test fixes it.
    p->footerRows()[2]->click();
    EXPECT_EQ(opened.back(), std::make_pair(std::string("Switching Log"), std::string("log_view")));
    p->footerRows().back()->click();
    EXPECT_EQ(quits, 1);
}

// The row is usable only with an https feed. In the other two cases the tooltip gives the reason,
// and a usable row has no tooltip.
TEST_F(PopoverTest, CheckForUpdatesSaysWhyItCannotBeUsed) {
    add("Work");
    const struct {
        std::optional<QUrl> feed;
        bool usable;
        QString tip;
    } cases[] = {
        {std::nullopt, false, QStringLiteral("This build names no update feed, so it cannot check for updates.")},
        {QUrl(QStringLiteral("http://example.org/feed.json")), false,
         QStringLiteral("This build's update feed is not an https address, so it cannot check for updates.")},
        {QUrl(QStringLiteral("https://example.org/feed.json")), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        // Declared before the popover that points at it, so it is destroyed after it at the end of
        // each round.
        UpdateManager updates(sim.executor->main(), c.feed, QStringLiteral("1.0"));
        PopoverServices s;
        s.manager = manager;
        s.updateManager = &updates;
        MenuBarPopover p(s);
        run();
        // Only the manager and the update manager are set in the services, and the row still
        // stands at position 4; the label check guards against a shift in the order.
        FooterRowView* row = p.footerRows()[4];
        ASSERT_EQ(row->label(), QStringLiteral("Check for Updates…"));
        EXPECT_EQ(row->isDisabled(), !c.usable);
        EXPECT_EQ(row->toolTip(), c.tip);
    }
}

// Three presses must end in a single window. The factory counts how often it is called, so a
// second window would show up in `made`.
TEST_F(PopoverTest, EditorOpensOneWindowHoweverOftenItIsPressed) {
    WindowRegistry windows;
    int made = 0;
    windows.registerScene("context_editor", [&made]() -> QWidget* {
        ++made;
        auto* w = new QWidget;
        w->setWindowTitle(QString::fromStdString(editorWindowTitle()));
        return w;
    });
    add("Work");
    PopoverServices s;
    s.manager = manager;
    s.openOrFocusWindow = [&windows](const std::string& t, const std::string& id) {
        windows.openOrFocusWindow(QString::fromStdString(t), QString::fromStdString(id));
    };
    MenuBarPopover p(s);
    run();
    for (int i = 0; i < 3; ++i) {
        // Looked up again for each press instead of kept, so that the click goes to a row the
        // popover has now.
        auto rows = p.footerRows();
        auto it = std::find_if(rows.begin(), rows.end(), [](auto* r) { return r->label() == QStringLiteral("Editor…"); });
        (*it)->click();
        // Hidden after the second press, so the third has to bring back a window that exists but
        // is not visible, instead of making another.
        if (i == 1) WindowRegistry::findWindow(QString::fromStdString(editorWindowTitle()))->hide();
    }
    EXPECT_EQ(made, 1);
    QWidget* editor = WindowRegistry::findWindow(QString::fromStdString(editorWindowTitle()));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // The factory makes the window without a parent, so the test has to delete it. Windows are
    // found by title without naming a registry, so one left over could be found elsewhere.
    delete editor;
}

// A footer command's window comes to the front, new or already there (hidden, minimised or behind another), and the
// popover it was asked from closes instead of staying over it. The command is clicked as a person clicks it.
TEST_F(PopoverTest, AFooterCommandsWindowComesToTheFrontAndThePopoverCloses) {
    add("Work");
    const QString editorTitle = QString::fromStdString(editorWindowTitle());
    const QString logTitle = QString::fromLatin1(kSwitchingLogTitle), permissionsTitle = QString::fromLatin1(kPermissionsTitle);
    const std::map<QString, QString> sceneOf = {
        {editorTitle, "context_editor"}, {logTitle, "log_view"}, {permissionsTitle, "permissions"}};
    WindowRegistry windows;
    std::map<QString, int> made;
    for (const auto& [title, scene] : sceneOf)
        windows.registerScene(scene, [&made, title = title]() -> QWidget* {
            ++made[title];
            auto* w = new QWidget;
            w->setWindowTitle(title);
            w->resize(300, 200);
            return w;
        });
    PopoverServices s;
    s.manager = manager;
    s.permissions = &permissions;
    s.openOrFocusWindow = [&windows](const std::string& t, const std::string& id) {
        windows.openOrFocusWindow(QString::fromStdString(t), QString::fromStdString(id));
    };
    PopoverWindow popover(new MenuBarPopover(s));
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    // The state the command's window is in before the click: not there at all, hidden, minimised,
    // or visible with another window on top.
    enum class Before { none, hidden, minimised, behind };
    const struct {
        QString command;
        QString title;
        Before before;
    } cases[] = {
        {"Editor…", editorTitle, Before::none},       {"Editor…", editorTitle, Before::hidden},
        {"Editor…", editorTitle, Before::minimised},  {"Editor…", editorTitle, Before::behind},
        {"Switching Log", logTitle, Before::none},    {"Switching Log", logTitle, Before::minimised},
        {"Permissions", permissionsTitle, Before::none}, {"Permissions", permissionsTitle, Before::behind},
        {"New Context…", editorTitle, Before::hidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command.toStdString() << " " << int(c.before));
        QWidget* existing = WindowRegistry::findWindow(c.title);
        if (c.before == Before::none) {
            delete existing;
        } else {
            // In the order above the window is left over from an earlier case. Opening it here
            // covers a case that finds none, for example if the table is rearranged.
            if (!existing) existing = windows.openScene(sceneOf.at(c.title));
            ASSERT_NE(existing, nullptr);
            if (c.before == Before::hidden) existing->hide();
            if (c.before == Before::minimised) existing->showMinimized();
            if (c.before == Before::behind) {
                existing->showNormal();
                other.show();
                other.raise();
                other.activateWindow();
            }
        }
        run();
        // Read only after the window has been put in its state, because `openScene` above may
        // itself call the factory and raise the count.
        const int madeBefore = made[c.title];
        popover.content()->refresh();
        popover.openAt(QPoint(400, 300));
        ASSERT_TRUE(popover.isVisible());
        const auto rows = popover.content()->footerRows();
        // Compares only the start of the label, since the Permissions row has " — action needed"
        // after it while not everything is granted.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](auto* r) { return r->label().startsWith(c.command); });
        ASSERT_NE(row, rows.end());
        QTest::mouseClick(*row, Qt::LeftButton);
        run();
        EXPECT_FALSE(popover.isVisible());
        QWidget* window = WindowRegistry::findWindow(c.title);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        // Only a window that did not exist may be made; in the other states the existing one has
        // to be restored.
        EXPECT_EQ(made[c.title], madeBefore + (c.before == Before::none ? 1 : 0));
    }
    for (const auto& [title, scene] : sceneOf) delete WindowRegistry::findWindow(title);
}

// Opened above a point low on the screen (a bottom panel's item), the popover keeps its lower edge there when its
// content grows after it opened, instead of growing down over the item.
TEST_F(PopoverTest, OpenAboveABottomPointItGrowsUpwards) {
    PopoverServices s;
    s.manager = manager;
    PopoverWindow popover(new MenuBarPopover(s));
    run();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Five pixels above the lower end of the usable screen, so there is no room to open below the
    // point.
    const QPoint item(screen.center().x(), screen.bottom() - 5);
    popover.openAt(item);
    run();
    const QRect before = popover.geometry();
    ASSERT_LT(before.bottom(), item.y());
    // The popover opened with the welcome and no contexts. These additions replace it with the
    // list and settings while it is open, which makes it taller.
    add("Work");
    add("Home");
    run();
    const QRect after = popover.geometry();
    ASSERT_GT(after.height(), before.height());
    // Equal lower edges with a greater height mean that the top edge moved up; the result must
    // still lie within the usable screen.
    EXPECT_EQ(after.bottom(), before.bottom());
    EXPECT_TRUE(screen.contains(after));
}

// The popover takes the height its screen leaves as its limit when it opens (the offscreen screen is 800 pixels high,
// so shorter screens are given here as the limit). Where seven rows above the settings, the backup card and the
// footer would not fit (a 768-pixel screen under a panel), the list shows as many rows as fit and scrolls, and the
// last command stays inside the popover; where they fit, seven rows show; one row always shows.
TEST_F(PopoverTest, UnderAShortHeightLimitTheListGivesUpRowsAndTheFooterStaysInSight) {
    // Twelve contexts are more than seven rows can show, so the list has to scroll under each of
    // the limits, even the generous one.
    for (int i = 0; i < 12; ++i) add("C" + std::to_string(i));
    constexpr int kRow = MenuBarPopover::kRowHeight;
    PopoverServices s;
    s.manager = manager;
    s.launchAtLogin = &launch;
    s.permissions = &permissions;
    PopoverWindow popover(new MenuBarPopover(s));
    run();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const int limit : {741, 600, 2000, 100}) {
        SCOPED_TRACE(limit);
        popover.openAt(QPoint(screen.center().x(), screen.top()));
        // Must come after `openAt`, which sets the limit from the screen and would overwrite this
        // one.
        popover.content()->setHeightLimit(limit);
        run();
        QScrollArea* list = popover.content()->listArea();
        const int rows = list->height() / kRow;
        // The division drops a remainder, so the equality holds only if the list shows whole rows
        // and cuts none off.
        EXPECT_EQ(list->height(), rows * kRow);
        EXPECT_NE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        if (limit == 2000) {
            EXPECT_EQ(rows, 7);
        } else if (limit == 100) {
            // The limit of 100 is too low for the popover's other parts, so its height is not
            // checked against the limit here; one row has to remain regardless.
            EXPECT_EQ(rows, 1);
        } else {
            // As many rows as fit: one more would not.
            EXPECT_LT(rows, 7);
            EXPECT_LE(popover.height(), limit);
            // Together with the line above this pins the height to within one row of the limit.
            // With 38 per row and a limit of 600, it must be from 563 to 600.
            EXPECT_GT(popover.height() + kRow, limit);
        }
        FooterRowView* quit = popover.content()->footerRows().back();
        ASSERT_EQ(quit->label(), QStringLiteral("Quit Nookery"));
        // Maps the whole Quit row into the popover's coordinates, so a row that is cut off at the
        // lower edge fails as well.
        EXPECT_TRUE(popover.rect().contains(QRect(quit->mapTo(&popover, QPoint(0, 0)), quit->size())));
        popover.close();
    }
}

// What the person sees of the popover in `window` (the pop-up, or a window of its own): the content fills the window
// to its last pixel row in the popover's ground, the list is as high as its rows (up to seven) with each row in its
// place, and the settings start under it.
void expectPopoverShownWhole(QWidget& window, MenuBarPopover& content, int contexts) {
    EXPECT_EQ(QRect(content.mapTo(&window, QPoint(0, 0)), content.size()), window.rect())
        << "the content fills the window";
    const QImage shown = window.grab().toImage();
    // Samples near the lower edge at x = 2, inside the left margin. Content that ends above the
    // window's edge would leave something other than the popover's ground there.
    for (const int y : {shown.height() - 1, shown.height() - 8, shown.height() - 14})
        EXPECT_EQ(shown.pixelColor(2, y).rgb(), Color::bg1().rgb()) << "pixel row " << y << " of " << shown.height();
    QScrollArea* list = content.listArea();
    const int rows = std::min(contexts, MenuBarPopover::kVisibleRows);
    EXPECT_EQ(list->height(), rows * MenuBarPopover::kRowHeight);
    EXPECT_EQ(list->viewport()->height(), list->height());
    // Expects every context to have a row, so the function suits only lists short enough to be
    // built completely. A failed assertion leaves this function but not the test that called it.
    ASSERT_EQ(int(content.rows().size()), contexts);
    // The rows stand 1 apart from the top of the list, which counts 38 per row and not the gaps.
    for (int i = 0; i < rows; ++i) {
        ContextRowView* row = content.rows()[std::size_t(i)];
        // Row 0 starts at 0, row 1 at 39 and row 2 at 78, each set in by 6 from the left.
        EXPECT_EQ(row->mapTo(list->viewport(), QPoint(0, 0)), QPoint(6, i * (MenuBarPopover::kRowHeight + 1)));
        EXPECT_EQ(row->height(), MenuBarPopover::kRowHeight);
    }
    const int listBottom = list->mapTo(&window, QPoint(0, list->height())).y();
    EXPECT_GT(content.settingsRows().front()->mapTo(&window, QPoint(0, 0)).y(), listBottom)
        << "the settings start under the list";
}

// The popover stays whole when its content changes while it is shown (a switch from one of its rows marks another
// row active and names the context in the header), in the pop-up and in a window of its own (as while no panel shows
// the item), and when it comes back to the pop-up from that window; also while a line of it wraps at the popover's
// width (the backup card's status without an iCloud account).
TEST_F(PopoverTest, AfterASwitchFromARowOrAStayInItsOwnWindowThePopoverShowsWhole) {
    // Signed out before the popover is built, so the backup card has its long status line from the
    // start.
    sim.cloud->signOut();
    // The braces are evaluated from left to right, so the ids stand in list order and `ids[i]`
    // belongs to `rows()[i]`.
    std::vector<UUID> ids = {add("Work"), add("Home"), add("Travel")};
    PopoverServices s;
    s.manager = manager;
    s.launchAtLogin = &launch;
    s.permissions = &permissions;
    PopoverWindow popover(new MenuBarPopover(s));
    // The same content widget is moved to another window and back below, so this reference stays
    // valid throughout.
    MenuBarPopover& content = *popover.content();
    run();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Clicks a row and waits for the switch. The clock moves on between the two `run()` calls, so
    // that delayed work is done too before the layout is checked.
    const auto switchFromRow = [&](std::size_t index) {
        QTest::mouseClick(content.rows()[index], Qt::LeftButton);
        run();
        sim.executor->advance(5);
        run();
        ASSERT_EQ(manager->activeContextID.get(), ids[index]);
    };
    popover.openAt(QPoint(screen.center().x(), screen.top()));
    run();
    ASSERT_EQ(content.backupRow()->statusText(), QStringLiteral("iCloud unavailable — local only"));
    {
        SCOPED_TRACE("opened");
        expectPopoverShownWhole(popover, content, 3);
    }
    switchFromRow(1);
    ASSERT_TRUE(popover.isVisible());
    {
        SCOPED_TRACE("after a switch from a row");
        expectPopoverShownWhole(popover, content, 3);
    }
    popover.close();

    // The content in a window of its own, made as the status item makes it while no panel shows the item.
    {
        QWidget own(nullptr, Qt::Window);
        auto* layout = new QVBoxLayout(&own);
        layout->setContentsMargins(0, 0, 0, 0);
        // Ties the window's size to the layout's size hint, so it follows the content when the
        // content changes its height.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(&content);
        content.show();
        // The limit is normally set by `openAt`, which this window does not go through, so it is
        // given by hand.
        content.setHeightLimit(screen.height());
        own.adjustSize();
        own.show();
        run();
        {
            SCOPED_TRACE("in its own window");
            expectPopoverShownWhole(own, content, 3);
        }
        switchFromRow(2);
        {
            SCOPED_TRACE("in its own window after a switch from a row");
            expectPopoverShownWhole(own, content, 3);
        }
        // Must happen before `own` goes out of scope: adding the content to the layout made it a
        // child of `own`, and a parent widget deletes its children.
        popover.takeBackContent();
    }
    popover.openAt(QPoint(screen.center().x(), screen.top()));
    run();
    {
        SCOPED_TRACE("back from its own window");
        expectPopoverShownWhole(popover, content, 3);
    }
}

TEST_F(PopoverTest, SettingsCaptionsAndTheApprovalRow) {
    add("Work");
    auto p = make();
    // Fetched once and used to the end, so the settings rows have to be updated in place and not
    // rebuilt when a setting changes.
    auto rows = p->settingsRows();
    manager->automationsEnabled = false;
    manager->confirmAutomationSwitches = false;
    run();
    EXPECT_EQ(rows[0]->caption(), QStringLiteral("Paused"));
    EXPECT_EQ(rows[1]->caption(), QStringLiteral("Switches immediately"));
    manager->automationsEnabled = true;
    manager->confirmAutomationSwitches = true;
    run();
    EXPECT_EQ(rows[0]->caption(), QStringLiteral("No upcoming triggers"));
    EXPECT_EQ(rows[1]->caption(), QStringLiteral("10s heads-up before switching"));
    EXPECT_EQ(rows[2]->caption(), QStringLiteral("Off"));

    // Changes only the simulated service. The manager learns of it through `refresh()`, as when
    // the state is changed outside the app.
    loginItems->setStatusWord("requiresApproval");
    launch.refresh();
    run();
    EXPECT_EQ(rows[2]->caption(), QStringLiteral("Approve in System Settings…"));
    // While approval is pending the toggle cannot be used, and the button that opens the system's
    // settings is the way forward.
    EXPECT_FALSE(rows[2]->toggle()->isEnabled());
    rows[2]->approvalButton()->click();
    EXPECT_EQ(loginItems->settingsOpenedCount(), 1);

    loginItems->setStatusWord("enabled");
    launch.refresh();
    run();
    EXPECT_EQ(rows[2]->caption(), QStringLiteral("Enabled"));
    EXPECT_TRUE(rows[2]->toggle()->isEnabled());
    // The toggle is on at this point, so a click has to turn the login item off, seen here in the
    // manager's state and not just in the caption.
    rows[2]->toggle()->click();
    run();
    EXPECT_EQ(launch.state.get(), LaunchAtLoginManager::State::disabled);
}

// Names are typed by the user, so tags in them must reach the header and the row's accessible name
// as plain characters.
TEST_F(PopoverTest, MarkupInANameIsShownAsWritten) {
    const UUID id = add("<b>x</b>");
    manager->switchToContext(id, ContextManager::SwitchTrigger::manual);
    run();
    auto p = make();
    EXPECT_EQ(p->header()->subtitleText(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(p->rows()[0]->accessibleName(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(p->header()->titleText(), QStringLiteral("ACTIVE CONTEXT"));
}

TEST_F(PopoverTest, DeletingTheActiveContextMovesTheHeaderToTheNextOne) {
    const UUID a = add("A");
    const UUID b = add("B");
    manager->switchToContext(a, ContextManager::SwitchTrigger::manual);
    run();
    // Built while A is still active, so the deletion has to reach a popover that already shows A
    // in its header and in an active row.
    auto p = make();
    EXPECT_TRUE(p->rows()[0]->isActive());
    manager->deleteContext(a);
    run();
    // With the active context gone, the header names the remaining one, and the list drops the
    // deleted row.
    EXPECT_EQ(p->header()->subtitleText(), QStringLiteral("B"));
    ASSERT_EQ(p->rows().size(), 1u);
    EXPECT_EQ(p->rows()[0]->context().id, b);
}

}  // namespace
}  // namespace nookery::test
