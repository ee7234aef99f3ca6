// Hot keys through the desktop's GlobalShortcuts portal, against a stand-in portal on a private bus: one shortcut
// per hot-key slot with the slot's key as preferred trigger, a press switching as the hot key does, a rebuild
// that asks nothing new, and the paths where the desktop has no portal or refuses, which make hot keys
// unavailable with a reason that names `nookery switch NAME`.

#include "platform/linux/desktop/PortalHotKeys.h"

#include "FakeGlobalShortcutsPortal.h"
#include "SwitchingManager.h"
#include "automation/HotKeyManager.h"
#include "foundation/Logger.h"
#include "platform/sim/VirtualExecutor.h"
#include "support/Eventually.h"
#include "support/PrivateBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace nookery::test {
namespace {

using ::testing::HasSubstr;
constexpr std::uint32_t kSuperCtrl = hotkey_modifiers::kCmdKey | hotkey_modifiers::kControlKey;

TEST(PortalHotKeysTrigger, CombinationsAreWrittenInTheShortcutsNotation) {
    const struct {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::optional<QString> trigger;
    } cases[] = {
        {18, kSuperCtrl, QStringLiteral("CTRL+LOGO+1")},
        {29, kSuperCtrl, QStringLiteral("CTRL+LOGO+0")},
        {0x00, hotkey_modifiers::kShiftKey | hotkey_modifiers::kOptionKey, QStringLiteral("ALT+SHIFT+a")},
        {0x7A, 0, QStringLiteral("F1")},
        {0x53, hotkey_modifiers::kControlKey, QStringLiteral("CTRL+KP_1")},
        {0x74, hotkey_modifiers::kCmdKey, QStringLiteral("LOGO+Prior")},
        {0x2C, kSuperCtrl, QStringLiteral("CTRL+LOGO+slash")},
        {0x3A, kSuperCtrl, std::nullopt},           // the Option key itself: no key to press with it
        {18, kSuperCtrl | 0x4000, std::nullopt},    // a modifier flag of no known key
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalHotKeys::triggerFor(c.keyCode, c.modifiers), c.trigger) << "keyCode " << c.keyCode;
    EXPECT_EQ(PortalHotKeys::requestPath(QStringLiteral(":1.42"), QStringLiteral("t")),
              QStringLiteral("/org/freedesktop/portal/desktop/request/1_42/t"));
}

class PortalHotKeysTest : public ::testing::Test {
protected:
    PrivateBus bus{PrivateBus::OwnServices{}};
    FakeGlobalShortcutsPortal portal;
    LogCapture log;
    Logger logger{"LinuxHost"};

