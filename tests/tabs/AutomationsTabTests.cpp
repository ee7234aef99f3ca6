// The Automations tab and its rule cards: sections, trigger cards, add menus, conflicts and the Focus link.
#include "AutomationsFixture.h"

#include "design/DHButton.h"
#include "design/DHSection.h"
#include "tabs/ConditionChip.h"
#include "tabs/TimeRuleChip.h"
#include "tabs/WiFiPicker.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace nookery::test {
namespace {

using AutomationsTabTest = AutomationsTest;

// Needs no fixture: the text depends on the names alone.
TEST(AutomationsConflictText, QuotesSortsAndCountsTheOtherContexts) {
    struct Case {
        std::vector<std::string> names;
        QString text;
    };
    // The number of different names, not of entries, decides between "a rule in" and "rules in".
    // Order goes by character code, so "Zebra" precedes "apple". The two spellings of é count as
    // one name, and quotes inside a name are not escaped.
    const std::vector<Case> cases{
        {{"Home"}, "Can fire at the same time as a rule in \"Home\""},
        {{"Work", "Home"}, "Can fire at the same time as rules in \"Home\", \"Work\""},
        // The quotes are compared too: the space after "Work" sorts before the closing quote.
        {{"Work", "Work 2"}, "Can fire at the same time as rules in \"Work 2\", \"Work\""},
        {{"apple", "Zebra"}, "Can fire at the same time as rules in \"Zebra\", \"apple\""},
        // Two rules of one context, or two contexts of one name, give one entry.
        {{"Home", "Home"}, "Can fire at the same time as a rule in \"Home\""},
        {{"Caf\u00e9", "Cafe\u0301"}, "Can fire at the same time as a rule in \"Caf\u00e9\""},
        {{"Say \"hi\""}, "Can fire at the same time as a rule in \"Say \"hi\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(conflictText(c.names), c.text);
}

// Hovers `view` as the pointer does and answers the tooltip label it shows, if any.
QLabel* hoverToolTip(QWidget* view) {
    // The event is sent straight to the widget, so neither a real pointer nor the usual hover
    // delay is involved.
    const QPoint at(view->width() / 2, view->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &hover);
    // Qt shows tooltips in a top-level label of its own with this object name. Only a visible one
    // counts, since a hidden label can remain from an earlier tip.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("qtooltip_label") && w->isVisible()) return qobject_cast<QLabel*>(w);
    return nullptr;
}

TEST_F(AutomationsTabTest, ConflictBadgesOnBothCardsWithPlainTooltips) {
    // Rule 10 names no days and so matches each day at 09:00, which includes rule 20's day 2. Rule
    // 22 fires half an hour later and meets neither.
    load({{1, "<b>Work</b>", {rule(10, {timeCondition(11, "09:00")})}},
          {2, "Home", {rule(20, {timeCondition(21, "09:00", "[2]")}), rule(22, {timeCondition(23, "09:30")})}}});
    open(2);
    ASSERT_NE(card(0)->conflictBadge(), nullptr);
    EXPECT_EQ(card(0)->conflictBadge()->conflictText(), "Can fire at the same time as a rule in \"<b>Work</b>\"");
    // The tooltip shows the name's markup as text.
    QLabel* tip = hoverToolTip(card(0)->conflictBadge());
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->text().contains("&lt;b&gt;Work&lt;/b&gt;")) << tip->text().toStdString();
    QToolTip::hideText();
    EXPECT_EQ(card(1)->conflictBadge(), nullptr);  // 09:30 shares no moment
    // Editing the other rule to 09:30 moves the conflict on the next drawing.
    manager->setPredicateTime(id(2), id(20), id(21), "09:30");
    settle();
    ASSERT_NE(card(1)->conflictBadge(), nullptr);
    EXPECT_EQ(card(1)->conflictBadge()->conflictText(), "Can fire at the same time as a rule in \"Home\"");
}

TEST_F(AutomationsTabTest, TheConflictTooltipShowsItsTextInAFewFullLines) {
    // Two other contexts at the same time make the text long enough to need wrapping.
    load({{1, "Work", {rule(10, {timeCondition(11, "09:00")})}},
          {2, "Morning routine at home", {rule(20, {timeCondition(21, "09:00")})}},
          {3, "Home", {rule(30, {timeCondition(31, "09:00")})}}});
    open(3);
    auto* badge = card(0)->conflictBadge();
    ASSERT_NE(badge, nullptr);
    QLabel* tip = hoverToolTip(badge);
    ASSERT_NE(tip, nullptr);
    const int lineHeight = QFontMetrics(tip->font()).lineSpacing();
    // Room for three lines of the tip's own font and 12 pixels of margin.
    EXPECT_LE(tip->height(), 3 * lineHeight + 12) << "the text runs in full lines, not a narrow column";
    // The tip's text is HTML with escaped names. Reading it back through a document gives what the
    // user sees, and simplified() evens out line breaks on both sides.
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText().simplified(), badge->conflictText().simplified()) << "all of it, as written";
    QToolTip::hideText();
}

TEST_F(AutomationsTabTest, EmptyContextShowsTheIntroductionAndTheGridAddsRules) {
    // The quotes in the name check that the texts put it between quotes unchanged.
    load({{1, "Say \"hi\"", {}}});
    open(1);
    // The introduction and the rules section exclude each other; which one exists depends on
    // whether the context has rules.
    ASSERT_NE(tab().emptyState(), nullptr);
    ASSERT_NE(tab().triggerSection(), nullptr);
    EXPECT_EQ(tab().rulesSection(), nullptr);
    EXPECT_EQ(tab().emptyTitle()->text(), "\"Say \"hi\"\" activates when you ask it to.");
    EXPECT_EQ(tab().focusStep3()->text(), "Select Nookery, then choose \"Say \"hi\"\"");
    ASSERT_EQ(tab().triggerCards().size(), 3u);
    // The hot-key card does nothing and stands alone in the second row.
    auto* hotkey = tab().triggerCards()[2];
    EXPECT_FALSE(hotkey->isEnabled());
    EXPECT_GT(hotkey->y(), tab().triggerCards()[0]->y());
    EXPECT_EQ(hotkey->x(), tab().triggerCards()[0]->x());

    // The first card adds a time rule with defaults: 09:00 and no days, shown as "Every day".
    QTest::mouseClick(tab().triggerCards()[0], Qt::LeftButton);
    settle();
    // Kept in a local copy because `time` below points into it; a temporary would be gone by the
    // time it is read.
    const ContextProfile saved = stored(1);
    ASSERT_EQ(saved.automationRules.size(), 1u);
    const auto* time = saved.automationRules[0].predicates.at(0).time();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->time, "09:00");
    EXPECT_EQ(time->days, std::nullopt);
    EXPECT_EQ(tab().emptyState(), nullptr);
    ASSERT_NE(tab().rulesSection(), nullptr);
    EXPECT_EQ(tab().rulesSection()->subtitleView()->text(),
              "Switch to \"Say \"hi\"\" automatically when a trigger fires.");
    EXPECT_EQ(conditionRow(0, 0)->caption(), "Time is");
    EXPECT_EQ(conditionRow(0, 0)->timeChip()->button()->shownText(), QString::fromUtf8("9:00 AM · Every day"));

