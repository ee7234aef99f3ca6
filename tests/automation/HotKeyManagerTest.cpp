#include "AutomationTestHost.h"

#include "automation/HotKeyManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nookery {
namespace {

using namespace test;
using ::testing::ElementsAre;

constexpr std::uint32_t kCmdCtrl = 0x1100;

class HotKeyManagerTest : public ::testing::Test {
protected:
    HotKeyManager::Action record(int n) {
        return [this, n] { presses.push_back(n); };
    }
    std::vector<std::string> lines() const { return messagesOf(log, "HotKeyManager"); }

    AutomationTestHost env;
    LogCapture log;
    HotKeyManager manager{env.hotKeys, env.executor};
    std::vector<int> presses;
};

TEST_F(HotKeyManagerTest, CreationInstallsTheHandlerOnce) {
    EXPECT_TRUE(manager.eventHandlerInstalled());
    EXPECT_THAT(lines(), ElementsAre("Hotkey event handler installed successfully"));
    const auto calls = env.hotKeys->calls().total();
    manager.installEventHandler();
    EXPECT_EQ(env.hotKeys->calls().total(), calls);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(HotKeyManagerTest, AFailedInstallationIsLoggedAndPressesNeverArrive) {
    env.hotKeys->setInstallStatus(-50);
    LogCapture capture;
    HotKeyManager other(env.hotKeys, env.executor);
    EXPECT_FALSE(other.eventHandlerInstalled());
    EXPECT_THAT(messagesOf(capture, "HotKeyManager"), ElementsAre("Failed to install hotkey event handler: -50"));
    EXPECT_EQ(other.registerHotKey(18, kCmdCtrl, record(1)), 1u);
}

TEST_F(HotKeyManagerTest, IdsStartAtOneAndARefusalSpendsItsId) {
    env.hotKeys->reserve(20, kCmdCtrl);
    EXPECT_EQ(manager.registerHotKey(18, kCmdCtrl, record(1)), 1u);
    EXPECT_EQ(manager.registerHotKey(19, kCmdCtrl, record(2)), 2u);
    EXPECT_EQ(manager.registerHotKey(20, kCmdCtrl, record(3)), std::nullopt);
    EXPECT_EQ(manager.registerHotKey(21, kCmdCtrl, record(4)), 4u);
    EXPECT_FALSE(manager.isRegistered(3));
    EXPECT_EQ(manager.registeredCount(), 3u);
    EXPECT_THAT(lines(), ElementsAre("Hotkey event handler installed successfully", "Registered hotkey 1 for keyCode 18",
                                     "Registered hotkey 2 for keyCode 19",
                                     "Failed to register hotkey (keyCode: 20, status: -9878)",
                                     "Registered hotkey 4 for keyCode 21"));
}

TEST_F(HotKeyManagerTest, IdsAreNeverReusedAfterUnregisteringAll) {
    for (std::uint32_t code : {18u, 19u, 20u, 21u, 23u, 22u, 26u, 28u, 25u, 29u})
        ASSERT_TRUE(manager.registerHotKey(code, kCmdCtrl, record(0)));
    manager.unregisterAll();
    EXPECT_EQ(env.hotKeys->registeredCount(), 0u);
    EXPECT_EQ(manager.registeredCount(), 0u);
    EXPECT_EQ(lines()[11], "Unregistered hotkey 1");
    EXPECT_EQ(lines()[20], "Unregistered hotkey 10");
    EXPECT_EQ(manager.registerHotKey(18, kCmdCtrl, record(0)), 11u);
    EXPECT_EQ(manager.registerHotKey(19, kCmdCtrl, record(0)), 12u);
}

TEST_F(HotKeyManagerTest, UnregisteringNothingMakesNoCallAndNoLine) {
    const auto calls = env.hotKeys->calls().total();
    const auto count = lines().size();
    manager.unregisterAll();
    EXPECT_EQ(env.hotKeys->calls().total(), calls);
    EXPECT_EQ(lines().size(), count);
}

TEST_F(HotKeyManagerTest, APressRunsTheActionOnALaterTurnAndIsPassedOn) {
    manager.registerHotKey(18, kCmdCtrl, record(1));
    manager.registerHotKey(19, kCmdCtrl, record(2));
    ASSERT_TRUE(env.hotKeys->press(19, kCmdCtrl));
    EXPECT_TRUE(presses.empty());
    EXPECT_EQ(env.hotKeys->calls().callNextHandler, 1);
    env.run();
    EXPECT_THAT(presses, ElementsAre(2));
    EXPECT_FALSE(env.hotKeys->press(20, kCmdCtrl));  // not this application's
}

TEST_F(HotKeyManagerTest, EventsWithoutAnActionOrAnIdentifierArePassedOn) {
    manager.registerHotKey(18, kCmdCtrl, record(1));
    // An id that is not registered, an event without an identifier: nothing runs.
    EXPECT_EQ(env.hotKeys->deliver(HotKeyEvent{EventHotKeyID{HotKeyManager::kSignature, 7}}),
              hotkey_status::kEventNotHandledErr);
    EXPECT_EQ(env.hotKeys->deliver(HotKeyEvent{std::nullopt}), hotkey_status::kEventNotHandledErr);
    // The signature is not compared.
    env.hotKeys->deliver(HotKeyEvent{EventHotKeyID{0x41424344, 1}});
    env.run();
    EXPECT_THAT(presses, ElementsAre(1));
    EXPECT_EQ(env.hotKeys->calls().callNextHandler, 3);
    // After unregistering, the old id runs nothing.
    manager.unregisterAll();
    env.hotKeys->deliver(HotKeyEvent{EventHotKeyID{HotKeyManager::kSignature, 1}});
    env.run();
    EXPECT_EQ(presses.size(), 1u);
}

TEST_F(HotKeyManagerTest, SignatureIsDHPR) { EXPECT_EQ(HotKeyManager::kSignature, 0x44485052u); }

TEST_F(HotKeyManagerTest, SharedInstanceBelongsToItsHost) {
    auto first = HotKeyManager::shared(*env.host);
    EXPECT_EQ(HotKeyManager::shared(*env.host), first);
    AutomationTestHost other;
    auto second = HotKeyManager::shared(*other.host);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->registerHotKey(18, kCmdCtrl, [] {}), 1u);
}

}  // namespace
}  // namespace nookery
