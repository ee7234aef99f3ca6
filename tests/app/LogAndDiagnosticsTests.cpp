#include "AppTestHost.h"

#include "app/AppInfo.h"
#include "app/Diagnostics.h"
#include "app/LogView.h"
#include "design/Color.h"
#include "design/DHButton.h"

#include <QLabel>

namespace nookery::test {
namespace {

class LogViewTest : public AppTest {
protected:
    QString copied;
    int clears = 0;
    std::unique_ptr<LogView> make() {
        auto view = std::make_unique<LogView>(
            manager, [this] { ++clears; manager->clearLog(); }, [this](const QString& t) { copied = t; },
            [] { return std::string("report"); });
        run();
        return view;
    }
    void log(const std::string& line) {
        manager->addLog(line);
        run();
    }
};

TEST_F(LogViewTest, EmptyLogShowsTheEmptyStateAndZeroEntries) {
    manager->clearLog();
    auto view = make();
    EXPECT_EQ(view->countText(), QStringLiteral("0 entries · newest first · this session"));
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
}

TEST_F(LogViewTest, NewestFirstInPlainTextAndClearEmptiesIt) {
    manager->clearLog();
    auto view = make();
    log("first");
    log("<b>x</b>");
    EXPECT_EQ(view->countText(), QStringLiteral("2 entries · newest first · this session"));
    auto labels = view->messageLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("first"));
    view->clearLog();
    run();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
}

TEST(LogLineColorTest, Keywords) {
    struct Case { const char* message; QColor color; };
    for (const Case c : {Case{"Couldn't restart the Dock: gone", Color::red()}, Case{"3 items SKIPPED", Color::amber()},
                         Case{"move failed, switch queued", Color::red()}, Case{"Terror", Color::red()},
                         Case{"Deferring the save", Color::amber()}, Case{"Switched to Work", Color::text1()}})
        EXPECT_EQ(LogView::lineColor(c.message), c.color) << c.message;
}

TEST_F(LogViewTest, CopyShowsCopiedForTwoSeconds) {
    auto view = make();
    view->copyDiagnostics();
    EXPECT_EQ(copied, QStringLiteral("report"));
    EXPECT_EQ(view->copyButton()->title(), QStringLiteral("Copied!"));
    EXPECT_EQ(view->copyButton()->iconName(), QStringLiteral("checkCircle"));
    sim.executor->advance(1.9);
    EXPECT_TRUE(view->copiedDiagnostics());
    sim.executor->advance(0.2);
    EXPECT_EQ(view->copyButton()->title(), QStringLiteral("Copy Diagnostics"));
    EXPECT_EQ(view->copyButton()->iconName(), QStringLiteral("list"));
    // A view closed before its reset is due is left alone.
    view->copyDiagnostics();
    view.reset();
    sim.executor->advance(2.5);
}

TEST(DiagnosticsTest, FourLinesWithoutEntriesAndNoTrailingLineFeed) {
    plist::Dictionary info{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "7"}};
    const std::string text = diagnosticsText(info, "Nookery", "Debian GNU/Linux 12 (bookworm)", {}, "com.nookery.Nookery");
    EXPECT_EQ(text, "Nookery 1.2 (7) — diagnostics\nDebian GNU/Linux 12 (bookworm)\n" + std::string(60, '-') +
                        "\n(no log entries in the current session's last hour)");
}

TEST(DiagnosticsTest, EntriesOfTheProgramOnlyOldestFirst) {
    std::vector<LogEntry> entries{
        {Date::from1970(1714555800), LogLevel::info, "com.nookery.Nookery", "ContextManager", "one"},
        {Date::from1970(1714555801), LogLevel::info, "com.nookery.nookery", "Other", "case differs"},
        {Date::from1970(1714555802), LogLevel::info, "com.nookery.Nookery", "UpdateManager", "two"},
    };
    const std::string text = diagnosticsText({}, "N", "OS", entries, "com.nookery.Nookery");
    EXPECT_EQ(text, "N ? (?) — diagnostics\nOS\n" + std::string(60, '-') +
                        "\n2024-05-01T09:30:00Z [ContextManager] one\n2024-05-01T09:30:02Z [UpdateManager] two");
}

TEST(DiagnosticsTest, OperatingSystemNameFromOsRelease) {
    EXPECT_EQ(operatingSystemName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(operatingSystemName("NAME=x\n"), "Linux");
}

TEST(AppInfoTest, DisplayNameAndTitles) {
    using D = plist::Dictionary;
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleDisplayName", "Work Desk"}, {"CFBundleName", "X"}}), "Work Desk");
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleName", "Named"}}), "Named");
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleDisplayName", 3}, {"CFBundleName", 4}}), "Nookery");
    EXPECT_EQ(AppInfo::displayName(D{}), "Nookery");
    // An empty name counts as missing.
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleDisplayName", ""}, {"CFBundleName", "Named"}}), "Named");
    EXPECT_EQ(appDisplayName(), "Nookery");
    EXPECT_EQ(editorWindowTitle(), "Nookery Editor");
    EXPECT_EQ(welcomeWindowTitle(), "Welcome to Nookery");
}

TEST(AppInfoTest, TheFeedComesFromTheDictionaryUnlessTheEnvironmentNamesOne) {
    using D = plist::Dictionary;
    const D none{};
    const D named{{"NookeryUpdateFeedURL", "https://example.org/feed.json"}};
    const struct {
        const D* info;
        const char* environment;
        std::optional<std::string> feed;
    } cases[] = {
        {&none, nullptr, std::nullopt},
        {&none, "", std::nullopt},
        {&none, "http://127.0.0.1:8080/f.json", "http://127.0.0.1:8080/f.json"},
        {&named, nullptr, "https://example.org/feed.json"},
        {&named, "", "https://example.org/feed.json"},
        {&named, "https://test.example/f.json", "https://test.example/f.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppInfo::updateFeedURL(*c.info, c.environment), c.feed) << (c.environment ? c.environment : "(unset)");
    EXPECT_EQ(AppInfo::updateFeedURL(D{{"NookeryUpdateFeedURL", ""}}, nullptr), std::nullopt);
    EXPECT_EQ(AppInfo::updateFeedURL(D{{"NookeryUpdateFeedURL", 7}}, nullptr), std::nullopt);
}

}  // namespace
}  // namespace nookery::test
