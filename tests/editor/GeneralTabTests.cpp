// The General tab: the name field, the icon picker and the wallpaper section.
#include "EditorFixture.h"
#include "support/FifoReader.h"
#include "support/LayoutChecks.h"

#include "app/MenuBarPopover.h"
#include "design/DHButton.h"
#include "design/DHKbd.h"
#include "design/DHRow.h"
#include "editor/ContextStrip.h"
#include "editor/GeneralSettingsTab.h"
#include "editor/IconPicker.h"
#include "editor/SubHeader.h"
#include "editor/WallpaperSection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <sys/stat.h>

namespace nookery::test {
namespace {

// Drives the editor window through real widget events and compares what the widgets show with what
// is stored for each context and, for wallpapers, with the picture on the simulated desktop. A
// test loads contexts, opens the window on this tab, sends clicks or keys, and settles before
// reading widgets that redraw later. Answers to alerts and file choosers are queued beforehand in
// fixture fields, and fades and timed titles move only when a test advances virtual time. Some
// tests also attach a menu bar popover to the same manager, so that one change can be followed
// into both surfaces.
class GeneralTabTest : public EditorTest {
protected:
    // The tab is chosen and settled before the body is read, because the cast needs the General
    // tab to be the body by then. The reference returned is to the body of that moment, so a test
    // that keeps it relies on redraws updating that tab in place.
    GeneralSettingsTab& openGeneral() {
        auto& w = open();
        w.setTab(EditorTab::general);
        settle();
        auto* tab = dynamic_cast<GeneralSettingsTab*>(w.tabHost()->body());
        EXPECT_NE(tab, nullptr);
        return *tab;
    }
    // Looks the body up again on each call, so it shows whichever tab object is there now. The
    // window must be open on the General tab, since the cast result is dereferenced directly.
    GeneralSettingsTab& general() { return *dynamic_cast<GeneralSettingsTab*>(window->tabHost()->body()); }
    // Names come in tile order and as the label shows them, so one comparison checks order, count
    // and wording together.
    std::vector<QString> tileNames() {
        std::vector<QString> names;
        for (auto* tile : general().wallpapers()->tiles()) names.push_back(tile->nameLabel()->text());
        return names;
    }
};

TEST_F(GeneralTabTest, TypingStoresEachKeystrokeKeepsFocusAndClearingKeepsTheLastName) {
    loadNumbered(2);
    auto& tab = openGeneral();
    QLineEdit* field = tab.nameField();
    // Qt gives keyboard focus only inside the active window, so without this the focus checks
    // below could not hold.
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    // With everything selected, one Backspace takes the field straight from the full name to
    // empty, so no shortened name is stored on the way.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(stored(1).name, "Context 1") << "an empty field stores nothing";
    EXPECT_EQ(field->placeholderText(), "Context name");

    const std::string typed = "Deep";
    // The expected name grows as "D", "De", "Dee", "Deep". It is read from the store before
    // settling, so the store must happen within the key event itself, while the widget checks come
    // after the redraw.
    for (size_t i = 0; i < typed.size(); ++i) {
        QTest::keyClick(field, typed[i]);
        EXPECT_EQ(stored(1).name, typed.substr(0, i + 1));
        settle();
        EXPECT_EQ(general().nameField(), field) << "the field survives the redraw";
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text().toStdString(), typed.substr(0, i + 1));
    }
    QTest::keyClick(field, ' ');
    EXPECT_EQ(stored(1).name, "Deep ") << "nothing is trimmed";
    EXPECT_EQ(window->strip()->cards()[0]->inputs().context.name, "Deep") << "the strip redraws on the next turn";
    settle();
    EXPECT_EQ(window->strip()->cards()[0]->inputs().context.name, "Deep ");
}

// A change of one context redraws that context's card and popover row only: the others stay the very widgets they
// were, and every card and row shows its context as it is now. Cases: a letter typed into the name of context 2;
// context 2 deleted (the cards and rows after it now stand for other contexts and are made again).
TEST_F(GeneralTabTest, AChangeOfOneContextRedrawsOnlyItsCardAndItsPopoverRow) {
    struct Case {
        const char* change;
        bool deleteIt;
        // Its length is also the number of cards and rows expected: four after the rename, three
        // after the deletion.
        std::vector<std::string> namesAfter;
        // Which of the cards and rows shown before are still shown after: all for a rename (the renamed one takes
        // the change in place); for a deletion, the rows before the deleted one, and no card (the selection moves to
        // the first card, which is drawn selected).
        std::vector<bool> cardsKept, rowsKept;
    };
    // Kept means the same widget at the same index. After the deletion "Context 3" is still
    // listed, but at index 1 instead of 2 and in a new row, so only the row at index 0 counts as
    // kept.
    const Case cases[] = {
        {"rename", false, {"Context 1", "Context 2X", "Context 3", "Context 4"}, {true, true, true, true},
         {true, true, true, true}},
        {"delete", true, {"Context 1", "Context 3", "Context 4"}, {false, false, false, false},
         {true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        loadNumbered(4, 1);
        PopoverServices services;
        services.manager = manager;
        // The popover reads the same manager as the editor, so a change made in the window has to
        // reach its rows without any call from the test.
        MenuBarPopover popover(services);
        popover.show();
        auto& tab = openGeneral();
        // Context 2 is selected and settled before the widgets are recorded, so the redraw caused
        // by the selection is not mistaken for one caused by the change.
        window->select(id(2));
        settle();

        // A QPointer turns null when its widget is deleted. A plain pointer could match a new
        // widget that happened to be made at the same address.
        std::vector<QPointer<QWidget>> cardsBefore, rowsBefore;
        for (auto* card : window->strip()->cards()) cardsBefore.emplace_back(card);
        for (auto* row : popover.rows()) rowsBefore.emplace_back(row);
        ASSERT_EQ(cardsBefore.size(), 4u);
        ASSERT_EQ(rowsBefore.size(), 4u);
        const QPointer<QWidget> addCard(window->strip()->addCard());

        if (c.deleteIt) {
            // Queued before the action is triggered, so the confirmation finds its answer waiting;
            // 0 picks the button that goes ahead with the deletion.
            alertAnswers = {0};
            window->subHeader()->deleteAction()->trigger();
        } else {
            QApplication::setActiveWindow(window.get());
            tab.nameField()->setFocus();
            // Moves the cursor to the end without selecting, so the letter is appended and
            // "Context 2" becomes "Context 2X" instead of being replaced.
            tab.nameField()->end(false);
            QTest::keyClick(tab.nameField(), 'X');
        }
        settle();

        const auto cards = window->strip()->cards();
        const auto rows = popover.rows();
        // These two must stop the test on a mismatch, because the loop below indexes both lists by
        // the expected length.
        ASSERT_EQ(cards.size(), c.namesAfter.size());
        ASSERT_EQ(rows.size(), c.namesAfter.size());
        for (size_t i = 0; i < c.namesAfter.size(); ++i) {
            EXPECT_EQ(cards[i]->inputs().context.name, c.namesAfter[i]) << "card " << i;
            EXPECT_EQ(rows[i]->context().name, c.namesAfter[i]) << "row " << i;
            EXPECT_EQ(rows[i]->accessibleName().toStdString(), c.namesAfter[i]) << "row " << i;
        }
        for (size_t i = 0; i < cardsBefore.size(); ++i) {
            // The order of the conditions matters: the old widget must be alive, then the index
            // must still exist, and only then is the slot read. After the deletion there are three
            // cards, so for i = 3 the size check ends the expression before cards[3] is touched.
            const bool cardKept = cardsBefore[i] && i < cards.size() && cards[i] == cardsBefore[i].data();
            const bool rowKept = rowsBefore[i] && i < rows.size() && rows[i] == rowsBefore[i].data();
            EXPECT_EQ(cardKept, c.cardsKept[i]) << "card " << i;
            EXPECT_EQ(rowKept, c.rowsKept[i]) << "row " << i;
        }
        // After the deletion the selection is on the first card, index 0; after the rename it is
        // still on context 2, index 1.
        EXPECT_TRUE(cards[c.deleteIt ? 0 : 1]->inputs().isSelected) << "the shown context's card is selected";
        EXPECT_EQ(addCard && window->strip()->addCard() == addCard.data(), !c.deleteIt) << "the add card";
        // The next case loads its own contexts and opens its own window, so the window goes first
        // and then the manager it works on.
        window.reset();
        manager.reset();
        settle();
    }
}

TEST_F(GeneralTabTest, ChangingCardsShowsTheOtherContextAndChangesNeitherName) {
    loadNumbered(2);
    auto& tab = openGeneral();
    settle();
    // A save waits as a timer on the executor, so an unchanged count after the click means that
    // none was asked for.
    const size_t savesBefore = sim.executor->pendingTimerCount();
    QTest::mouseClick(window->strip()->cards()[1], Qt::LeftButton);
    settle();
    // The tab reference was taken before the click, so this also shows that the same tab follows
    // the selection to another context.
    EXPECT_EQ(tab.nameField()->text(), "Context 2");
    EXPECT_EQ(stored(1).name, "Context 1");
    EXPECT_EQ(stored(2).name, "Context 2");
    EXPECT_EQ(sim.executor->pendingTimerCount(), savesBefore) << "showing a context asks for no save";
    QTest::mouseClick(window->strip()->cards()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(tab.nameField()->text(), "Context 1");
    EXPECT_EQ(stored(2).name, "Context 2");
}

TEST_F(GeneralTabTest, TheShortcutRowShowsTheStoredSlotOnly) {
    struct Case {
        // The slot counts from zero and the cap shows the digit one higher, with the tenth slot
        // wrapping to zero: 0 gives "1", 8 gives "9" and 9 gives "0". The values 10 and -1 lie
        // just outside that range and, like no slot at all, give no row.
        std::optional<int64_t> slot;
        std::vector<QString> keys;
    };
    loadNumbered(1);
    auto& tab = openGeneral();
    for (const Case& c : {Case{0, {"\u2318", "\u2303", "1"}}, Case{8, {"\u2318", "\u2303", "9"}},
                          Case{9, {"\u2318", "\u2303", "0"}}, Case{10, {}}, Case{-1, {}}, Case{std::nullopt, {}}}) {
        // A copy of the stored context is changed in one field only and sent through the manager,
        // so the open tab has to pick up a change that it did not make itself.
        auto ctx = stored(1);
        ctx.hotkeySlot = c.slot;
        manager->updateContext(ctx, id(1));
        settle();
        // With no keys expected the row itself must be absent, so the case ends here, before the
        // lines below read from it.
        if (c.keys.empty()) {
            EXPECT_EQ(tab.shortcutRow(), nullptr);
            continue;
        }
        ASSERT_NE(tab.shortcutRow(), nullptr);
        EXPECT_EQ(tab.shortcutRow()->labelView()->text(), "Keyboard shortcut");
        std::vector<QString> shown;
        // The caps are gathered in child order, so the comparison checks the order of modifiers
        // and digit as well as their texts.
        for (auto* cap : tab.shortcutRow()->content()->findChildren<DHKbd*>()) shown.push_back(cap->text());
        EXPECT_EQ(shown, c.keys);
    }
}

// The caps "⌘" and "⌃" are the Mac's: the row says, where a person sees the hot key, that they are Super and Ctrl.
TEST_F(GeneralTabTest, TheShortcutRowNamesTheKeysOfAPCKeyboard) {
    loadNumbered(1);
    auto ctx = stored(1);
    // Slot 1 is the second one, which is why the tooltip below is expected to name the digit 2.
    ctx.hotkeySlot = 1;
    manager->updateContext(ctx, id(1));
    auto& tab = openGeneral();
    ASSERT_NE(tab.shortcutRow(), nullptr);
    QWidget* content = tab.shortcutRow()->content();

    QLabel* note = visibleLabelShowing(content, QStringLiteral("\u2318 is the Super key, \u2303 is Ctrl"));
    ASSERT_NE(note, nullptr);
    // The text's full width must fit in the label's inner width, otherwise the end of the note
    // would be cut off.
    EXPECT_GE(note->contentsRect().width(), note->fontMetrics().horizontalAdvance(note->text())) << "drawn whole";
    std::string why;
    EXPECT_TRUE(canBeBroughtIntoView(note, window.get(), &why)) << why;

    // Resting the pointer on a cap spells the hot key out.
    const auto caps = content->findChildren<DHKbd*>();
    // The count is asserted before the first cap is read, since an empty list has no element 0.
    ASSERT_EQ(caps.size(), 3);
    EXPECT_EQ(toolTipOnHover(caps[0]),
              QStringLiteral("Press Super+Ctrl+2: \u2318 is the Super (Windows) key, \u2303 is Ctrl."));
}

// The darkest grey a widget's drawing reaches, from what it draws on screen.
int generalTabBrightestGrey(QWidget* widget) {
    // Renders the widget and keeps the highest qGray value, 0 to 255, over its pixels. An empty
    // image gives 0. The figure means something only when compared with another measurement of the
    // same content, as when the caps are dimmed.
    const QImage image = widget->grab().toImage();
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

// Where the session's hot keys cannot work, the General tab keeps the slot's keys in sight, dimmed, with the host's
// reason in their place of the hint; the sub-header, the strip's cards and the popover's rows leave the key out.
// When the desktop allows them, everything shows the key again.
TEST_F(GeneralTabTest, WhereHotKeysCannotWorkTheKeysAreDimmedWithTheReasonAndLeftOutElsewhere) {
    loadNumbered(2, 1);
    PopoverServices services;
    services.manager = manager;
    MenuBarPopover popover(services);
    popover.show();
    auto& tab = openGeneral();
    window->select(id(1));
    settle();
    ASSERT_NE(tab.shortcutRow(), nullptr);
    // Measured while hot keys work. It serves twice: as the base for the dimming limit and as the
    // exact value to return to at the end.
    const int brightCaps = generalTabBrightestGrey(tab.shortcutRow()->content());
    // Checks the three other places that show the key. The sub-header hides its row, while cards
    // and popover rows drop the value itself, so the first is tested by visibility and the others
    // by whether a shortcut is present.
    const auto everywhereShowsKeys = [&](bool shown) {
        EXPECT_EQ(window->subHeader()->shortcutRow()->isVisible(), shown);
        for (auto* card : window->strip()->cards()) EXPECT_EQ(card->inputs().shortcut.has_value(), shown);
        for (auto* row : popover.rows()) EXPECT_EQ(row->shortcut().has_value(), shown);
    };
    everywhereShowsKeys(true);

    const std::string reason = "Global hot keys are not available in this Wayland session. Bind \"nookery switch "
                               "NAME\" in your desktop's keyboard shortcuts instead.";
    // The text handed in here must come back word for word, both as the row's hint and as the
    // tooltip on a cap.
    sim.hotKeys->setAvailability({HotKeyAvailability::State::unavailable, reason});
    settle();
    ASSERT_NE(tab.shortcutRow(), nullptr);
    EXPECT_EQ(tab.shortcutRow()->labelView()->text(), "Keyboard shortcut");
    EXPECT_EQ(tab.shortcutRow()->hintView()->text().toStdString(), reason);
    std::string why;
    EXPECT_TRUE(canBeBroughtIntoView(tab.shortcutRow()->hintView(), window.get(), &why)) << why;
    QWidget* content = tab.shortcutRow()->content();
    std::vector<QString> shown;
    for (auto* cap : content->findChildren<DHKbd*>()) shown.push_back(cap->text());
    EXPECT_EQ(shown, (std::vector<QString>{"\u2318", "\u2303", "1"}));
    // The limit is three quarters of the bright value in whole numbers: a bright value of 200
    // would require less than 150. This leaves room for the exact strength of the dimming but not
    // for an undimmed drawing.
    EXPECT_LT(generalTabBrightestGrey(content), brightCaps * 3 / 4) << "the caps are drawn dimmed";
    EXPECT_EQ(toolTipOnHover(content->findChildren<DHKbd*>().front()).toStdString(), reason);
    // The note that explains the two symbols gives way while the keys cannot be used.
    EXPECT_EQ(visibleLabelShowing(content, QStringLiteral("\u2318 is the Super key, \u2303 is Ctrl")), nullptr);
    everywhereShowsKeys(false);

    // A default-constructed availability means that hot keys work, so this undoes the state set
    // above.
    sim.hotKeys->setAvailability({});
    settle();
    ASSERT_NE(tab.shortcutRow(), nullptr);
    EXPECT_EQ(tab.shortcutRow()->hintView()->text(), "Global hotkey to activate this context instantly.");
    EXPECT_EQ(generalTabBrightestGrey(tab.shortcutRow()->content()), brightCaps);
    everywhereShowsKeys(true);
}

TEST_F(GeneralTabTest, TheIconPickerShowsTwentyFiveTilesMarksTheIconAndStoresAPick) {
    // The second context holds a short icon name on purpose; the last part of the test needs one
    // that differs from the symbol on the tile.
    load({{uuid(1), "Home", "house.fill"}, {uuid(2), "Short", "home"}});
    auto& tab = openGeneral();
    IconPickerButton* button = tab.iconButton();
    EXPECT_EQ(button->selected(), "house.fill");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isPopoverShown());
    auto* grid = dynamic_cast<IconPickerGrid*>(button->popover()->content());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->tiles().size(), 25u);
    EXPECT_EQ(grid->tiles().front()->symbol(), "briefcase.fill");
    int marked = 0;
    // Each selected tile adds one, so a sum of 1 together with the check on tile 6 proves that no
    // other tile is marked.
    for (auto* tile : grid->tiles()) marked += tile->isSelected();
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(grid->tiles()[6]->isSelected()) << "home is the seventh case";
    // The button's corner is mapped to screen coordinates to compare it with the popover's
    // geometry. QRect::bottom() is top plus height minus one, so a button at y 100 with height 30
    // gives 129, and a popover starting right at its edge passes.
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_GE(button->popover()->geometry().top(), anchor.bottom()) << "the grid opens below its button";

    // Picking the marked tile still reports it and closes the grid.
    QTest::mouseClick(grid->tiles()[6], Qt::LeftButton);
    settle();
    EXPECT_FALSE(button->isPopoverShown());
    EXPECT_EQ(stored(1).icon, "house.fill");

    QTest::mouseClick(button, Qt::LeftButton);
    // The grid is taken from the popover again after each opening, so no pointer from an earlier,
    // closed one is used.
    grid = dynamic_cast<IconPickerGrid*>(button->popover()->content());
    QTest::mouseClick(grid->tiles()[5], Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1).icon, "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(button->selected(), "chevron.left.forwardslash.chevron.right");

    // A short icon name marks the tile of the symbol it stands for.
    QTest::mouseClick(window->strip()->cards()[1], Qt::LeftButton);
    settle();
    QTest::mouseClick(button, Qt::LeftButton);
    grid = dynamic_cast<IconPickerGrid*>(button->popover()->content());
    EXPECT_TRUE(grid->tiles()[6]->isSelected());
    button->popover()->close();
    settle();
    // Marking the matching tile must not rewrite the stored name into the symbol "house.fill".
    EXPECT_EQ(stored(2).icon, "home") << "opening and closing the grid stores nothing";
}

// ---- Wallpapers ------------------------------------------------------------------------------------------------

TEST_F(GeneralTabTest, TilesListConnectedDisplaysOnceThenSavedOnesThatAreNotConnected) {
    // Same name and size as the first display, so both give the key "Studio Display-800.0x600.0"
    // and share one tile.
    const Display twin{"display-2", "Studio Display", {800, 0, 800, 600}};
    // The fractional width separates key from label: the key keeps one decimal, "800.7x600.0",
    // while the label drops it and shows 800.
    const Display odd{"display-3", "Side", {1600, 0, 800.7, 600}};
    sim.displays->setScreens({studio, twin, odd});
    load({{uuid(1), "Work", "briefcase",
           R"(,"wallpaperPaths":{"Old TV-640.0x480.0":"file:///nowhere/tv.png","Studio Display-800.0x600.0":"file:///nowhere/s.png"})"}});
    openGeneral();
    auto tiles = general().wallpapers()->tiles();
    // Three connected displays and one saved entry for an absent one would be four, but the two
    // that share a key count once.
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0]->screenKey(), studioKey);
    EXPECT_EQ(tiles[1]->screenKey(), "Side-800.7x600.0");
    EXPECT_EQ(tiles[2]->screenKey(), "Old TV-640.0x480.0");
    EXPECT_EQ(tileNames(), (std::vector<QString>{"Studio Display", "Side", "Disconnected screen"}));
    EXPECT_EQ(tiles[1]->resolutionLabel()->text(), QStringLiteral("800\u00D7600"));
    // The absent display's size is in its key, yet the tile does not show it.
    EXPECT_FALSE(tiles[2]->resolutionLabel()->isVisible());
    EXPECT_TRUE(tiles[0]->previewArea()->url().has_value());
    EXPECT_FALSE(tiles[1]->previewArea()->url().has_value());

    // The corner buttons show only while the pointer is over a tile with a picture.
    auto* area = tiles[0]->previewArea();
    EXPECT_FALSE(area->hoverControls()->isVisible());
    area->setHovering(true);
    EXPECT_TRUE(area->hoverControls()->isVisible());
    EXPECT_EQ(area->chooseButton()->accessibleName(), "Choose wallpaper file");
    // Hovering is set here too, so the buttons stay hidden because there is no picture and not
    // because the pointer is elsewhere.
    tiles[1]->previewArea()->setHovering(true);
    EXPECT_FALSE(tiles[1]->previewArea()->hoverControls()->isVisible());
}

TEST_F(GeneralTabTest, TheHoverButtonsFadeInAndOutOverTheHoverTime) {
    load({{uuid(1), "Work", "briefcase", R"(,"wallpaperPaths":{"Studio Display-800.0x600.0":"file:///nowhere/s.png"})"}});
    openGeneral();
    auto* area = general().wallpapers()->tiles().at(0)->previewArea();
    ASSERT_TRUE(area->url().has_value());
    const QPointF inside(10, 10);
    // The event is built and sent by hand, so the fade starts without a real pointer over the
    // area.
    QEnterEvent enter(inside, inside, area->mapToGlobal(inside));
    QApplication::sendEvent(area, &enter);
    EXPECT_TRUE(area->hoverControls()->isVisible());
    // No virtual time has passed yet: the buttons already count as visible but are still almost
    // fully transparent.
    EXPECT_LT(area->hoverControlsOpacity(), 0.05);
    sim.executor->advance(0.075);  // about half of 0.15 s, to the step before: part-way
    EXPECT_GT(area->hoverControlsOpacity(), 0.25);
    EXPECT_LT(area->hoverControlsOpacity(), 0.75);
    // The remaining half plus two sixtieths of a second. In total about 0.183 s have passed,
    // enough to complete a 0.15 s fade that moves in steps, so the end value can be compared
    // exactly.
    sim.executor->advance(0.075 + 2.0 / 60);
    EXPECT_EQ(area->hoverControlsOpacity(), 1.0);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area, &leave);
    EXPECT_TRUE(area->hoverControls()->isVisible()) << "the buttons stay while they fade out";
    sim.executor->advance(0.075);
    EXPECT_GT(area->hoverControlsOpacity(), 0.25);
    EXPECT_LT(area->hoverControlsOpacity(), 0.75);
    sim.executor->advance(0.075 + 2.0 / 60);
    // Hiding comes only at the end of the fade; hidden any earlier, the buttons would vanish at
    // once instead of fading.
    EXPECT_FALSE(area->hoverControls()->isVisible());
    EXPECT_EQ(area->hoverControlsOpacity(), 0.0);
}

TEST_F(GeneralTabTest, ACaptureFadesTheButtonRowInOverItsTime) {
    loadNumbered(1);
    const auto picture = imageFile("live.png");
    // Gives the display a picture for the capture to find; without one the button would report
    // "Nothing Found".
    sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(picture.string()).absoluteString());
    auto& tab = openGeneral();
    EXPECT_EQ(tab.wallpapers()->buttonRowOpacity(), 1.0) << "the first look is not animated";
    QTest::mouseClick(tab.wallpapers()->captureButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(tab.wallpapers()->captureButton()->title(), "Captured!");
    // The new title is in place before the fade has advanced, so the row fades in already showing
    // the outcome.
    EXPECT_LT(tab.wallpapers()->buttonRowOpacity(), 0.05);
    sim.executor->advance(0.1);  // half of 0.2 s
    EXPECT_NEAR(tab.wallpapers()->buttonRowOpacity(), 0.5, 0.08);
    sim.executor->advance(0.1 + 2.0 / 60);
    EXPECT_EQ(tab.wallpapers()->buttonRowOpacity(), 1.0);
}

TEST_F(GeneralTabTest, CaptureShowsCapturedForTwoSecondsOfVirtualTime) {
    loadNumbered(1);
    auto& tab = openGeneral();
    DHButton* capture = tab.wallpapers()->captureButton();
    EXPECT_EQ(capture->title(), "Capture Current Wallpaper");
    EXPECT_EQ(capture->iconName(), "image");
    // No picture set on any display: nothing is stored, and the button says so for two seconds.
    QTest::mouseClick(capture, Qt::LeftButton);
    settle();
    EXPECT_EQ(capture->title(), "Nothing Found");
    EXPECT_EQ(capture->iconName(), "alert");
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());
    // Just past the two seconds, so the title must have gone back.
    advance(2.05);
    EXPECT_EQ(capture->title(), "Capture Current Wallpaper");

    const auto picture = imageFile("live.png");
    sim.pictures->setPictureByHand(studio.identifier, URL::fileURL(picture.string()).absoluteString());
    QTest::mouseClick(capture, Qt::LeftButton);
    settle();
    EXPECT_EQ(capture->title(), "Captured!");
    EXPECT_EQ(capture->iconName(), "checkCircle");
    EXPECT_EQ(stored(1).wallpaperPaths.at(studioKey), URL::fileURL(picture.string()));
    // This step and the next bracket the two-second mark: at 1.95 s the outcome still shows, at
    // 2.05 s it is gone.
    advance(1.95);
    EXPECT_EQ(capture->title(), "Captured!");
    advance(0.1);
    EXPECT_EQ(capture->title(), "Capture Current Wallpaper");
}

// A capture that ends while the outcome of an earlier one still shows gets two seconds of its own, whichever the
// two outcomes: the earlier capture's end does not take the later one's look away.
TEST_F(GeneralTabTest, ASecondCaptureShowsItsOutcomeForTwoSecondsOfItsOwn) {
    loadNumbered(1);
    auto& tab = openGeneral();
    DHButton* capture = tab.wallpapers()->captureButton();
    const auto picture = imageFile("live.png");
    // The four cases are all the pairings of found and not found, so a second outcome with the
    // same title as the first is covered as well as a different one.
    const struct {
        bool pictureFirst, pictureSecond;
        const char* second;
    } cases[] = {{false, false, "Nothing Found"}, {true, true, "Captured!"}, {false, true, "Captured!"},
                 {true, false, "Nothing Found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pictureFirst ? "picture" : "none") + ", then " + c.second);
        const auto setPicture = [&](bool on) {
            // An empty optional takes the picture away again, which makes the next capture find
            // nothing.
            sim.pictures->setPictureByHand(studio.identifier, on ? std::optional(URL::fileURL(picture.string()).absoluteString())
                                                                 : std::nullopt);
        };
        setPicture(c.pictureFirst);
        QTest::mouseClick(capture, Qt::LeftButton);
        settle();
        // The first outcome is due to end at 2.0 s, which is 0.8 s after the second click. If that
        // end still acted, the title would be gone by the check 1.9 s after the second click.
        advance(1.2);
        setPicture(c.pictureSecond);
        QTest::mouseClick(capture, Qt::LeftButton);
        settle();
        ASSERT_EQ(capture->title(), c.second);
        advance(1.9);
        EXPECT_EQ(capture->title(), c.second) << "1.9 s after the second capture";
        advance(0.15);
        // This also leaves the button in its resting state for the next case.
        EXPECT_EQ(capture->title(), "Capture Current Wallpaper");
    }
}

TEST_F(GeneralTabTest, ChoosingAFileStoresItAndShowsItAtOnceOnTheActiveContextsDisplay) {
    loadNumbered(2, 1);
    auto& tab = openGeneral();
    const auto before = sim.pictures->desktopImageURL(studio);

    // A cancelled chooser changes nothing.
    QTest::mouseClick(tab.wallpapers()->tiles()[0]->previewArea(), Qt::LeftButton);
    settle();
    // No file has been queued, so the chooser returns nothing; the count proves that it did open
    // and that the click was not simply ignored.
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), before);

    const auto chosen = imageFile("chosen.png");
    chosenFiles = {chosen};
    QTest::mouseClick(tab.wallpapers()->chooseFileButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(stored(1).wallpaperPaths.at(studioKey), URL::fileURL(chosen.string()));
    // The choice goes to two places: the context keeps the URL, and the desktop gets the same URL
    // as a string without a separate switch of context.
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), URL::fileURL(chosen.string()).absoluteString());
    EXPECT_TRUE(general().wallpapers()->tiles()[0]->previewArea()->url().has_value());

    // Removing an entry leaves the desktop alone.
    general().wallpapers()->tiles()[0]->previewArea()->removeButton()->click();
    settle();
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());
    // The chosen picture is still on the desktop although the context no longer has an entry for
    // it.
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), URL::fileURL(chosen.string()).absoluteString());
}

