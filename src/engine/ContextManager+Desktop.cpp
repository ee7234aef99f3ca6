// Desktop item visibility and the hidden storage folder: the list of Desktop items, the edits of a context's
// keep list (applied at once when the context is active), bringing every hidden item back, bringing a deleted
// context's items back, and the file phase of a switch.
//
// Every move runs on the one Desktop queue, in the order it was asked for: two blocks never race for a
// numbered name, and a later edit is never undone by an earlier block that happens to run late. Each block
// takes what it needs by value when it is asked for (names, ids, the keep set).

#include "engine/ContextManager.h"

#include "engine/HiddenStorage.h"
#include "model/UnicodeText.h"
#include "foundation/Executor.h"
#include "foundation/FileSystem.h"
#include "platform/FileViewer.h"
#include "platform/Host.h"
#include "foundation/Paths.h"

#include <algorithm>
#include <unordered_set>

namespace nookery {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kDesktopQueueLabel = "com.nookery.desktop-files";

// The Desktop folder, or none; the reason there is none goes to the system log.
std::optional<stdfs::path> findDesktopFolder() {
    auto desktop = paths::desktopFolder();
    if (!desktop) {
        Logger("ContextManager").notice("Desktop items left alone: %{public}s", desktop.error().message);
        return std::nullopt;
    }
    return desktop.value();
}

// The mover, with its lines going to the switching log for as long as the manager exists.
HiddenStorage storageLoggingTo(std::weak_ptr<ContextManager> manager) {
    return HiddenStorage([manager = std::move(manager)](const std::string& line) {
        if (auto self = manager.lock()) self->addLog(line);
    });
}

// An item's name, when it can stand for an item directly inside a folder.
std::optional<std::string> itemName(const stdfs::path& item) {
    std::string name = item.filename().string();
    if (!isSinglePathComponent(name)) return std::nullopt;
    return name;
}

}  // namespace

std::unique_ptr<DesktopWorkQueue> ContextManager::makeDesktopWorkQueue(Host& host) {
    return std::make_unique<DesktopWorkQueue>(host.executor->makeSerialQueue(kDesktopQueueLabel));
}

// ---- The Desktop item list ----------------------------------------------------------------------------------

std::vector<stdfs::path> ContextManager::desktopItemURLs() {
    assertOnMainQueue(*host_.executor);
    const auto desktop = findDesktopFolder();
    if (!desktop) return {};

    // The legacy folder is emptied first, so that its items are in the list (and in the keep list of a context
    // made from it) rather than hidden again by the next switch. The move runs on the Desktop queue like every
    // other, and is waited for: it is quick, and once it has worked there is no legacy folder left. It takes no
    // place behind a switch's reserved place, which is filled only after work this thread may still have to do.
    if (fs::entryExists(*desktop / HiddenStorage::kLegacyFolderName)) {
        std::weak_ptr<ContextManager> weak = weak_from_this();
        desktopWork_->runAheadAndWait(*host_.executor, [weak, folder = *desktop] {
            storageLoggingTo(weak).migrateLegacyHiddenStorage(folder);
        });
    }

    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    auto take = [&](const stdfs::path& item) {
        std::string name = item.filename().string();
        if (seen.insert(name).second) names.push_back(std::move(name));
    };
    for (const auto& item : HiddenStorage::listVisibleContents(*desktop)) take(item);
    for (const auto& item : HiddenStorage::allHiddenFileURLs(*desktop)) take(item);

    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return localizedCaseInsensitiveLess(a, b);
    });
    std::vector<stdfs::path> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(*desktop / name);
    return items;
}

// ---- Edits of the keep list ---------------------------------------------------------------------------------

void ContextManager::setKeptDesktopFiles(const UUID& contextID, const std::vector<stdfs::path>& items) {
    assertOnMainQueue(*host_.executor);
    auto edited = context(contextID);
    if (!edited) return;
    std::vector<std::string> names;
    for (const auto& item : items)
        if (auto name = itemName(item)) names.push_back(std::move(*name));
    edited->desktopFileRules.fileNames = std::move(names);
    updateContext(edited, contextID);
    saveContexts();
    if (activeContextID.get() == contextID) applyDesktopFilesNow(*edited);
}

void ContextManager::removeKeptDesktopFiles(const UUID& contextID, const std::vector<stdfs::path>& items) {
    auto edited = context(contextID);
    if (!edited) return;
    std::set<std::string> removed;
    for (const auto& item : items) removed.insert(item.filename().string());
    std::erase_if(edited->desktopFileRules.fileNames, [&](const std::string& name) { return removed.count(name) != 0; });
    updateContext(edited, contextID);
    saveContexts();
    if (activeContextID.get() == contextID) applyDesktopFilesNow(*edited);
}

void ContextManager::keepDesktopFile(const UUID& contextID, const stdfs::path& item) {
    assertOnMainQueue(*host_.executor);
    auto edited = context(contextID);
    if (!edited) return;
    const auto name = itemName(item);
    if (!name) return;
    edited->desktopFileRules.fileNames.push_back(*name);
    updateContext(edited, contextID);
    saveContexts();
    if (activeContextID.get() != contextID) return;

    std::weak_ptr<ContextManager> weak = weak_from_this();
    desktopWork_->submit([weak, name = *name, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        if (auto issue = storageLoggingTo(weak).restoreHiddenFile(name, contextID, *desktop)) {
            if (auto manager = weak.lock()) manager->addLog(*issue);
        }
    });
}

