#include "AutomationTestHost.h"

#include "automation/FocusModeTriggerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FocusTriggerTest : public ::testing::Test {
protected:
    FocusModeTriggerManager::OnSwitch record(std::vector<UUID>& into) {
        return [&into](const UUID& id) { into.push_back(id); };
    }
    void post(std::optional<UserInfo> info) { env.notifications->post(focus_notification::kName, std::move(info)); }
    std::vector<std::string> lines() const { return messagesOf(log, "FocusModeTriggerManager"); }

    AutomationTestHost env;
    FocusModeTriggerManager manager{*env.host};
    std::vector<UUID> switches;
    LogCapture log;
};

TEST_F(FocusTriggerTest, ANotificationWithAContextIDAsksForASwitch) {
    manager.start(record(switches));
    env.run();
    const UUID id = UUID::random();
    post(UserInfo{{"contextID", id.uuidString()}});
    EXPECT_THAT(switches, IsEmpty());  // delivered on a later turn
    env.run();
    EXPECT_THAT(switches, ElementsAre(id));
    EXPECT_THAT(lines(), ElementsAre("Focus filter monitoring started", "Focus filter fired for context " + id.uuidString()));
}

TEST_F(FocusTriggerTest, OnlyTheThirtySixCharacterFormIsTaken) {
    manager.start(record(switches));
    env.run();
    const UUID id = UUID::random();
    std::string lower = id.uuidString();
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string compact = id.uuidString();
    std::erase(compact, '-');
    const std::optional<UserInfo> bad[] = {
        std::nullopt,
        UserInfo{},
        UserInfo{{"contextId", id.uuidString()}},
        UserInfo{{"contextID", std::int64_t{42}}},
        UserInfo{{"contextID", "not a uuid"}},
        UserInfo{{"contextID", compact}},
        UserInfo{{"contextID", "{" + id.uuidString() + "}"}},
        UserInfo{{"contextID", id.uuidString() + " "}},
        UserInfo{{"contextID", "urn:uuid:" + id.uuidString()}},
    };
    for (const auto& info : bad) post(info);
    env.run();
    EXPECT_THAT(switches, IsEmpty());
    EXPECT_EQ(lines().size(), 1u + std::size(bad));
    EXPECT_EQ(lines().back(), "Focus notification missing contextID userInfo");
    // Either letter case is read.
    post(UserInfo{{"contextID", lower}});
    env.run();
    EXPECT_THAT(switches, ElementsAre(id));
    EXPECT_EQ(lines().back(), "Focus filter fired for context " + lower);
}

TEST_F(FocusTriggerTest, NothingIsHeardAfterStop) {
    manager.start(record(switches));
    env.run();
    manager.stop();
    EXPECT_EQ(lines().back(), "Focus filter monitoring stopped");
    const auto count = lines().size();
    post(UserInfo{{"contextID", UUID::random().uuidString()}});
    env.run();
    EXPECT_THAT(switches, IsEmpty());
    EXPECT_EQ(lines().size(), count);
}

TEST_F(FocusTriggerTest, StartingTwiceKeepsOneSubscriptionAndTheSecondAction) {
    std::vector<UUID> first;
    manager.start(record(first));
    env.run();
    manager.start(record(switches));
    env.run();
    post(UserInfo{{"contextID", UUID::random().uuidString()}});
    env.run();
    EXPECT_THAT(first, IsEmpty());
    EXPECT_EQ(switches.size(), 1u);
}

TEST_F(FocusTriggerTest, OtherNotificationsAreNotHeard) {
    manager.start(record(switches));
    env.run();
    env.notifications->post("com.example.other", UserInfo{{"contextID", UUID::random().uuidString()}});
    env.run();
    EXPECT_THAT(switches, IsEmpty());
    EXPECT_EQ(lines().size(), 1u);
}

}  // namespace
}  // namespace nookery