TEST_F(GeneralTabTest, AChoiceForADisplayThatWentAwayWhileTheChooserWasOpenIsDropped) {
    loadNumbered(1);
    auto& tab = openGeneral();
    chosenFiles = {imageFile("late.png")};
    // Runs while the chooser is open. Settling inside it lets the application take in the missing
    // display before the chosen file is returned.
    duringChooser = [&] {
        sim.displays->setScreens({});
        settle();
    };
    // The key is valid when the chooser opens but matches no connected display when it returns, so
    // the file must not be stored under it.
    tab.wallpapers()->chooseFile(studioKey);
    settle();
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());

    // With no display at all, the choose-file button stores under "Default".
    duringChooser = nullptr;
    chosenFiles = {imageFile("default.png")};
    general().wallpapers()->chooseFileButton()->click();
    settle();
    ASSERT_EQ(stored(1).wallpaperPaths.count("Default"), 1u);
    // "Default" is not the key of a connected display, so its tile is titled like any saved entry
    // whose screen is absent.
    EXPECT_EQ(tileNames(), (std::vector<QString>{"Disconnected screen"}));
}

TEST_F(GeneralTabTest, ATileWhoseDisplayLeavesWhileItsChooserIsOpenStoresNothing) {
    // The tile that opened the chooser is deleted during the chooser's nested loop; what the choice needs
    // afterwards must not live in it. (A memory checker reports the read of a freed key.)
    loadNumbered(1);
    auto& tab = openGeneral();
    // Differs from the first display in both name and size, so its key differs and the old tile
    // cannot be reused for it.
    const Display side{"display-9", "Side", {800, 0, 640, 480}};
    chosenFiles = {imageFile("late.png")};
    duringChooser = [&] {
        sim.displays->setScreens({side});
        settle();
    };
    // The click goes to the tile itself, so the chooser is started from the very object that goes
    // away while it is open.
    QTest::mouseClick(tab.wallpapers()->tiles()[0]->previewArea(), Qt::LeftButton);
    settle();
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());
    // An entry stored for the old display would appear here as a second tile, "Disconnected
    // screen".
    EXPECT_EQ(tileNames(), (std::vector<QString>{"Side"}));
}

