#pragma once

#include "foundation/Published.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nookery {

// System-wide keyboard shortcuts, shaped like the platform's hot-key event manager: a hot key is registered with
// a key code (the platform's virtual key code), a modifier mask and an identifier of two 32-bit fields; presses
// reach the one installed handler as events from which the identifier is read.
using OSStatus = std::int32_t;

namespace hotkey_status {
constexpr OSStatus kNoErr = 0;
constexpr OSStatus kEventParameterNotFoundErr = -9870;
constexpr OSStatus kEventNotHandledErr = -9874;
constexpr OSStatus kEventHotKeyExistsErr = -9878;
constexpr OSStatus kEventHotKeyInvalidErr = -9879;
}  // namespace hotkey_status

// Modifier flags of the mask.
namespace hotkey_modifiers {
constexpr std::uint32_t kCmdKey = 0x0100;
constexpr std::uint32_t kShiftKey = 0x0200;
constexpr std::uint32_t kOptionKey = 0x0800;
constexpr std::uint32_t kControlKey = 0x1000;
}  // namespace hotkey_modifiers

struct EventHotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const EventHotKeyID&, const EventHotKeyID&) = default;
};

// The platform's reference to one registered hot key.
using EventHotKeyRef = std::uint64_t;

// One hot-key-pressed event as the platform hands it to the handler; read it with `getHotKeyID`.
struct HotKeyEvent {
    // The identifier carried by the event; none when the event carries none (reading it then fails).
    std::optional<EventHotKeyID> hotKeyID;
};

// Reads the identifier an event carries, as every platform's `getHotKeyID` does: kEventParameterNotFoundErr when
// it carries none.
inline OSStatus readHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) {
    if (!event.hotKeyID) return hotkey_status::kEventParameterNotFoundErr;
    out = *event.hotKeyID;
    return hotkey_status::kNoErr;
}

// Whether a hot key registered now would reach the application from anywhere on the desktop. The views show a
// hot key as working only while it is `available`; otherwise they show `reason`, a sentence for the user.
struct HotKeyAvailability {
    enum class State {
        available,    // a registration that succeeds fires whichever window has the focus
        pending,      // the desktop has not answered yet (it may be asking the user)
        unavailable,  // no registration can work in this session, or the desktop refused them
    };
    State state = State::available;
    std::string reason;

    bool isAvailable() const { return state == State::available; }
    friend bool operator==(const HotKeyAvailability&, const HotKeyAvailability&) = default;
};

class HotKeyPlatform {
public:
    virtual ~HotKeyPlatform() = default;

    // Published on the main thread; stays `available` for a platform whose registrations answer at once.
    const Published<HotKeyAvailability>& availability() const { return availability_; }

    // Registers a key combination for the application. kNoErr and a reference on success; any other status is
    // a refusal (for example, the combination is taken).
    virtual OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                         EventHotKeyRef& outRef) = 0;
    virtual OSStatus unregisterEventHotKey(EventHotKeyRef ref) = 0;
    // Installs the application's handler for hot-key-pressed events. The platform calls it on the main thread,
    // from its event dispatching; its result is the event's status.
    using EventHandler = std::function<OSStatus(const HotKeyEvent&)>;
    virtual OSStatus installEventHandler(EventHandler handler) = 0;
    // Reads the identifier of the pressed hot key (the event's direct object).
    virtual OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) = 0;
    // Passes the event on to the next handler; answers that handler's status.
    virtual OSStatus callNextEventHandler(const HotKeyEvent& event) = 0;

protected:
    Published<HotKeyAvailability> availability_;
};

}  // namespace nookery