    // The add menu appends a Wi-Fi rule with the current network (none here: empty).
    tab().addTriggerMenu()->openMenu();
    ASSERT_NE(tab().addTriggerMenu()->menu(), nullptr);
    // Triggers the second entry directly, with no click on the popup.
    tab().addTriggerMenu()->menu()->actions().at(1)->trigger();
    settle();
    ASSERT_EQ(tab().ruleRows().size(), 2u);
    EXPECT_EQ(storedSSID(1, 1), "");
    // Deleting every rule brings the introduction back.
    QTest::mouseClick(card(0)->deleteButton(), Qt::LeftButton);
    settle();
    // After the first deletion the Wi-Fi rule has moved up to index 0, so card(0) now answers a
    // different rule.
    QTest::mouseClick(card(0)->deleteButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(stored(1).automationRules.empty());
    EXPECT_NE(tab().emptyState(), nullptr);
}

// A rule takes at most one condition of each type through this menu. The test fills both types,
// sees the menu close, then removes them one by one to see it open again.
TEST_F(AutomationsTabTest, TheRuleRowsMenus) {
    load({{1, "Work", {rule(10, {timeCondition(11, "09:00")})}}});
    open(1);
    auto* menu = card(0)->addMenu();
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(menu->toolTip(), "Add another condition (must all match)");
    menu->openMenu();
    ASSERT_NE(menu->menu(), nullptr);
    auto actions = menu->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Time of day");
    // The rule already has a time condition, so its entry stays listed but cannot be chosen.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "Wi-Fi network");
    EXPECT_TRUE(actions[1]->isEnabled());
    actions[1]->trigger();
    settle();
    ASSERT_EQ(card(0)->predicateRows().size(), 2u);
    EXPECT_EQ(conditionRow(0, 1)->caption(), "Wi-Fi is");
    // Asked for again after the change, so the check does not rest on the earlier pointer.
    menu = card(0)->addMenu();
    EXPECT_FALSE(menu->isEnabled());
    EXPECT_EQ(menu->toolTip(), "All condition types already added");
    // With no type left to add, even a direct call to open must produce no menu.
    menu->openMenu();
    EXPECT_EQ(menu->menu(), nullptr);

    // Removing the time condition offers "Time of day" again; removing the last keeps the card.
    QTest::mouseClick(conditionRow(0, 0)->removeButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(card(0)->predicateRows().size(), 1u);
    EXPECT_EQ(conditionRow(0, 0)->caption(), "Wi-Fi is");
    EXPECT_TRUE(card(0)->addMenu()->isEnabled());
    EXPECT_FALSE(card(0)->addMenu()->hasTime());
    // Removes the last condition. The rule itself stays, both as a card and in storage, and with
    // nothing to match it shows no conflict.
    QTest::mouseClick(conditionRow(0, 0)->removeButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(tab().ruleRows().size(), 1u);
    EXPECT_TRUE(card(0)->predicateRows().empty());
    EXPECT_EQ(card(0)->conflictBadge(), nullptr);
    EXPECT_EQ(stored(1).automationRules.at(0).predicates.size(), 0u);
}

TEST_F(AutomationsTabTest, HotkeyCardNamesTheSlotsKeyOrSaysThereIsNone) {
    std::vector<Stored> contexts;
    for (int n = 1; n <= 11; ++n) contexts.push_back({n, "C" + std::to_string(n), {}});
    // Index 9 is context 10, as the contexts count from 1. Slots count from 0 and the keys run 1
    // to 9 and then 0, so slot 9 is the key 0.
    contexts[9].extra = R"(,"hotkeySlot":9)";
    load(contexts);
    ASSERT_EQ(stored(10).hotkeySlot, std::optional<std::int64_t>(9));
    open(10);
    EXPECT_EQ(tab().triggerCards()[2]->spec().hint, "Already active — press ⌘⌃0 anywhere");
    EXPECT_EQ(tab().triggerCards()[2]->spec().preview, "⌘⌃0");
    // Ten slots for eleven contexts: one context has none and must not show another's key.
    int without = 0;
    // Which context goes without a slot is left open; the loop only finds one. Context 10 cannot
    // be it, as its slot was checked above.
    for (int n = 1; n <= 11; ++n)
        if (!stored(n).hotkeySlot) without = n;
    ASSERT_NE(without, 0);
    open(without);
    EXPECT_EQ(tab().triggerCards()[2]->spec().hint, "No hotkey assigned");
    EXPECT_EQ(tab().triggerCards()[2]->spec().preview, "—");
}

// A key that does nothing in this session is not offered: the card says so while the desktop has not allowed the
// hot keys, or cannot.
TEST_F(AutomationsTabTest, HotkeyCardOffersNoKeyWhereHotKeysDoNotWork) {
    // The slot comes from the file, so only the availability differs between the cases below.
    load({{1, "C1", {}, R"(,"hotkeySlot":0)"}});
    const struct {
        HotKeyAvailability::State state;
        const char* hint;
    } cases[] = {
        {HotKeyAvailability::State::unavailable, "Not available in this session"},
        {HotKeyAvailability::State::pending, "Waiting for the desktop to allow it"},
    };
    for (const auto& c : cases) {
        // Set and delivered before open(), which builds a new tab for each state. The context
        // keeps its slot throughout, yet the preview must show a dash.
        sim.hotKeys->setAvailability({c.state, "reason"});
        sim.executor->runUntilIdle();
        open(1);
        EXPECT_EQ(tab().triggerCards()[2]->spec().hint, c.hint);
        EXPECT_EQ(tab().triggerCards()[2]->spec().preview, "—");
    }
    // The default availability means that hot keys work, so the key for slot 0 is offered again.
    sim.hotKeys->setAvailability({});
    sim.executor->runUntilIdle();
    open(1);
    EXPECT_EQ(tab().triggerCards()[2]->spec().hint, "Already active — press ⌘⌃1 anywhere");
}

TEST_F(AutomationsTabTest, FocusSettingsLinkIsHandedToTheHost) {
    load({{1, "Work", {}}});
    open(1);
    QTest::mouseClick(tab().focusSettingsButton(), Qt::LeftButton);
    settle();
    // The simulated settings record each pane they are asked to open, which the test reads in
    // place of a real settings window.
    auto settings = std::dynamic_pointer_cast<SimSystemSettings>(sim.host.systemSettings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->openedPanes(), (std::vector<std::string>{"focus"}));
    // The link only opens settings; it must not add a rule.
    EXPECT_EQ(stored(1).automationRules.size(), 0u);
}

// The condition rows anywhere inside a card (the views carry no meta-object of their own, so by dynamic_cast).
int conditionRowsUnder(QWidget* card) {
    int count = 0;
    // Tests the widget's own hidden flag. isVisible() would also depend on its ancestors and could
    // miss a stray row in a card that is not on screen.
    for (auto* w : card->findChildren<QWidget*>())
        if (dynamic_cast<PredicateRow*>(w) && !w->testAttribute(Qt::WA_WState_Hidden)) ++count;
    return count;
}

TEST_F(AutomationsTabTest, RepeatedIDsFromAHandEditedFileAreShownOnce) {
    // Two kinds of repetition: condition 11 appears twice within rule 10, and rule 10 itself
    // appears twice with different conditions. One card with one row must come of it.
    load({{1, "Work",
           {rule(10, {timeCondition(11, "09:00"), timeCondition(11, "10:00")}), rule(10, {wifiCondition(12, "X")})}}});
    open(1);
    ASSERT_EQ(tab().ruleRows().size(), 1u);
    ASSERT_EQ(card(0)->predicateRows().size(), 1u);
    // No stray row lies anywhere in the card outside its list.
    EXPECT_EQ(conditionRowsUnder(card(0)), 1);
    // Forces a redraw from the same repeated identifiers: updating existing cards must not add a
    // second row either.
    manager->setPredicateTime(id(1), id(10), id(11), "08:00");
    settle();
    EXPECT_EQ(conditionRowsUnder(card(0)), 1);
    EXPECT_EQ(conditionRow(0, 0)->timeChip()->timeLabel(), "8:00 AM");
}

TEST_F(AutomationsTabTest, CardsAreKeptByRuleIDAcrossChanges) {
    load({{1, "Work", {rule(10, {timeCondition(11, "09:00")}), rule(20, {wifiCondition(21, "Home")})}}});
    open(1);
    // Kept as a bare pointer to compare identity later: the card of rule 20 must be the same
    // widget after its own network changes.
    auto* second = card(1);
    // An open popover shows whether the first card survives. Rebuilding that card on a change to
    // the other rule would close the popover under the user's hands.
    conditionRow(0, 0)->timeChip()->togglePopover();
    settle();
    auto* popover = conditionRow(0, 0)->timeChip()->popover();
    ASSERT_NE(popover, nullptr);
    manager->setPredicateSSID(id(1), id(20), id(21), "Lab");
    settle();
    EXPECT_EQ(card(1), second);
    EXPECT_EQ(conditionRow(0, 0)->timeChip()->popover(), popover);
    // The kept card must still show the new network, so it is updated in place and not merely left
    // alone.
    EXPECT_EQ(conditionRow(1, 0)->wifiPicker()->button()->shownText(), "Lab");
    popover->close();
}

}  // namespace
}  // namespace nookery::test
