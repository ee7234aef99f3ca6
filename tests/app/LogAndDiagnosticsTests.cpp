/*
 * Checks the log window and the texts the program gives about itself: the diagnostics report, its
 * names and the address of its update feed. Log lines go into the context manager, and the view
 * takes them over into a list model with the newest in row 0 once the event loops have run; the
 * tests compare the model, its signals, the count line and the list's geometry. The report, name
 * and feed functions are called directly with made-up dictionaries and entries, so they need no
 * host.
 */
#include "AppTestHost.h"

#include "app/AppInfo.h"
#include "app/Diagnostics.h"
#include "app/LogView.h"
#include "design/Color.h"
#include "design/DHButton.h"
#include "design/Font.h"
#include "support/Eventually.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QGuiApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>

namespace nookery::test {
namespace {

// Joins a LogView to the test host's manager and records what the view asks of its surroundings:
// the text it copies and how often it clears.
class LogViewTest : public AppTest {
protected:
    QString copied;
    int clears = 0;
    // The callbacks stand in for the surrounding program. Clearing counts the call and then
    // empties the manager's log, from where the change comes back to the view; copying stores the
    // text instead of using the clipboard; the report is a fixed word. The fixed size gives the
    // tests on wrapping and scrolling a known width and height.
    std::unique_ptr<LogView> make(bool show = true) {
        auto view = std::make_unique<LogView>(
            manager, [this] { ++clears; manager->clearLog(); }, [this](const QString& t) { copied = t; },
            [] { return std::string("report"); });
        view->resize(640, 440);
        if (show) view->show();
        run();
        return view;
    }
    // Lets the view catch up after every line. Tests that fill the whole log call addLog()
    // directly and run once at the end.
    void log(const std::string& line) {
        manager->addLog(line);
        run();
    }
    // Reads the model from row 0 down, so the messages come newest first, whether or not the list
    // has laid the rows out.
    static QStringList shownMessages(const LogView& view) {
        QStringList out;
        for (int row = 0; row < view.rows()->rowCount(); ++row)
            out << view.rows()->index(row).data(Qt::DisplayRole).toString();
        return out;
    }
};

// What the list view is told: rows inserted and removed (first, last), and resets.
struct RowChanges {
    std::vector<std::pair<int, int>> inserted, removed;
    int resets = 0;
    // Counts from its construction on, so make it after the set-up whose changes do not matter.
    // The lambdas hold this object's address: it must not be copied or moved while the model can
    // still signal.
    explicit RowChanges(QAbstractItemModel* model) {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            inserted.push_back({a, b});
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            removed.push_back({a, b});
        });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    }
};

TEST_F(LogViewTest, EmptyLogShowsTheEmptyStateAndZeroEntries) {
    // Empties the log first, so lines from the host's start cannot count; other tests here do the
    // same.
    manager->clearLog();
    auto view = make();
    EXPECT_EQ(view->countText(), QStringLiteral("0 entries · newest first · this session"));
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->list()->isVisibleTo(view.get()));
}

TEST_F(LogViewTest, NewestFirstAsStoredAndClearEmptiesIt) {
    manager->clearLog();
    auto view = make();
    log("first");
    // Markup must come through as plain characters and not be interpreted.
    log("<b>x</b>");
    EXPECT_EQ(view->countText(), QStringLiteral("2 entries · newest first · this session"));
    EXPECT_EQ(shownMessages(*view), (QStringList{"<b>x</b>", "first"}));
    EXPECT_EQ(view->rows()->index(0).data(LogListModel::ColorRole).value<QColor>(), Color::text1());
    // Goes through the whole circle: the view calls the fixture's callback, that clears the
    // manager, and the view then shows its empty state.
    view->clearLog();
    run();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->rows()->rowCount(), 0);
}

TEST_F(LogViewTest, ALineAddedToAFullLogInsertsOneRowAndDropsTheOldest) {
    manager->clearLog();
    for (std::size_t i = 0; i < ContextManager::kLogCapacity; ++i) manager->addLog("line " + std::to_string(i));
    run();
    auto view = make();
    ASSERT_EQ(view->rows()->rowCount(), int(ContextManager::kLogCapacity));
    RowChanges changes(view->rows());
    log("newest");
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(changes.inserted, (std::vector<std::pair<int, int>>{{0, 0}}));
    // With 500 rows the oldest is row 499. Had the new line been inserted first, the oldest would
    // have been row 500, so this also fixes the order: drop, then insert.
    EXPECT_EQ(changes.removed, (std::vector<std::pair<int, int>>{{499, 499}}));
    const QStringList shown = shownMessages(*view);
    EXPECT_EQ(shown.front(), "newest");
    EXPECT_EQ(shown[1], "line 499");
    EXPECT_EQ(shown.back(), "line 1");
    EXPECT_EQ(view->countText(), QStringLiteral("500 entries · newest first · this session"));
}

