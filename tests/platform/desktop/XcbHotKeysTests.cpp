// Global hot keys on X11. The key and modifier tables are checked alone; the grabs are checked on an Xvfb of the
// test's own, against a second X client that grabs and presses keys there; the whole road from a key press to a
// context switch runs in a probe program on Qt's X11 platform on that display. The Xvfb tests are skipped, saying
// why, only when Xvfb or xdotool is not installed or no Xvfb can be started.

#include "foundation/Logger.h"
#include "platform/HotKeys.h"
#include "platform/linux/desktop/XcbHotKeys.h"
#include "support/TempHome.h"
#include "support/XvfbDisplay.h"
#include "support/HangLimit.h"
#include "support/XcbEvents.h"

#include <QAbstractEventDispatcher>
#include <QProcess>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nookery::test {
namespace {

using namespace hotkey_modifiers;
using hotkey_status::kEventHotKeyExistsErr;
using hotkey_status::kEventHotKeyInvalidErr;
using hotkey_status::kNoErr;

constexpr std::uint32_t kKey1 = 18;  // the digit 1: the first context's slot
constexpr std::uint32_t kKey2 = 19;  // the digit 2
constexpr std::uint32_t kSlotModifiers = kCmdKey | kControlKey;
constexpr std::uint16_t kSuperControl = XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};

// ---- The tables ---------------------------------------------------------------------------------------------

TEST(XcbHotKeyTables, EveryKeyCodeTheSlotsUseAndOtherKeysGiveTheirKeysym) {
    const struct {
        std::uint32_t keyCode;
        std::uint32_t keysym;
    } cases[] = {
        // The slots' digits, which do not follow the keyboard's order in the key codes.
        {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {23, XK_5}, {22, XK_6}, {26, XK_7}, {28, XK_8}, {25, XK_9},
        {29, XK_0},
        {0x00, XK_a}, {0x0C, XK_q}, {0x2E, XK_m}, {0x2C, XK_slash}, {0x24, XK_Return}, {0x31, XK_space},
        {0x33, XK_BackSpace}, {0x75, XK_Delete}, {0x7A, XK_F1}, {0x6F, XK_F12}, {0x5A, XK_F20}, {0x53, XK_KP_1},
        {0x7E, XK_Up},
    };
    for (const auto& c : cases) EXPECT_EQ(keysymForVirtualKeyCode(c.keyCode), c.keysym) << "keyCode " << c.keyCode;
    // The modifier keys, the ISO key, codes no key has.
    for (const std::uint32_t keyCode : {0x37u, 0x38u, 0x3Au, 0x3Bu, 0x0Au, 0x34u, 0x7Fu, 200u, 0xFFFFFFFFu})
        EXPECT_EQ(keysymForVirtualKeyCode(keyCode), std::nullopt) << "keyCode " << keyCode;
}

TEST(XcbHotKeyTables, ModifierMasksBecomeTheirX11ModifiersAndUnknownFlagsAreRefused) {
    const struct {
        std::uint32_t modifiers;
        std::optional<std::uint16_t> x11;
    } cases[] = {
        {kCmdKey | kControlKey, XCB_MOD_MASK_4 | XCB_MOD_MASK_CONTROL},
        {0, 0},
        {kShiftKey, XCB_MOD_MASK_SHIFT},
        {kOptionKey, XCB_MOD_MASK_1},
        {kCmdKey | kShiftKey | kOptionKey | kControlKey,
         XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL},
        {0x0400, std::nullopt},                         // Caps Lock as a modifier of the combination
        {kCmdKey | kControlKey | 0x4000, std::nullopt},  // the right Shift
        {0x0001, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x11ModifiersForHotKeyModifiers(c.modifiers), c.x11) << "modifiers 0x" << std::hex << c.modifiers;
}

// ---- Grabs on an X server -----------------------------------------------------------------------------------

struct Free {
    void operator()(void* p) const { std::free(p); }
};

// One X client of the test's own.
class Client {
public:
    explicit Client(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~Client() { xcb_disconnect(c); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return !xcb_connection_has_error(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_keycode_t keycode(xcb_keysym_t keysym) const {
        std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> symbols(xcb_key_symbols_alloc(c),
                                                                                xcb_key_symbols_free);
        std::unique_ptr<xcb_keycode_t, Free> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym));
        return codes ? *codes : XCB_NO_SYMBOL;
    }
    // Grabs the key on the root window; whether the server granted it.
    bool grab(std::uint16_t modifiers, xcb_keycode_t key) {
        std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root(), modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return !error;
    }
    void ungrab(std::uint16_t modifiers, xcb_keycode_t key) {
        std::free(xcb_request_check(c, xcb_ungrab_key_checked(c, key, root(), modifiers)));
    }
    // How many of the four lock states of the combination another client holds.
    int heldByOthers(std::uint16_t modifiers, xcb_keycode_t key) {
        int held = 0;
        for (const std::uint16_t locks : kLockVariants) {
            const auto variant = static_cast<std::uint16_t>(modifiers | locks);
            if (grab(variant, key)) ungrab(variant, key);
            else ++held;
        }
        return held;
    }
    // Waits until the server has carried out every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    // The keyboard's modifier and lock state.
    std::uint16_t modifierState() {
        std::unique_ptr<xcb_query_pointer_reply_t, Free> reply(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, root()), nullptr));
        return reply ? reply->mask & 0xFF : 0;
    }
    // The next key press this client receives (none only after kHangLimit).
    XcbEvent nextKeyPress() {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        while (auto event = nextXcbEvent(c, deadline))
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) return event;
        return nullptr;
    }

    xcb_connection_t* c;
};

class XcbHotKeysOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = XvfbDisplay::missingProgram({"Xvfb", "xdotool"}))
            GTEST_SKIP() << missing->toStdString() << " is not installed (tools/deps installs it)";
        display = std::make_unique<XvfbDisplay>();
        if (!display->ok()) GTEST_SKIP() << "Xvfb could not be started: " << display->error().toStdString();
        mine = std::make_unique<Client>(display->name());
        other = std::make_unique<Client>(display->name());
        ASSERT_TRUE(mine->ok() && other->ok());
        key1 = other->keycode(XK_1);
        key2 = other->keycode(XK_2);
        ASSERT_NE(key1, XCB_NO_SYMBOL);
        ASSERT_NE(key2, XCB_NO_SYMBOL);
        hotKeys = std::make_unique<XcbHotKeys>(mine->c);
        ASSERT_EQ(hotKeys->installEventHandler([this](const HotKeyEvent& event) {
                      delivered.push_back(event.hotKeyID);
                      return hotkey_status::kEventNotHandledErr;
                  }),
                  kNoErr);
    }
    void TearDown() override {
        hotKeys.reset();
        other.reset();
        mine.reset();
        display.reset();
    }
    OSStatus registerKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id, EventHotKeyRef* ref = nullptr) {
        EventHotKeyRef out = 0;
        const OSStatus status = hotKeys->registerEventHotKey(keyCode, modifiers, EventHotKeyID{0x44485052, id}, out);
        if (ref) *ref = out;
        return status;
    }
    // Hands an event to the application's native event filters, as Qt's X11 platform does with each event.
    static bool dispatch(xcb_generic_event_t* event) {
        qintptr result = 0;
        return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event, &result);
    }
    // Toggles the locks with their keys until Num Lock and Caps Lock are as asked.
    void setLocks(bool numLock, bool capsLock) {
        if (bool(other->modifierState() & XCB_MOD_MASK_2) != numLock) {
            ASSERT_TRUE(display->run("xdotool", {"key", "Num_Lock"}));
        }
        if (bool(other->modifierState() & XCB_MOD_MASK_LOCK) != capsLock) {
            ASSERT_TRUE(display->run("xdotool", {"key", "Caps_Lock"}));
        }
        ASSERT_EQ(bool(other->modifierState() & XCB_MOD_MASK_2), numLock);
        ASSERT_EQ(bool(other->modifierState() & XCB_MOD_MASK_LOCK), capsLock);
    }

    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<Client> mine;   // the connection the hot keys grab on
    std::unique_ptr<Client> other;  // another application
    xcb_keycode_t key1 = XCB_NO_SYMBOL;
    xcb_keycode_t key2 = XCB_NO_SYMBOL;
    std::unique_ptr<XcbHotKeys> hotKeys;
    std::vector<std::optional<EventHotKeyID>> delivered;
};

TEST_F(XcbHotKeysOnXvfb, ARegistrationHoldsItsKeyInEveryLockStateUntilItIsUnregistered) {
    EventHotKeyRef ref = 0;
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers, 1, &ref), kNoErr);
    EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 4);
    EXPECT_EQ(other->heldByOthers(kSuperControl, key2), 0) << "another key";
    EXPECT_EQ(other->heldByOthers(XCB_MOD_MASK_CONTROL, key1), 0) << "the key without Super";

    EXPECT_EQ(hotKeys->unregisterEventHotKey(ref), kNoErr);
    EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 0);
    EXPECT_EQ(hotKeys->unregisterEventHotKey(ref), kEventHotKeyInvalidErr) << "a reference is good once";
}

