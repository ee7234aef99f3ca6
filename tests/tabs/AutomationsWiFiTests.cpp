// The Wi-Fi condition: the shared network cache and its scan limit, the picker's menu, manual entry and Clear.
#include "AutomationsFixture.h"

#include "tabs/ConditionChip.h"
#include "editor/EditorText.h"
#include "tabs/WiFiPicker.h"
#include "support/LayoutChecks.h"
#include "support/TypeText.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace nookery::test {
namespace {

// Sets the names that the simulated Wi-Fi sources report, puts a rule with a Wi-Fi condition on
// screen and compares what the picker shows with the SSID the manager stores. Names flow from the
// sources through the shared cache into the picker's menu, and a choice flows back through the
// manager into the stored rule, which the button then shows. The sources are therefore set before
// the tab opens, because opening a picker refreshes the cache. After a choice, settle() has to run
// before the stored name is read.
class AutomationsWiFiTest : public AutomationsTest {
protected:
    // An empty ssid gives a condition with no network chosen, which the button shows as "Select
    // Network".
    WiFiPicker& openPicker(const std::string& ssid) {
        load({{1, "Work", {rule(10, {wifiCondition(11, ssid)})}}});
        open(1);
        return picker();
    }
    // Looks at the first condition of the card, so a rule used with this helper must have its
    // Wi-Fi condition first. The lookup runs on each call and so finds the picker that is on
    // screen after a redraw.
    WiFiPicker& picker(size_t card = 0) { return *conditionRow(card, 0)->wifiPicker(); }
    // Returns the raw action texts, with doubled ampersands, the tab and the check mark still in
    // them, and an empty list while there is no menu.
    QStringList menuTexts() {
        QStringList texts;
        if (!picker().menu()) return texts;
        for (auto* action : picker().menu()->actions()) texts << action->text();
        return texts;
    }
};

// The scan limit counts from the last scan, not from the last picker opened. If opening context 2
// restarted the thirty seconds, the final open, 11 s later, would start no scan and the count
// would stay 1.
TEST_F(AutomationsWiFiTest, ASecondPickerWithinThirtySecondsStartsNoScan) {
    wifi->setNetworkName("Office");
    networks->setSavedNetworks({"Home", "Office", ""});
    networks->setNetworksInRange({"Cafe", "home", "Home"});
    load({{1, "Work", {rule(10, {wifiCondition(11, "")})}}, {2, "Home", {rule(20, {wifiCondition(21, "")})}}});
    open(1);
    EXPECT_EQ(networks->scanCount(), 1);
    EXPECT_EQ(cache->detectedSSID.get(), std::optional<std::string>("Office"));
    // Distinct non-empty names, byte order: capitals first, names differing in case kept apart.
    EXPECT_EQ(cache->knownNetworks.get(), (std::vector<std::string>{"Cafe", "Home", "Office", "home"}));

    // The current network is read on each refresh, even when the scan is held back, so the new
    // name must arrive while the scan count stays at 1.
    wifi->setNetworkName("Cafe");
    advance(20);
    open(2);  // another picker, 20 s after the scan finished
    EXPECT_EQ(networks->scanCount(), 1);
    EXPECT_EQ(cache->detectedSSID.get(), std::optional<std::string>("Cafe"));

    // 20 s and 11 s make 31 s since the first scan, just past the limit.
    advance(11);
    open(1);
    EXPECT_EQ(networks->scanCount(), 2);
}

TEST_F(AutomationsWiFiTest, ALongNetworkNameShortensItsChipAndKeepsEveryCardsButtonsInside) {
    std::string longName;
    while (longName.size() < 124) longName += "Guest Network ";
    // Nine repeats of the 14 characters give 126, cut here to 124. That is far above the 32 bytes
    // manual entry accepts, so the name has to come in through the stored rule.
    longName.resize(124);
    load({{1, "Work", {rule(10, {wifiCondition(11, longName), timeCondition(12, "09:00")}),
                       rule(20, {timeCondition(21, "18:00")})}}});
    open(1);
    // True when the widget lies wholly within the other: cutting its rectangle to the outer one
    // must leave it unchanged. The outer widget must be an ancestor, as mapTo requires.
    auto inside = [&](const QWidget* widget, const QWidget* within) {
        return QRect(widget->mapTo(within, QPoint(0, 0)), widget->size()).intersected(within->rect()) ==
               QRect(widget->mapTo(within, QPoint(0, 0)), widget->size());
    };
    // The second card holds just a short time condition. It is checked too, since one wide chip
    // could stretch the whole column and push the buttons of other cards out.
    for (size_t c = 0; c < tab().ruleRows().size(); ++c) {
        SCOPED_TRACE(c);
        auto* ruleCard = card(c);
        EXPECT_TRUE(inside(ruleCard, host.get())) << "the card fits the tab";
        EXPECT_TRUE(inside(ruleCard->deleteButton(), ruleCard));
        for (auto* row : ruleCard->predicateRows()) EXPECT_TRUE(inside(row->removeButton(), ruleCard));
    }
    auto* chip = picker().findChild<ConditionChip*>();
    ASSERT_NE(chip, nullptr);
    // A width below the size hint shows that the chip itself was squeezed, rather than the name
    // happening to fit.
    EXPECT_LT(chip->width(), chip->sizeHint().width()) << "the chip gives way";
    EXPECT_EQ(chip->shownText(), QString::fromStdString(longName)) << "its whole name stays its text";
}

TEST_F(AutomationsWiFiTest, ARefreshDuringAScanStartsNothingAndAFailedScanKeepsTheSavedNames) {
    networks->setSavedNetworks({"Home"});
    networks->setScanFails(true);
    load({{1, "Work", {}}});
    // With background work paused, the first refresh is still under way when the second call
    // comes, which is the overlap being tested.
    sim.executor->setBackgroundPaused(true);
    cache->refresh();
    cache->refresh();
    EXPECT_TRUE(cache->refreshing());
    sim.executor->setBackgroundPaused(false);
    settle();
    // A failed scan still counts as one, so 1 here means the second refresh neither started a scan
    // nor queued one for later.
    EXPECT_EQ(networks->scanCount(), 1);
    EXPECT_FALSE(cache->refreshing());
    EXPECT_EQ(cache->knownNetworks.get(), (std::vector<std::string>{"Home"}));
}

TEST_F(AutomationsWiFiTest, NamesAreValidUTF8) {
    // The first name is valid and must pass unchanged. In the second, the stray byte becomes
    // U+FFFD, the three bytes EF BF BD. The result also swaps the two, because the list is sorted.
    networks->setSavedNetworks({std::string("Caf\xC3\xA9"), std::string("Bad\xFF")});
    load({{1, "Work", {}}});
    cache->refresh();
    settle();
    EXPECT_EQ(cache->knownNetworks.get(),
              (std::vector<std::string>{"Bad\xEF\xBF\xBD", "Caf\xC3\xA9"}));
}

TEST_F(AutomationsWiFiTest, MenuSectionsFollowTheStoredAndCurrentNames) {
    struct Case {
        std::string stored;
        std::optional<std::string> current;
        std::vector<std::string> known;
        QStringList expected;  // section titles and items, "*" marking the checked item
    };
    // The current network leads and is left out of the known ones, so "Home" appears once in the
    // first case. A stored name found in neither list gets the "Custom" section, and a section
    // without items has no title, which leaves the last case empty.
    const std::vector<Case> cases{
        {"Home", "Home", {"Home", "Work"}, {"Current Network", "*Home", "Known Networks", "Work"}},
        {"Lab", std::nullopt, {"Home"}, {"Known Networks", "Home", "Custom", "*Lab"}},
        {"Home", std::nullopt, {"Home"}, {"Known Networks", "*Home"}},
        // Letter case counts in the menu.
        {"home", "Home", {"Home"}, {"Current Network", "Home", "Custom", "*home"}},
        {"", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        wifi->setNetworkName(c.current);
        networks->setSavedNetworks(c.known);
        // Dropping the cache keeps the previous case's names, and its scan limit, from reaching
        // this one.
        cache.reset();
        load({{1, "Work", {rule(10, {wifiCondition(11, c.stored)})}}});
        open(1);
        QStringList shown;
        for (const auto& section : picker().menuSections()) {
            shown << section.title;
            for (const auto& [name, checked] : section.items) shown << (checked ? "*" : "") + qstr(name);
        }
        EXPECT_EQ(shown, c.expected);
        // The redraw is cancelled and the widgets go before the manager they draw from, so nothing
        // on screen outlives its data.
        redraw.cancel();
        host.reset();
        manager.reset();
        settle();
    }
}

TEST_F(AutomationsWiFiTest, ANameWithAnAmpersandIsShownLiterally) {
    networks->setSavedNetworks({"A&B"});
    openPicker("A&B");
    EXPECT_EQ(picker().button()->shownText(), "A&B");
    picker().openMenu();
    // "&&" is how a menu item shows one "&" without taking it as a mnemonic.
    EXPECT_TRUE(menuTexts().contains(QString::fromUtf8("A&&B\t✓")));
    // This searches inside the joined texts, whereas the check above compares whole entries.
    // "A&&B" does not contain "A&B", so a hit would mean an item with a single ampersand.
    EXPECT_FALSE(menuTexts().join("|").contains("A&B"));
    picker().menu()->close();
}

TEST_F(AutomationsWiFiTest, ManualEntryIsTrimmedAndAnEmptyEntrySavesNothing) {
    openPicker("Home");
    picker().beginManualEntry();
    EXPECT_TRUE(picker().isEditingManually());
    EXPECT_EQ(picker().manualField()->text(), "Home");
    // Blanks and the line break are cut at both ends before the name is stored.
    picker().manualField()->setText("  Lab \n");
    QTest::keyClick(picker().manualField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(storedSSID(1), "Lab");
    EXPECT_FALSE(picker().isEditingManually());
    EXPECT_EQ(picker().button()->shownText(), "Lab");

    picker().beginManualEntry();
    // Nothing is left after trimming, so the commit ends manual entry but leaves "Lab" stored.
    // Removing a name takes the menu's "Clear".
    picker().manualField()->setText("   ");
    QTest::mouseClick(picker().commitButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedSSID(1), "Lab");
    EXPECT_FALSE(picker().isEditingManually());

    picker().beginManualEntry();
    picker().manualField()->setText("Other");
    QTest::mouseClick(picker().cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(storedSSID(1), "Lab");
    // Cancel also empties the field, so the abandoned "Other" is not left behind.
    EXPECT_TRUE(picker().manualField()->text().isEmpty());
}

TEST_F(AutomationsWiFiTest, AManualNameLongerThanAnSSIDCanHoldIsRefusedWithAReasonUnderTheField) {
    openPicker("Home");
    // "stored" tells whether the typed name should be accepted.
    struct Case { QString typed; bool stored; };
    // Bytes count, not letters: 16 two-byte letters fill an SSID, 17 do not.
    for (const Case& c : {Case{QString(33, u'x'), false}, Case{QString(17, QChar(0x00FC)), false},
                          Case{QString(16, QChar(0x00FC)), true}, Case{QString(32, u'y'), true}}) {
        SCOPED_TRACE(c.typed.toStdString());
        // The person opens the menu, picks "Enter manually…", types over the stored name and presses Return.
        QTest::mouseClick(picker().button(), Qt::LeftButton);
        QMenu* menu = picker().menu();
        ASSERT_NE(menu, nullptr);
        QAction* manual = nullptr;
        // Found by its text, because its position depends on the sections above it.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Enter manually…")) manual = action;
        ASSERT_NE(manual, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(manual).center());
        settle();
        ASSERT_TRUE(picker().isEditingManually());
        QLineEdit* field = picker().manualField();
        // The field opens with the stored name in it. Selecting everything first makes the typing
        // replace that name instead of adding to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        typeText(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        // Both sides are booleans: a refused name must differ from what is stored, an accepted one
        // must equal it.
        EXPECT_EQ(storedSSID(1) == c.typed.toStdString(), c.stored);
        EXPECT_EQ(picker().isEditingManually(), !c.stored) << "a refused name stays in the field to be shortened";
        if (c.stored) continue;
        EXPECT_EQ(field->text(), c.typed);
        // The reason is a label under the field, drawn whole inside the tab, whatever the pointer does.
        QLabel* reason = nullptr;
        for (QLabel* label : picker().findChildren<QLabel*>())
            if (label->text() == WiFiPicker::kSSIDTooLongMessage) reason = label;
        ASSERT_NE(reason, nullptr);
        ASSERT_TRUE(reason->isVisible());
        // Both rectangles are in the coordinates of the host, so their edges can be compared
        // although the widgets may have different parents.
        const QRect fieldRect(field->mapTo(host.get(), QPoint(0, 0)), field->size());
        const QRect reasonRect(reason->mapTo(host.get(), QPoint(0, 0)), reason->size());
        EXPECT_GE(reasonRect.top(), fieldRect.bottom()) << "under the field";
        std::string why;
        EXPECT_TRUE(canBeBroughtIntoView(reason, host.get(), &why)) << why;
        // The lines are worked out for the width the label really has. Its height and the painted
        // bands are then checked separately, as a label can be tall enough and still not paint
        // every line.
        const NeededLines needed = linesNeeded(reason->text(), reason->font(), reason->contentsRect().width());
        EXPECT_GE(reason->height(), needed.height) << "every line has its room";
        EXPECT_EQ(inkBands(*reason), needed.lines) << "every line is drawn";
        // Shortening the text takes the reason away.
        QTest::keyClick(field, Qt::Key_Backspace);
        // One Backspace is enough in both refused cases: 33 letters become 32 bytes, and 17
        // two-byte letters drop from 34 bytes to 32. The label must hide at once, without a
        // settle().
        EXPECT_FALSE(reason->isVisible());
        QTest::mouseClick(picker().cancelButton(), Qt::LeftButton);
        settle();
    }
}

TEST_F(AutomationsWiFiTest, TheManualRowSurvivesAChangeOfTheStoredRule) {
    openPicker("Home");
    picker().beginManualEntry();
    picker().manualField()->setText("Typed");
    manager->addPredicate(id(1), id(10), TriggerType::time);
    settle();
    // Two rows prove that the tab has redrawn with the changed rule; without that, the checks
    // below would say nothing about surviving it.
    ASSERT_EQ(card(0)->predicateRows().size(), 2u);
    EXPECT_TRUE(picker().isEditingManually());
    EXPECT_EQ(picker().manualField()->text(), "Typed");
}

TEST_F(AutomationsWiFiTest, ChoosingAndClearing) {
    wifi->setNetworkName("Office");
    openPicker("");
    EXPECT_EQ(picker().button()->shownText(), "Select Network");
    picker().openMenu();
    // "Clear" is offered only while a name is stored, so it is missing here and present after the
    // choice.
    EXPECT_FALSE(menuTexts().contains("Clear"));
    picker().menu()->actions().at(1)->trigger();  // the current network's item, after its section
    settle();
    EXPECT_EQ(storedSSID(1), "Office");
    picker().openMenu();
    ASSERT_TRUE(menuTexts().contains("Clear"));
    for (auto* action : picker().menu()->actions())
        if (action->text() == "Clear") action->trigger();
    settle();
    // Clearing stores an empty name and keeps the condition itself.
    EXPECT_EQ(storedSSID(1), "");
    EXPECT_EQ(picker().button()->shownText(), "Select Network");
}

TEST_F(AutomationsWiFiTest, ConditionOperationsChangeOnlyTheirKind) {
    load({{1, "Work", {rule(10, {timeCondition(11, "09:00", "[2]"), wifiCondition(12, "Home")})}}});
    // The ids are crossed on purpose: 11 is the time condition and 12 the Wi-Fi one, so these
    // three calls must leave both as they were.
    manager->setPredicateSSID(id(1), id(10), id(11), "Lab");
    manager->setPredicateTime(id(1), id(10), id(12), "10:00");
    manager->setPredicateDays(id(1), id(10), id(12), {1});
    EXPECT_EQ(storedTime(1).time, "09:00");
    EXPECT_EQ(storedSSID(1, 0, 1), "Home");
    // The manager stores the name as given, blanks included; trimming belongs to the picker's
    // manual entry.
    manager->setPredicateSSID(id(1), id(10), id(12), " Lab ");
    EXPECT_EQ(storedSSID(1, 0, 1), " Lab ");
    // All seven days are stored as no set at all, while the empty set further down stays an empty
    // set. The two must not be merged.
    manager->setPredicateDays(id(1), id(10), id(11), {1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(storedTime(1).days, std::nullopt);
    manager->setPredicateDays(id(1), id(10), id(11), {});
    EXPECT_EQ(storedTime(1).days, (std::optional<std::set<std::int64_t>>{std::set<std::int64_t>{}}));
    // Unknown ids change nothing.
    const auto before = stored(1);
    // First an unknown rule in a known context, then an unknown context.
    manager->setPredicateTime(id(1), id(99), id(11), "11:00");
    manager->setPredicateTime(id(99), id(10), id(11), "11:00");
    EXPECT_EQ(stored(1).automationRules, before.automationRules);
}

}  // namespace
}  // namespace nookery::test