void ContextManager::hideDesktopFile(const UUID& contextID, const stdfs::path& item) {
    assertOnMainQueue(*host_.executor);
    auto edited = context(contextID);
    if (!edited) return;
    const std::string name = item.filename().string();
    std::erase(edited->desktopFileRules.fileNames, name);
    updateContext(edited, contextID);
    saveContexts();
    if (activeContextID.get() != contextID || !isSinglePathComponent(name)) return;

    std::weak_ptr<ContextManager> weak = weak_from_this();
    desktopWork_->submit([weak, name, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        if (auto issue = storageLoggingTo(weak).hideDesktopItem(name, contextID, *desktop)) {
            if (auto manager = weak.lock()) manager->addLog(*issue);
        }
    });
}

void ContextManager::applyDesktopFilesNow(const ContextProfile& profile) {
    const auto& names = profile.desktopFileRules.fileNames;
    std::set<std::string> keep(names.begin(), names.end());
    const UUID target = profile.id;
    // The context that owns the Desktop now; an id that names no context any more owns nothing.
    std::optional<UUID> owner = activeContextID.get();
    if (!context(owner)) owner.reset();

    std::weak_ptr<ContextManager> weak = weak_from_this();
    desktopWork_->submit([weak, keep = std::move(keep), target, owner] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        for (const auto& issue : storageLoggingTo(weak).applyDesktopFiles(keep, target, owner, *desktop)) {
            if (auto manager = weak.lock()) manager->addLog(issue);
        }
    });
}

// ---- Bringing hidden items back -----------------------------------------------------------------------------

void ContextManager::restoreAllHiddenFiles() {
    assertOnMainQueue(*host_.executor);
    std::weak_ptr<ContextManager> weak = weak_from_this();
    desktopWork_->submit([weak, executor = host_.executor] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;

        const auto issues = storageLoggingTo(weak).restoreEverythingHidden(*desktop);
        for (const auto& issue : issues) {
            if (auto manager = weak.lock()) manager->addLog(issue);
        }
        // Posted after the problem lines, so the summary follows them in the log.
        executor->main().post([weak, count = issues.size()] {
            auto manager = weak.lock();
            if (!manager) return;
            if (count > 0) {
                manager->addLog("Restored hidden files with " + std::to_string(count) + " problem(s) — see log.");
            } else {
                manager->addLog("All hidden files restored to the Desktop.");
            }
        });
    });
}

void ContextManager::restoreHiddenItemsOfDeletedContext(const UUID& contextID) {
    std::weak_ptr<ContextManager> weak = weak_from_this();
    desktopWork_->submit([weak, contextID] {
        const auto desktop = findDesktopFolder();
        if (!desktop) return;
        const auto problems = restoreFolderToDesktop(hiddenStorageFolder(*desktop, contextID), *desktop, weak);
        for (const auto& problem : problems)
            if (auto manager = weak.lock()) manager->addLog(problem);
    });
}

std::filesystem::path ContextManager::hiddenStorageFolder(const stdfs::path& desktop, const std::optional<UUID>& contextID) {
    return HiddenStorage::hiddenStorageFolder(desktop, contextID);
}

std::vector<std::string> ContextManager::restoreFolderToDesktop(const stdfs::path& folder, const stdfs::path& desktop,
                                                                std::weak_ptr<ContextManager> manager) {
    return storageLoggingTo(std::move(manager)).restoreFolderToDesktop(folder, desktop);
}

std::vector<std::string> ContextManager::applyDesktopFiles(const std::set<std::string>& keep, const UUID& targetID,
                                                           const std::optional<UUID>& ownerID, const stdfs::path& desktop) {
    return storageLoggingTo(weak_from_this()).applyDesktopFiles(keep, targetID, ownerID, desktop);
}

// ---- The file phase of a switch -----------------------------------------------------------------------------

ContextManager::DesktopFilePhase ContextManager::reserveDesktopFilePhase(const std::optional<UUID>& previousActiveID) {
    DesktopFilePhase phase;
    phase.slot = desktopWork_->reserve();
    // A context deleted while it owned the Desktop (its folder is being emptied back onto the Desktop) owns
    // nothing any more: what the switch hides goes to "_unassigned".
    if (context(previousActiveID)) phase.ownerID = previousActiveID;
    return phase;
}

void ContextManager::runDesktopFilePhase(const DesktopFilePhase& phase, const ContextProfile& context,
                                         std::function<void(std::vector<std::string>)> done) {
    const auto& names = context.desktopFileRules.fileNames;
    Task work = [self = shared_from_this(), keep = std::set<std::string>(names.begin(), names.end()),
                 target = context.id, owner = phase.ownerID, done = std::move(done)] {
        std::vector<std::string> issues;
        if (const auto desktop = findDesktopFolder()) {
            issues = self->applyDesktopFiles(keep, target, owner, *desktop);
        } else {
            issues.push_back("Couldn't locate the Desktop folder — file phase skipped.");
        }
        for (const auto& issue : issues) self->addLog(issue);
        if (done) done(std::move(issues));
    };
    if (phase.slot) phase.slot.fill(std::move(work));
    else desktopWork_->submit(std::move(work));
}

void ContextManager::revealHiddenStorage() {
    assertOnMainQueue(*host_.executor);
    const auto desktop = findDesktopFolder();
    if (!desktop) return;
    const stdfs::path root = HiddenStorage::storageRoot(*desktop);
    (void)fs::createDirectories(root);  // shown even when it cannot be made
    host_.fileViewer->activateFileViewerSelecting({root});
}

}  // namespace nookery
