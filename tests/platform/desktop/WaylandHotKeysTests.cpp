// Hot keys on a Wayland session: every registration is refused, the log says why, and the manager takes its
// failure path.

#include "automation/HotKeyManager.h"
#include "foundation/Logger.h"
#include "platform/linux/desktop/WaylandHotKeys.h"
#include "platform/sim/VirtualExecutor.h"

#include <gtest/gtest.h>

#include <memory>

namespace nookery::test {
namespace {

// Follows a refusal through both layers: the platform object reports itself unavailable and gives
// the reason, and the manager on top turns the failed status into an empty result and a log line
// of its own.
TEST(WaylandHotKeys, EveryRegistrationIsRefusedWithTheReasonAndTheManagerLogsItsFailure) {
    auto executor = std::make_shared<VirtualExecutor>();
    auto platform = std::make_shared<WaylandHotKeys>();
    EXPECT_EQ(platform->availability().get(),
              (HotKeyAvailability{HotKeyAvailability::State::unavailable, wayland_hot_keys::kNotAvailable}));
    LogCapture log;
    HotKeyManager manager(platform, executor);
    // Installing the handler succeeds even here, so the failure shows up key by key and not when
    // the manager is built.
    EXPECT_TRUE(manager.eventHandlerInstalled());

    // Key codes 18 and 29 are the digits 1 and 0. Two keys show that the first refusal does not
    // stop the second from being tried and logged.
    for (const std::uint32_t keyCode : {18u, 29u}) {
        EXPECT_EQ(manager.registerHotKey(keyCode, hotkey_modifiers::kCmdKey | hotkey_modifiers::kControlKey,
                                         [] {}),
                  std::nullopt);
    }
    EXPECT_EQ(manager.registeredCount(), 0u);
    // Each key leaves two lines, the reason and the manager's status. The modifiers print as
    // 0x1100, which is Command (0x0100) combined with Control (0x1000).
    for (const char* line : {
             "Cannot register hot key (keyCode: 18, modifiers: 0x1100): global hot keys are not available in this "
             "Wayland session (no session bus to reach the desktop's GlobalShortcuts portal); bind `nookery switch "
             "NAME` in the desktop's keyboard shortcuts instead",
             "Failed to register hotkey (keyCode: 18, status: -9879)",
             "Cannot register hot key (keyCode: 29, modifiers: 0x1100): global hot keys are not available in this "
             "Wayland session (no session bus to reach the desktop's GlobalShortcuts portal); bind `nookery switch "
             "NAME` in the desktop's keyboard shortcuts instead",
             "Failed to register hotkey (keyCode: 29, status: -9879)",
         })
        EXPECT_TRUE(log.contains(line)) << line;
}

}  // namespace
}  // namespace nookery::test
