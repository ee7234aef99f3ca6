#pragma once

#include "automation/HotKeyManager.h"
#include "model/ContextProfile.h"
#include "foundation/Logger.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nookery {

struct Host;

// The hot-key slots of the contexts: slot n is Control+Command with the digit n + 1 (slot 9: the digit 0).
// Owns the one hot-key manager of the engine, built from the host. Main thread.
class HotKeySlots {
public:
    using SwitchAction = std::function<void(const UUID&)>;

    explicit HotKeySlots(Host& host);
    HotKeySlots(const HotKeySlots&) = delete;
    HotKeySlots& operator=(const HotKeySlots&) = delete;

    // Gives every context without a slot the lowest free one, in list order, while one is free; every slot
    // value that is set counts as used, also one outside 0...9. Whether any slot was given.
    static bool assignSlots(std::vector<ContextProfile>& list);
    // Whether `assignSlots` would give a slot: a context has none while one is free. Asked first, so that the
    // list is copied only when it changes.
    static bool hasSlotToAssign(const std::vector<ContextProfile>& list);
    // "⌘⌃" and the digit of the context's slot; none without a valid slot.
    static std::optional<std::string> label(const ContextProfile& context);
    // Removes every hot key and registers one for each context with a valid slot, running `action` with the
    // context's id when it is pressed.
    void registerAll(const std::vector<ContextProfile>& list, const SwitchAction& action);

    HotKeyManager& hotKeyManager() { return hotKeyManager_; }

private:
    Logger logger_;
    HotKeyManager hotKeyManager_;
};

}  // namespace nookery
