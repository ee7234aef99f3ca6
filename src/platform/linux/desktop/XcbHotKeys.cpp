#include "platform/linux/desktop/XcbHotKeys.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>

namespace nookery {

namespace {

// The virtual key codes of the keyboard, by position (the ANSI layout), and the keysym each position gives on a
// PC keyboard. The Mac's Delete is Backspace, its Forward Delete is Delete, and its Help key sits where a PC
// keyboard has Insert.
constexpr std::pair<std::uint32_t, std::uint32_t> kKeysyms[] = {
    {0x00, XK_a}, {0x01, XK_s}, {0x02, XK_d}, {0x03, XK_f}, {0x04, XK_h}, {0x05, XK_g}, {0x06, XK_z},
    {0x07, XK_x}, {0x08, XK_c}, {0x09, XK_v}, {0x0B, XK_b}, {0x0C, XK_q}, {0x0D, XK_w}, {0x0E, XK_e},
    {0x0F, XK_r}, {0x10, XK_y}, {0x11, XK_t}, {0x12, XK_1}, {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4},
    {0x16, XK_6}, {0x17, XK_5}, {0x18, XK_equal}, {0x19, XK_9}, {0x1A, XK_7}, {0x1B, XK_minus}, {0x1C, XK_8},
    {0x1D, XK_0}, {0x1E, XK_bracketright}, {0x1F, XK_o}, {0x20, XK_u}, {0x21, XK_bracketleft}, {0x22, XK_i},
    {0x23, XK_p}, {0x24, XK_Return}, {0x25, XK_l}, {0x26, XK_j}, {0x27, XK_apostrophe}, {0x28, XK_k},
    {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma}, {0x2C, XK_slash}, {0x2D, XK_n}, {0x2E, XK_m},
    {0x2F, XK_period}, {0x30, XK_Tab}, {0x31, XK_space}, {0x32, XK_grave}, {0x33, XK_BackSpace}, {0x35, XK_Escape},
    {0x40, XK_F17}, {0x41, XK_KP_Decimal}, {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add}, {0x4B, XK_KP_Divide},
    {0x4C, XK_KP_Enter}, {0x4E, XK_KP_Subtract}, {0x4F, XK_F18}, {0x50, XK_F19}, {0x51, XK_KP_Equal},
    {0x52, XK_KP_0}, {0x53, XK_KP_1}, {0x54, XK_KP_2}, {0x55, XK_KP_3}, {0x56, XK_KP_4}, {0x57, XK_KP_5},
    {0x58, XK_KP_6}, {0x59, XK_KP_7}, {0x5A, XK_F20}, {0x5B, XK_KP_8}, {0x5C, XK_KP_9}, {0x60, XK_F5},
    {0x61, XK_F6}, {0x62, XK_F7}, {0x63, XK_F3}, {0x64, XK_F8}, {0x65, XK_F9}, {0x67, XK_F11}, {0x69, XK_F13},
    {0x6A, XK_F16}, {0x6B, XK_F14}, {0x6D, XK_F10}, {0x6F, XK_F12}, {0x71, XK_F15}, {0x72, XK_Insert},
    {0x73, XK_Home}, {0x74, XK_Prior}, {0x75, XK_Delete}, {0x76, XK_F4}, {0x77, XK_End}, {0x78, XK_F2},
    {0x79, XK_Next}, {0x7A, XK_F1}, {0x7B, XK_Left}, {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
};

constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 4> kModifiers = {{
    {hotkey_modifiers::kCmdKey, XCB_MOD_MASK_4},
    {hotkey_modifiers::kShiftKey, XCB_MOD_MASK_SHIFT},
    {hotkey_modifiers::kOptionKey, XCB_MOD_MASK_1},
    {hotkey_modifiers::kControlKey, XCB_MOD_MASK_CONTROL},
}};

// Num Lock and Caps Lock change the modifier state of a press without making it another combination.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t kLockBits = kNumLock | XCB_MOD_MASK_LOCK;
constexpr std::array<std::uint16_t, 4> kLockVariants = {0, kNumLock, XCB_MOD_MASK_LOCK, kLockBits};
// The modifier bits of a press's state (the rest are pointer buttons).
constexpr std::uint16_t kModifierBits = 0xFF;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

std::optional<std::uint32_t> keysymForVirtualKeyCode(std::uint32_t keyCode) {
    for (const auto& [code, keysym] : kKeysyms)
        if (code == keyCode) return keysym;
    return std::nullopt;
}

std::optional<std::uint16_t> x11ModifiersForHotKeyModifiers(std::uint32_t modifiers) {
    std::uint16_t x11 = 0;
    for (const auto& [flag, mask] : kModifiers)
        if (modifiers & flag) {
            x11 |= mask;
            modifiers &= ~flag;
        }
    if (modifiers != 0) return std::nullopt;
    return x11;
}

xcb_connection_t* XcbHotKeys::applicationConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

XcbHotKeys::XcbHotKeys(xcb_connection_t* connection) : connection_(connection) {
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_)); screens.rem; xcb_screen_next(&screens))
        roots_.push_back(screens.data->root);
    if (QCoreApplication* application = QCoreApplication::instance()) application->installNativeEventFilter(this);
}

XcbHotKeys::~XcbHotKeys() {
    // Without the application its connection is closed, and the server has dropped the grabs with it.
    if (!QCoreApplication::instance()) return;
    for (const auto& [ref, registration] : registrations_)
        sendUngrabs(registration.keycodes, registration.x11Modifiers);
    xcb_flush(connection_);
}

