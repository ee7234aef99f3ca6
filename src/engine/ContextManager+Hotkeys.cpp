// Hot-key slots, their registration and labels, and the refresh of the running triggers.

#include "engine/ContextManager.h"

#include "platform/Host.h"

#include <array>
#include <cstdint>
#include <set>

namespace nookery {

namespace {

// Slot n is Control+Command with the digit n + 1 (slot 9: the digit 0). The key codes are the virtual key codes
// of the digit keys, which follow the keyboard's layout rather than a sequence.
constexpr std::array<std::uint32_t, 10> kSlotKeyCodes = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
constexpr std::uint32_t kHotkeyModifiers = hotkey_modifiers::kCmdKey | hotkey_modifiers::kControlKey;  // 0x1100
constexpr std::int64_t kSlotCount = 10;

bool isValidSlot(const std::optional<std::int64_t>& slot) { return slot && *slot >= 0 && *slot < kSlotCount; }

// "⌘⌃" and the digit: the slot plus one, and 0 for slot 9.
std::string slotLabel(std::int64_t slot) {
    return std::string("\u2318\u2303") + static_cast<char>('0' + (slot + 1) % 10);
}

}  // namespace

void ContextManager::rebuildHotkeys() {
    hotKeyManager_->unregisterAll();
    assignHotkeySlots();
    const std::vector<ContextProfile> list = contexts.get();
    logger_.info("Rebuilding hotkeys for %ld contexts", static_cast<std::int64_t>(list.size()));
    const auto action = triggerSwitchAction(SwitchTrigger::hotkey);
    for (const auto& context : list) {
        if (!isValidSlot(context.hotkeySlot)) continue;
        const std::int64_t slot = *context.hotkeySlot;
        const UUID id = context.id;
        auto registered = hotKeyManager_->registerHotKey(kSlotKeyCodes[static_cast<std::size_t>(slot)],
                                                         kHotkeyModifiers, [action, id] { action(id); });
        if (registered)
            logger_.info("Hotkey %{public}s registered for context '%{public}s'", slotLabel(slot), context.name);
    }
}

void ContextManager::assignHotkeySlots() {
    std::vector<ContextProfile> list = contexts.get();
    // Every slot value that is set counts as used, also one outside 0...9.
    std::set<std::int64_t> used;
    for (const auto& context : list)
        if (context.hotkeySlot) used.insert(*context.hotkeySlot);
    bool assigned = false;
    for (auto& context : list) {
        if (context.hotkeySlot) continue;
        std::optional<std::int64_t> free;
        for (std::int64_t candidate = 0; candidate < kSlotCount; ++candidate)
            if (!used.count(candidate)) {
                free = candidate;
                break;
            }
        if (!free) break;  // this context and every later one stay without a slot
        context.hotkeySlot = *free;
        used.insert(*free);
        assigned = true;
    }
    if (!assigned) return;
    contexts_ = std::move(list);
    saveContexts();
}

std::optional<std::string> ContextManager::hotkeyLabel(const UUID& contextID) const {
    assertOnMainQueue(*host_.executor);
    auto found = context(contextID);
    if (!found || !isValidSlot(found->hotkeySlot)) return std::nullopt;
    return slotLabel(*found->hotkeySlot);
}

void ContextManager::refreshTriggerContexts() {
    // Stopped triggers receive the list when they are started.
    if (!automationsEnabled.get()) return;
    timeTriggerManager_->updateContexts(contexts.get());
    wifiTriggerManager_->setContexts(contexts.get());
}

std::function<void(const UUID&)> ContextManager::triggerSwitchAction(SwitchTrigger trigger) {
    std::weak_ptr<ContextManager> weak = weak_from_this();
    return [weak, trigger](const UUID& contextID) {
        if (auto self = weak.lock()) self->switchToContext(contextID, trigger, false);
    };
}

}  // namespace nookery