    void SetUp() override { ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started"; }

    std::shared_ptr<PortalHotKeys> startPortalAndClient() {
        EXPECT_TRUE(portal.start(bus.connect()));
        return std::make_shared<PortalHotKeys>(bus.connect(), logger);
    }

    static bool settled(const HotKeyPlatform& platform) {
        return eventually([&] { return platform.availability()->state != HotKeyAvailability::State::pending; });
    }
};

TEST_F(PortalHotKeysTest, EachSlotIsBoundWithItsKeyAndAPressSwitchesToItsContext) {
    SwitchingManager switching;
    auto hotKeys = startPortalAndClient();
    switching.sim.host.hotKeys = hotKeys;
    ASSERT_TRUE(switching.load());
    ASSERT_TRUE(settled(*hotKeys));
    EXPECT_EQ(hotKeys->availability().get(), (HotKeyAvailability{HotKeyAvailability::State::available, {}}));

    // One session, one bind of one shortcut per slot (Work has slot 0, Home slot 1), each preferring its own key.
    ASSERT_EQ(portal.binds.size(), 1);
    const auto& bind = portal.binds.front();
    EXPECT_EQ(bind.session, portal.createdSessions.value(0));
    std::set<QString> ids, triggers;
    for (const auto& shortcut : bind.shortcuts) {
        ids.insert(shortcut.id);
        triggers.insert(shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
        EXPECT_EQ(shortcut.properties.value(QStringLiteral("description")).toString(),
                  QStringLiteral("Switch to the Nookery context of Super+Ctrl+") + shortcut.id.back());
    }
    const std::set<QString> slotKeys{QStringLiteral("CTRL+LOGO+1"), QStringLiteral("CTRL+LOGO+2")};
    EXPECT_EQ(ids, slotKeys);
    EXPECT_EQ(triggers, slotKeys);
    EXPECT_TRUE(log.contains("Hot keys: the desktop bound 2 shortcuts through its GlobalShortcuts portal "
                             "(CTRL+LOGO+1, CTRL+LOGO+2)"));

    // A press of another session's shortcut does nothing; Home's own switches to Home, as its hot key does.
    portal.activate(QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"), QStringLiteral("CTRL+LOGO+2"));
    QTest::qWait(50);
    switching.sim.executor->runUntilIdle();
    EXPECT_EQ(switching.manager->activeContextID.get(), switching.work);
    portal.activate(bind.session, QStringLiteral("CTRL+LOGO+2"));
    EXPECT_TRUE(eventually([&] {
        switching.sim.executor->runUntilIdle();
        return switching.manager->activeContextID.get() == switching.home;
    }));
    EXPECT_THAT(switching.switchingLog(), ::testing::Contains(HasSubstr("Hotkey")));
}

TEST_F(PortalHotKeysTest, TheSameSlotsAskNothingAgainAndANewSlotIsBoundInANewSession) {
    SwitchingManager switching;
    auto hotKeys = startPortalAndClient();
    switching.sim.host.hotKeys = hotKeys;
    ASSERT_TRUE(switching.load());
    ASSERT_TRUE(eventually([&] { return portal.binds.size() == 1 && hotKeys->availability()->isAvailable(); }));

    // Renaming rebuilds every hot key with the same slots: the bound session stays.
    auto renamed = *switching.manager->context(switching.work);
    renamed.name = "Office";
    switching.manager->updateContext(renamed, renamed.id);
    switching.sim.executor->runUntilIdle();
    QTest::qWait(50);
    EXPECT_EQ(portal.binds.size(), 1);
    EXPECT_TRUE(portal.closedSessions.isEmpty());

    // A third context takes slot 2: its set is bound in a session of its own and the old one is closed.
    switching.manager->createContext("Third", "person");
    switching.sim.executor->runUntilIdle();
    ASSERT_TRUE(eventually([&] { return portal.binds.size() == 2 && hotKeys->availability()->isAvailable(); }));
    EXPECT_EQ(portal.binds[1].shortcuts.size(), 3);
    EXPECT_EQ(portal.binds[1].session, portal.createdSessions.value(1));
    EXPECT_EQ(portal.closedSessions, QStringList{portal.createdSessions.value(0)});
    portal.activate(portal.binds[1].session, QStringLiteral("CTRL+LOGO+2"));
    EXPECT_TRUE(eventually([&] {
        switching.sim.executor->runUntilIdle();
        return switching.manager->activeContextID.get() == switching.home;
    }));
}

TEST_F(PortalHotKeysTest, ARefusalMakesHotKeysUnavailableAndLaterRegistrationsFail) {
    const struct {
        const char* what;
        uint createResponse;
        uint bindResponse;
        std::optional<QStringList> bindOnly;
    } cases[] = {
        {"the session is refused", 2, 0, std::nullopt},
        {"the user cancels the bind", 1, 1, std::nullopt},
        {"the bind ends otherwise", 0, 2, std::nullopt},
        {"the desktop binds none", 0, 0, QStringList{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus ownBus{PrivateBus::OwnServices{}};
        FakeGlobalShortcutsPortal refusing;
        refusing.createResponse = c.createResponse;
        refusing.bindResponse = c.bindResponse;
        refusing.bindOnly = c.bindOnly;
        ASSERT_TRUE(refusing.start(ownBus.connect()));
        auto executor = std::make_shared<VirtualExecutor>();
        auto hotKeys = std::make_shared<PortalHotKeys>(ownBus.connect(), logger);
        HotKeyManager manager(hotKeys, executor);
        int pressed = 0;
        // Accepted while the desktop is asked.
        ASSERT_TRUE(manager.registerHotKey(18, kSuperCtrl, [&] { ++pressed; }));
        ASSERT_TRUE(settled(*hotKeys));
        EXPECT_EQ(hotKeys->availability().get(),
                  (HotKeyAvailability{HotKeyAvailability::State::unavailable, wayland_hot_keys::kDeclined}));
        EXPECT_EQ(manager.registerHotKey(19, kSuperCtrl, [&] { ++pressed; }), std::nullopt);
        for (const QString& session : refusing.createdSessions) refusing.activate(session, QStringLiteral("CTRL+LOGO+1"));
        QTest::qWait(50);
        executor->runUntilIdle();
        EXPECT_EQ(pressed, 0);
        // A session the desktop made is not left open.
        if (c.createResponse == 0) {
            EXPECT_EQ(refusing.closedSessions, refusing.createdSessions);
        }
    }
    // The hot key accepted while the desktop was asked is said not to fire.
    EXPECT_TRUE(log.contains("; the 1 hot keys registered so far will not fire"));
    EXPECT_TRUE(log.contains("Hot keys: none (the desktop declined the shortcuts (response 1); The desktop declined "
                             "the global hot keys. Bind \"nookery switch NAME\" in your desktop's keyboard shortcuts "
                             "instead.)"));
}

TEST_F(PortalHotKeysTest, WithoutThePortalsInterfaceHotKeysAreNotAvailableAndTheLogSaysWhatToDo) {
    for (const bool portalRuns : {false, true}) {
        SCOPED_TRACE(portalRuns ? "a portal without GlobalShortcuts" : "no portal on the bus");
        PrivateBus ownBus{PrivateBus::OwnServices{}};
        FakeGlobalShortcutsPortal withoutInterface;
        withoutInterface.offersInterface = false;
        if (portalRuns) {
            ASSERT_TRUE(withoutInterface.start(ownBus.connect()));
        }
        LogCapture capture;
        auto hotKeys = std::make_shared<PortalHotKeys>(ownBus.connect(), logger);
        ASSERT_TRUE(settled(*hotKeys));
        EXPECT_EQ(hotKeys->availability().get(),
                  (HotKeyAvailability{HotKeyAvailability::State::unavailable, wayland_hot_keys::kNotAvailable}));
        EXPECT_TRUE(withoutInterface.createdSessions.isEmpty());
        const auto lines = capture.messages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("Hot keys: none (the session bus offers no GlobalShortcuts portal"));
        EXPECT_THAT(lines[0], HasSubstr("Global hot keys are not available in this Wayland session. Bind "
                                        "\"nookery switch NAME\" in your desktop's keyboard shortcuts instead."));
        EventHotKeyRef ref = 0;
        EXPECT_EQ(hotKeys->registerEventHotKey(18, kSuperCtrl, {HotKeyManager::kSignature, 1}, ref),
                  hotkey_status::kEventHotKeyInvalidErr);
    }
}

}  // namespace
}  // namespace nookery::test