TEST_F(GeneralTabTest, ResetEmptiesTheWallpapersAfterConfirmationAndLeavesTheDesktopAlone) {
    load({{uuid(1), "Work", "briefcase",
           R"(,"wallpaperPaths":{"Old TV-640.0x480.0":"file:///nowhere/tv.png","Studio Display-800.0x600.0":"file:///nowhere/s.png"})"}},
         1);
    auto& tab = openGeneral();
    const auto desktop = sim.pictures->desktopImageURL(studio);
    // The answer is the index of the button: 1 is "Cancel", so both entries must survive, and 0
    // further down is "Reset".
    alertAnswers = {1};
    dynamic_cast<DHButton*>(tab.resetButton())->click();
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Reset Wallpapers?");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"Reset", "Cancel"}));
    EXPECT_EQ(stored(1).wallpaperPaths.size(), 2u);

    alertAnswers = {0};
    dynamic_cast<DHButton*>(tab.resetButton())->click();
    settle();
    EXPECT_TRUE(stored(1).wallpaperPaths.empty());
    // The old television's tile existed only through its saved entry and goes with it. The
    // connected display keeps its tile, now without a picture.
    EXPECT_EQ(tileNames(), (std::vector<QString>{"Studio Display"}));
    EXPECT_FALSE(general().wallpapers()->tiles()[0]->previewArea()->url().has_value());
    EXPECT_EQ(sim.pictures->desktopImageURL(studio), desktop);
}

TEST_F(GeneralTabTest, TheLargePreviewReadsOnlyRegularFilesAtTheSizeShown) {
    const auto big = imageFile("big.png", {3000, 1500});
    // The picture is scaled down with its 2:1 shape kept: 3000 by 1500 limited to 540 becomes 540
    // by 270.
    const auto image = WallpaperTile::loadPreview(URL::fileURL(big.string()), 540);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(540, 270));

    const auto fifo = sim.home.root() / "pipe.png";
    // Opening a FIFO for reading normally waits until a writer opens it, and none does here, so a
    // loader that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Two results are folded into one: whether the calls came back at all, and whether either gave
    // a picture. The directory is tried only after the FIFO has yielded nothing, so a final false
    // covers both paths.
    const auto read = readWithoutAWriter(fifo, [&] {
        return WallpaperTile::loadPreview(URL::fileURL(fifo.string()), 540).has_value() ||
               WallpaperTile::loadPreview(URL::fileURL(sim.home.root().string()), 540).has_value();
    });
    ASSERT_TRUE(read) << "a FIFO never blocks";
    EXPECT_FALSE(*read);

    // A tile whose file is not a picture opens no preview.
    load({{uuid(1), "Work", "briefcase", R"(,"wallpaperPaths":{"Studio Display-800.0x600.0":"file://)" +
                                             fifo.string() + R"("})"}});
    auto& tab = openGeneral();
    auto* tile = tab.wallpapers()->tiles()[0];
    QTest::mouseClick(tile->previewArea(), Qt::LeftButton);
    EXPECT_FALSE(tile->isPreviewShown());
    // A click on a tile without an entry opens the chooser. This tile has one, so even when its
    // file cannot be shown the click must not fall back to choosing.
    EXPECT_EQ(chooserRuns, 0);
}

}  // namespace
}  // namespace nookery::test
