/*
 * Ties contexts to global shortcuts through a small slot number kept in each context. Choosing a
 * slot and registering its key are separate steps: assignSlots writes numbers into the caller's
 * list, and registerAll reads the list it is given without filling gaps. A shortcut therefore
 * works only after registerAll has run with the updated list. Validity is checked where a slot is
 * turned into a key or a label, while the search for a free slot just looks at which numbers are
 * taken.
 */
#include "engine/HotKeySlots.h"

#include "engine/ContextStore.h"
#include "platform/Host.h"

#include <algorithm>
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

// Guards the index into kSlotKeyCodes: a missing slot, -1 and 10 are all refused, 0 and 9 pass.
bool isValidSlot(const std::optional<std::int64_t>& slot) { return slot && *slot >= 0 && *slot < kSlotCount; }

// "⌘⌃" and the digit: the slot plus one, and 0 for slot 9.
std::string slotLabel(std::int64_t slot) {
    // Slot 0 gives '1' and slot 8 gives '9'; for slot 9 the remainder of 10 by 10 gives '0'.
    return std::string("\u2318\u2303") + static_cast<char>('0' + (slot + 1) % 10);
}

}  // namespace

HotKeySlots::HotKeySlots(Host& host) : logger_(kEngineLogCategory), hotKeyManager_(host.hotKeys, host.executor) {}

void HotKeySlots::registerAll(const std::vector<ContextProfile>& list, const SwitchAction& action) {
    // Old keys go first, so a context that was deleted or changed its slot leaves no key behind.
    hotKeyManager_.unregisterAll();
    logger_.info("Rebuilding hotkeys for %ld contexts", static_cast<std::int64_t>(list.size()));
    for (const auto& context : list) {
        if (!isValidSlot(context.hotkeySlot)) continue;
        const std::int64_t slot = *context.hotkeySlot;
        // The handler outlives this loop, so it captures copies of the id and the action, not
        // references.
        const UUID id = context.id;
        auto registered = hotKeyManager_.registerHotKey(kSlotKeyCodes[static_cast<std::size_t>(slot)],
                                                        kHotkeyModifiers, [action, id] { action(id); });
        if (registered)
            logger_.info("Hotkey %{public}s registered for context '%{public}s'", slotLabel(slot), context.name);
    }
}

namespace {

std::set<std::int64_t> usedSlots(const std::vector<ContextProfile>& list) {
    std::set<std::int64_t> used;
    for (const auto& context : list)
        if (context.hotkeySlot) used.insert(*context.hotkeySlot);
    return used;
}

std::optional<std::int64_t> lowestFreeSlot(const std::set<std::int64_t>& used) {
    // With 0, 1 and 3 used this returns 2; a used value such as 12 matches no candidate and so
    // blocks nothing.
    for (std::int64_t candidate = 0; candidate < kSlotCount; ++candidate)
        if (!used.count(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace

bool HotKeySlots::hasSlotToAssign(const std::vector<ContextProfile>& list) {
    const bool someWithout =
        std::any_of(list.begin(), list.end(), [](const ContextProfile& context) { return !context.hotkeySlot; });
    return someWithout && lowestFreeSlot(usedSlots(list)).has_value();
}

bool HotKeySlots::assignSlots(std::vector<ContextProfile>& list) {
    std::set<std::int64_t> used = usedSlots(list);
    bool assigned = false;
    for (auto& context : list) {
        if (context.hotkeySlot) continue;
        const auto free = lowestFreeSlot(used);
        if (!free) break;  // this context and every later one stay without a slot
        context.hotkeySlot = *free;
        // Marks the slot as taken for the rest of this pass: with only 1 used, two contexts
        // without a slot get 0 and 2.
        used.insert(*free);
        assigned = true;
    }
    return assigned;
}

std::optional<std::string> HotKeySlots::label(const ContextProfile& context) {
    if (!isValidSlot(context.hotkeySlot)) return std::nullopt;
    return slotLabel(*context.hotkeySlot);
}

}  // namespace nookery
