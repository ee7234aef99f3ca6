// The editor at its minimum size with a context name of 200 characters, with spaces and without, on every tab:
// every control can be brought into view, and every text that carries the name is drawn whole unless it is a
// one-line text that ends in an ellipsis by design (and has no closing quote after the name to lose).
#include "EditorFixture.h"

#include "design/PlainLabel.h"
#include "editor/ContextStrip.h"
#include "editor/EditorTab.h"
#include "engine/DockPersistentApps.h"
#include "panels/DriftPromptView.h"
#include "panels/PanelParts.h"
#include "platform/sim/SimDock.h"
#include "support/LayoutChecks.h"

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace nookery::test {
namespace {

// A time rule and a Wi-Fi rule, so the Automations tab shows its rule cards with their chips and buttons.
std::string longNameLayoutRules() {
    return R"(,"automationRules":[{"id":"00000000-0000-4000-8000-0000000000A1","predicates":[{"time":{"_0":{"id":)"
           R"("00000000-0000-4000-8000-0000000000A2","time":"09:00","days":[2,3,4,5,6]}}}]},)"
           R"({"id":"00000000-0000-4000-8000-0000000000A3","predicates":[{"wifi":{"_0":{"id":)"
           R"("00000000-0000-4000-8000-0000000000A4","ssid":"Studio 5G"}}}]}])";
}

TEST_F(EditorTest, WithA200CharacterNameEveryTabKeepsItsControlsReachableAndItsNameTextsWhole) {
    for (const bool spaces : {true, false}) {
        const std::string name = longTestName(spaces);
        const QString chunk = QString::fromStdString(name.substr(0, 30));
        window.reset();
        manager.reset();
        settle();
        load({{uuid(1), name, "briefcase", longNameLayoutRules()}, {uuid(2), name}, {uuid(3), "Other"}}, 3);
        auto& w = open();
        for (const int shown : {1, 2}) {
            w.select(id(shown));
            for (const EditorTab tab : kAllEditorTabs) {
                if (shown == 2 && tab != EditorTab::automations) continue;
                const std::string at = std::string(spaces ? "a name with spaces" : "a name without spaces") +
                                       (shown == 2 ? ", no rules" : "") + ", tab " + rawValue(tab).toStdString();
                SCOPED_TRACE(at);
                w.setTab(tab);
                settle();
                ASSERT_EQ(w.size(), QSize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight));
                QScrollArea* scroll = w.bodyScrollArea();
                EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the body never runs sideways";

                int controls = 0;
                for (QWidget* control : visibleControls(&w)) {
                    if (w.strip()->isAncestorOf(control)) continue;  // the strip scrolls its cards on its own
                    ++controls;
                    std::string why;
                    EXPECT_TRUE(canBeBroughtIntoView(control, &w, &why))
                        << control->metaObject()->className() << " \"" << control->toolTip().toStdString()
                        << control->accessibleName().toStdString() << "\": " << why;
                }
                EXPECT_GT(controls, 8);

                for (QLabel* label : w.findChildren<QLabel*>()) {
                    if (!label->isVisible() || !label->text().contains(chunk)) continue;
                    if (auto* eliding = dynamic_cast<ElidingLabel*>(label)) {
                        // One line with an ellipsis, by design; but a text that closes the name with a quote keeps it.
                        EXPECT_FALSE(eliding->fullText().contains(QString::fromStdString(name) + QLatin1Char('"')))
                            << "the closing quote is cut off: " << label->text().toStdString();
                        continue;
                    }
                    EXPECT_TRUE(label->text().contains(QString::fromStdString(name))) << label->text().toStdString();
                    std::string why;
                    EXPECT_TRUE(canBeBroughtIntoView(label, &w, &why)) << label->text().toStdString() << ": " << why;
                    const NeededLines needed = linesNeeded(label->text(), label->font(), label->contentsRect().width());
                    EXPECT_GE(label->height(), needed.height) << label->text().toStdString();
                    EXPECT_EQ(inkBands(*label), needed.lines) << label->text().toStdString();
                }
            }
        }
    }
}

// Whether `widget` is wholly in sight inside `top` as things stand: inside each of its ancestors, nothing of it
// scrolled away or clipped.
bool driftSheetShowsWhole(const QWidget* widget, const QWidget* top) {
    QRect rect(QPoint(0, 0), widget->size());
    for (const QWidget* w = widget; w != top; w = w->parentWidget()) {
        if (!w->parentWidget()) return false;
        rect.translate(w->pos());
        if (!w->parentWidget()->rect().contains(rect)) return false;
    }
    return true;
}

// The drift sheet of the editor at its minimum size shows the drift prompt's whole card: the title with its closing
// quote, the sentence and every row, each on all the lines it needs and all in sight at once.
TEST_F(EditorTest, TheDriftSheetShowsTheWholeCardWithALongNameAndWithSeveralRows) {
    struct SheetCase {
        std::string name;
        int dockChanges;
    };
    DockPersistentApps::TileList tiles{DockPersistentApps::tile(URL::fileURL("/Applications/Safari.app"))};
    const auto archive = *DockPersistentApps::encode(tiles);
    for (const SheetCase& c : {SheetCase{longTestName(true), 2}, SheetCase{longTestName(false), 2},
                               SheetCase{"Work", 4}}) {
        SCOPED_TRACE(c.name.substr(0, 20) + ", " + std::to_string(c.dockChanges) + " changes");
        window.reset();
        manager.reset();
        settle();
        std::filesystem::remove(sim.hostRoot / "Preferences" / "com.apple.dock.plist");
        load({{uuid(1), c.name}, {uuid(2), "Other"}}, 1);
        auto work = stored(1);
        work.dockConfig.pinnedApps = archive;
        manager->updateContext(work, id(1));
        settle();

        auto o = options();
        o.driftCard = [](const QString& name, const DriftReport& report, DriftCardActions actions) -> QWidget* {
            return new DriftPromptView(name.toStdString(), report, std::move(actions.onRestore),
                                       std::move(actions.onUpdate), std::move(actions.onDismiss));
        };
        window = std::make_unique<ContextEditorWindow>(manager, std::move(o));
        window->resize(ContextEditorWindow::minimumWidth, ContextEditorWindow::minimumHeight);
        window->show();
        settle();

        // The person changes the Dock by hand and comes back to the program.
        {
            auto dock = sim.dock->openDefaults();
            dock->setFloat(64, "tilesize");
            dock->setString("left", "orientation");
            if (c.dockChanges > 2) dock->setBool(true, "autohide");
            if (c.dockChanges > 3) dock->setBool(true, "magnification");
        }
        sim.events->didBecomeActive.send();
        settle();
        ASSERT_TRUE(manager->driftReport.get());
        ASSERT_EQ(manager->driftReport.get()->dock.size(), std::size_t(c.dockChanges));

        QDialog* sheet = window->driftSheet();
        ASSERT_NE(sheet, nullptr);
        auto* view = sheet->findChild<DriftPromptView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->subjectText(), QStringLiteral("Dock has drifted from \"") + QString::fromStdString(c.name) +
                                           QStringLiteral("\""));
        std::vector<QLabel*> texts;
        int rows = 0;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            texts.push_back(label);
            if (dynamic_cast<LineLimitedLabel*>(label)) ++rows;
        }
        EXPECT_EQ(rows, c.dockChanges);
        for (QLabel* label : texts) {
            SCOPED_TRACE(label->text().left(40).toStdString());
            EXPECT_TRUE(driftSheetShowsWhole(label, sheet)) << "in sight at once, nothing scrolled away";
            const NeededLines needed = linesNeeded(label->text(), label->font(), label->contentsRect().width());
            EXPECT_GE(label->height(), needed.height) << "every line has its room";
            EXPECT_EQ(inkBands(*label), needed.lines) << "every line is drawn";
        }
        EXPECT_TRUE(driftSheetShowsWhole(view->updateButton(), sheet));

        // The person answers the report with a click; the sheet goes.
        QTest::mouseClick(view->updateButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(window->driftSheet(), nullptr);
        EXPECT_FALSE(manager->driftReport.get());
    }
}

}  // namespace
}  // namespace nookery::test
