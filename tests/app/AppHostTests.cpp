// The host the program assembles: what it hears from Qt about the application itself.
#include "app/AppHost.h"
#include "model/PersistenceManager.h"
#include "platform/ApplicationEvents.h"
#include "support/Eventually.h"
#include "support/HangLimit.h"
#include "support/SimulatedHost.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

// Coming to the front sends didBecomeActive (the drift check listens for it); another window of the program taking
// the focus while it is in front does not. Both hosts go through the same assembly; the simulated one keeps the
// session's services out of the test process.
TEST(AppHostTest, BecomingTheActiveApplicationIsSentOnce) {
    // Qt's offscreen platform never takes the application out of the front again: the coming to the front can be
    // seen only in a process of its own (as ctest runs every test), not after earlier tests have shown windows.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        GTEST_SKIP() << "an earlier test of this process brought the application to the front";
    auto host = makeAppHost(true);
    ASSERT_TRUE(host);
    int sent = 0;
    const auto subscription = host->applicationEvents->didBecomeActive.subscribe([&] { ++sent; });
    QWidget first, second;
    for (QWidget* window : {&first, &second}) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kHangLimitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
        EXPECT_EQ(sent, 1);
    }
}

// The program's cloud folder answers its query by itself, as a cloud does: with the account file in place, empty or
// holding a name, the first save writes this machine's backup beside the backups already there, and the restore
// sheet's listing shows those.
struct CloudAccountCase {
    const char* name;
    std::string account;  // the account file's content
};

class AppHostCloudTest : public ::testing::TestWithParam<CloudAccountCase> {};

TEST_P(AppHostCloudTest, ASaveWritesThisMachinesBackupAndTheListingShowsTheOthers) {
    namespace stdfs = std::filesystem;
    TempHome home;
    const stdfs::path cloud = home.dataHome() / "nookery-host" / "iCloud";
    const stdfs::path documents = cloud / "Container" / "Documents";
    SimulatedHost::write(cloud / "account", GetParam().account);
    AppData elsewhere;
    elsewhere.contexts.push_back(ContextProfile::make("Studio evenings", "moon"));
    elsewhere.deviceName = "Studio";
    const stdfs::path otherBackup = documents / "NookeryBackup-0badc0de.json";
    SimulatedHost::write(otherBackup, encodeAppData(elsewhere));

    auto host = makeAppHost(true);
    ASSERT_TRUE(host);
    PersistenceManager persistence(*host);
    AppData record;
    record.contexts.push_back(ContextProfile::make("Work", "briefcase"));
    persistence.save(record);

    const stdfs::path backup = documents / persistence.backupFilename;
    ASSERT_TRUE(eventually([&] { return stdfs::exists(backup); })) << "no backup was written";
    const auto dataFile = persistence.dataFileURL();
    ASSERT_TRUE(dataFile);
    EXPECT_EQ(SimulatedHost::read(backup), SimulatedHost::read(*dataFile));

    std::optional<std::vector<BackupInfo>> listed;
    persistence.listCloudBackups([&](std::vector<BackupInfo> backups) { listed = std::move(backups); });
    ASSERT_TRUE(eventually([&] { return listed.has_value(); }));
    const auto other = std::find_if(listed->begin(), listed->end(),
                                    [&](const BackupInfo& info) { return info.url == otherBackup; });
    ASSERT_NE(other, listed->end()) << "the other machine's backup is not listed";
    EXPECT_EQ(other->deviceName, std::optional<std::string>("Studio"));
    EXPECT_EQ(other->contextCount, std::optional<std::size_t>(1));
    EXPECT_FALSE(other->isThisDevice);
}

INSTANTIATE_TEST_SUITE_P(Accounts, AppHostCloudTest,
                         ::testing::Values(CloudAccountCase{"emptyAccountFile", ""},
                                           CloudAccountCase{"namedAccount", "someone@example.com\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nookery::test