TEST_F(XcbHotKeysOnXvfb, AKeyAnotherClientHoldsInAnyLockStateIsRefusedAndNoneOfItsGrabsStays) {
    for (const std::uint16_t locks : kLockVariants) {
        SCOPED_TRACE("the other client holds the lock state 0x" + std::to_string(locks));
        const auto held = static_cast<std::uint16_t>(kSuperControl | locks);
        ASSERT_TRUE(other->grab(held, key1));
        LogCapture log;
        EXPECT_EQ(registerKey(kKey1, kSlotModifiers, 1), kEventHotKeyExistsErr);
        EXPECT_TRUE(log.contains("Key combination (keyCode: 18, modifiers: 0x1100) is already grabbed by another X client"));
        other->ungrab(held, key1);
        EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 0) << "the lock states it did get are released";
    }
    // Once the other client lets go, the key can be had.
    EXPECT_EQ(registerKey(kKey1, kSlotModifiers, 1), kNoErr);
}

TEST_F(XcbHotKeysOnXvfb, ACombinationIsRegisteredOnceAndTheSameKeyWithOtherModifiersIsAnotherCombination) {
    EventHotKeyRef first = 0;
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers, 1, &first), kNoErr);
    EXPECT_EQ(registerKey(kKey1, kSlotModifiers, 2), kEventHotKeyExistsErr);
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers | kShiftKey, 3), kNoErr);

    // Letting go of the first leaves the second's grabs alone.
    EXPECT_EQ(hotKeys->unregisterEventHotKey(first), kNoErr);
    EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 0);
    EXPECT_EQ(other->heldByOthers(kSuperControl | XCB_MOD_MASK_SHIFT, key1), 4);
}

TEST_F(XcbHotKeysOnXvfb, ACombinationWithoutAnX11KeyIsRefusedAsInvalidWithoutGrabbing) {
    LogCapture log;
    EXPECT_EQ(registerKey(0x37, kSlotModifiers, 1), kEventHotKeyInvalidErr);  // the Command key itself
    EXPECT_EQ(registerKey(kKey1, kSlotModifiers | 0x0400, 2), kEventHotKeyInvalidErr);
    EXPECT_TRUE(log.contains("No X11 key combination for keyCode 55 with modifiers 0x1100"));
    EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 0);
}

TEST_F(XcbHotKeysOnXvfb, TheGrabsGoWithTheHotKeys) {
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers, 1), kNoErr);
    ASSERT_EQ(registerKey(kKey2, kSlotModifiers, 2), kNoErr);
    hotKeys.reset();
    mine->sync();
    EXPECT_EQ(other->heldByOthers(kSuperControl, key1), 0);
    EXPECT_EQ(other->heldByOthers(kSuperControl, key2), 0);
}

TEST_F(XcbHotKeysOnXvfb, APressInAnyLockStateReachesTheHandlerWithTheRegisteredIdentifier) {
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers, 7), kNoErr);
    ASSERT_EQ(registerKey(kKey2, kSlotModifiers, 8), kNoErr);
    const struct {
        bool numLock, capsLock;
        const char* keys;
        std::uint32_t id;
    } cases[] = {
        {false, false, "super+ctrl+1", 7},
        {true, false, "super+ctrl+2", 8},
        {false, true, "super+ctrl+1", 7},
        {true, true, "super+ctrl+2", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.numLock ? " with Num Lock" : "") + (c.capsLock ? " with Caps Lock" : ""));
        setLocks(c.numLock, c.capsLock);
        delivered.clear();
        ASSERT_TRUE(display->run("xdotool", {"key", c.keys}));
        auto press = mine->nextKeyPress();
        ASSERT_TRUE(press) << "the grab reported no press";
        const auto state = reinterpret_cast<xcb_key_press_event_t*>(press.get())->state;
        EXPECT_EQ(bool(state & XCB_MOD_MASK_2), c.numLock) << "the press carries the lock state";
        EXPECT_TRUE(dispatch(press.get())) << "the press is the hot keys' and goes no further";
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0], (EventHotKeyID{0x44485052, c.id}));
    }
}

