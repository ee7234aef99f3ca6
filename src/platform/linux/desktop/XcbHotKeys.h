#pragma once

#include "foundation/Logger.h"
#include "platform/HotKeys.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace nookery {

// The X keysym of the key a virtual key code names (the letters, digits and punctuation of the ANSI keyboard, the
// keypad, the function keys F1-F20 and the named keys: Return, Tab, Space, Delete, Escape, the arrows, Home, End,
// Page Up/Down, Forward Delete and Help, the Insert key of a PC keyboard); none for a code without one, the modifier keys among them.
std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode);

// The X modifier mask of a hot-key modifier mask: ⌘ is Super (Mod4), ⌃ Control, ⌥ Alt (Mod1), ⇧ Shift. None
// when the mask holds a flag other than these four.
std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers);

// Global hot keys on X11: each registration grabs its key on the root window of every screen, once plain and once
// with each combination of Num Lock and Caps Lock, so the key works whatever the lock state. The grabs are made
// on the application's own X connection, so presses arrive through Qt's event dispatching; a native event filter
// on the application hands each press of a registered combination to the installed handler, on the main thread.
// A combination another client already grabs is refused with kEventHotKeyExistsErr, and none of its grabs stays.
// The keyboard's mapping is read at each registration, so the next registration after a layout change follows it.
// Needs a QGuiApplication on the xcb platform; main thread.
class XcbHotKeys final : public HotKeyPlatform, private QAbstractNativeEventFilter {
public:
    // The X connection of the running Qt application; none when it does not run on X11.
    static xcb_connection_t* applicationConnection();

    // Grabs on `connection`, which must be the application's (applicationConnection()): only its events pass the
    // application's native event filters.
    explicit XcbHotKeys(xcb_connection_t* connection);
    // Releases every grab still held, while the application (and so its connection) is still there.
    ~XcbHotKeys() override;
    XcbHotKeys(const XcbHotKeys&) = delete;
    XcbHotKeys& operator=(const XcbHotKeys&) = delete;

    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                 EventHotKeyRef& outRef) override;
    OSStatus unregisterEventHotKey(EventHotKeyRef ref) override;
    OSStatus installEventHandler(EventHandler handler) override;
    OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) override;
    OSStatus callNextEventHandler(const HotKeyEvent& event) override;

private:
    struct Registration {
        std::vector<xcb_keycode_t> keycodes;  // every key of the keyboard that gives the keysym
        std::uint16_t x11Modifiers = 0;       // without the lock bits
        EventHotKeyID id;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    std::vector<xcb_keycode_t> keycodesFor(std::uint32_t keysym) const;
    void sendUngrabs(const std::vector<xcb_keycode_t>& keycodes, std::uint16_t x11Modifiers);
    // Releases the grabs and waits until the server has.
    void ungrab(const std::vector<xcb_keycode_t>& keycodes, std::uint16_t x11Modifiers);

    Logger logger_{"XcbHotKeys"};
    xcb_connection_t* connection_;
    std::vector<xcb_window_t> roots_;
    std::map<EventHotKeyRef, Registration> registrations_;
    EventHotKeyRef nextRef_ = 1;
    EventHandler handler_;
};

}  // namespace nookery