TEST_F(LogViewTest, AClosedWindowDoesNoWorkAndCatchesUpWhenShown) {
    manager->clearLog();
    log("before");
    auto view = make();
    view->hide();
    RowChanges changes(view->rows());
    for (int i = 0; i < 3; ++i) log("while closed " + std::to_string(i));
    EXPECT_EQ(changes.resets + int(changes.inserted.size() + changes.removed.size()), 0);
    // The count still reads as it did when the view was hidden, though the manager already holds
    // four lines.
    EXPECT_EQ(view->countText(), QStringLiteral("1 entries · newest first · this session"));
    view->show();
    run();
    EXPECT_EQ(shownMessages(*view), (QStringList{"while closed 2", "while closed 1", "while closed 0", "before"}));
    EXPECT_EQ(view->countText(), QStringLiteral("4 entries · newest first · this session"));
}

TEST_F(LogViewTest, ALongMessageWrapsIntoATallerRowAndASelectedRowCopiesItsMessage) {
    manager->clearLog();
    // The run of 300 letters has no space, so wrapping at words alone would not be enough to keep
    // it within the row's width.
    const std::string longLine = "Couldn't move " + std::string(40, 'x') + ".txt: " + std::string(300, 'y');
    log("short");
    log(longLine);
    auto view = make();
    QListView* list = view->list();
    // The long line was logged last and is therefore row 0; "short" is row 1.
    const QRect tall = list->visualRect(view->rows()->index(0));
    const QRect single = list->visualRect(view->rows()->index(1));
    EXPECT_GT(tall.height(), 2 * single.height()) << "the long line wraps over several lines";
    EXPECT_EQ(tall.width(), list->viewport()->width());

    // visualRect() gives viewport coordinates, so the click goes to the viewport; the key goes to
    // the list, which has the selection. The clipboard must hold the message without its time.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, single.center());
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("short"));
}

// The row at the top edge of the list's viewport, as the user sees it once the rows are laid out: the list lays
// them out a batch at a time on later turns, and shows (and finds) no row until it has finished.
QModelIndex logViewTopIndex(const LogView& view) {
    // One pixel below the top edge and halfway across, a point that lies in a row once there is
    // one.
    const auto top = [&] { return view.list()->indexAt(QPoint(view.list()->viewport()->width() / 2, 1)); };
    // When no row turns up in time the index is invalid, with row -1 and no data, so the callers'
    // comparisons fail instead of hanging.
    return eventually([&] { return top().isValid(); }) ? top() : QModelIndex();
}

TEST_F(LogViewTest, TheNewestLineIsInSightWhenReopenedAndStaysThereUnlessTheUserScrolledAway) {
    manager->clearLog();
    for (std::size_t i = 0; i < ContextManager::kLogCapacity; ++i) manager->addLog("line " + std::to_string(i));
    run();
    auto view = make();
    QListView* list = view->list();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_EQ(logViewTopIndex(*view).row(), 0);
    // Select a row, go to the oldest line and back up two: the window is scrolled to the bottom.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(view->rows()->index(1)).center());
    // End goes to row 499, the oldest, and two steps up lead to row 497. The top row then depends
    // on how many rows fit in the window, hence the loose bound of 400 below.
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    run();
    ASSERT_GT(logViewTopIndex(*view).row(), 400);
    view->hide();
    // The lines arrive while the view is hidden and scrolled to the bottom. Showing it again must
    // give up that position for the newest line.
    for (int i = 0; i < 5; ++i) log("switch " + std::to_string(i));
    view->show();
    run();
    EXPECT_EQ(logViewTopIndex(*view).data().toString().toStdString(), "switch 4") << "the newest line is the top row";
    EXPECT_EQ(bar->value(), bar->minimum());

    log("while open");
    EXPECT_EQ(logViewTopIndex(*view).data().toString().toStdString(), "while open")
        << "a line added while the newest is in sight comes into sight";

    // Scrolled away in the open window: a new line does not pull the view back to the top.
    bar->setValue(bar->maximum() / 2);
    run();
    // Row 0 is out of sight now. The next line goes in above the visible rows, and the top row
    // must still not be row 0.
    const int scrolledTo = logViewTopIndex(*view).row();
    ASSERT_GT(scrolledTo, 0);
    log("another");
    EXPECT_GT(logViewTopIndex(*view).row(), 0);
    EXPECT_GT(bar->value(), bar->minimum());
}