std::vector<xcb_keycode_t> XcbHotKeys::keycodesFor(std::uint32_t keysym) const {
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> symbols(xcb_key_symbols_alloc(connection_),
                                                                            xcb_key_symbols_free);
    std::vector<xcb_keycode_t> keycodes;
    if (!symbols) return keycodes;
    std::unique_ptr<xcb_keycode_t, FreeDeleter> found(xcb_key_symbols_get_keycode(symbols.get(), keysym));
    for (const xcb_keycode_t* k = found.get(); k && *k != XCB_NO_SYMBOL; ++k)
        if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end()) keycodes.push_back(*k);
    return keycodes;
}

void XcbHotKeys::sendUngrabs(const std::vector<xcb_keycode_t>& keycodes, std::uint16_t x11Modifiers) {
    for (const xcb_window_t root : roots_)
        for (const xcb_keycode_t keycode : keycodes)
            for (const std::uint16_t locks : kLockVariants)
                xcb_ungrab_key(connection_, keycode, root, static_cast<std::uint16_t>(x11Modifiers | locks));
}

void XcbHotKeys::ungrab(const std::vector<xcb_keycode_t>& keycodes, std::uint16_t x11Modifiers) {
    sendUngrabs(keycodes, x11Modifiers);
    // A round trip: the server answers only after it has carried out the ungrabs before it, so the key is free
    // for other clients once this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

OSStatus XcbHotKeys::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                         EventHotKeyRef& outRef) {
    const auto keysym = keysymForVirtualKeyCode(keyCode);
    const auto x11Modifiers = x11ModifiersForHotKeyModifiers(modifiers);
    if (!keysym || !x11Modifiers) {
        logger_.error("No X11 key combination for keyCode %u with modifiers 0x%x", keyCode, modifiers);
        return hotkey_status::kEventHotKeyInvalidErr;
    }
    const std::vector<xcb_keycode_t> keycodes = keycodesFor(*keysym);
    if (keycodes.empty()) {
        logger_.error("No key of this keyboard gives keysym 0x%x (keyCode %u)", *keysym, keyCode);
        return hotkey_status::kEventHotKeyInvalidErr;
    }
    // The server lets a client grab what it already holds, so a combination this program holds is refused here:
    // two registrations of one key would share its grabs, and unregistering one would release the other.
    for (const auto& [ref, r] : registrations_)
        if (r.x11Modifiers == *x11Modifiers &&
            std::find_first_of(r.keycodes.begin(), r.keycodes.end(), keycodes.begin(), keycodes.end()) != r.keycodes.end())
            return hotkey_status::kEventHotKeyExistsErr;

    // Every grab is sent before the first answer is awaited: one round trip for the whole combination.
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_window_t root : roots_)
        for (const xcb_keycode_t keycode : keycodes)
            for (const std::uint16_t locks : kLockVariants)
                cookies.push_back(xcb_grab_key_checked(connection_, 0, root,
                                                       static_cast<std::uint16_t>(*x11Modifiers | locks), keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    std::optional<std::uint8_t> otherError;
    for (const xcb_void_cookie_t cookie : cookies) {
        std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(connection_, cookie));
        if (!error) continue;
        if (error->error_code == XCB_ACCESS) taken = true;
        else otherError = error->error_code;
    }
    if (taken || otherError) {
        // Part of the combination may have been grabbed (another lock state, another screen): none of it stays.
        ungrab(keycodes, *x11Modifiers);
        if (taken) {
            logger_.error("Key combination (keyCode: %u, modifiers: 0x%x) is already grabbed by another X client",
                          keyCode, modifiers);
            return hotkey_status::kEventHotKeyExistsErr;
        }
        logger_.error("The X server refused the grab of keyCode %u (error %d)", keyCode, *otherError);
        return hotkey_status::kEventHotKeyInvalidErr;
    }

    const EventHotKeyRef ref = nextRef_++;
    registrations_[ref] = Registration{keycodes, *x11Modifiers, id};
    outRef = ref;
    return hotkey_status::kNoErr;
}

OSStatus XcbHotKeys::unregisterEventHotKey(EventHotKeyRef ref) {
    auto found = registrations_.find(ref);
    if (found == registrations_.end()) return hotkey_status::kEventHotKeyInvalidErr;
    ungrab(found->second.keycodes, found->second.x11Modifiers);
    registrations_.erase(found);
    return hotkey_status::kNoErr;
}

OSStatus XcbHotKeys::installEventHandler(EventHandler handler) {
    handler_ = std::move(handler);
    return hotkey_status::kNoErr;
}

OSStatus XcbHotKeys::getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) {
    return readHotKeyID(event, out);
}

OSStatus XcbHotKeys::callNextEventHandler(const HotKeyEvent&) {
    // Nothing after the application handles hot keys.
    return hotkey_status::kEventNotHandledErr;
}

bool XcbHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // The grabs report to the root window they were made on.
    if (std::find(roots_.begin(), roots_.end(), press->event) == roots_.end()) return false;
    const std::uint16_t state = press->state & kModifierBits & ~kLockBits;
    std::optional<EventHotKeyID> id;
    for (const auto& [ref, r] : registrations_)
        if (r.x11Modifiers == state && std::find(r.keycodes.begin(), r.keycodes.end(), press->detail) != r.keycodes.end())
            id = r.id;
    if (!id) return false;
    // The handler may change the registrations; it runs on a copy.
    if (EventHandler handler = handler_) (void)handler(HotKeyEvent{id});
    return true;
}

}  // namespace nookery
