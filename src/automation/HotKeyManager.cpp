/*
 * Keeps two maps under the same ids, one of actions and one of platform references, and connects
 * them to a single platform event handler. Registration fills both maps; a key press arrives as an
 * event, is resolved to an id, and its action is posted to the main queue. The handler is
 * installed by the constructor, before any key can be registered.
 */
#include "automation/HotKeyManager.h"

#include "foundation/Executor.h"
#include "platform/Host.h"

#include <mutex>

namespace nookery {

std::shared_ptr<HotKeyManager> HotKeyManager::shared(Host& host) {
    static std::mutex mutex;
    static std::shared_ptr<HotKeyManager> instance;
    std::lock_guard lock(mutex);
    // Neither owner precedes the other only when both pointers share one control block. Unlike
    // comparing addresses, this holds even after the executor has died, so a new executor is never
    // mistaken for the old one.
    const auto sameExecutor = [&] {
        return !instance->executor_.owner_before(host.executor) && !host.executor.owner_before(instance->executor_);
    };
    // A replaced instance lives on for as long as a caller still holds its pointer.
    if (!instance || instance->platform_ != host.hotKeys || !sameExecutor())
        instance = std::make_shared<HotKeyManager>(host.hotKeys, host.executor);
    return instance;
}

HotKeyManager::HotKeyManager(std::shared_ptr<HotKeyPlatform> platform, const std::shared_ptr<Executor>& executor)
    : platform_(std::move(platform)), executor_(executor) {
    installEventHandler();
}

std::optional<std::uint32_t> HotKeyManager::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                           Action handler) {
    // The id is taken before the platform answers: if the first call gets 1 and is refused, the
    // next still gets 2.
    const std::uint32_t id = nextHotKeyID_++;
    EventHotKeyRef ref = 0;
    const OSStatus status = platform_ ? platform_->registerEventHotKey(keyCode, modifiers, EventHotKeyID{kSignature, id}, ref)
                                      : hotkey_status::kEventHotKeyInvalidErr;
    // Without a platform the status is the invalid-key error, so that case fails here too and
    // stores nothing.
    if (status != hotkey_status::kNoErr) {
        logger_.error("Failed to register hotkey (keyCode: %u, status: %d)", keyCode, status);
        return std::nullopt;
    }
    registeredHotKeys_[id] = std::move(handler);
    hotKeyRefs_[id] = ref;
    logger_.info("Registered hotkey %u for keyCode %u", id, keyCode);
    return id;
}

void HotKeyManager::unregisterAll() {
    // The references are released before the maps are cleared, since they are the only handle for
    // unregistering.
    for (const auto& [id, ref] : hotKeyRefs_) {
        if (platform_) (void)platform_->unregisterEventHotKey(ref);
        logger_.info("Unregistered hotkey %u", id);
    }
    hotKeyRefs_.clear();
    registeredHotKeys_.clear();
}

void HotKeyManager::installEventHandler() {
    if (eventHandlerInstalled_) return;
    if (!platform_) return;
    const OSStatus status = platform_->installEventHandler([this, token = guard_.token()](const HotKeyEvent& event) {
        // Once the manager is gone the event is reported as not handled, and no member is touched.
        if (!LifetimeGuard::alive(token)) return hotkey_status::kEventNotHandledErr;
        return handleHotKeyEvent(event);
    });
    if (status != hotkey_status::kNoErr) {
        logger_.error("Failed to install hotkey event handler: %d", status);
        return;
    }
    eventHandlerInstalled_ = true;
    logger_.info("Hotkey event handler installed successfully");
}

OSStatus HotKeyManager::handleHotKeyEvent(const HotKeyEvent& event) {
    EventHotKeyID hotKeyID;
    if (platform_->getHotKeyID(event, hotKeyID) == hotkey_status::kNoErr) {
        // The signature is not compared: every hot key of the application carries the same one.
        auto found = registeredHotKeys_.find(hotKeyID.id);
        // An id that was unregistered, or registered with an empty action, queues nothing.
        if (found != registeredHotKeys_.end() && found->second) {
            // The action runs after the event handler has returned, never inside it.
            if (auto executor = executor_.lock()) executor->main().post(found->second);
        }
    }
    // Reached whether or not an action was queued, so the result is that of the next handler.
    return platform_->callNextEventHandler(event);
}

}  // namespace nookery
