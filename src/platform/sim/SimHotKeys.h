#pragma once

#include "platform/HotKeys.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

namespace nookery {

// The simulated hot-key registry. A key combination (key code and modifier mask) can be held by one
// registration at a time; combinations held by other applications are listed in
// `<host root>/HotKeys/reserved`, one "keyCode modifiers" pair (decimal) per line. Registering a taken
// combination is refused with kEventHotKeyExistsErr. A test presses a key with `press`, which, like the
// platform's event dispatching, calls the installed handler on the calling (main) thread.
class SimHotKeyPlatform final : public HotKeyPlatform {
public:
    explicit SimHotKeyPlatform(std::filesystem::path hostRoot);

    OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                 EventHotKeyRef& outRef) override;
    OSStatus unregisterEventHotKey(EventHotKeyRef ref) override;
    OSStatus installEventHandler(EventHandler handler) override;
    OSStatus getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) override;
    OSStatus callNextEventHandler(const HotKeyEvent& event) override;

    // Driving the simulation.
    // Another application takes the combination.
    void reserve(std::uint32_t keyCode, std::uint32_t modifiers);
    // The session's hot keys stop (or start) working, as a desktop that refuses them; while they are unavailable
    // every registration is refused with kEventHotKeyInvalidErr. Main thread.
    void setAvailability(HotKeyAvailability availability);
    // Makes the next handler installation fail with this status (kNoErr: succeed).
    void setInstallStatus(OSStatus status);
    // The user presses the combination. When this application holds it, the installed handler receives the
    // event; answers whether it did.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);
    // Hands the installed handler an event as it is (to test events with other identifiers or none).
    // kEventNotHandledErr when no handler is installed.
    OSStatus deliver(const HotKeyEvent& event);

    // Observing it.
    bool isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const;
    std::size_t registeredCount() const;
    // Every call the application made, by operation.
    struct Calls {
        int registerHotKey = 0;
        int unregisterHotKey = 0;
        int installHandler = 0;
        int getHotKeyID = 0;
        int callNextHandler = 0;
        int total() const { return registerHotKey + unregisterHotKey + installHandler + getHotKeyID + callNextHandler; }
    };
    Calls calls() const;

private:
    using Combination = std::pair<std::uint32_t, std::uint32_t>;
    struct Registration {
        Combination combination;
        EventHotKeyID id;
    };
    bool reservedByOthers(Combination combination) const;

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<EventHotKeyRef, Registration> registrations_;
    EventHotKeyRef nextRef_ = 1;
    EventHandler handler_;
    OSStatus installStatus_ = hotkey_status::kNoErr;
    Calls calls_;
};

}  // namespace nookery
