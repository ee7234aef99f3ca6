/*
 * Checks which event sources watchSystemEvents sets up for a given machine, and that what they
 * detect reaches the subscribers of a shared SystemEvents. The tests use a private bus and a
 * temporary root folder, so each test decides whether logind and an etc folder exist. Both have to
 * be in place before the watchers are created, because the returned list and the log lines reflect
 * what is found then.
 */
#include "FakeLogind.h"
#include "support/PrivateBus.h"

#include "foundation/Logger.h"
#include "platform/SystemEvents.h"
#include "platform/linux/desktop/SystemEventWatchers.h"
#include "support/Eventually.h"

#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace nookery::test {
namespace {

using ::testing::ElementsAre;

class SystemEventWatchersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
        ASSERT_TRUE(dir.isValid());
        subscriptions.push_back(events->didWake.subscribe([this] { ++wakes; }));
        subscriptions.push_back(events->timeZoneDidChange.subscribe([this] { ++zoneChanges; }));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // Entries of other categories are dropped because the tests compare the whole list, in
        // order, with ElementsAre.
        for (const auto& e : log.entries())
            if (e.category == "LinuxHost") out.push_back(e.message);
        return out;
    }

    PrivateBus bus;
    QTemporaryDir dir;
    // Has to stay below dir: members are initialized in declaration order, and this one reads the
    // folder's path.
    std::filesystem::path root = dir.path().toStdString();
    std::shared_ptr<SystemEvents> events = std::make_shared<SystemEvents>();
    std::vector<Subscription> subscriptions;
    int wakes = 0;
    int zoneChanges = 0;
    Logger logger{"LinuxHost"};
    LogCapture log;
};

TEST_F(SystemEventWatchersTest, EverySourceTheMachineHasReportsIntoTheEventsAndTheLogSaysWhich) {
    FakeLogind logind;
    ASSERT_TRUE(logind.publish(bus.connect()));
    std::filesystem::create_directories(root / "etc");
    auto watchers = watchSystemEvents(events, bus.connect(), logger, root);
    EXPECT_EQ(watchers.size(), 3u);
    EXPECT_THAT(lines(), ElementsAre("Wake from sleep: logind on the system bus",
                                     "Clock changes: a real-time timerfd cancelled when the clock is set",
                                     "Time-zone changes: watching " + (root / "etc/localtime").string()));

    // In logind's signal, true announces that sleep is about to begin and false that it has ended,
    // so false counts as a wake.
    emit logind.PrepareForSleep(false);
    ASSERT_TRUE(eventually([&] { return wakes == 1; }));
    // The folder has neither localtime nor timezone until now, so a name file that first appears
    // has to count as a change too.
    std::ofstream(root / "etc/timezone") << "Europe/Berlin\n";
    ASSERT_TRUE(eventually([&] { return zoneChanges == 1; }));
}

TEST_F(SystemEventWatchersTest, WithoutLogindOrAZoneFolderTheLogSaysWhatIsNotReported) {
    // The root is left without an etc folder and no logind is published, which leaves the clock as
    // the one source that needs neither.
    auto watchers = watchSystemEvents(events, bus.connect(), logger, root);
    EXPECT_EQ(watchers.size(), 1u);  // the clock's
    EXPECT_THAT(lines(), ElementsAre("Wake from sleep: not reported (no logind on the system bus)",
                                     "Clock changes: a real-time timerfd cancelled when the clock is set",
                                     "Time-zone changes: not reported (" + (root / "etc").string() +
                                         " cannot be watched)"));
}

}  // namespace
}  // namespace nookery::test
