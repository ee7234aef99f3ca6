#pragma once

#include "platform/HotKeys.h"
#include "foundation/LifetimeGuard.h"
#include "foundation/Logger.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nookery {

class Executor;
struct Host;

// Registers system-wide keyboard shortcuts and runs a registered action, on a later turn of the main queue,
// when one of them is pressed, whichever application is in front. It knows nothing of contexts. Ids are
// never given out twice during a run, not even after `unregisterAll`. Main thread only.
class HotKeyManager {
public:
    using Action = std::function<void()>;

    // The signature every hot key of the application carries: "DHPR", first character in the top byte.
    static constexpr std::uint32_t kSignature = (std::uint32_t('D') << 24) | (std::uint32_t('H') << 16) |
                                                (std::uint32_t('P') << 8) | std::uint32_t('R');

    // The process-wide instance, made on first use over the host's hot-key service; making it installs the
    // event handler. A host with other services (each test builds its own) gets an instance of its own.
    static std::shared_ptr<HotKeyManager> shared(Host& host);

    // A manager of its own over the given platform, installing its event handler now. Actions are queued on
    // the executor's main queue; the executor is not kept alive by the manager.
    HotKeyManager(std::shared_ptr<HotKeyPlatform> platform, const std::shared_ptr<Executor>& executor);
    HotKeyManager(const HotKeyManager&) = delete;
    HotKeyManager& operator=(const HotKeyManager&) = delete;

    // Registers one key combination; its id, or none when the platform refused it (the id is spent anyway).
    std::optional<std::uint32_t> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Action handler);
    // Removes every hot key this manager registered.
    void unregisterAll();
    // Installs the hot-key event handler once.
    void installEventHandler();
    // What the platform calls for each hot-key-pressed event: queues the action of the pressed hot key, then
    // passes the event on; the application never consumes it.
    OSStatus handleHotKeyEvent(const HotKeyEvent& event);

    std::uint32_t nextHotKeyID() const { return nextHotKeyID_; }
    bool eventHandlerInstalled() const { return eventHandlerInstalled_; }
    bool isRegistered(std::uint32_t id) const { return registeredHotKeys_.count(id) > 0; }
    std::size_t registeredCount() const { return registeredHotKeys_.size(); }

private:
    Logger logger_{"HotKeyManager"};
    std::shared_ptr<HotKeyPlatform> platform_;
    std::weak_ptr<Executor> executor_;
    std::map<std::uint32_t, Action> registeredHotKeys_;
    std::map<std::uint32_t, EventHotKeyRef> hotKeyRefs_;
    std::uint32_t nextHotKeyID_ = 1;
    bool eventHandlerInstalled_ = false;
    LifetimeGuard guard_;
};

}  // namespace nookery
