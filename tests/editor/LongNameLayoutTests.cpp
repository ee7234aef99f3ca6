// The editor at its minimum size with a context name of 200 characters, with spaces and without, on every tab:
// every control can be brought into view, and every text that carries the name is drawn whole unless it is a
// one-line text that ends in an ellipsis by design (and has no closing quote after the name to lose).
#include "EditorFixture.h"

#include "design/PlainLabel.h"
#include "editor/ContextStrip.h"
#include "editor/EditorTab.h"
#include "support/LayoutChecks.h"

#include <QLabel>
#include <QScrollArea>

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

}  // namespace
}  // namespace nookery::test
