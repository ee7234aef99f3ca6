/*
 * Refuses global hot keys with fixed answers: once the constructor has set the availability, no
 * call changes what a later one returns, so they may come in any order.
 */
#include "platform/linux/desktop/WaylandHotKeys.h"

namespace nookery {

WaylandHotKeys::WaylandHotKeys() {
    availability_.set({HotKeyAvailability::State::unavailable, wayland_hot_keys::kNotAvailable});
}

OSStatus WaylandHotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID,
                                             EventHotKeyRef&) {
    // outRef is left as it was; the status alone tells the caller there is no registration.
    logger_.error("Cannot register hot key (keyCode: %u, modifiers: 0x%x): %{public}s", keyCode, modifiers, kReason);
    return hotkey_status::kEventHotKeyInvalidErr;
}

OSStatus WaylandHotKeys::unregisterEventHotKey(EventHotKeyRef) {
    // No reference was ever given out.
    return hotkey_status::kEventHotKeyInvalidErr;
}

// The handler is dropped, yet success is returned, so only registration reports the refusal.
OSStatus WaylandHotKeys::installEventHandler(EventHandler) { return hotkey_status::kNoErr; }

OSStatus WaylandHotKeys::getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) {
    return readHotKeyID(event, out);
}

OSStatus WaylandHotKeys::callNextEventHandler(const HotKeyEvent&) { return hotkey_status::kEventNotHandledErr; }

}  // namespace nookery
