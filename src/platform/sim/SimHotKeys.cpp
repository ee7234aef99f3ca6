/*
 * Plays the system's table of hot keys: registrations live in a map in memory, while combinations
 * held by others are looked up in a file. A key press finds the matching registration, wraps its
 * identifier in an event and passes it to the installed handler, which can read the identifier
 * back through getHotKeyID(). The mutex guards the map, the handler and the call counts, and is
 * released before the handler runs, because the handler may call back into this object.
 */
#include "platform/sim/SimHotKeys.h"

#include "foundation/FileSystem.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace nookery {

SimHotKeyPlatform::SimHotKeyPlatform(std::filesystem::path hostRoot) : folder_(std::move(hostRoot) / "HotKeys") {}

bool SimHotKeyPlatform::reservedByOthers(Combination combination) const {
    std::ifstream in(folder_ / "reserved");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uint32_t keyCode = 0, modifiers = 0;
        // A line without two leading numbers is skipped, and text after them is ignored: "12 256
        // x" matches key code 12 with modifiers 256.
        if (fields >> keyCode >> modifiers && Combination{keyCode, modifiers} == combination) return true;
    }
    return false;
}

OSStatus SimHotKeyPlatform::registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                                                EventHotKeyRef& outRef) {
    Combination combination{keyCode, modifiers};
    bool reserved = reservedByOthers(combination);
    std::lock_guard lock(mutex_);
    // Counted before the checks, so refused calls show in calls() too.
    ++calls_.registerHotKey;
    // The reservation is tested first, so a taken combination is reported as taken even while hot
    // keys are unavailable.
    if (reserved) return hotkey_status::kEventHotKeyExistsErr;
    if (availability_->state == HotKeyAvailability::State::unavailable) return hotkey_status::kEventHotKeyInvalidErr;
    for (const auto& [ref, r] : registrations_)
        if (r.combination == combination) return hotkey_status::kEventHotKeyExistsErr;
    // References count up from 1 and do not go back after unregistering; outRef is written only on
    // success.
    EventHotKeyRef ref = nextRef_++;
    registrations_[ref] = Registration{combination, id};
    outRef = ref;
    return hotkey_status::kNoErr;
}

void SimHotKeyPlatform::setAvailability(HotKeyAvailability availability) { availability_.set(std::move(availability)); }

OSStatus SimHotKeyPlatform::unregisterEventHotKey(EventHotKeyRef ref) {
    std::lock_guard lock(mutex_);
    ++calls_.unregisterHotKey;
    // erase() gives 0 for an unknown reference, so unregistering the same one twice fails the
    // second time.
    return registrations_.erase(ref) ? hotkey_status::kNoErr : hotkey_status::kEventHotKeyInvalidErr;
}

OSStatus SimHotKeyPlatform::installEventHandler(EventHandler handler) {
    std::lock_guard lock(mutex_);
    ++calls_.installHandler;
    // The forced failure works once: the status goes back to kNoErr, and a handler installed
    // earlier stays in place.
    if (installStatus_ != hotkey_status::kNoErr) return std::exchange(installStatus_, hotkey_status::kNoErr);
    handler_ = std::move(handler);
    return hotkey_status::kNoErr;
}

OSStatus SimHotKeyPlatform::getHotKeyID(const HotKeyEvent& event, EventHotKeyID& out) {
    std::lock_guard lock(mutex_);
    ++calls_.getHotKeyID;
    return readHotKeyID(event, out);
}

OSStatus SimHotKeyPlatform::callNextEventHandler(const HotKeyEvent&) {
    std::lock_guard lock(mutex_);
    ++calls_.callNextHandler;
    // Nothing after the application handles hot keys.
    return hotkey_status::kEventNotHandledErr;
}

void SimHotKeyPlatform::reserve(std::uint32_t keyCode, std::uint32_t modifiers) {
    (void)fs::createDirectories(folder_);
    std::ofstream out(folder_ / "reserved", std::ios::app);
    out << keyCode << ' ' << modifiers << '\n';
}

void SimHotKeyPlatform::setInstallStatus(OSStatus status) {
    std::lock_guard lock(mutex_);
    installStatus_ = status;
}

bool SimHotKeyPlatform::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::optional<EventHotKeyID> id;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [ref, r] : registrations_)
            if (r.combination == Combination{keyCode, modifiers}) id = r.id;
        if (!id || !handler_) return false;
    }
    // The handler's own status is dropped; true means only that the event was passed on.
    deliver(HotKeyEvent{id});
    return true;
}

OSStatus SimHotKeyPlatform::deliver(const HotKeyEvent& event) {
    EventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The copy stays callable after unlocking, even if another handler is installed meanwhile.
        handler = handler_;
    }
    if (!handler) return hotkey_status::kEventNotHandledErr;
    return handler(event);
}

bool SimHotKeyPlatform::isRegistered(std::uint32_t keyCode, std::uint32_t modifiers) const {
    std::lock_guard lock(mutex_);
    for (const auto& [ref, r] : registrations_)
        if (r.combination == Combination{keyCode, modifiers}) return true;
    return false;
}

std::size_t SimHotKeyPlatform::registeredCount() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

SimHotKeyPlatform::Calls SimHotKeyPlatform::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace nookery
