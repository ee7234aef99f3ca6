// Showing folders in the session's file manager over a private bus: with a stand-in FileManager1 the items go to
// it and nothing else is opened; without one the folder is opened with the default handler, whose outcome is
// awaited, and when that fails too the log says why, naming the bus's error and the folder, and the caller is told
// that nothing showed it.

#include "platform/linux/desktop/DBusFileViewer.h"

#include "foundation/Logger.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/ScopedVariable.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {

// A stand-in for the file manager's bus interface: records each ShowItems and ShowFolders call.
class FakeFileManager1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;
    std::vector<QStringList> openedFolders;

    bool start(QDBusConnection connection) {
        return connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
    void ShowFolders(const QStringList& uris, const QString&) { openedFolders.push_back(uris); }
};

namespace {

using ::testing::HasSubstr;

class DBusFileViewerTest : public ::testing::Test {
protected:
    PrivateBus bus{PrivateBus::OwnServices{}};
    std::vector<QUrl> opened;
    bool openSucceeds = true;
    std::vector<LogEntry> logged;
    std::uint64_t sink = 0;

    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
        sink = LogStore::shared().addSink([this](const LogEntry& entry) {
            if (entry.category == "FileViewer") logged.push_back(entry);
        });
    }
    void TearDown() override { LogStore::shared().removeSink(sink); }

    DBusFileViewer viewer() {
        return DBusFileViewer(bus.connect(), [this](const QUrl& folder, std::function<void(DBusFileViewer::OpenFailure)> done) {
            opened.push_back(folder);
            done(openSucceeds ? DBusFileViewer::OpenFailure() : QStringLiteral("the stand-in opener failed"));
        });
    }
};

TEST_F(DBusFileViewerTest, TheFileManagerShowsTheItemsAndNothingElseOpens) {
    FakeFileManager1 fileManager;
    QDBusConnection fileManagerBus = bus.connect();
    ASSERT_TRUE(fileManager.start(fileManagerBus));
    auto shower = viewer();
    shower.activateFileViewerSelecting({"/home/me/Desktop/.nookery_storage", "/home/me/a,b ü"});
    ASSERT_TRUE(eventually([&] { return !fileManager.shown.empty(); }));
    EXPECT_EQ(fileManager.shown.front(),
              (QStringList{"file:///home/me/Desktop/.nookery_storage", "file:///home/me/a,b%20%C3%BC"}));
    // The file manager leaves and a second request finds nobody. The replies reach the viewer in the order they
    // were sent, so once the second one's fallback has run, the first one's answer has been handled too: only
    // the second request opened a folder.
    ASSERT_TRUE(fileManagerBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    shower.activateFileViewerSelecting({"/nowhere/file.txt"});
    ASSERT_TRUE(eventually([&] { return !logged.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/nowhere"))});
    EXPECT_EQ(logged.size(), 1u);
}

// A file manager leaves dot entries out of a folder's listing: a hidden folder (the storage on the Desktop) is
// opened itself, since selected in its parent it would not be seen; anything else is shown selected.
TEST_F(DBusFileViewerTest, AHiddenFolderIsOpenedItselfAndOtherItemsAreShownSelected) {
    FakeFileManager1 fileManager;
    QDBusConnection fileManagerBus = bus.connect();
    ASSERT_TRUE(fileManager.start(fileManagerBus));
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    const QDir root(desktop.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral(".nookery_storage")) && root.mkdir(QStringLiteral("Projects")));
    QFile note(root.filePath(QStringLiteral(".note")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    auto uri = [&](const char* name) { return QUrl::fromLocalFile(root.filePath(QString::fromLatin1(name))).toString(); };
    auto path = [&](const char* name) { return root.filePath(QString::fromLatin1(name)).toStdString(); };
    const struct {
        const char* item;
        bool opened;
    } cases[] = {{".nookery_storage", true}, {"Projects", false}, {".note", false}};
    auto shower = viewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        fileManager.shown.clear();
        fileManager.openedFolders.clear();
        shower.activateFileViewerSelecting({path(c.item)});
        ASSERT_TRUE(eventually([&] { return !fileManager.shown.empty() || !fileManager.openedFolders.empty(); }));
        EXPECT_EQ(fileManager.openedFolders, c.opened ? std::vector<QStringList>{{uri(c.item)}} : std::vector<QStringList>{});
        EXPECT_EQ(fileManager.shown, c.opened ? std::vector<QStringList>{} : std::vector<QStringList>{{uri(c.item)}});
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(DBusFileViewerTest, WithoutAFileManagerTheFolderOpensWithTheDefaultHandlerOrTheLogSaysWhy) {
    const std::string folder = QDir::tempPath().toStdString();
    for (const bool handlerOpens : {true, false}) {
        SCOPED_TRACE(handlerOpens);
        opened.clear();
        logged.clear();
        openSucceeds = handlerOpens;
        auto shower = viewer();
        shower.activateFileViewerSelecting({folder, "/nowhere/file.txt"});
        ASSERT_TRUE(eventually([&] { return !logged.empty(); }));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QString::fromStdString(folder)));
        EXPECT_EQ(logged.front().level, handlerOpens ? LogLevel::info : LogLevel::error);
        EXPECT_THAT(logged.front().message, HasSubstr("org.freedesktop.DBus.Error.ServiceUnknown"));
        EXPECT_THAT(logged.front().message, HasSubstr(folder));
    }
    // A file is opened in the folder that holds it.
    opened.clear();
    logged.clear();
    auto shower = viewer();
    shower.activateFileViewerSelecting({"/nowhere/file.txt"});
    ASSERT_TRUE(eventually([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QStringLiteral("/nowhere")));
}

// Without a file manager the folder goes to xdg-open, and what it came to is waited for: an opener that ends with
// an error status, or that cannot be started, showed nothing, which the log says, naming the folder, and which the
// caller is told.
TEST_F(DBusFileViewerTest, WithoutAFileManagerXdgOpensExitStatusDecidesWhetherTheFolderWasShown) {
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const std::string bin = tools.path().toStdString();
    const std::string storage = bin + "/Desktop/.nookery_storage";
    std::filesystem::create_directories(storage);
    const struct {
        std::optional<int> status;  // none: there is no xdg-open
        bool shown;
        const char* said;
    } cases[] = {{0, true, "; opened "}, {4, false, "exit status 4"}, {std::nullopt, false, "couldn't be started"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? *c.status : -1);
        std::filesystem::remove(bin + "/xdg-open");
        std::filesystem::remove(bin + "/opened");
        if (c.status) {
            std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << bin << "/opened'\nexit "
                                             << *c.status << "\n";
            std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        }
        ScopedVariable path("PATH", bin);
        logged.clear();
        std::vector<bool> outcomes;
        DBusFileViewer shower(bus.connect());
        shower.activateFileViewerSelecting({storage}, [&](bool shown) { outcomes.push_back(shown); });
        ASSERT_TRUE(eventually([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, std::vector<bool>{c.shown});
        if (c.status) {
            std::ifstream opened(bin + "/opened");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}), storage);
        }
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged.front().level, c.shown ? LogLevel::info : LogLevel::error);
        EXPECT_THAT(logged.front().message, HasSubstr(c.said));
        EXPECT_THAT(logged.front().message, HasSubstr(storage));
    }
}

}  // namespace
}  // namespace nookery::test

#include "DBusFileViewerTests.moc"
