#pragma once

#include "foundation/Logger.h"
#include "platform/HotKeys.h"
#include "platform/linux/desktop/WaylandHotKeyTexts.h"

#include <cstdint>

namespace nookery {

// Global hot keys on a Wayland session that offers no way to register them (no client may grab a key for the
// whole desktop, and the desktop's GlobalShortcuts portal cannot be reached): availability is unavailable from the
// start, every registration is refused with kEventHotKeyInvalidErr and a log line that says why; the handler is
// accepted, and no press ever reaches it.
class WaylandHotKeys final : public HotKeyPlatform {
public:
    // The reason every registration gives in the log.
    static constexpr const char* kReason =
        "global hot keys are not available in this Wayland session (no session bus to reach the desktop's "
        "GlobalShortcuts portal); bind `nookery switch NAME` in the desktop's keyboard shortcuts instead";

    WaylandHotKeys();

    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                 EventHotKeyRef& outRef) override;
    OSStatus unregisterEventHotKey(EventHotKeyRef ref) override;
    OSStatus installEventHandler(EventHandler handler) override;
    OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) override;
    OSStatus callNextEventHandler(const HotKeyEvent& event) override;

private:
    Logger logger_{"WaylandHotKeys"};
};

}  // namespace nookery
