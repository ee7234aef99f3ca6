// The four floating panels with a context name of 200 characters, with spaces, without, and of wide letters only: the
// text that carries the name is drawn whole, on as many lines as it needs, inside the card, quotes and question mark
// included.
#include "panels/DisabledAppsPromptView.h"
#include "panels/DriftPromptView.h"
#include "panels/PanelParts.h"
#include "panels/SwitchConfirmationView.h"
#include "panels/SwitchHUDView.h"
#include "support/LayoutChecks.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nookery::test {
namespace {

struct LongNamePanelCase {
    const char* panel;
    int width;  // the panel's width
    std::function<QWidget*(const std::string& name)> make;
    std::function<QString(const QString& name)> text;  // the whole text that carries the name
};

TEST(PanelLongNameTest, TheTextCarryingTheNameIsDrawnWholeOnAsManyLinesAsItNeedsInsideTheCard) {
    const ContextProfile home = ContextProfile::make("Home", "house");
    const std::vector<LongNamePanelCase> cases = {
        {"progress panel", 460,
         [&](const std::string& name) {
             return new SwitchHUDView({home, ContextProfile::make(name, "briefcase"), SwitchPhase::dock, {}});
         },
         [](const QString& name) { return name; }},
        {"heads-up", 420,
         [](const std::string& name) {
             return new SwitchConfirmationView(ContextProfile::make(name, "briefcase"),
                                               ContextManager::SwitchTrigger::time, {}, {});
         },
         [](const QString& name) { return QStringLiteral("Switch to \"") + name + QStringLiteral("\"?"); }},
        {"drift prompt", 460,
         [](const std::string& name) {
             DriftReport report;
             report.dock.push_back({UUID::random(), "Icon size", "48 px", "64 px", DriftKind::modified});
             return new DriftPromptView(name, report, {}, {}, {});
         },
         [](const QString& name) { return QStringLiteral("Dock has drifted from \"") + name + QStringLiteral("\""); }},
        {"quit prompt", 460,
         [](const std::string& name) {
             return new DisabledAppsPromptView(name, {{"com.example.Slack", "/Applications/Slack.app", "Slack", true}},
                                               {}, {}, {"com.example.Slack"});
         },
         [](const QString& name) { return QStringLiteral("Quit apps not in \"") + name + QStringLiteral("\"?"); }},
    };
    // Wide letters without a break (a name of 200 "W"s) wrap inside the word on lines that are filled to the edge.
    const std::pair<const char*, std::string> names[] = {{"a name with spaces", longTestName(true)},
                                                         {"a name without spaces", longTestName(false)},
                                                         {"a name of 200 Ws", std::string(200, 'W')}};
    for (const auto& [kind, name] : names) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.panel) + ", " + kind);
            std::unique_ptr<QWidget> view(c.make(name));
            view->setFixedSize(c.width, view->heightForWidth(c.width));
            view->show();
            QApplication::processEvents();

            const QString whole = c.text(QString::fromStdString(name));
            QLabel* label = nullptr;
            for (QLabel* candidate : view->findChildren<QLabel*>())
                if (candidate->text().contains(QString::fromStdString(name.substr(0, 30)))) label = candidate;
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), whole) << "the text is not cut short";
            std::string why;
            EXPECT_TRUE(canBeBroughtIntoView(label, view.get(), &why)) << why;
            const NeededLines needed = linesNeeded(whole, label->font(), label->contentsRect().width());
            EXPECT_GT(needed.lines, 2);
            EXPECT_GE(label->height(), needed.height) << "every line has its room";
            EXPECT_EQ(inkBands(*label), needed.lines) << "every line is drawn";
        }
    }
}

