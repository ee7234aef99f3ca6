#include "support/PrivateBus.h"

#include "app/SingleInstance.h"
#include "support/Eventually.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nookery::test {
namespace {

namespace stdfs = std::filesystem;

TEST(SingleInstanceTest, ALaterStartHandsOverItsRequestOnlyToTheExpectedOwner) {
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    ApplicationService running(bus.connect());
    ASSERT_TRUE(running.start());
    QSignalSpy scenes(&running, &ApplicationService::sceneRequested);
    QSignalSpy activations(&running, &ApplicationService::activated);
    QDBusConnection later = bus.connect();
    EXPECT_EQ(ApplicationService::nameOwner(later), long(::getpid()));
    // A name owned by a process other than the lock's holder is not called.
    QString why;
    EXPECT_FALSE(
        ApplicationService::handOver(later, QStringLiteral("log"), kHangLimitMs, long(::getpid()) + 100000, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("process %1").arg(::getpid()))) << why.toStdString();
    EXPECT_TRUE(ApplicationService::handOver(later, QStringLiteral("log"), kHangLimitMs, long(::getpid())));
    EXPECT_TRUE(ApplicationService::handOver(later, QStringLiteral("rm -rf"), kHangLimitMs));
    EXPECT_TRUE(ApplicationService::handOver(later, std::nullopt, kHangLimitMs));
    EXPECT_TRUE(eventually([&] { return activations.size() == 1; }));
    ASSERT_EQ(scenes.size(), 1);
    EXPECT_EQ(scenes[0][0].toString(), QStringLiteral("log_view"));
    // A second instance cannot take the name.
    ApplicationService second(bus.connect());
    EXPECT_FALSE(second.start());
}

TEST(SingleInstanceTest, ExternalEventNamesMapToScenes) {
    EXPECT_EQ(sceneForExternalEvent("editor"), QStringLiteral("context_editor"));
    EXPECT_EQ(sceneForExternalEvent("log"), QStringLiteral("log_view"));
    EXPECT_EQ(sceneForExternalEvent("permissions"), QStringLiteral("permissions"));
    EXPECT_FALSE(sceneForExternalEvent("Editor").has_value());
    EXPECT_FALSE(sceneForExternalEvent("log_view").has_value());
}

TEST(SingleInstanceTest, TheLockIsHeldByOneAtATimeAndNamesItsHolder) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("data/Nookery.lock").toStdString();
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    auto first = InstanceLock::tryAcquire(file);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InstanceLock::holder(file), long(::getpid()));
    InstanceLock::Refusal refusal;
    EXPECT_EQ(InstanceLock::tryAcquire(file, &refusal), nullptr);
    EXPECT_TRUE(refusal.heldByAnother);
    first.reset();
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    EXPECT_NE(InstanceLock::tryAcquire(file), nullptr);
}

TEST(SingleInstanceTest, FoldersMadeForTheLockArePrivate) {
    QTemporaryDir dir;
    const stdfs::path home = dir.path().toStdString();
    const mode_t previous = ::umask(022);
    auto lock = InstanceLock::tryAcquire(home / ".local/share/com.nookery.Nookery/Nookery.lock");
    ::umask(previous);
    ASSERT_NE(lock, nullptr);
    for (const char* folder : {".local", ".local/share", ".local/share/com.nookery.Nookery"}) {
        struct stat st {};
        ASSERT_EQ(::stat((home / folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

// A lock file that cannot be used is reported as it is, never as another instance holding it, and the start
// does not wait for the bus.
TEST(SingleInstanceTest, ALockFileThatCannotBeUsedSaysWhy) {
    QTemporaryDir dir;
    const stdfs::path root = dir.path().toStdString();
    std::ofstream(root / "target") << "x";
    stdfs::create_symlink(root / "target", root / "link.lock");
    std::ofstream(root / "plain") << "x";
    stdfs::create_directory(root / "folder.lock");
    struct Case {
        stdfs::path file;
        std::string says;
    } cases[] = {
        {root / "link.lock", "is a symbolic link"},
        {root / "plain/Nookery.lock", "Not a directory"},
        {root / "folder.lock", "Is a directory"},
    };
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    for (const Case& c : cases) {
        InstanceLock::Refusal refusal;
        EXPECT_EQ(InstanceLock::tryAcquire(c.file, &refusal), nullptr) << c.file;
        EXPECT_FALSE(refusal.heldByAnother) << c.file;
        EXPECT_NE(refusal.message.find(c.says), std::string::npos) << refusal.message;
        // Waiting for the bus here would take the whole time allowed; the claim ends at once with the error.
        const InstanceClaim claim = claimInstance(c.file, bus.connect(), std::nullopt, 600000);
        EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::refused) << c.file;
        EXPECT_NE(claim.message.find(c.says), std::string::npos) << claim.message;
    }
    std::ifstream target(root / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "x");
}

// The lock file of a running instance is removed: a later start takes a fresh lock, but finds the name owned.
TEST(SingleInstanceTest, AStartWhoseLockIsFreeButWhoseNameIsTakenDoesNotRunAsIfAlone) {
    QTemporaryDir dir;
    const stdfs::path file = dir.filePath("Nookery.lock").toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    InstanceClaim first = claimInstance(file, bus.connect(), std::nullopt, kHangLimitMs);
    ASSERT_EQ(first.outcome, InstanceClaim::Outcome::run);
    EXPECT_TRUE(first.message.empty());
    ASSERT_NE(first.service, nullptr);
    QSignalSpy scenes(first.service.get(), &ApplicationService::sceneRequested);

    // While the lock stands, a later start hands its request to the holder.
    InstanceClaim second = claimInstance(file, bus.connect(), QStringLiteral("editor"), kHangLimitMs);
    EXPECT_EQ(second.outcome, InstanceClaim::Outcome::handedOver) << second.message;

    stdfs::remove(file);
    // The owner is this program: the request goes to it and the start ends, leaving no lock behind.
    InstanceClaim third =
        claimInstance(file, bus.connect(), QStringLiteral("log"), kHangLimitMs, [](long) { return true; });
    EXPECT_EQ(third.outcome, InstanceClaim::Outcome::handedOver) << third.message;
    EXPECT_EQ(third.lock, nullptr);
    EXPECT_FALSE(InstanceLock::holder(file).has_value());
    ASSERT_TRUE(eventually([&] { return scenes.size() == 2; }));
    EXPECT_EQ(scenes[0][0].toString(), QStringLiteral("context_editor"));
    EXPECT_EQ(scenes[1][0].toString(), QStringLiteral("log_view"));

    // Another program owns the name: the lock is truly ours, so the start runs and says it cannot be reached.
    InstanceClaim fourth = claimInstance(file, bus.connect(), std::nullopt, kHangLimitMs, [](long) { return false; });
    EXPECT_EQ(fourth.outcome, InstanceClaim::Outcome::run);
    EXPECT_NE(fourth.lock, nullptr);
    EXPECT_EQ(fourth.service, nullptr);
    EXPECT_NE(fourth.message.find("later starts cannot reach this instance"), std::string::npos) << fourth.message;
}

}  // namespace
}  // namespace nookery::test