TEST(LogTimeColumnTest, HoldsTheWholeTimeInEveryLocale) {
    // A default-made QLocale is a copy of the current default; it is put back at the end because
    // the default holds for the whole process.
    const QLocale before;
    const QFontMetricsF mono(Font::mono(10.5));
    struct Case { const char* locale; const char* mark; };
    // The mark is a part of the time that used to be cut off: the half of the day, the seconds.
    for (const Case& c : {Case{"en_US", "PM"}, Case{"C", ":40"}, Case{"de_DE", ":40"}, Case{"ja_JP", ":40"}}) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // 23:25:40 has two digits for the hour on either clock, as 23 or as 11 PM, so neither form
        // is a short one.
        const QString afternoon = LogView::timestampText(QDateTime(QDate(2026, 12, 17), QTime(23, 25, 40)));
        EXPECT_TRUE(afternoon.contains(QString::fromLatin1(c.mark))) << afternoon.toStdString();
        for (const QDateTime& when : {QDateTime(QDate(2026, 12, 17), QTime(23, 25, 40)),
                                      QDateTime(QDate(2026, 9, 28), QTime(10, 59, 59))}) {
            const QString text = LogView::timestampText(when);
            EXPECT_LE(mono.horizontalAdvance(text), LogRowDelegate::timeColumnWidth()) << text.toStdString();
        }
        EXPECT_GE(LogRowDelegate::timeColumnWidth(), 130);
        // With a time column of 130 this gives 800 - 32 - 130 - 10 = 628 for the message.
        EXPECT_EQ(LogRowDelegate::messageWidth(800), 800 - 2 * 16 - LogRowDelegate::timeColumnWidth() - 10)
            << "the message starts after the time";
    }
    // The loop ended with ja_JP as the default, so the American locale is set again before its
    // column is measured.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_GT(LogRowDelegate::timeColumnWidth(), 130) << "the American time does not fit in 130 points";
    QLocale::setDefault(before);
}

// The word may stand in any case ("SKIPPED") or inside another word ("Terror" holds "error"). A
// line without such a word keeps the normal text colour.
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
    // Virtual time: 1.9 seconds is just before the change back and 1.9 + 0.2 = 2.1 just after it,
    // without any real waiting.
    sim.executor->advance(1.9);
    EXPECT_TRUE(view->copiedDiagnostics());
    sim.executor->advance(0.2);
    EXPECT_EQ(view->copyButton()->title(), QStringLiteral("Copy Diagnostics"));
    EXPECT_EQ(view->copyButton()->iconName(), QStringLiteral("list"));
    // A view closed before its reset is due is left alone.
    view->copyDiagnostics();
    view.reset();
    // Goes past the moment at which the second copy's reset is due, when the view no longer
    // exists. The test passes if nothing touches it.
    sim.executor->advance(2.5);
}

TEST(DiagnosticsTest, FourLinesWithoutEntriesAndNoTrailingLineFeed) {
    plist::Dictionary info{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "7"}};
    const std::string text = diagnosticsText(info, "Nookery", "Debian GNU/Linux 12 (bookworm)", {}, "com.nookery.Nookery");
    EXPECT_EQ(text, "Nookery 1.2 (7) — diagnostics\nDebian GNU/Linux 12 (bookworm)\n" + std::string(60, '-') +
                        "\n(no log entries in the current session's last hour)");
}

// The middle entry differs from the program's identifier in one letter's case and is left out. The
// empty dictionary gives "?" for both the version and the build, and the seconds :00 and :02 in
// the output come from the first and last entry.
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
    // The value is taken from PRETTY_NAME without its quotes. NAME is not used in its place: with
    // NAME alone the answer is "Linux".
    EXPECT_EQ(operatingSystemName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(operatingSystemName("NAME=x\n"), "Linux");
}

TEST(AppInfoTest, DisplayNameAndTitles) {
    using D = plist::Dictionary;
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleDisplayName", "Work Desk"}, {"CFBundleName", "X"}}), "Work Desk");
    EXPECT_EQ(AppInfo::displayName(D{{"CFBundleName", "Named"}}), "Named");
    // Values that are not strings count as missing, so both keys are passed over and the built-in
    // name is used.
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
        // A null pointer means that the variable is not set. An empty value is treated the same
        // way and does not switch off the dictionary's feed.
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
    // An empty string or a number in the dictionary is no feed at all, just as if the key were
    // missing.
    EXPECT_EQ(AppInfo::updateFeedURL(D{{"NookeryUpdateFeedURL", ""}}, nullptr), std::nullopt);
    EXPECT_EQ(AppInfo::updateFeedURL(D{{"NookeryUpdateFeedURL", 7}}, nullptr), std::nullopt);
}

}  // namespace
}  // namespace nookery::test
