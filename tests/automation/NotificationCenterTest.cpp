#include "AutomationTestHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NotificationCenter, DeliversOnALaterTurnOfTheMainQueueByName) {
    AutomationTestHost env;
    std::vector<std::string> heard;
    auto a = env.notifications->observe("a", [&](const Notification& n) {
        heard.push_back("a:" + std::get<std::string>(n.userInfo->at("k")));
    });
    auto b = env.notifications->observe("b", [&](const Notification& n) { heard.push_back(n.userInfo ? "b:info" : "b"); });
    env.notifications->post("a", UserInfo{{"k", "1"}});
    env.notifications->post("b");
    env.notifications->post("c");
    EXPECT_THAT(heard, IsEmpty());
    env.run();
    EXPECT_THAT(heard, ElementsAre("a:1", "b"));
}

TEST(NotificationCenter, ANotificationWhoseTurnComesAfterTheSubscriptionEndedIsDropped) {
    AutomationTestHost env;
    int heard = 0;
    auto subscription = env.notifications->observe("a", [&](const Notification&) { ++heard; });
    env.notifications->post("a");
    subscription.cancel();
    env.run();
    EXPECT_EQ(heard, 0);
}

TEST(NotificationCenter, PostsFromOtherThreadsReachTheMainQueue) {
    AutomationTestHost env;
    std::vector<bool> onMain;
    auto subscription = env.notifications->observe("a", [&](const Notification&) {
        onMain.push_back(env.executor->main().isCurrent());
    });
    std::thread poster([&] { env.notifications->post("a", UserInfo{{"n", std::int64_t{1}}}); });
    poster.join();
    env.run();
    EXPECT_THAT(onMain, ElementsAre(true));
}

}  // namespace
}  // namespace nookery