TEST_F(XcbHotKeysOnXvfb, OnlyAPressOfARegisteredCombinationOnTheRootIsTaken) {
    ASSERT_EQ(registerKey(kKey1, kSlotModifiers, 7), kNoErr);
    const auto press = [&](xcb_keycode_t key, std::uint16_t state, xcb_window_t window) {
        xcb_key_press_event_t event{};
        event.response_type = XCB_KEY_PRESS;
        event.detail = key;
        event.state = state;
        event.root = mine->root();
        event.event = window;
        return dispatch(reinterpret_cast<xcb_generic_event_t*>(&event));
    };
    const struct {
        const char* what;
        xcb_keycode_t key;
        std::uint16_t state;
        bool onRoot;
        bool taken;
    } cases[] = {
        {"the combination", key1, kSuperControl, true, true},
        {"with both locks and a mouse button held", key1,
         kSuperControl | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK | XCB_BUTTON_MASK_1, true, true},
        {"without Super", key1, XCB_MOD_MASK_CONTROL, true, false},
        {"with Shift as well", key1, kSuperControl | XCB_MOD_MASK_SHIFT, true, false},
        {"with AltGr (Mod5) as well", key1, kSuperControl | XCB_MOD_MASK_5, true, false},
        {"another key", key2, kSuperControl, true, false},
        {"to a window of the application", key1, kSuperControl, false, false},
    };
    for (const auto& c : cases) {
        delivered.clear();
        EXPECT_EQ(press(c.key, c.state, c.onRoot ? mine->root() : mine->root() + 1), c.taken) << c.what;
        EXPECT_EQ(delivered.size(), c.taken ? 1u : 0u) << c.what;
    }
}

// ---- From a key press to a context switch ----------------------------------------------------------------------

// The hot-key probe on the Xvfb: its output line by line.
class HotKeyProbe {
public:
    HotKeyProbe(const XvfbDisplay& display) { display.start(process_, NOOKERY_HOTKEY_PROBE, {}); }
    ~HotKeyProbe() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(kHangLimitMs)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }
    // Waits for the next line that starts with `prefix`, passing over others; the line, or none when the probe
    // ended first (or only after kHangLimit).
    std::optional<std::string> next(const std::string& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        for (;;) {
            while (process_.canReadLine()) {
                std::string line = QString::fromUtf8(process_.readLine()).trimmed().toStdString();
                seen_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || process_.state() == QProcess::NotRunning) return std::nullopt;
            process_.waitForReadyRead(static_cast<int>(left.count()));
        }
    }
    // Everything it printed so far, for a failure's message.
    std::string transcript() {
        return seen_ + QString::fromLocal8Bit(process_.readAllStandardError()).toStdString();
    }

private:
    QProcess process_;
    std::string seen_;
};

class HotKeyProbeOnXvfb : public XcbHotKeysOnXvfb {
protected:
    TempHome home;  // the probe's simulated Mac and data file, which it finds through the environment
};

TEST_F(HotKeyProbeOnXvfb, ControlCommandAndADigitSwitchToTheContextOfThatSlot) {
    HotKeyProbe probe(*display);
    ASSERT_TRUE(probe.next("ready")) << probe.transcript();

    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+2"}));
    EXPECT_EQ(probe.next("pressed"), "pressed 19") << probe.transcript();
    EXPECT_EQ(probe.next("active"), "active Home") << probe.transcript();

    // Combinations that are not the slot's pass by; the next press the probe sees is ⌘⌃1.
    for (const char* keys : {"ctrl+1", "super+1", "super+ctrl+shift+1", "super+ctrl+alt+1", "super+ctrl+3"})
        ASSERT_TRUE(display->run("xdotool", {"key", keys}));
    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+1"}));
    EXPECT_EQ(probe.next("pressed"), "pressed 18") << probe.transcript();
    EXPECT_EQ(probe.next("active"), "active Work") << probe.transcript();
}

TEST_F(HotKeyProbeOnXvfb, AKeyAnotherClientHoldsIsRefusedWithTheManagersLogLineAndTheOthersStillWork) {
    ASSERT_TRUE(other->grab(kSuperControl, key1));
    HotKeyProbe probe(*display);
    EXPECT_TRUE(probe.next("log HotKeyManager: Failed to register hotkey (keyCode: 18, status: -9878)"))
        << probe.transcript();
    ASSERT_TRUE(probe.next("ready")) << probe.transcript();

    // ⌘⌃1 goes to the client that holds it.
    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+1"}));
    auto press = other->nextKeyPress();
    ASSERT_TRUE(press);
    EXPECT_EQ(reinterpret_cast<xcb_key_press_event_t*>(press.get())->detail, key1);

    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+2"}));
    EXPECT_EQ(probe.next("pressed"), "pressed 19") << probe.transcript();
    EXPECT_EQ(probe.next("active"), "active Home") << probe.transcript();
}

TEST_F(HotKeyProbeOnXvfb, TheHotKeysWorkWithNumLockAndCapsLockOn) {
    HotKeyProbe probe(*display);
    ASSERT_TRUE(probe.next("ready")) << probe.transcript();

    setLocks(true, false);
    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+2"}));
    EXPECT_EQ(probe.next("active"), "active Home") << probe.transcript();

    setLocks(true, true);
    ASSERT_TRUE(display->run("xdotool", {"key", "super+ctrl+1"}));
    EXPECT_EQ(probe.next("active"), "active Work") << probe.transcript();
}

}  // namespace
}  // namespace nookery::test