// An app's name stays on one line in the quit prompt: a name wider than the row ends in an ellipsis inside the card
// instead of running under its edge.
TEST(PanelLongNameTest, AQuitPromptAppNameWiderThanTheRowEndsInAnEllipsisInsideTheCard) {
    for (const bool spaces : {true, false}) {
        SCOPED_TRACE(spaces ? "a name with spaces" : "a name without spaces");
        const std::string name = longTestName(spaces);
        DisabledAppsPromptView view("Home", {{"com.example.Long", "/Applications/Long.app", name, true}}, {}, {},
                                    {"com.example.Long"});
        view.setFixedSize(460, view.heightForWidth(460));
        view.show();
        QApplication::processEvents();

        QLabel* label = nullptr;
        for (QLabel* candidate : view.findChildren<QLabel*>())
            if (candidate->text().startsWith(QString::fromStdString(name.substr(0, 10)))) label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
        // The list's visible area, which lies inside the card.
        const auto* list = view.findChild<QAbstractScrollArea*>();
        ASSERT_NE(list, nullptr);
        const QRect inList(label->mapTo(list->viewport(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(list->viewport()->rect().contains(inList)) << "the name stays inside the card";
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
}

// The drift prompt with a long name and many long rows, as GNOME's dock settings give them: the title and the
// sentence under it keep every line, and every row shows its two lines at most, at the card's full height; a panel
// shorter than the card scrolls the card as a whole and squeezes none of it.
TEST(PanelLongNameTest, ADriftPromptWithManyLongRowsKeepsItsTitleSentenceAndRowsWhole) {
    DriftReport report;
    for (const char* key : {"dash-max-icon-size", "dock-position", "autohide", "intellihide", "show-trash",
                            "show-mounts", "click-action", "scroll-action", "running-indicator-style", "dock-fixed",
                            "extend-height", "custom-theme-shrink"})
        report.dock.push_back({UUID::random(), std::string("org.gnome.shell.extensions.dash-to-dock ") + key,
                               "org.gnome.shell.extensions.dash-to-dock.default-value-before-the-change",
                               "org.gnome.shell.extensions.dash-to-dock.value-after-the-change", DriftKind::modified});
    for (const bool spaces : {true, false}) {
        SCOPED_TRACE(spaces ? "a name with spaces" : "a name without spaces");
        DriftPromptView view(longTestName(spaces), report, {}, {}, {});
        const int natural = view.heightForWidth(460);
        for (const int height : {natural, natural / 2}) {
            SCOPED_TRACE(height == natural ? "at its full height" : "in a panel half as tall");
            view.setFixedSize(460, height);
            view.show();
            QApplication::processEvents();

            QLabel* subject = nullptr;
            QLabel* sentence = nullptr;
            std::vector<LineLimitedLabel*> rows;
            for (QLabel* label : view.findChildren<QLabel*>()) {
                if (label->text() == view.subjectText()) subject = label;
                if (label->text().startsWith(QStringLiteral("You changed your setup"))) sentence = label;
                if (auto* row = dynamic_cast<LineLimitedLabel*>(label)) rows.push_back(row);
            }
            ASSERT_TRUE(subject && sentence);
            for (QLabel* label : {subject, sentence}) {
                SCOPED_TRACE(label->text().left(40).toStdString());
                const NeededLines needed = linesNeeded(label->text(), label->font(), label->contentsRect().width());
                EXPECT_GE(label->height(), needed.height) << "every line has its room";
                EXPECT_EQ(inkBands(*label), needed.lines) << "every line is drawn";
                std::string why;
                EXPECT_TRUE(canBeBroughtIntoView(label, &view, &why)) << why;
            }
            ASSERT_EQ(rows.size(), report.dock.size());
            for (LineLimitedLabel* row : rows) {
                const NeededLines needed = linesNeeded(row->text(), row->font(), row->contentsRect().width());
                EXPECT_EQ(needed.lines, 2) << "a long change takes its two lines";
                EXPECT_GE(row->height(), needed.height);
                EXPECT_EQ(inkBands(*row), 2);
                std::string why;
                EXPECT_TRUE(canBeBroughtIntoView(row, &view, &why)) << why;
            }
        }
    }
}

}  // namespace
}  // namespace nookery::test
