// Adopting a backup that arrives in the cloud folder, and restoring a backup the user picked. Neither touches
// the live system: no switch is made and nothing is applied to the wallpapers, the Dock or the Desktop.

#include "engine/ContextManager.h"

#include "platform/Host.h"

#include "model/PersistenceManager.h"
#include "foundation/FileSystem.h"

#include <algorithm>

namespace nookery {

namespace {

bool holds(const std::vector<ContextProfile>& list, const std::optional<UUID>& id) {
    return id && std::any_of(list.begin(), list.end(), [&](const ContextProfile& c) { return c.id == *id; });
}

}  // namespace

bool ContextManager::restoreFromCloudBackupIfEmpty(const AppData& data) {
    // Refused silently, and not kept for later: a later change of the backup brings a new value.
    if (!isLoaded.get() || !contexts->empty() || data.contexts.empty()) return false;

    contexts_ = data.contexts;
    if (holds(contexts.get(), data.activeContextID)) activeContextID_ = data.activeContextID;
    if (activeContextID.get()) selectedContextID_ = activeContextID.get();
    else selectedContextID_ = contexts->front().id;

    rebuildHotkeys();
    refreshTriggerContexts();
    addLog("Restored " + std::to_string(data.contexts.size()) + " context(s) from iCloud backup");
    saveContexts();
    return true;
}

bool ContextManager::restoreBackup(const std::filesystem::path& from) {
    assertOnMainQueue(*host_.executor);
    if (!isLoaded.get()) return false;
    if (!fs::entryExists(from)) return false;
    // A backup of the cloud folder: never read through a link put there under its name.
    auto bytes = fs::readFileNoFollow(from);
    if (!bytes) return false;
    std::optional<AppData> backup = persistenceManager_->decodeAppData(bytes.value());
    if (!backup) return false;

    const std::vector<ContextProfile>& current = contexts.get();
    const auto localOnly = std::count_if(current.begin(), current.end(),
                                         [&](const ContextProfile& c) { return !holds(backup->contexts, c.id); });
    std::vector<ContextProfile> merged = PersistenceManager::mergeContexts(current, backup->contexts);

    std::optional<UUID> active;
    if (holds(merged, activeContextID.get())) active = activeContextID.get();
    else if (holds(merged, backup->activeContextID)) active = backup->activeContextID;
    else if (!merged.empty()) active = merged.front().id;

    std::optional<UUID> selected;
    if (holds(merged, selectedContextID.get())) selected = selectedContextID.get();
    else if (!merged.empty()) selected = merged.front().id;

    contexts_ = std::move(merged);
    activeContextID_ = active;
    selectedContextID_ = selected;

    rebuildHotkeys();
    refreshTriggerContexts();
    addLog("Restored backup (" + std::to_string(backup->contexts.size()) + " context(s), " +
           std::to_string(localOnly) + " local-only kept)");
    saveContexts();
    return true;
}

}  // namespace nookery
