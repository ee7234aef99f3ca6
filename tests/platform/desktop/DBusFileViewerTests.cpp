// Showing folders in the session's file manager over a private bus: with a stand-in FileManager1 the items go to
// it and nothing else is opened; without one the folder is opened with the default handler, and when that fails
// too the log says why, naming the bus's error.

#include "platform/linux/desktop/DBusFileViewer.h"

#include "foundation/Logger.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDir>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nookery::test {

// A stand-in for the file manager's bus interface: records each ShowItems call.
class FakeFileManager1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;

    bool start(QDBusConnection connection) {
        return connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                         QDBusConnection::ExportAllSlots) &&
               connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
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
        return DBusFileViewer(bus.connect(), [this](const QUrl& folder) {
            opened.push_back(folder);
            return openSucceeds;
        });
    }
};

TEST_F(DBusFileViewerTest, TheFileManagerShowsTheItemsAndNothingElseOpens) {
    FakeFileManager1 fileManager;
    ASSERT_TRUE(fileManager.start(bus.connect()));
    auto shower = viewer();
    shower.activateFileViewerSelecting({"/home/me/Desktop/.nookery_storage", "/home/me/a,b ü"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.empty(); }, 5000));
    EXPECT_EQ(fileManager.shown.front(),
              (QStringList{"file:///home/me/Desktop/.nookery_storage", "file:///home/me/a,b%20%C3%BC"}));
    QTest::qWait(50);  // the reply comes back on this thread's loop
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(logged.empty());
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logged.empty(); }, 5000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 5000));
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QStringLiteral("/nowhere")));
}

}  // namespace
}  // namespace nookery::test

#include "DBusFileViewerTests.moc"
